#include "domain/decimal.h"

namespace zf {

namespace {
// Amounts beyond a trillion are input errors in a shop's books, and the limit keeps
// sums of many rows far from int64 overflow.
constexpr std::int64_t kMaxIntegerPart = 1000000000000LL;
} // namespace

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t whole = 0;
    int wholeDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        whole = whole * 10 + (text[i] - '0');
        if (whole > kMaxIntegerPart)
            return std::nullopt;
        ++wholeDigits;
        ++i;
    }
    std::int64_t fraction = 0;
    int fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (fractionDigits == kDigits) {
                if (text[i] != '0') // 1.2500000 is fine, 1.0000001 is not exact
                    return std::nullopt;
            } else {
                fraction = fraction * 10 + (text[i] - '0');
                ++fractionDigits;
            }
            ++i;
        }
        if (fractionDigits == 0 && wholeDigits == 0)
            return std::nullopt;
    }
    if (i != text.size() || (wholeDigits == 0 && fractionDigits == 0))
        return std::nullopt;
    for (int d = fractionDigits; d < kDigits; ++d)
        fraction *= 10;
    std::int64_t value = whole * kScale + fraction;
    return Decimal(negative ? -value : value);
}

std::string Decimal::toString() const
{
    std::uint64_t magnitude = m_value < 0 ? 0 - static_cast<std::uint64_t>(m_value) : m_value;
    std::string out = m_value < 0 ? "-" : "";
    out += std::to_string(magnitude / kScale);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        digits.insert(0, kDigits - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        out += '.';
        out += digits;
    }
    return out;
}

} // namespace zf

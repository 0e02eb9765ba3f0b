/*
 * Converts between text and two exact decimal forms: Decimal, a fixed count of millionths, and
 * ExactDecimal, up to 18 significant digits with a power of ten. Decimal::parse accepts only plain
 * text within ±10^12 units, while ExactDecimal::parse takes any length or exponent form and keeps
 * a normalised digits-and-exponent pair. millionthsOf is the single route from ExactDecimal back
 * to Decimal, for one value and for a product, rounding half away from zero and refusing anything
 * past 10^12 units. millionthsText prints 128-bit sums that no single Decimal can hold.
 */
#include "domain/decimal.h"

#include "domain/errors.h"

#include <algorithm>

namespace zf {

namespace {
constexpr std::int64_t kMaxIntegerPart = kMaxUnits;
} // namespace

// The phrase is chosen by sign; the message joins the label, that phrase, the limit in digits and
// an excerpt of the offending text.
DomainError beyondLimit(const std::string &label, const std::string &text, bool negative)
{
    const std::string limit = std::to_string(kMaxUnits);
    return badInput(label + (negative ? "不能低于-" : "不能超过") + limit + ": " + excerpt(text));
}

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
        // Checked after each digit, so whole never gets far past the limit and the int64 cannot
        // overflow.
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
        // A lone point, with or without a sign, is refused, while "5." and ".5" both pass.
        if (fractionDigits == 0 && wholeDigits == 0)
            return std::nullopt;
    }
    // Catches empty text, a bare sign, and any character left after the number, blanks included.
    if (i != text.size() || (wholeDigits == 0 && fractionDigits == 0))
        return std::nullopt;
    // Pads the fraction to six places: "12.5" gives whole 12 and fraction 5, padded to 500000, so
    // the value is 12500000 millionths.
    for (int d = fractionDigits; d < kDigits; ++d)
        fraction *= 10;
    std::int64_t value = whole * kScale + fraction;
    return Decimal(negative ? -value : value);
}

std::string Decimal::toString() const
{
    std::string out;
    appendTo(out);
    return out;
}

void Decimal::appendTo(std::string &out) const
{
    // Negating through uint64 keeps even the smallest int64 representable as a magnitude.
    std::uint64_t magnitude = m_value < 0 ? 0 - static_cast<std::uint64_t>(m_value) : m_value;
    if (m_value < 0)
        out += '-';
    char digits[24];
    char *end = digits + sizeof digits, *p = end;
    // The whole part is written backwards into a fixed buffer; 24 places exceed the 20 digits a
    // uint64 can need.
    std::uint64_t whole = magnitude / kScale;
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    out.append(p, end);
    std::uint64_t fraction = magnitude % kScale;
    if (fraction != 0) {
        char decimals[kDigits + 1];
        decimals[0] = '.';
        // All six decimals are written, leading zeros included, and trailing zeros are then cut;
        // that trim stops on a nonzero digit because fraction was nonzero, so 12500000 writes
        // ".500000" and keeps ".5".
        for (int i = kDigits; i >= 1; --i) {
            decimals[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int last = kDigits;
        while (decimals[last] == '0')
            --last;
        out.append(decimals, static_cast<std::size_t>(last + 1));
    }
}

std::string millionthsText(__int128 millionths)
{
    unsigned __int128 magnitude = millionths < 0 ? -static_cast<unsigned __int128>(millionths)
                                                 : static_cast<unsigned __int128>(millionths);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Short values are left-padded so at least one whole digit remains: 5 millionths become
    // "0000005", giving whole "0" and fraction "000005", printed as 0.000005.
    if (digits.size() <= static_cast<std::size_t>(Decimal::kDigits))
        digits.insert(0, Decimal::kDigits + 1 - digits.size(), '0');
    std::string fraction = digits.substr(digits.size() - Decimal::kDigits);
    digits.resize(digits.size() - Decimal::kDigits);
    // For an all-zero fraction find_last_not_of yields npos, and npos + 1 wraps to 0, erasing the
    // whole fraction.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string out = millionths < 0 ? "-" + digits : digits;
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}

namespace {

using Wide = unsigned __int128;

Wide pow10(int n)
{
    Wide p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Largest magnitude in millionths: 10^12 units.
constexpr std::uint64_t kLimitMillionths = 1000000000000000000ULL;
constexpr std::uint64_t kDigitsLimit = 1000000000000000000ULL; // 10^18: one past 18 digits
// A stored exponent beyond this is clamped; such values are zero or out of range. The written
// exponent saturates far higher, so that clamping happens once, on the whole exponent, and
// the clamped value writes text that reads back as itself.
constexpr long long kExponentClamp = 1000000;
constexpr long long kExponentSaturation = 1000000000000000LL;

// ±magnitude × 10^exponent in millionths, rounded half away from zero; nothing when beyond
// 10^12 units. `magnitude` is below 10^36.
std::optional<Decimal> millionthsOf(bool negative, Wide magnitude, long long exponent)
{
    Wide m = 0;
    // shift is the power of ten that turns the written digits into millionths: digits 15 with
    // exponent -1 (1.5) give shift 5 and 1500000 millionths.
    const long long shift = exponent + Decimal::kDigits;
    if (magnitude == 0) {
        m = 0;
    } else if (shift >= 0) {
        // Any nonzero magnitude times more than 10^18 already passes the limit, and both bounds
        // keep the product below 10^36, within 128 bits.
        if (shift > 18 || magnitude > kLimitMillionths)
            return std::nullopt;
        m = magnitude * pow10(static_cast<int>(shift));
    } else if (shift < -38) {
        m = 0; // below 10^36 / 10^38: rounds to zero
    } else {
        const Wide divisor = pow10(static_cast<int>(-shift));
        m = magnitude / divisor;
        // Rounds half away from zero on the magnitude, sign applied after: digits 5 with exponent
        // -7 give shift -1, quotient 0, remainder 5, and 5×2 ≥ 10 rounds up to one millionth.
        if ((magnitude % divisor) * 2 >= divisor)
            ++m;
    }
    if (m > kLimitMillionths)
        return std::nullopt;
    const auto v = static_cast<std::int64_t>(m);
    return Decimal::fromMillionths(negative ? -v : v);
}

} // namespace

ExactDecimal::ExactDecimal(Decimal d)
{
    const std::int64_t v = d.millionths();
    m_negative = v < 0;
    m_digits = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    m_exponent = -Decimal::kDigits;
    // Trailing zeros move into the exponent so each value has one form: 12500000 millionths become
    // digits 125 with exponent -1, and zero takes exponent 0.
    while (m_digits != 0 && m_digits % 10 == 0) {
        m_digits /= 10;
        ++m_exponent;
    }
    if (m_digits == 0)
        m_exponent = 0;
}

std::optional<ExactDecimal> ExactDecimal::parse(std::string_view text)
{
    std::size_t i = 0;
    ExactDecimal out;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        out.m_negative = text[i] == '-';
        ++i;
    }
    // Significant digits are gathered up to one past the kept ones (for rounding); the rest
    // only move the exponent.
    std::string kept;
    // exponent counts fraction digits and dropped digits; mantissaDigits counts every digit,
    // leading zeros included, so "0" and ".5" parse while "." does not.
    long long exponent = 0, mantissaDigits = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        ++mantissaDigits;
        if (inFraction)
            --exponent;
        // Leading zeros are not kept but still lower the exponent after the point, so "0.05" keeps
        // "5" with exponent -2.
        if (kept.empty() && c == '0')
            continue;
        // Up to 19 digits are kept: 18 for the value and one more for rounding.
        if (kept.size() <= static_cast<std::size_t>(kMaxSignificant))
            kept += c;
        else
            ++exponent; // a dropped digit leaves what is kept one place higher
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        long long e = 0;
        const std::size_t start = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            e = std::min(e * 10 + (text[i] - '0'), kExponentSaturation);
        if (i == start)
            return std::nullopt;
        exponent += negativeExponent ? -e : e;
    }
    if (i != text.size())
        return std::nullopt;

    std::uint64_t digits = 0;
    // A 19th kept digit is dropped here, raising the exponent by one, and decides the rounding of
    // the 18 before it.
    const std::size_t keep = std::min(kept.size(), static_cast<std::size_t>(kMaxSignificant));
    for (std::size_t k = 0; k < keep; ++k)
        digits = digits * 10 + static_cast<std::uint64_t>(kept[k] - '0');
    exponent += static_cast<long long>(kept.size() - keep);
    // Rounding eighteen nines up reaches 10^18, which is stored as digits 1 with the exponent
    // raised by 18.
    if (kept.size() > keep && kept[keep] >= '5' && ++digits == kDigitsLimit) {
        digits = 1;
        exponent += kMaxSignificant;
    }
    while (digits != 0 && digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    if (digits == 0)
        exponent = 0;
    out.m_digits = digits;
    out.m_exponent = static_cast<int>(std::clamp(exponent, -kExponentClamp, kExponentClamp));
    return out;
}

std::optional<Decimal> ExactDecimal::rounded() const
{
    return millionthsOf(isNegative(), m_digits, m_exponent);
}

std::optional<Decimal> ExactDecimal::productRounded(const ExactDecimal &a, const ExactDecimal &b)
{
    // Both digit values are below 10^18, so the 128-bit product stays below 10^36 as millionthsOf
    // requires, and the exponents simply add.
    return millionthsOf(a.isNegative() != b.isNegative(), static_cast<Wide>(a.m_digits) * b.m_digits,
                        static_cast<long long>(a.m_exponent) + b.m_exponent);
}

std::string ExactDecimal::toString() const
{
    if (m_digits == 0)
        return "0";
    const std::string digits = std::to_string(m_digits);
    const long long n = static_cast<long long>(digits.size());
    // Digits 15 with exponent 19 give lead 20 and "1.5E20"; digits 125 with exponent -1 give
    // "12.5"; digits 5 with exponent -1 take the last branch and give "0.5".
    const long long lead = n - 1 + m_exponent; // power of ten of the first digit
    std::string out = m_negative ? "-" : "";
    if (lead >= 15 || lead < -5) {
        out += digits[0];
        if (n > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(lead);
    } else if (m_exponent >= 0) {
        out += digits + std::string(static_cast<std::size_t>(m_exponent), '0');
    } else if (n + m_exponent > 0) {
        const auto point = static_cast<std::size_t>(n + m_exponent);
        out += digits.substr(0, point) + "." + digits.substr(point);
    } else {
        out += "0." + std::string(static_cast<std::size_t>(-(n + m_exponent)), '0') + digits;
    }
    return out;
}

} // namespace zf

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zf {

class DomainError;

/// The largest magnitude of a single amount, price or quantity, in whole units: amounts
/// beyond a trillion are input errors in a shop's books, and the limit keeps sums of many
/// rows far from int64 overflow.
inline constexpr std::int64_t kMaxUnits = 1000000000000LL;

/// The refusal (BadInput) of a number beyond ±kMaxUnits, naming the field and the limit:
/// "数量不能超过1000000000000: 1E13", "余额不能低于-1000000000000: -1E13".
DomainError beyondLimit(const std::string &label, const std::string &text, bool negative);

/// An exact decimal amount or quantity held as an integer count of millionths.
/// Used for every price, sum and quantity; never converted through binary floating point.
class Decimal
{
public:
    static constexpr std::int64_t kScale = 1000000;
    static constexpr int kDigits = 6;

    constexpr Decimal() = default;
    static constexpr Decimal fromMillionths(std::int64_t m) { return Decimal(m); }
    static constexpr Decimal fromInteger(std::int64_t i) { return Decimal(i * kScale); }

    /// Parses plain decimal text ("12.5", "-3", "0.000001", " 7 " after trimming by the caller).
    /// Refuses exponents, more than six decimals, blanks inside and values beyond ±10^12.
    static std::optional<Decimal> parse(std::string_view text);

    /// Plain decimal text without trailing zeros: 12.5, 3, -0.25.
    std::string toString() const;
    /// The same text appended to `out`, for writers of long replies.
    void appendTo(std::string &out) const;

    constexpr std::int64_t millionths() const { return m_value; }

    friend constexpr Decimal operator+(Decimal a, Decimal b) { return Decimal(a.m_value + b.m_value); }
    friend constexpr Decimal operator-(Decimal a, Decimal b) { return Decimal(a.m_value - b.m_value); }
    friend constexpr bool operator==(Decimal a, Decimal b) = default;
    friend constexpr auto operator<=>(Decimal a, Decimal b) = default;

private:
    constexpr explicit Decimal(std::int64_t m) : m_value(m) {}
    std::int64_t m_value = 0;
};

/// Plain decimal text of a count of millionths too wide for one Decimal: sums of many
/// values, which may pass the range of a single amount but are still reported exactly.
std::string millionthsText(__int128 millionths);

/// A number exactly as a client wrote it: plain decimal text with any number of decimals
/// ("3.33333333333333", ".5", "-2") or exponent form ("1E-6", "1.5E20"). Held as up to 18
/// significant digits and a power of ten; longer digit strings are rounded half away from
/// zero at the 18th significant digit, far below anything a price or quantity carries.
class ExactDecimal
{
public:
    static constexpr int kMaxSignificant = 18;

    ExactDecimal() = default;
    explicit ExactDecimal(Decimal d);

    /// Nothing when the text is not a number. Blanks are the caller's to trim.
    static std::optional<ExactDecimal> parse(std::string_view text);

    bool isNegative() const { return m_negative && m_digits != 0; }
    bool isZero() const { return m_digits == 0; }

    /// Rounded half away from zero to millionths; nothing when beyond 10^12 units.
    std::optional<Decimal> rounded() const;

    /// a × b rounded half away from zero to millionths, from the digits as written;
    /// nothing when the product is beyond 10^12 units.
    static std::optional<Decimal> productRounded(const ExactDecimal &a, const ExactDecimal &b);

    /// Normalised text in the client's own number form: no leading or trailing zeros,
    /// plain below 10^15 and down to 0.00001, exponent form ("1E-6") beyond.
    std::string toString() const;

private:
    bool m_negative = false;
    std::uint64_t m_digits = 0; ///< significant digits, no trailing zeros (0 for zero)
    int m_exponent = 0;         ///< value = ±m_digits × 10^m_exponent
};

} // namespace zf

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zf {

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

    constexpr std::int64_t millionths() const { return m_value; }

    friend constexpr Decimal operator+(Decimal a, Decimal b) { return Decimal(a.m_value + b.m_value); }
    friend constexpr Decimal operator-(Decimal a, Decimal b) { return Decimal(a.m_value - b.m_value); }
    friend constexpr bool operator==(Decimal a, Decimal b) = default;
    friend constexpr auto operator<=>(Decimal a, Decimal b) = default;

private:
    constexpr explicit Decimal(std::int64_t m) : m_value(m) {}
    std::int64_t m_value = 0;
};

} // namespace zf

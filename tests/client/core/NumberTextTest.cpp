/*
 * Tests the helpers that write and read numbers as text. numberText writes a double in one
 * canonical form, readNumber and readInteger parse point-decimal text, and FixedSum totals cell
 * texts or doubles at four decimal places. decimalText and moneyText redisplay number text with a
 * bounded count of decimals. The round-trip check ties writer and reader together: any text the
 * reader accepts must come back unchanged after a pass through the writer.
 */
#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

TEST(NumberText, WritesEveryComputedNumberInOneForm)
{
    // The cases fix where plain notation gives way to the E form. Magnitudes from 0.00001 up to
    // 999999999999999 are written plainly, while 1E15 and above, and 0.000001 and below, use an
    // exponent. Rounding to 15 significant digits happens before the form is chosen, so
    // 0.0000099999999999999995 becomes 0.00001 and stays plain. Negative zero is written as "0".
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {3 * 12.5, "37.5"},
        {3 * 0.1, "0.3"}, // the binary error lies beyond the 15th digit
        {0.1 + 0.2, "0.3"},
        {10.0 / 3, "3.33333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100 - 250, "-150"},
        {0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {12.5, "12.5"},
        {123456789.123456789, "123456789.123457"},
        {999999999999999, "999999999999999"},
        {999999999999999.4, "999999999999999"},
        {999999999999999.6, "1E15"}, // rounding at the 15th digit adds a 16th integer digit
        {1e15, "1E15"},
        {1234567890123456, "1.23456789012346E15"},
        {1.5e20, "1.5E20"},
        {-2.5e30, "-2.5E30"},
        {0.00001, "0.00001"},
        {0.000015, "0.000015"},
        {0.0000099999999999999995, "0.00001"},
        {0.000001, "1E-6"},
        {-0.0000001, "-1E-7"},
        {0.0000012345, "1.2345E-6"},
        {1e-300, "1E-300"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text));
    }
}

TEST(NumberText, ReadsPointDecimalsOnly)
{
    // Blanks around the number, a sign, a missing integer or fraction part, and an exponent are
    // all accepted. Refused are a comma, grouping, full-width digits, hex, spelled-out inf or nan,
    // a dangling sign or exponent, and 1e400, which overflows a double.
    const struct
    {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"12.5", true, 12.5},   {" 12.5 ", true, 12.5}, {"-0", true, 0},    {"+3", true, 3},
        {".5", true, 0.5},      {"12.", true, 12},      {"1E-6", true, 1e-6}, {"1.5E20", true, 1.5e20},
        {"1,5", false, 0},      {"1,000", false, 0},    {"abc", false, 0},  {"", false, 0},
        {" ", false, 0},        {"inf", false, 0},      {"nan", false, 0},  {"1e400", false, 0},
        {"１２", false, 0},     {"1.2.3", false, 0},    {"-", false, 0},    {"1e", false, 0},
        {"0x10", false, 0},     {"--1", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double value = -99;
        EXPECT_EQ(readNumber(QString::fromUtf8(c.text), &value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
            // What the writer writes, the reader reads back.
            double again = 0;
            // The read value is written with numberText and read back, and both writings must
            // match. The reader therefore accepts every form the writer produces, E forms
            // included.
            EXPECT_TRUE(readNumber(numberText(value), &again));
            EXPECT_EQ(numberText(again), numberText(value));
        } else {
            EXPECT_EQ(value, -99);
        }
    }
}

TEST(NumberText, ReadsIntegers)
{
    // Integers accept blanks and a sign and reach past 32 bits, as 4294967296 shows. A decimal
    // point, trailing letters, a lone sign and a value beyond qint64 are refused, and the -99
    // sentinel must then survive.
    const struct
    {
        const char *text;
        bool ok;
        qint64 value;
    } cases[] = {
        {"42", true, 42}, {" -7 ", true, -7}, {"+5", true, 5}, {"4294967296", true, 4294967296LL},
        {"1.0", false, 0}, {"", false, 0},   {"+", false, 0}, {"-", false, 0}, {"12a", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qint64 value = -99;
        EXPECT_EQ(readInteger(QString::fromUtf8(c.text), &value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -99);
    }
    // The message quotes the offending text. RecordTable's conversion errors use the same wording.
    EXPECT_EQ(notANumberMessage(u"abc"), QString::fromUtf8("“abc”不是有效的数字"));
}

TEST(FixedSum, RoundsEachValueToTenThousandthsAndAddsExactly)
{
    // Each value is rounded half away from zero to four decimals before it is added. So 12.34565
    // becomes 12.3457 and 0.99995 becomes 1.0000, giving 13.3457. Because the total is held in
    // whole ten-thousandths, a thousand 0.0001 make exactly 0.1. The total is written as
    // numberText writes it, so 123456789012.3456 shows with 15 significant digits.
    const struct
    {
        const char *name;
        QStringList cells;
        const char *total;
    } cases[] = {
        {"one_long_fraction", {"3.33333333333333"}, "3.3333"},
        {"half_rounds_away_from_zero", {"0.00005"}, "0.0001"},
        {"negative_half", {"-0.00005"}, "-0.0001"},
        {"just_below_half", {"0.0000499999"}, "0"},
        {"three_tenths_exact", {"0.1", "0.1", "0.1"}, "0.3"},
        {"empty_cells_add_nothing", {"", " ", "1.5", ""}, "1.5"},
        {"exponent_forms", {"1.5E2", "1E-6", "2.5e-3"}, "150.0025"},
        {"rounding_carries", {"12.34565", "0.99995"}, "13.3457"},
        {"signs_cancel", {"100", "-250"}, "-150"},
        {"trailing_zeros_dropped", {"1.10", "2.20"}, "3.3"},
        {"sixteen_digits_become_number_text", {"123456789012.3456"}, "123456789012.346"},
        {"many_small_values", QStringList(1000, "0.0001"), "0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FixedSum sum;
        for (const QString &cell : c.cells)
            EXPECT_TRUE(sum.add(QStringView(cell)));
        EXPECT_EQ(sum.text(), QString::fromLatin1(c.total));
    }
}

TEST(FixedSum, SkipsTextThatIsNoNumberAndAddsComputedValues)
{
    FixedSum sum;
    // add returns false for text that is not a point-decimal number, or that lies outside the
    // fixed-point range, and nothing is added.
    EXPECT_FALSE(sum.add(u"abc"));
    EXPECT_FALSE(sum.add(u"1,5"));
    EXPECT_FALSE(sum.add(u"1E30")); // beyond the fixed-point range
    EXPECT_TRUE(sum.add(u"2"));
    // 10/3 rounds to 3.3333 and 0.1*3 to 0.3, so the total is 2 + 3.3333 + 0.3 = 5.6333, which
    // units() reports as 56333 ten-thousandths.
    sum.add(10.0 / 3);
    sum.add(0.1 * 3);
    EXPECT_EQ(sum.text(), QStringLiteral("5.6333"));
    EXPECT_EQ(sum.units(), 56333);
}

TEST(DecimalText, ShowsMoneyWithTwoDecimalsAndPricesWithAtLeastTwo)
{
    // atLeast pads and atMost rounds the decimals, and an atMost of -1 leaves the written fraction
    // alone. Rounding works on the text's decimal digits, so 9.995 carries to 10.00. Exponent
    // input is expanded to full digits, empty text stays empty, and text that is not a number is
    // returned as given.
    struct Case
    {
        const char *text;
        int atLeast;
        int atMost;
        const char *shown;
    } cases[] = {
        {"12.5", 2, 2, "12.50"},
        {"3", 2, 2, "3.00"},
        {"0", 2, 2, "0.00"},
        {"-150", 2, 2, "-150.00"},
        {"2.675", 2, 2, "2.68"}, // the decimal digits decide, not a binary double (2.67499…)
        {"-2.675", 2, 2, "-2.68"},
        {"9.995", 2, 2, "10.00"},
        {"99.999", 2, 2, "100.00"},
        {"-0.001", 2, 2, "0.00"}, // no "-0.00"
        {"3.33333333333333", 2, 2, "3.33"},
        {"1E-6", 2, 2, "0.00"},
        {"1.5E20", 2, 2, "150000000000000000000.00"},
        {" 7.1 ", 2, 2, "7.10"},
        {"3.33333333333333", 2, -1, "3.33333333333333"},
        {"12.5", 2, -1, "12.50"},
        {"", 2, 2, ""},
        {"abc", 2, 2, "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimalText(QString::fromUtf8(c.text), c.atLeast, c.atMost), QString::fromUtf8(c.shown));
    }
}

TEST(NumberText, MoneyShowsTwoToFourDecimals)
{
    // moneyText shows at least two and at most four decimals and drops zeros past the second. So
    // 3.33333333333333 rounds to 3.3333, 3.30000 shows as 3.30, and -0.00001 rounds to zero and
    // loses its sign.
    const struct
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"373.5", "373.50"},  {"10", "10.00"},
        {"0", "0.00"},        {"0.375", "0.375"},
        {"3.3333", "3.3333"}, {"3.33333333333333", "3.3333"},
        {"2.67495", "2.675"}, // 2.6750 without its zero
        {"3.30000", "3.30"},  {"-12.5", "-12.50"},
        {"-0.00001", "0.00"}, {"", ""},
        {"abc", "abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(moneyText(QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
    }
}

} // namespace

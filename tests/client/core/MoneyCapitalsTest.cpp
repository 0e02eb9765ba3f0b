/*
 * Checks that moneyInCapitals turns a decimal amount, given as text, into its written capital
 * form, comparing each result with an expected UTF-16 string. It also checks that unreadable text,
 * or an amount too large for the units, gives an empty result. Each case runs under SCOPED_TRACE
 * so that a failure names its input.
 */
#include "base/MoneyCapitals.h"

#include <gtest/gtest.h>

// The cases cover zeros inside and between the groups of four digits, signs, surrounding blanks
// and exponent input. They also show that an amount which rounds to less than one fen drops its
// sign.
TEST(MoneyCapitals, WritesAmountsAsACashierDoes)
{
    const struct
    {
        const char *amount;
        const char16_t *capitals;
    } cases[] = {
        {"0", u"零元整"},
        {"0.00", u"零元整"},
        {"0.05", u"伍分"},
        {"0.5", u"伍角整"},
        {"0.55", u"伍角伍分"},
        {"10", u"壹拾元整"},
        {"100.10", u"壹佰元零壹角整"},
        {"1.05", u"壹元零伍分"},
        {"1680.32", u"壹仟陆佰捌拾元零叁角贰分"},
        {"123.45", u"壹佰贰拾叁元肆角伍分"},
        {"1005.00", u"壹仟零伍元整"},
        {"10005", u"壹万零伍元整"},
        {"100000", u"壹拾万元整"},
        {"1000100", u"壹佰万零壹佰元整"},
        {"100005000", u"壹亿零伍仟元整"},
        {"12345678.90", u"壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角整"},
        {"1000000000000", u"壹万亿元整"},
        {"-100", u"负壹佰元整"},
        {"-0.05", u"负伍分"},
        {"-1005.5", u"负壹仟零伍元伍角整"},
        // Rounded to the fen on the decimal digits: 2.675 is no 2.67499… here.
        {"2.675", u"贰元陆角捌分"},
        {"0.004", u"零元整"},
        {"-0.004", u"零元整"},
        {" 37.5 ", u"叁拾柒元伍角整"},
        {"1E3", u"壹仟元整"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(moneyInCapitals(QString::fromLatin1(c.amount)).toStdString(),
                  QString::fromUtf16(c.capitals).toStdString());
    }
}

TEST(MoneyCapitals, NoNumberOrBeyondTheUnitsGivesNothing)
{
    // The largest amount accepted above is 1000000000000, and both large inputs here lie past it.
    // The other inputs fail to parse at all, including one with a thousands separator.
    for (const char *text : {"", "abc", "1,005.00", "10000000000000000", "1E20"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(moneyInCapitals(QString::fromLatin1(text)).isEmpty());
    }
}

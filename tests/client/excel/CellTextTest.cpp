// Cell texts as the import reads them: numbers without exponent, dates by their format.

#include "excel/Workbook.h"

#include <gtest/gtest.h>

using namespace excel;

// numberText keeps at most 15 significant digits, never uses an exponent, drops trailing zeros and
// writes negative zero as "0". For example, 0.30000000000000004 rounds to 0.3, and
// 99999999999999.99 has sixteen digits, rounds to 10^14 and is written out in full.
TEST(CellText, NumbersReadAsSpreadsheetsShowThem)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {6901234567890.0, "6901234567890"},   // a barcode stored as a number
        {12.50, "12.5"},
        {0.30000000000000004, "0.3"},          // cached float noise beyond 15 digits
        {3.0, "3"},
        {-150.0, "-150"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e20, "100000000000000000000"},       // no exponent
        {1.5e-7, "0.00000015"},
        {123456789012345678.0, "123456789012346000"}, // 15 significant digits
        {1.0 / 3.0, "0.333333333333333"},
        {99999999999999.99, "100000000000000"}, // sixteen digits round up
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text));
    }
}

// The whole part of a serial counts days and the fraction is the time of day; a whole-day value
// shows only the date. The 1900 system counts a February 29 at serial 60, and the same day is 1462
// lower in the 1904 system (43619 against 42157). Rounding to the second carries .999999999 into
// the next midnight. timeOnly drops the date only when the serial is below one day.
TEST(CellText, DateSerials)
{
    const struct
    {
        double serial;
        bool date1904;
        bool timeOnly;
        const char *text;
    } cases[] = {
        {43619, false, false, "2019-06-03"},
        {43619.37855324074, false, false, "2019-06-03 09:05:07"},
        {1, false, false, "1900-01-01"},
        {59, false, false, "1900-02-28"},
        {60, false, false, "1900-02-29"}, // the day the 1900 system counts but never was
        {61, false, false, "1900-03-01"},
        {42157, true, false, "2019-06-03"}, // same day in the 1904 system
        {0.5, false, true, "12:00:00"},
        {43619.5, false, true, "2019-06-03 12:00:00"},
        {43619.999999999, false, false, "2019-06-04"}, // rounds to the second
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(serialDateText(c.serial, c.date1904, c.timeOnly), QString::fromLatin1(c.text));
    }
}

// Only unquoted, unescaped date letters make a Date. An [h] bracket alone gives Elapsed, but
// alongside date parts it gives Date, and the [$-zh-CN] prefix is not a date part.
TEST(CellText, FormatKinds)
{
    const struct
    {
        const char *code;
        FormatKind kind;
    } codes[] = {
        {"General", FormatKind::Number},
        {"0.00", FormatKind::Number},
        {"#,##0.00_);[Red](#,##0.00)", FormatKind::Number},
        {"0.00E+00", FormatKind::Number},
        {"@", FormatKind::Number},
        {"yyyy/m/d", FormatKind::Date},
        {"yyyy\"年\"m\"月\"d\"日\"", FormatKind::Date},
        {"[$-zh-CN]yyyy-mm-dd;@", FormatKind::Date},
        {"m/d/yy h:mm", FormatKind::Date},
        {"mmm-yy", FormatKind::Date},
        {"h:mm:ss AM/PM", FormatKind::Time},
        {"[h]:mm", FormatKind::Elapsed},
        {"[h]:mm:ss", FormatKind::Elapsed},
        {"yyyy-mm-dd [h]:mm", FormatKind::Date},
        {"\"d\"0.00", FormatKind::Number}, // a quoted letter is no date part
        {"0.00\\d", FormatKind::Number},
    };
    for (const auto &c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(formatCodeKind(QString::fromUtf8(c.code)), c.kind);
    }
    // The expected kinds of built-in format ids: 0 and 49 are numbers, 14, 22 and 31 are dates, 20
    // is a time, and 46 is elapsed.
    EXPECT_EQ(builtinFormatKind(0), FormatKind::Number);
    EXPECT_EQ(builtinFormatKind(14), FormatKind::Date);
    EXPECT_EQ(builtinFormatKind(22), FormatKind::Date);
    EXPECT_EQ(builtinFormatKind(20), FormatKind::Time);
    EXPECT_EQ(builtinFormatKind(46), FormatKind::Elapsed);
    EXPECT_EQ(builtinFormatKind(31), FormatKind::Date);
    EXPECT_EQ(builtinFormatKind(49), FormatKind::Number);
}

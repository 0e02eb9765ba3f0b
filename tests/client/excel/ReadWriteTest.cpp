// Reading .xlsx and .xls fixtures written here, and round trips through both writers.

#include "SheetFixtures.h"
#include "excel/Biff8.h"
#include "excel/Workbook.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstring>

using namespace excel;

namespace {

// The temporary directory is gone by the time the Sheet is used, so Sheet::read must hold
// everything it returns in memory.
Sheet readBytes(const QByteArray &bytes, const QString &name = QStringLiteral("book.xlsx"),
                int limit = Sheet::kNoLimit)
{
    QTemporaryDir dir;
    return Sheet::read(writeFile(dir, name, bytes), limit);
}

} // namespace

TEST(XlsxRead, CellKindsReadAsShown)
{
    // Styles: 0 General, 1 built-in date 14, 2 custom y/m/d, 3 date-time 22, 4 time 20, 5 "0.00",
    // 6 Chinese date.
    XlsxParts p;
    // Entry i of the list is the number format of style s="i"; 164 and 165 are the custom formats
    // given alongside.
    p.styles = stylesXml({0, 14, 164, 22, 20, 2, 165},
                         {{164, QStringLiteral("yyyy/m/d")}, {165, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")}});
    // The second string is split into runs with a phonetic run after them. The third keeps its
    // leading zeros because it is text.
    p.sharedStrings = R"(<si><t>商品编号</t></si>)"
                      R"(<si><r><t>红</t></r><r><rPr><b/></rPr><t xml:space="preserve">色 </t></r><rPh><t>ホン</t></rPh></si>)"
                      R"(<si><t>0012</t></si>)";
    // Serial 43619 is 2019-06-03 in the 1900 system. Its fraction .37855324074 times 86,400 is
    // 32,707 seconds, which is 09:05:07, and 0.5 is noon.
    p.sheetData = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                  R"(<row r="2"><c r="A2"><v>6901234567890</v></c></row>)"
                  R"(<row r="3"><c r="A3"><v>12.5</v></c></row>)"
                  R"(<row r="4"><c r="A4"><v>0.30000000000000004</v></c></row>)"
                  R"(<row r="5"><c r="A5" s="1"><v>43619</v></c></row>)"
                  R"(<row r="6"><c r="A6" s="2"><v>43619</v></c></row>)"
                  R"(<row r="7"><c r="A7" s="3"><v>43619.37855324074</v></c></row>)"
                  R"(<row r="8"><c r="A8" s="4"><v>0.5</v></c></row>)"
                  R"(<row r="9"><c r="A9" s="5"><v>12.5</v></c></row>)"
                  R"(<row r="10"><c r="A10" s="6"><v>43619</v></c></row>)"
                  R"(<row r="11"><c r="A11" t="inlineStr"><is><t>行内文字</t></is></c></row>)"
                  R"(<row r="12"><c r="A12" t="inlineStr"><is><r><t>富</t></r><r><t>文本</t></r></is></c></row>)"
                  R"(<row r="13"><c r="A13" t="s"><v>1</v></c></row>)"
                  R"(<row r="14"><c r="A14"><f>B1*2</f><v>25</v></c></row>)"
                  R"(<row r="15"><c r="A15" t="str"><f>B1&amp;"元"</f><v>12.5元</v></c></row>)"
                  R"(<row r="16"><c r="A16" t="b"><v>1</v></c></row>)"
                  R"(<row r="17"><c r="A17" t="e"><v>#DIV/0!</v></c></row>)"
                  R"(<row r="18"><c r="A18"/><c r="B18" t="s"><v>2</v></c></row>)"
                  R"(<row r="19"><c r="A19" t="d"><v>2019-06-03T09:05:07</v></c></row>)"
                  R"(<row r="20"><c r="A20" t="inlineStr"><is><t>a&#9;b</t></is></c></row>)";
    const Sheet sheet = readBytes(xlsxOf(p));
    // The expected texts set the rules. Numbers print without exponent or float noise
    // (0.30000000000000004 reads as 0.3), and date formats turn serials into ISO dates. The 0.00
    // format is not applied, so 12.5 stays 12.5. Booleans print as TRUE, and errors and formula
    // results read as their stored values.
    const struct
    {
        int row;
        int column;
        const char *text;
    } cells[] = {
        {1, 1, "商品编号"},
        {2, 1, "6901234567890"},
        {3, 1, "12.5"},
        {4, 1, "0.3"},
        {5, 1, "2019-06-03"},
        {6, 1, "2019-06-03"},
        {7, 1, "2019-06-03 09:05:07"},
        {8, 1, "12:00:00"},
        {9, 1, "12.5"},
        {10, 1, "2019-06-03"},
        {11, 1, "行内文字"},
        {12, 1, "富文本"},
        {13, 1, "红色 "},   // rich text without its phonetic run
        {14, 1, "25"},      // a formula's cached value
        {15, 1, "12.5元"},
        {16, 1, "TRUE"},
        {17, 1, "#DIV/0!"},
        {18, 1, ""},
        {18, 2, "0012"},
        {19, 1, "2019-06-03 09:05:07"},
        {20, 1, "a\tb"},
    };
    // B18 gives the second column; every other row uses only column A.
    EXPECT_EQ(sheet.rowCount(), 20);
    EXPECT_EQ(sheet.columnCount(), 2);
    EXPECT_EQ(sheet.name(), QStringLiteral("Sheet1"));
    for (const auto &c : cells) {
        SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(c.row).arg(c.column).toStdString());
        EXPECT_EQ(sheet.cell(c.row, c.column), QString::fromUtf8(c.text));
    }
}

TEST(XlsxRead, DatesInThe1904System)
{
    XlsxParts p;
    // 1904 serials run 1,462 days behind: 42157 + 1462 = 43619, the same date as in the 1900
    // cases.
    p.date1904 = true;
    p.styles = stylesXml({0, 14});
    p.sheetData = R"(<row r="1"><c r="A1" s="1"><v>42157</v></c></row>)";
    EXPECT_EQ(readBytes(xlsxOf(p)).cell(1, 1), QStringLiteral("2019-06-03"));
}

TEST(XlsxRead, UsedRangeStartsAtTheFirstCellWithAValue)
{
    // Styled but empty cells and rows around the data do not count; references may be left out.
    XlsxParts p;
    // A1 and Z9 carry only a style, so the range is rows 3 to 4 and columns C to D. The cell
    // without r follows C3 into D3, and the row without r follows row 3 as row 4.
    p.sheetData = R"(<row r="1"><c r="A1" s="0"/></row>)"
                  R"(<row r="3"><c r="C3" t="inlineStr"><is><t>x</t></is></c><c t="inlineStr"><is><t>y</t></is></c></row>)"
                  R"(<row><c r="C4"><v>1</v></c></row>)"
                  R"(<row r="9"><c r="Z9" s="0"/></row>)";
    const Sheet sheet = readBytes(xlsxOf(p));
    EXPECT_EQ(sheet.rowCount(), 2);
    EXPECT_EQ(sheet.columnCount(), 2);
    EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("x"));
    EXPECT_EQ(sheet.cell(1, 2), QStringLiteral("y"));
    EXPECT_EQ(sheet.cell(2, 1), QStringLiteral("1"));
    // A cell outside the two-by-two range reads as empty rather than failing.
    EXPECT_EQ(sheet.cell(3, 1), QString());
}

TEST(XlsxRead, ReadsStoredPartsAndPrefixedElements)
{
    XlsxParts p;
    // Every element carries the x prefix bound to the main namespace, and the zip stores the parts
    // uncompressed.
    p.sheetData = R"(<x:row xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" r="1">)"
                  R"(<x:c r="A1" t="inlineStr"><x:is><x:t>前缀</x:t></x:is></x:c></x:row>)";
    const QByteArray bytes = zipOf(xlsxParts(p), false);
    EXPECT_EQ(readBytes(bytes).cell(1, 1), QStringLiteral("前缀"));
}

TEST(Workbook, RowLimitStopsReading)
{
    XlsxParts p;
    for (int r = 1; r <= 30; ++r)
        p.sheetData += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                       QByteArray::number(r) + "</v></c></row>";
    const QByteArray bytes = xlsxOf(p);
    const struct
    {
        int limit;
        int rows;
        bool cut;
    } cases[] = {{30, 30, false}, {29, 30, true}, {10, 11, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        const Sheet sheet = readBytes(bytes, QStringLiteral("book.xlsx"), c.limit);
        EXPECT_EQ(sheet.rowCount(), c.rows);
        EXPECT_EQ(sheet.isCut(), c.cut);
        // Whatever the limit, the row at the limit is still read in full.
        EXPECT_EQ(sheet.cell(c.limit, 1), QString::number(c.limit));
    }
}

class RoundTrip : public ::testing::TestWithParam<const char *>
{
};

TEST_P(RoundTrip, WhatIsWrittenReadsBack)
{
    // libfreexl misreads a shared string spread over three or more records (it converts
    // uninitialised memory), so the .xls case stays within two; .xlsx takes Excel's maximum.
    const bool xls = QString::fromLatin1(GetParam()) == QLatin1String("xls");
    // 8,000 characters for .xls and 32,767 for .xlsx.
    const QString longText(xls ? 8000 : 32767, QChar(u'长'));
    OutTable table;
    table.sheetName = QStringLiteral("批量导入");
    table.titles = {QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("数量"),
                    QStringLiteral("备注")};
    table.rows = {
        {OutCell(QStringLiteral("0012")), OutCell(QStringLiteral("红茶")), OutCell::num(12.5), OutCell()},
        {OutCell(QStringLiteral("6901234567890")), OutCell(QStringLiteral("a\tb")), OutCell::num(6901234567890.0),
         OutCell(longText)},
        {OutCell(), OutCell(), OutCell::num(-0.1), OutCell(QStringLiteral("x"))},
    };
    // Enough distinct strings to split the shared-string table of .xls across records.
    for (int i = 0; i < 600; ++i)
        table.rows.append({OutCell(QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0'))),
                           OutCell(QStringLiteral("商品名称很长很长的第%1个").arg(i)), OutCell::num(i)});
    // The footer is written after all rows, so it reads back as the last row.
    table.footer = {OutCell(QStringLiteral("合计")), OutCell(), OutCell::num(179712.4)};

    QTemporaryDir dir;
    // writeTable picks the format from the extension, which is the test parameter.
    const QString path = dir.filePath(QStringLiteral("导出.") + QString::fromLatin1(GetParam()));
    writeTable(path, table);
    const Sheet sheet = Sheet::read(path);
    EXPECT_EQ(sheet.name(), QStringLiteral("批量导入"));
    // A title, 3 fixed rows, 600 generated rows and the footer make 605. Generated row i lands at
    // row 5 + i, so i = 599 is row 604.
    EXPECT_EQ(sheet.rowCount(), 1 + 603 + 1);
    EXPECT_EQ(sheet.columnCount(), 4);
    // Text 0012 keeps its zeros, 6901234567890 written as a number prints in full, and an empty
    // OutCell reads as an empty string.
    const struct
    {
        int row;
        int column;
        QString text;
    } cells[] = {
        {1, 1, QStringLiteral("商品编号")}, {1, 4, QStringLiteral("备注")},
        {2, 1, QStringLiteral("0012")},     {2, 3, QStringLiteral("12.5")},
        {2, 4, QString()},                  {3, 1, QStringLiteral("6901234567890")},
        {3, 2, QStringLiteral("a\tb")},     {3, 3, QStringLiteral("6901234567890")},
        {3, 4, longText},                   {4, 3, QStringLiteral("-0.1")},
        {604, 1, QStringLiteral("P00599")}, {604, 2, QStringLiteral("商品名称很长很长的第599个")},
        {605, 1, QStringLiteral("合计")},   {605, 3, QStringLiteral("179712.4")},
    };
    for (const auto &c : cells) {
        SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(c.row).arg(c.column).toStdString());
        EXPECT_EQ(sheet.cell(c.row, c.column), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RoundTrip, ::testing::Values("xlsx", "xls"));

TEST(Writers, RefuseWhatTheFormatCannotHold)
{
    QTemporaryDir dir;
    OutTable wide;
    // 257 columns is one more than .xls allows.
    for (int c = 0; c < 257; ++c)
        wide.titles.append(QStringLiteral("列%1").arg(c));
    EXPECT_THROW(writeTable(dir.filePath(QStringLiteral("wide.xls")), wide), WorkbookError);
    writeTable(dir.filePath(QStringLiteral("wide.xlsx")), wide); // .xlsx holds 16,384 columns
    EXPECT_EQ(Sheet::read(dir.filePath(QStringLiteral("wide.xlsx"))).columnCount(), 257);

    OutTable tooLong;
    // 32,768 characters is one past the longest cell text, so both writers throw.
    tooLong.titles = {QString(32768, QLatin1Char('x'))};
    for (const char *ext : {"a.xls", "a.xlsx"}) {
        SCOPED_TRACE(ext);
        EXPECT_THROW(writeTable(dir.filePath(QString::fromLatin1(ext)), tooLong), WorkbookError);
    }
    // An unwritable path also raises WorkbookError rather than passing silently.
    EXPECT_THROW(writeTable(dir.filePath(QStringLiteral("no/such/folder/a.xlsx")), wide), WorkbookError);
    EXPECT_THROW(writeTable(dir.filePath(QStringLiteral("no/such/folder/a.xls")), wide), WorkbookError);
}

TEST(SheetTool, PrintsTheSheetAsTheImportReadsIt)
{
    QTemporaryDir dir;
    OutTable table;
    table.titles = {QStringLiteral("商品编号"), QStringLiteral("商品名称")};
    // The second cell holds a tab and a newline, which the tool prints as spaces.
    table.rows = {{OutCell(QStringLiteral("0012")), OutCell(QStringLiteral("红\t茶\n二"))},
                  {OutCell::num(6901234567890.0), OutCell()}};
    const QString good = dir.filePath(QStringLiteral("good.xls"));
    writeTable(good, table);
    // The title is changed after good.xls is written, so only wrong.xlsx carries it.
    table.titles[0] = QStringLiteral("编号");
    const QString wrongTitle = dir.filePath(QStringLiteral("wrong.xlsx"));
    writeTable(wrongTitle, table);

    // The tool prints each row tab-separated, with one line per row. With a wrong title it still
    // prints the rows but exits with 1, and for a file it cannot read it prints nothing.
    const struct
    {
        QString path;
        int exitCode;
        QByteArray out;
        QString err;
    } cases[] = {
        {good, 0, "商品编号\t商品名称\n0012\t红 茶 二\n6901234567890\t\n", QString()},
        {wrongTitle, 1, "编号\t商品名称\n0012\t红 茶 二\n6901234567890\t\n",
         QStringLiteral("请选择按“标准模板”格式正确编写的Excel文档")},
        {writeFile(dir, QStringLiteral("text.xlsx"), "hello"), 1, "",
         QStringLiteral("打开Excel错误 - 文件不是Excel工作簿（.xlsx 或 .xls）")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QProcess tool;
        // ZF_SHEET_TOOL is a macro holding the tool's path, defined outside this file.
        tool.start(QStringLiteral(ZF_SHEET_TOOL), {c.path});
        // ASSERT ends the case if the tool runs past 30 seconds, instead of reading output from a
        // live process.
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        EXPECT_EQ(tool.readAllStandardOutput(), c.out);
        // The output is trimmed, so the trailing newline does not matter.
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardError()).trimmed(), c.err);
    }
}

namespace {

// A hand-made BIFF8 workbook for the cell kinds the .xls writer does not produce: date formats
// and formulas with their cached values.
struct BiffBuilder
{
    QByteArray out;
    // The header is the 16-bit type followed by the 16-bit body length, both little-endian.
    void record(quint16 type, const QByteArray &body)
    {
        out += le(type, 2) + le(quint32(body.size()), 2) + body;
    }
    // Emits the low `bytes` bytes of v, least significant first: le(0x0600, 2) gives 00 06.
    static QByteArray le(quint64 v, int bytes)
    {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b += char((v >> (8 * i)) & 0xFF);
        return b;
    }
    static QByteArray num(double v)
    {
        // memcpy copies the double's bit pattern, and le then writes it little-endian whatever the
        // host byte order.
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return le(bits, 8);
    }
    // Row, column and XF index: the prefix shared by the cell and formula records below.
    static QByteArray cell(int row, int col, int xf) { return le(row, 2) + le(col, 2) + le(xf, 2); }
};

QByteArray xlsWithDatesAndFormulas()
{
    BiffBuilder g;
    // Body of the globals BOF. The sheet's BOF below reuses everything past its first four bytes.
    const QByteArray bof = BiffBuilder::le(0x0600, 2) + BiffBuilder::le(0x0005, 2) + BiffBuilder::le(0x0DBB, 2) +
                           BiffBuilder::le(0x07CC, 2) + BiffBuilder::le(0, 4) + BiffBuilder::le(6, 4);
    g.record(0x0809, bof);
    g.record(0x0042, BiffBuilder::le(0x04B0, 2));
    const QByteArray font = BiffBuilder::le(200, 2) + BiffBuilder::le(0, 2) + BiffBuilder::le(0x7FFF, 2) +
                            BiffBuilder::le(400, 2) + BiffBuilder::le(0, 2) + QByteArray(4, '\0') + "\x05\x00" "Arial";
    // Five identical fonts.
    for (int i = 0; i < 5; ++i)
        g.record(0x0031, font);
    const auto xf = [](int format, bool style) {
        return BiffBuilder::le(0, 2) + BiffBuilder::le(format, 2) + BiffBuilder::le(style ? 0xFFF5 : 0x0001, 2) +
               QByteArray::fromHex("20000000") + QByteArray(8, '\0') + BiffBuilder::le(0x20C0, 2);
    };
    // The first 15 XFs are style XFs, so the cell XFs take indices 15 to 18, as the trailing
    // comments number them. The cell records refer to those indices.
    for (int i = 0; i < 15; ++i)
        g.record(0x00E0, xf(0, true));
    g.record(0x00E0, xf(0, false));  // 15 General
    g.record(0x00E0, xf(14, false)); // 16 date
    g.record(0x00E0, xf(22, false)); // 17 date and time
    g.record(0x00E0, xf(2, false));  // 18 "0.00"
    // Position of the first four body bytes of the sheet record, a placeholder for the sheet BOF's
    // offset, which is not yet known.
    const qsizetype boundAt = g.out.size() + 4;
    // The body is offset 0 for now and 2 bytes of flags, then name length 6, an option byte 0 for
    // 8-bit characters, and the name.
    g.record(0x0085, BiffBuilder::le(0, 4) + BiffBuilder::le(0, 2) + "\x06\x00" "Sheet1");
    g.record(0x000A, QByteArray());
    // After the globals EOF, the end of out is where the sheet BOF starts. The patch has to happen
    // here, before any sheet record is appended.
    const QByteArray offset = BiffBuilder::le(quint32(g.out.size()), 4);
    g.out.replace(boundAt, 4, offset);

    g.record(0x0809, BiffBuilder::le(0x0600, 2) + BiffBuilder::le(0x0010, 2) + bof.mid(4));
    // First row 0 with one-past-last row 9, and first column 0 with one-past-last column 1: nine
    // rows in column A.
    g.record(0x0200, BiffBuilder::le(0, 4) + BiffBuilder::le(9, 4) + BiffBuilder::le(0, 2) + BiffBuilder::le(1, 2) +
                         BiffBuilder::le(0, 2));
    // XF 16 is a date, 17 a date-time, 18 the "0.00" format and 15 General, as listed in the XFs
    // above.
    g.record(0x0203, BiffBuilder::cell(0, 0, 16) + BiffBuilder::num(43619));
    g.record(0x0203, BiffBuilder::cell(1, 0, 17) + BiffBuilder::num(43619.37855324074));
    g.record(0x0203, BiffBuilder::cell(2, 0, 18) + BiffBuilder::num(12.5));
    g.record(0x0203, BiffBuilder::cell(3, 0, 15) + BiffBuilder::num(6901234567890.0));
    // =25, cached 25
    g.record(0x0006, BiffBuilder::cell(4, 0, 15) + BiffBuilder::num(25) + BiffBuilder::le(0, 2) +
                         BiffBuilder::le(0, 4) + BiffBuilder::le(3, 2) + QByteArray::fromHex("1E1900"));
    g.record(0x0203, BiffBuilder::cell(5, 0, 15) + BiffBuilder::num(0.30000000000000004));
    // A formula whose cached value is text: the text follows in a STRING record.
    const QByteArray tokens = QByteArray::fromHex("1E1900");
    // These 8 result bytes are not a double and end in 0xFFFF. The text is written in the record
    // straight after.
    g.record(0x0006, BiffBuilder::cell(6, 0, 15) + QByteArray::fromHex("000000000000FFFF") + BiffBuilder::le(0, 2) +
                         BiffBuilder::le(0, 4) + BiffBuilder::le(3, 2) + tokens);
    // The count is 5 for the characters of "12.5元", followed by option byte 1 and each character
    // as a 16-bit little-endian unit.
    QByteArray text = BiffBuilder::le(5, 2) + "\x01";
    for (QChar c : QStringLiteral("12.5元"))
        text += BiffBuilder::le(c.unicode(), 2);
    g.record(0x0207, text);
    // A formula shown as a date, and one giving TRUE.
    g.record(0x0006, BiffBuilder::cell(7, 0, 16) + BiffBuilder::num(43619) + BiffBuilder::le(0, 2) +
                         BiffBuilder::le(0, 4) + BiffBuilder::le(3, 2) + tokens);
    // The result bytes again end in 0xFFFF, with a different lead byte, for the TRUE result.
    g.record(0x0006, BiffBuilder::cell(8, 0, 15) + QByteArray::fromHex("010001000000FFFF") + BiffBuilder::le(0, 2) +
                         BiffBuilder::le(0, 4) + BiffBuilder::le(3, 2) + tokens);
    // EOF closing the sheet substream.
    g.record(0x000A, QByteArray());
    return compoundFile({{QStringLiteral("Workbook"), g.out}});
}

} // namespace

TEST(XlsRead, CellKindsReadAsShown)
{
    QTemporaryDir dir;
    const Sheet sheet = Sheet::read(writeFile(dir, QStringLiteral("kinds.xls"), xlsWithDatesAndFormulas()));
    const char *expected[] = {"2019-06-03", "2019-06-03 09:05:07", "12.5", "6901234567890", "25", "0.3",
                              "12.5元",     "2019-06-03",          "TRUE"};
    // ASSERT keeps the loop from reading rows that are not there: nine values, one per row.
    ASSERT_EQ(sheet.rowCount(), int(std::size(expected)));
    for (int r = 0; r < int(std::size(expected)); ++r) {
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(sheet.cell(r + 1, 1), QString::fromUtf8(expected[r]));
    }
}

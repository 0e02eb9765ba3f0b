// Files a spreadsheet opens are read, not called damaged: odd but valid .xlsx cells, formatted
// empty rows, and .xls containers and record streams libfreexl does not take.

#include "SheetFixtures.h"
#include "excel/Biff8.h"
#include "excel/ImportRules.h"
#include "excel/Workbook.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace excel;

namespace {

Sheet readBytes(const QByteArray &bytes, const QString &name, int limit = Sheet::kNoLimit)
{
    QTemporaryDir dir;
    return Sheet::read(writeFile(dir, name, bytes), limit);
}

QString readError(const QByteArray &bytes, const QString &name)
{
    try {
        readBytes(bytes, name);
    } catch (const WorkbookError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(SpreadsheetReadable, XlsxCellsShownAsASpreadsheetShowsThem)
{
    // Styles: 0 General, 1 built-in elapsed [h]:mm:ss, 2 custom [h]:mm:ss, 3 custom [mm]:ss, 4 [h]:mm.
    XlsxParts p;
    p.styles = stylesXml({0, 46, 164, 165, 166},
                         {{164, QStringLiteral("[h]:mm:ss")}, {165, QStringLiteral("[mm]:ss")},
                          {166, QStringLiteral("[h]:mm")}});
    p.sharedStrings = "<si><t>a_x000D_b</t></si><si><t>_x005F_x000D_</t></si><si><r><t>x_x0009_</t></r><r><t>y</t></r></si>";
    const struct
    {
        const char *cell;
        const char *text;
    } cases[] = {
        {R"(<c r="A1" t="s" s="1"><v/></c>)", ""},                // a shared-string cell with no string
        {R"(<c r="A1" t="s"><v>0</v></c>)", "a\rb"},               // escapes of the format decoded
        {R"(<c r="A1" t="s"><v>1</v></c>)", "_x000D_"},            // an escaped underscore
        {R"(<c r="A1" t="s"><v>2</v></c>)", "x\ty"},               // across rich-text runs
        {R"(<c r="A1" t="inlineStr"><is><t>1_x000A_2</t></is></c>)", "1\n2"},
        {R"(<c r="A1" t="str"><f>A2</f><v>_x0041_</v></c>)", "A"},
        {R"(<c r="A1" s="1"><v>1.5</v></c>)", "36:00:00"},        // elapsed time, not a date
        {R"(<c r="A1" s="2"><v>1.5</v></c>)", "36:00:00"},
        {R"(<c r="A1" s="2"><v>0.25</v></c>)", "6:00:00"},
        {R"(<c r="A1" s="3"><v>0.0625</v></c>)", "90:00"},
        {R"(<c r="A1" s="4"><v>2.75</v></c>)", "66:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        p.sheetData = QByteArray(R"(<row r="1"><c r="A1"><v>7</v></c>)") + QByteArray(c.cell).replace("A1", "B1")
                      + "</row>";
        const Sheet sheet = readBytes(xlsxOf(p), QStringLiteral("cells.xlsx"));
        EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("7"));
        EXPECT_EQ(sheet.cell(1, 2), QString::fromUtf8(c.text));
    }
}

TEST(SpreadsheetReadable, FormattedEmptyRowsDoNotCountTowardsAnyLimit)
{
    // A template whose rows were once formatted far down: 200,000 rows of styled empty cells
    // after three rows of values.
    XlsxParts p;
    p.styles = stylesXml({0, 49});
    p.sheetData = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>商品编号</t></is></c></row>)"
                  R"(<row r="2"><c r="A2" t="inlineStr"><is><t>P1</t></is></c><c r="B2"><v>5</v></c></row>)"
                  R"(<row r="3"><c r="A3" t="inlineStr"><is><t>P2</t></is></c><c r="B3" t="s" s="1"><v/></c></row>)";
    p.sheetData.reserve(200000 * 160);
    for (int r = 4; r < 200004; ++r) {
        const QByteArray n = QByteArray::number(r);
        p.sheetData += "<row r=\"" + n + "\" s=\"1\" customFormat=\"1\">";
        for (const char *column : {"A", "B", "C", "D", "E", "F"})
            p.sheetData += QByteArray("<c r=\"") + column + n + "\" s=\"1\"/>";
        p.sheetData += "</row>";
    }
    const Sheet sheet = readBytes(xlsxOf(p), QStringLiteral("template.xlsx"), kImportMaxRows);
    EXPECT_FALSE(sheet.isCut());
    EXPECT_EQ(sheet.rowCount(), 3);
    EXPECT_EQ(sheet.columnCount(), 2);
    EXPECT_EQ(sheet.cell(3, 1), QStringLiteral("P2"));
    EXPECT_EQ(importSheetProblem(sheet), QString());
}

namespace {

quint16 le16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

QByteArray record(quint16 type, const QByteArray &body)
{
    QByteArray r(4, '\0');
    qToLittleEndian<quint16>(type, r.data());
    qToLittleEndian<quint16>(quint16(body.size()), r.data() + 2);
    return r + body;
}

/// Where the first record of the type starts in a workbook stream; -1 when none.
qsizetype recordAt(const QByteArray &stream, quint16 type, qsizetype from = 0)
{
    for (qsizetype at = from; at + 4 <= stream.size(); at += 4 + le16(stream, at + 2))
        if (le16(stream, at) == type)
            return at;
    return -1;
}

/// The stream with bytes inserted at a position; sheet offsets in BOUNDSHEET records follow.
QByteArray inserted(QByteArray stream, qsizetype at, const QByteArray &bytes)
{
    for (qsizetype r = recordAt(stream, 0x0085); r >= 0; r = recordAt(stream, 0x0085, r + 4)) {
        const quint32 offset = qFromLittleEndian<quint32>(stream.constData() + r + 4);
        if (offset >= quint32(at))
            qToLittleEndian<quint32>(offset + quint32(bytes.size()), stream.data() + r + 4);
    }
    return stream.insert(at, bytes);
}

OutTable smallTable()
{
    OutTable table;
    table.sheetName = QStringLiteral("Sheet1");
    table.titles = {QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("数量")};
    for (int i = 1; i <= 400; ++i) // beyond the mini stream: the workbook stream stands in sectors of its own
        table.rows.append({OutCell(QStringLiteral("P%1").arg(i)), OutCell(QStringLiteral("商品%1").arg(i)),
                           OutCell::num(i * 1.25)});
    return table;
}

/// A first worksheet with an empty string cell at D2: an empty string added to the shared
/// strings and a cell pointing at it.
QByteArray withEmptyStringCell(QByteArray stream)
{
    const qsizetype sst = recordAt(stream, 0x00FC);
    const quint32 unique = qFromLittleEndian<quint32>(stream.constData() + sst + 8);
    qToLittleEndian<quint32>(qFromLittleEndian<quint32>(stream.constData() + sst + 4) + 1, stream.data() + sst + 4);
    qToLittleEndian<quint32>(unique + 1, stream.data() + sst + 8);
    // The table goes on in CONTINUE records; the new string ends the last of them.
    qsizetype last = sst;
    while (le16(stream, last + 4 + le16(stream, last + 2)) == 0x003C)
        last += 4 + le16(stream, last + 2);
    const quint16 length = le16(stream, last + 2);
    qToLittleEndian<quint16>(quint16(length + 3), stream.data() + last + 2);
    stream = inserted(stream, last + 4 + length, QByteArray(3, '\0'));
    QByteArray cell(10, '\0');
    qToLittleEndian<quint16>(1, cell.data());
    qToLittleEndian<quint16>(3, cell.data() + 2);
    qToLittleEndian<quint32>(unique, cell.data() + 6);
    return inserted(stream, stream.lastIndexOf(record(0x000A, QByteArray())), record(0x00FD, cell));
}

/// A chart sheet listed ahead of the worksheet, its substream the worksheet's own.
QByteArray withChartSheetFirst(const QByteArray &stream)
{
    const qsizetype bound = recordAt(stream, 0x0085);
    QByteArray chart = record(0x0085, stream.mid(bound + 4, 4) + QByteArray("\x00\x02", 2) + "\x06\x00" "Chart1");
    return inserted(stream, bound, chart);
}

/// A compound file whose root entry starts at the end-of-chain mark: no stream is small enough
/// to need the mini stream, and the one that is empty takes no room.
QByteArray withEmptyRootStream(const QByteArray &stream)
{
    QByteArray file = compoundFile({{QStringLiteral("Workbook"), stream}, {QStringLiteral("\x05SummaryInformation"), QByteArray()}});
    const quint32 dirSector = qFromLittleEndian<quint32>(file.constData() + 48);
    const qsizetype root = 512 + qsizetype(dirSector) * 512;
    qToLittleEndian<quint32>(0xFFFFFFFE, file.data() + root + 116);
    qToLittleEndian<quint32>(0, file.data() + root + 120);
    return file;
}

} // namespace

TEST(SpreadsheetReadable, XlsVariantsReadLikeThePlainWorkbook)
{
    const OutTable table = smallTable();
    const QByteArray stream = biff8Workbook(table);
    const struct
    {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"stream name in capitals", compoundFile({{QStringLiteral("WORKBOOK"), stream}})},
        {"empty root stream", withEmptyRootStream(stream)},
        {"chart sheet ahead of the worksheet", compoundFile({{QStringLiteral("Workbook"), withChartSheetFirst(stream)}})},
        {"empty string cell", compoundFile({{QStringLiteral("Workbook"), withEmptyStringCell(stream)}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sheet sheet;
        EXPECT_EQ(readError(c.file, QStringLiteral("book.xls")), QString());
        EXPECT_NO_THROW(sheet = readBytes(c.file, QStringLiteral("book.xls")));
        EXPECT_EQ(sheet.rowCount(), 401);
        EXPECT_EQ(sheet.columnCount(), 3);
        EXPECT_EQ(sheet.name(), QStringLiteral("Sheet1"));
        EXPECT_EQ(sheet.cell(1, 1), QStringLiteral("商品编号"));
        EXPECT_EQ(sheet.cell(2, 2), QStringLiteral("商品1"));
        EXPECT_EQ(sheet.cell(3, 3), QStringLiteral("2.5"));
        EXPECT_EQ(sheet.cell(401, 1), QStringLiteral("P400"));
        EXPECT_EQ(sheet.cell(2, 4), QString());
    }
}

TEST(SpreadsheetReadable, OlderXlsVersionsAlwaysGetTheVersionRefusal)
{
    const QString refusal = QStringLiteral("只支持Excel 97及以后版本的 .xls 文件，请另存为 .xlsx 后再导入");
    // A BIFF5 start record: version 0x0500, a worksheet globals substream.
    const QByteArray biff5 = record(0x0809, QByteArray::fromHex("000505000000c907")) + record(0x000A, QByteArray());
    QByteArray badEntry = compoundFile({{QStringLiteral("Book"), biff5}, {QStringLiteral("Other"), "x"}});
    // The second entry's name length made odd: a directory entry that is not well formed.
    const quint32 dirSector = qFromLittleEndian<quint32>(badEntry.constData() + 48);
    for (qsizetype e = 512 + qsizetype(dirSector) * 512; e < 512 + qsizetype(dirSector + 1) * 512; e += 128)
        if (badEntry.mid(e, 10) == QByteArray("O\0t\0h\0e\0r\0", 10))
            qToLittleEndian<quint16>(7, badEntry.data() + e + 64);
    const struct
    {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"Book stream", compoundFile({{QStringLiteral("Book"), biff5}})},
        {"BIFF5 records in a Workbook stream", compoundFile({{QStringLiteral("Workbook"), biff5}})},
        {"Book stream beside a malformed entry", badEntry},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readError(c.file, QStringLiteral("old.xls")), refusal);
    }
}

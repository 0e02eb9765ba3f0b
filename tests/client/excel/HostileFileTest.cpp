// Workbooks from anywhere: each hostile file ends in a clear message or a bounded result,
// never a crash or a hang.

#include "SheetFixtures.h"
#include "excel/Biff8.h"
#include "excel/ImportRules.h"
#include "excel/Workbook.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <zlib.h>

using namespace excel;

namespace {

// Each expected message is compared for exact equality with WorkbookError::message(), so any
// rewording in the reader has to be repeated here.
const QString kNotWorkbook = QStringLiteral("文件不是Excel工作簿（.xlsx 或 .xls）");
const QString kDamaged = QStringLiteral("文件已损坏或不完整，无法读取");
const QString kEncrypted = QStringLiteral("文件设有打开密码，请先在Excel中取消密码再导入");
const QString kTooLarge = QStringLiteral("工作表内容过大，请检查文件或拆分后再导入");

/// The message of the error reading the file raises, or "" when it reads.
QString readError(const QByteArray &bytes, const QString &name, int limit = Sheet::kNoLimit)
{
    // The directory, and the file in it, are removed when readError returns on either path, so
    // each call reads a fresh file.
    QTemporaryDir dir;
    try {
        // The Sheet is discarded; only whether read throws matters. An exception other than
        // WorkbookError escapes and fails the test.
        Sheet::read(writeFile(dir, name, bytes), limit);
    } catch (const WorkbookError &e) {
        return e.message();
    }
    return QString();
}

// Builds a valid single-stream compound file with a title row and 300 rows, which the .xls cases
// truncate or overwrite.
QByteArray smallXls()
{
    OutTable table;
    table.titles = {QStringLiteral("商品编号"), QStringLiteral("商品名称")};
    for (int i = 0; i < 300; ++i)
        table.rows.append({OutCell(QStringLiteral("P%1").arg(i)), OutCell::num(i)});
    return compoundFile({{QStringLiteral("Workbook"), biff8Workbook(table)}});
}

/// A zip whose sheet part is `prefix`, then `fill` repeated until `total` bytes, then `suffix`,
/// deflated as it is generated so the test never holds the expanded sheet.
QByteArray bomb(const QByteArray &prefix, const QByteArray &fill, qint64 total, const QByteArray &suffix)
{
    z_stream z{};
    // Level 1 keeps generation fast. Negative window bits give a raw deflate stream with no zlib
    // header, the form a zip entry with method 8 holds.
    deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray packed;
    // The CRC and size track the uncompressed bytes, since the zip headers built below need both.
    uLong crc = crc32(0, nullptr, 0);
    qint64 size = 0;
    QByteArray block;
    // The block is the first multiple of fill that reaches 1 MiB, e.g. 1,048,580 bytes for a
    // 10-byte fill, so each feed call hands over about a megabyte.
    while (block.size() < (1 << 20))
        block += fill;
    // Input is handed over whole, and output is drained 64 KiB at a time. The loop continues while
    // the buffer came back full, because deflate may then still hold output.
    const auto feed = [&](const QByteArray &data, int flush) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        size += data.size();
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        z.avail_in = uInt(data.size());
        char out[1 << 16];
        do {
            z.next_out = reinterpret_cast<Bytef *>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            packed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    // Only whole blocks are fed, so the expanded size can pass total by up to one block. For 300
    // MiB and a 10-byte fill, 300 blocks give 314,574,000 bytes against 314,572,800.
    for (qint64 done = 0; done < total; done += block.size())
        feed(block, Z_NO_FLUSH);
    // Only the suffix call finishes the stream, so prefix, blocks and suffix form a single deflate
    // stream.
    feed(suffix, Z_FINISH);
    deflateEnd(&z);

    // Swap the sheet part of an ordinary package for the packed one.
    XlsxParts p;
    QList<QPair<QString, QByteArray>> parts = xlsxParts(p);
    parts.removeIf([](const auto &part) { return part.first == QLatin1String("xl/worksheets/sheet1.xml"); });
    // The parts are stored, not deflated, so they are simple to copy over.
    QByteArray zip = zipOf(parts, false);
    // zipOf ends with a 22-byte end record that has no comment, and that record's 32-bit directory
    // offset sits 6 bytes from the end.
    const qsizetype directoryAt = qFromLittleEndian<quint32>(zip.constData() + zip.size() - 6);
    QByteArray files = zip.left(directoryAt);
    // files holds the local entries and directory holds the central entries without the end
    // record, so the new entry can be appended to each.
    QByteArray directory = zip.mid(directoryAt, zip.size() - 22 - directoryAt);
    const QByteArray name = "xl/worksheets/sheet1.xml";
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const quint32 offset = quint32(files.size());
    // The size fields are 32 bits wide. The bombs here expand to about 1 GiB at most, so the cap
    // only matters for larger totals.
    const quint32 usize = quint32(std::min<qint64>(size, 0xFFFFFFFE));
    // Writes a local header with flags 0, method 8, and the CRC and sizes of the stream above,
    // placed right after the existing local entries.
    files += le32(0x04034b50) + le16(20) + le16(0) + le16(8) + le32(0) + le32(quint32(crc)) +
             le32(quint32(packed.size())) + le32(usize) + le16(quint16(name.size())) + le16(0) + name + packed;
    // The matching central entry points back at that local header through offset.
    directory += le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(8) + le32(0) + le32(quint32(crc)) +
                 le32(quint32(packed.size())) + le32(usize) + le16(quint16(name.size())) + le16(0) + le16(0) +
                 le16(0) + le16(0) + le32(0) + le32(offset) + name;
    // There is one more entry than parts, since the sheet was removed from parts and added again
    // by hand. The directory starts right where files ends.
    const quint16 count = quint16(parts.size() + 1);
    return files + directory + le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
           le32(quint32(directory.size())) + le32(quint32(files.size())) + le16(0);
}

// The bomb bodies are wrapped in these so that the part is a well-formed worksheet apart from its
// size.
const QByteArray kSheetStart = R"(<?xml version="1.0"?><worksheet )"
                               R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
const QByteArray kSheetEnd = "</sheetData></worksheet>";

} // namespace

TEST(HostileFiles, EndInAClearMessage)
{
    XlsxParts valid;
    valid.sheetData = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>商品编号</t></is></c></row>)";
    const QByteArray xlsx = xlsxOf(valid);
    const QByteArray xls = smallXls();

    // An .xlsx with an opening password is a compound file with the encrypted package inside.
    const QByteArray encryptedXlsx = compoundFile({{QStringLiteral("EncryptionInfo"), QByteArray(200, '\1')},
                                                   {QStringLiteral("EncryptedPackage"), QByteArray(5000, '\2')}});

    // A damaged directory: the directory sector overwritten with noise.
    QByteArray badDirectory = xls;
    // The 32-bit value at byte 48 of the header is taken as the directory's first sector. This
    // arithmetic assumes 512-byte sectors after a 512-byte header, so sector n starts at 512 +
    // n*512.
    const quint32 dirSector = qFromLittleEndian<quint32>(xls.constData() + 48);
    // The noise is a fixed function of i, so every run overwrites the same bytes the same way.
    for (int i = 0; i < 512; ++i)
        badDirectory[512 + dirSector * 512 + i] = char((i * 37) ^ 0xA5);
    // A FAT chain that loops on itself.
    QByteArray fatLoop = xls;
    const quint32 fatSector = qFromLittleEndian<quint32>(xls.constData() + 76);
    // Setting the first FAT entry to 0 makes sector 0 point at itself, so any chain that reaches
    // sector 0 never ends.
    qToLittleEndian<quint32>(0, fatLoop.data() + 512 + fatSector * 512);

    // An .xlsx part stored encrypted (flag bit 0) in the zip.
    QByteArray zipEncrypted = zipOf(xlsxParts(valid), false);
    // Sets bit 0 of the general-purpose flags, 8 bytes into each central entry. The local headers
    // keep their flags.
    for (qsizetype at = zipEncrypted.indexOf("PK\x01\x02"); at >= 0; at = zipEncrypted.indexOf("PK\x01\x02", at + 4))
        zipEncrypted[at + 8] = char(zipEncrypted[at + 8] | 1);

    XlsxParts badXml = valid;
    // The cell element is never closed.
    badXml.sheetData = "<row><c><v>1</v></row>";
    XlsxParts badIndex = valid;
    // Index 7 is used while there is no shared-strings part at all, since valid sets none.
    badIndex.sheetData = R"(<row r="1"><c r="A1" t="s"><v>7</v></c></row>)";
    XlsxParts tooWide = valid;
    // XFE is the column one past XFD, the last of 16,384.
    tooWide.sheetData = R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)";

    const struct
    {
        const char *what;
        QByteArray bytes;
        QString name;
        QString message;
    } cases[] = {
        {"text", "商品编号,商品名称\n", QStringLiteral("a.xlsx"), kNotWorkbook},
        {"empty", QByteArray(), QStringLiteral("a.xlsx"), QStringLiteral("文件是空的，不是Excel工作簿")},
        {"zip without workbook", zipOf({{QStringLiteral("a.txt"), "x"}}), QStringLiteral("a.xlsx"), kNotWorkbook},
        {"truncated xlsx", xlsx.left(xlsx.size() / 2), QStringLiteral("a.xlsx"), kDamaged},
        {"xlsx cut before its directory end", xlsx.left(xlsx.size() - 10), QStringLiteral("a.xlsx"), kDamaged},
        {"bit flipped in a part", [&] {
             // The zip is stored, so the title text appears as plain bytes for indexOf to find.
             // After one bit is flipped, the CRC in the headers no longer matches.
             QByteArray b = zipOf(xlsxParts(valid), false);
             const qsizetype at = b.indexOf("商品编号");
             b[at] = char(b[at] ^ 1);
             return b;
         }(),
         QStringLiteral("a.xlsx"), kDamaged},
        {"malformed sheet xml", xlsxOf(badXml), QStringLiteral("a.xlsx"), kDamaged},
        {"shared string out of range", xlsxOf(badIndex), QStringLiteral("a.xlsx"), kDamaged},
        {"column beyond XFD", xlsxOf(tooWide), QStringLiteral("a.xlsx"), kDamaged},
        {"encrypted xlsx", encryptedXlsx, QStringLiteral("a.xlsx"), kEncrypted},
        {"zip entry encrypted", zipEncrypted, QStringLiteral("a.xlsx"), kEncrypted},
        {"truncated xls", xls.left(xls.size() / 2), QStringLiteral("a.xls"), kDamaged},
        {"damaged xls directory", badDirectory, QStringLiteral("a.xls"), kDamaged},
        {"xls FAT loop", fatLoop, QStringLiteral("a.xls"), kDamaged},
        {"xls header only", xls.left(512), QStringLiteral("a.xls"), kDamaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is read without a row limit.
        EXPECT_EQ(readError(c.bytes, c.name), c.message);
    }
}

TEST(HostileFiles, ZipBombsAreRefusedWhileInflating)
{
    // Each sheet expands far beyond what reading holds or parses; reading stops at a bound,
    // not at the end of the part.
    const qint64 megabyte = 1LL << 20;
    const struct
    {
        const char *what;
        QByteArray prefix;
        QByteArray fill;
        qint64 expanded;
        QByteArray suffix;
    } bombs[] = {
        {"blanks between rows", kSheetStart, "          ", 1024 * megabyte, kSheetEnd},
        {"one endless string", kSheetStart + R"(<row><c t="inlineStr"><is><t>)", "AAAAAAAAAA", 300 * megabyte,
         "</t></is></c></row>" + kSheetEnd},
        {"one cell written again and again", kSheetStart + R"(<row r="1">)", R"(<c r="B2"><v>1</v></c>)",
         300 * megabyte, "</row>" + kSheetEnd},
        {"cells marching right", kSheetStart + R"(<row r="1">)", "<c><v>1</v></c>", 300 * megabyte,
         "</row>" + kSheetEnd},
        {"one endless comment", kSheetStart + "<!--", "xxxxxxxxxx", 1024 * megabyte, "-->" + kSheetEnd},
        {"empty foreign elements", kSheetStart + R"(<q:x xmlns:q="urn:q">)", "<q:e/>", 1024 * megabyte,
         "</q:x>" + kSheetEnd},
        {"one row written again and again", kSheetStart, R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
         300 * megabyte, kSheetEnd},
    };
    for (const auto &b : bombs) {
        SCOPED_TRACE(b.what);
        const QByteArray file = bomb(b.prefix, b.fill, b.expanded, b.suffix);
        // Under 8 MiB packed for up to 1 GiB expanded, so the input file itself stays small.
        EXPECT_LT(file.size(), 8 << 20);
        // The test checks only that some error is raised, not which message.
        EXPECT_FALSE(readError(file, QStringLiteral("bomb.xlsx")).isEmpty());
    }
}

TEST(HostileFiles, AMillionRowsStopAtTheImportLimit)
{
    QByteArray rows;
    rows.reserve(48 << 20);
    for (int r = 1; r <= 1000000; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
    }
    XlsxParts p;
    p.sheetData = rows;
    rows.clear();
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("million.xlsx"), xlsxOf(p));
    // With a limit, reading keeps one row past it, which is how isCut is known. A million rows
    // therefore give kImportMaxRows + 1 rows.
    const Sheet sheet = Sheet::read(path, kImportMaxRows);
    EXPECT_TRUE(sheet.isCut());
    EXPECT_EQ(sheet.rowCount(), kImportMaxRows + 1);
    // Row r holds r in column A and the range starts at row 1, so the row at the limit shows its
    // own number.
    EXPECT_EQ(sheet.cell(kImportMaxRows, 1), QString::number(kImportMaxRows));
    EXPECT_EQ(importSheetProblem(sheet),
              QStringLiteral("该Excel文档工作表数据超过10000行！为优化导入速度，请重新整理Excel数据再进行导入！"));
}

/// An .xls of one column of numbered rows whose sheet declares a range of the given size.
QByteArray xlsDeclaring(int valueRows, quint32 declaredRows, quint16 declaredColumns)
{
    OutTable table;
    table.titles = {QStringLiteral("商品编号")};
    // Starting at 1 makes valueRows count the title row, so 300 yields 300 rows in all.
    for (int i = 1; i < valueRows; ++i)
        table.rows.append({OutCell::num(i)});
    QByteArray stream = biff8Workbook(table);
    // Each record is a 16-bit type and a 16-bit length followed by its body, so the next record
    // begins 4 + length bytes on.
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        // Body offsets 4 and 10 carry the declared rows and columns as one-past-last counts. This
        // matches the hand-built .xls in the read tests, which declares 9 rows and 1 column for
        // nine rows of one column. Only the first such record is changed.
        if (type == 0x0200) {
            qToLittleEndian<quint32>(declaredRows, stream.data() + at + 8);
            qToLittleEndian<quint16>(declaredColumns, stream.data() + at + 14);
            break;
        }
        at += 4 + length;
    }
    return compoundFile({{QStringLiteral("Workbook"), stream}});
}

TEST(HostileFiles, AnXlsDeclaringAHugeRangeIsJudgedWithoutReadingIt)
{
    QTemporaryDir dir;
    // 300 values in a range of 65,536 x 256: refused instead of setting 16 million cells aside.
    EXPECT_EQ(readError(xlsDeclaring(300, 65536, 256), QStringLiteral("lying.xls"), kImportMaxRows),
              kTooLarge);

    // Values over 20,001 rows declared 256 columns wide: too long for the import, as if read.
    const Sheet tall = Sheet::read(
        writeFile(dir, QStringLiteral("tall.xls"), xlsDeclaring(20001, 20001, 256)), kImportMaxRows);
    // Unlike the first case, a range that matches its values is read and cut at the limit rather
    // than refused with kTooLarge.
    EXPECT_TRUE(tall.isCut());
    EXPECT_EQ(
        importSheetProblem(tall),
        QStringLiteral("该Excel文档工作表数据超过10000行！为优化导入速度，请重新整理Excel数据再进行导入！"));

    // A range that fits is read as ever, even when declared wider than its values.
    const Sheet fits = Sheet::read(
        writeFile(dir, QStringLiteral("fits.xls"), xlsDeclaring(10001, 10001, 256)), kImportMaxRows);
    // 10,001 rows are a title and 10,000 values. Declaring 256 columns does not make the sheet
    // cut.
    EXPECT_FALSE(fits.isCut());
    EXPECT_EQ(fits.rowCount(), 10001);
    EXPECT_EQ(fits.cell(10001, 1), QStringLiteral("10000"));
}

TEST(HostileFiles, LongStringsWideSheetsAndMergedCells)
{
    // 32,767 characters is the most a cell holds; at three UTF-8 bytes each, the text is 98,301
    // bytes.
    const QString longText(32767, QChar(u'字'));
    QByteArray wideRow = R"(<row r="2">)";
    // Cells without r follow on from the previous cell, so cell c lands in column c + 1 and the
    // last one holds 4999 in column 5,000.
    for (int c = 0; c < 5000; ++c)
        wideRow += "<c><v>" + QByteArray::number(c) + "</v></c>";
    wideRow += "</row>";
    XlsxParts p;
    p.sharedStrings = "<si><t>" + longText.toUtf8() + "</t></si>";
    p.sheetData = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>)" + longText.toUtf8() +
                  "</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>合并</t></is></c></row>" + wideRow;
    // Only C1 holds a value; D1 to F1 lie inside the merge.
    p.extraSheetXml = R"(<mergeCells count="1"><mergeCell ref="C1:F1"/></mergeCells>)";
    QTemporaryDir dir;
    const Sheet sheet = Sheet::read(writeFile(dir, QStringLiteral("wide.xlsx"), xlsxOf(p)));
    EXPECT_EQ(sheet.cell(1, 1), longText);
    EXPECT_EQ(sheet.cell(1, 2), longText);
    EXPECT_EQ(sheet.cell(1, 3), QStringLiteral("合并"));
    EXPECT_EQ(sheet.cell(1, 4), QString()); // a merged cell's other cells are empty
    // The width comes from the 5,000-cell row, not from the merge, which ends at column F.
    EXPECT_EQ(sheet.columnCount(), 5000);
    EXPECT_EQ(sheet.cell(2, 5000), QStringLiteral("4999"));
}

TEST(HostileFiles, CountsAreBoundedAsTheyStream)
{
    // Parts small enough to pass every byte limit, but holding more items than a workbook the
    // import takes: refused once the count is passed, not after everything is held.
    const auto repeated = [](const QByteArray &item, int count) {
        QByteArray out;
        out.reserve(item.size() * count);
        for (int i = 0; i < count; ++i)
            out += item;
        return out;
    };
    const QByteArray title = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>商品编号</t></is></c></row>)";
    XlsxParts emptyStrings;
    emptyStrings.sheetData = title;
    // 1,000,001 five-byte items, about 5 MB, one past a million.
    emptyStrings.sharedStrings = repeated("<si/>", 1000 * 1000 + 1);
    XlsxParts letters;
    letters.sheetData = title;
    letters.sharedStrings = repeated("<si><t>a</t></si>", 1000 * 1000 + 1);
    XlsxParts formats;
    formats.sheetData = title;
    // 65,537 cell formats, all using built-in format 14.
    formats.styles = stylesXml(QList<int>(65537, 14));
    XlsxParts grid; // 2,600 rows of 200 numbers: more cells than are held for one sheet
    grid.sheetData = title;
    for (int r = 2; r <= 2600; ++r)
        grid.sheetData += "<row r=\"" + QByteArray::number(r) + "\">" + repeated("<c><v>12.5</v></c>", 200) + "</row>";

    const struct
    {
        const char *what;
        XlsxParts parts;
    } cases[] = {
        {"empty shared strings", emptyStrings},
        {"one-letter shared strings", letters},
        {"cell formats", formats},
        {"200-column grid", grid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The grid's 2,600 rows are below the row limit, so its refusal has to come from the
        // 519,801 cells it holds, not from rows.
        EXPECT_EQ(readError(xlsxOf(c.parts), QStringLiteral("counted.xlsx"), kImportMaxRows), kTooLarge);
    }
}

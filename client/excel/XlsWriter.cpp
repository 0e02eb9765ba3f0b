// A small .xls writer: a BIFF8 workbook stream with one sheet of strings and numbers, in a
// version 3 compound file. No Debian library writes .xls.

#include "excel/Biff8.h"
#include "excel/SheetBuilder.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace excel {

namespace {

constexpr int kMaxRecord = 8224;
constexpr int kXlsRows = 65536;
constexpr int kXlsColumns = 256;
// Cell XF indices follow the globals' XF records. The 15 style XFs take 0 to 14, so the plain cell
// XF lands at 15 and the bold one at 16.
constexpr quint16 kCellXf = 15;
constexpr quint16 kBoldXf = 16;
// Two more cell formats (plain and bold) for each column format after General: 17/18 money, 19/20 price.
constexpr quint16 kFirstCustomFormat = 164;

// Maps a column format and weight to its XF index. This must match the order the XFs are written:
// plain then bold for each custom format. With Price as the second format after General, a bold
// Price cell gives 17 + 2 * 1 + 1 = 20.
quint16 cellXf(OutFormat format, bool bold)
{
    if (format == OutFormat::General)
        return bold ? kBoldXf : kCellXf;
    return quint16(17 + 2 * (int(format) - 1) + (bold ? 1 : 0));
}

// Every BIFF, compound-file and property-set field is written little-endian, whatever the host
// byte order.
void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// The double's bit pattern is copied through memcpy and written as eight little-endian bytes.
void putDouble(QByteArray &b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}

// Writes bare UTF-16 code units with no length or terminator. Lengths elsewhere use
// QString::size(), which counts these same units, so a surrogate pair counts as two.
void putUtf16(QByteArray &b, QStringView s)
{
    for (QChar c : s)
        put16(b, c.unicode());
}

// Frames a body with its type and a 16-bit length. A body of 65536 bytes or more would wrap that
// length, and sharedStrings keeps its bodies within kMaxRecord.
void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    put16(out, type);
    put16(out, quint16(body.size()));
    out.append(body);
}

// Called with 0x0005 for the workbook globals and 0x0010 for the worksheet.
QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 0x00000006);
    return b;
}

// The name length byte counts characters, and the following 1 marks the name as UTF-16, as in the
// shared strings.
QByteArray font(bool bold)
{
    QByteArray b;
    put16(b, 220); // 11 points, in twentieths
    put16(b, 0);
    put16(b, 0x7FFF);
    put16(b, bold ? 700 : 400);
    put16(b, 0);
    b.append(char(0)).append(char(0)).append(char(0x86)).append(char(0)); // underline, family, GB2312, reserved
    const QString name = QStringLiteral("宋体");
    b.append(char(name.size())).append(char(1));
    putUtf16(b, name);
    return b;
}

// The used byte differs by cell kind: plain cells pass 0, bold cells 0x08, and formatted cells
// 0x04 or 0x0C. Style XFs always pass 0.
QByteArray xf(quint16 fontIndex, bool style, quint8 used, quint16 numberFormat = 0)
{
    QByteArray b;
    put16(b, fontIndex);
    put16(b, numberFormat);        // 0: General
    put16(b, style ? 0xFFF5 : 0x0001); // locked; a style has no parent
    b.append(char(0x20)).append(char(0)).append(char(0)).append(char(used));
    put32(b, 0);
    put32(b, 0);
    put16(b, 0x20C0);
    return b;
}

/// Appends the shared-string table, split into CONTINUE records; a string cut at a record
/// boundary starts its remainder with the option byte again.
void sharedStrings(QByteArray &out, const QStringList &strings, quint32 total)
{
    // The first count is every text-cell reference (duplicates included); the second is the number
    // of unique strings.
    QByteArray cur;
    put32(cur, total);
    put32(cur, quint32(strings.size()));
    bool first = true;
    // The first record written takes the shared-string type (0x00FC); every later one is a
    // continuation (0x003C).
    const auto flush = [&] {
        record(out, first ? 0x00FC : 0x003C, cur);
        first = false;
        cur.clear();
    };
    for (const QString &s : strings) {
        // The 2-byte length, the option byte and at least one character are kept in the same
        // record as each other. For example, with cur at 8220 bytes, 8220 + 5 > 8224, so the
        // record is flushed first.
        if (cur.size() + 3 + 2 > kMaxRecord)
            flush();
        put16(cur, quint16(s.size()));
        cur.append(char(1)); // UTF-16
        qsizetype done = 0;
        while (done < s.size()) {
            // Room is counted in whole UTF-16 units. Example: a 5000-unit string after 3003 bytes
            // gets (8224 - 3003) / 2 = 2610 units. The record is then full, and after the flush
            // 4111 units fit, enough for the other 2390.
            qsizetype room = (kMaxRecord - cur.size()) / 2;
            if (room == 0) {
                flush();
                cur.append(char(1));
                room = (kMaxRecord - cur.size()) / 2;
            }
            const qsizetype n = std::min(room, s.size() - done);
            putUtf16(cur, QStringView(s).mid(done, n));
            done += n;
        }
    }
    // Always runs, so a table without text still gets a shared-string record holding just the two
    // counts.
    flush();
}

// The cap also keeps a string's length within the 16-bit field written for it.
void checkText(const QString &text)
{
    if (text.size() > 32767)
        throw WorkbookError(QStringLiteral("单元格文字超过32767个字符，无法写入Excel"));
}

} // namespace

// The row count always includes the title row, plus one for a footer. For example, 3 data rows
// with a footer make 5 rows, and the footer is written at row 4.
QByteArray biff8Workbook(const OutTable &table)
{
    const int rows = 1 + int(table.rows.size()) + (table.footer.isEmpty() ? 0 : 1);
    int columns = int(table.titles.size());
    for (const auto &row : table.rows)
        columns = std::max(columns, int(row.size()));
    columns = std::max(columns, int(table.footer.size()));
    if (rows > kXlsRows || columns > kXlsColumns)
        throw WorkbookError(QStringLiteral("表格超过 .xls 的上限（65536行、256列），请保存为 .xlsx"));

    // Cells first, so the shared strings are known.
    QStringList strings;
    QHash<QString, quint32> index;
    quint32 references = 0;
    QByteArray cells;
    // Numbers become records carrying the double. Text is looked up in the index so each distinct
    // string is stored once, and every text cell bumps references.
    const auto cell = [&](int r, int c, const OutCell &value, quint16 xfIndex) {
        QByteArray b;
        put16(b, quint16(r));
        put16(b, quint16(c));
        put16(b, xfIndex);
        if (value.number) {
            putDouble(b, *value.number);
            record(cells, 0x0203, b);
            return;
        }
        if (value.text.isEmpty()) // an empty shared string trips some readers; leave the cell blank
            return;
        checkText(value.text);
        auto it = index.constFind(value.text);
        if (it == index.cend()) {
            it = index.insert(value.text, quint32(strings.size()));
            strings.append(value.text);
        }
        ++references;
        put32(b, *it);
        record(cells, 0x00FD, b);
    };
    // Titles go on row 0 in bold with the General format, whatever the column's format.
    for (int c = 0; c < table.titles.size(); ++c)
        cell(0, c, OutCell(table.titles.at(c)), kBoldXf);
    // Columns with no entry in formats fall back to General.
    const auto format = [&table](int c) { return table.formats.value(c, OutFormat::General); };
    for (int r = 0; r < table.rows.size(); ++r)
        for (int c = 0; c < table.rows.at(r).size(); ++c)
            cell(r + 1, c, table.rows.at(r).at(c), cellXf(format(c), false));
    // The footer reuses each column's format in its bold XF.
    for (int c = 0; c < table.footer.size(); ++c)
        cell(rows - 1, c, table.footer.at(c), cellXf(format(c), true));

    QString sheetName = safeSheetName(table.sheetName);

    // The globals come first in the stream, and their length fixes the worksheet's offset, which
    // is patched in once they are complete.
    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    QByteArray codepage;
    // 0x04B0 is 1200, the UTF-16 code page also named in the summary property set.
    put16(codepage, 0x04B0);
    record(globals, 0x0042, codepage);
    QByteArray window1;
    for (quint16 v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
        put16(window1, v);
    record(globals, 0x003D, window1);
    // Fonts 0 to 3 are plain; since index 4 is skipped, the bold font is addressed as 5 by the
    // bold XFs.
    for (int i = 0; i < 4; ++i)
        record(globals, 0x0031, font(false));
    record(globals, 0x0031, font(true)); // font index 5: index 4 does not exist in BIFF
    // Custom format numbers start at kFirstCustomFormat; the XFs below refer to them by the same
    // numbers.
    for (OutFormat f : {OutFormat::Money, OutFormat::Price}) {
        QByteArray b;
        const QString code = formatCode(f);
        put16(b, quint16(kFirstCustomFormat + int(f) - 1));
        put16(b, quint16(code.size()));
        b.append(char(1));
        putUtf16(b, code);
        record(globals, 0x041E, b);
    }
    // This order must match cellXf and the constants: styles 0 to 14, plain cell 15, bold 16, then
    // plain and bold pairs for each custom format.
    for (int i = 0; i < 15; ++i)
        record(globals, 0x00E0, xf(0, true, 0));
    record(globals, 0x00E0, xf(0, false, 0));
    record(globals, 0x00E0, xf(5, false, 0x08));
    for (OutFormat f : {OutFormat::Money, OutFormat::Price}) {
        const quint16 code = quint16(kFirstCustomFormat + int(f) - 1);
        record(globals, 0x00E0, xf(0, false, 0x04, code));
        record(globals, 0x00E0, xf(5, false, 0x0C, code));
    }
    record(globals, 0x0293, QByteArray::fromHex("008000FF"));
    QByteArray sheet;
    put32(sheet, 0); // patched below with the sheet's offset
    put16(sheet, 0);
    sheet.append(char(sheetName.size())).append(char(1));
    putUtf16(sheet, sheetName);
    // The extra 4 skips the record header, so this points at the offset field's first byte in the
    // body.
    const qsizetype boundSheetAt = globals.size() + 4;
    record(globals, 0x0085, sheet);
    sharedStrings(globals, strings, references);
    record(globals, 0x000A, QByteArray());

    // The worksheet's first record follows directly after the globals in out, so its offset is the
    // globals' size.
    const quint32 sheetOffset = quint32(globals.size());
    qToLittleEndian(sheetOffset, globals.data() + boundSheetAt);

    QByteArray out = globals;
    record(out, 0x0809, bof(0x0010));
    const QList<double> widths = fittedWidths(table);
    // Widths are stored in 1/256 of a character, so 12.5 characters becomes 3200.
    for (int c = 0; c < widths.size(); ++c) {
        QByteArray colinfo;
        put16(colinfo, quint16(c));
        put16(colinfo, quint16(c));
        put16(colinfo, quint16(widths.at(c) * 256)); // in 1/256 of a character
        put16(colinfo, kCellXf);
        put16(colinfo, 0);
        put16(colinfo, 0);
        record(out, 0x007D, colinfo);
    }
    // Records row 0 and the row count, then column 0 and the column count, which were computed
    // before any cells were written.
    QByteArray dimensions;
    put32(dimensions, 0);
    put32(dimensions, quint32(rows));
    put16(dimensions, 0);
    put16(dimensions, quint16(columns));
    put16(dimensions, 0);
    record(out, 0x0200, dimensions);
    QByteArray window2;
    for (quint16 v : {0x06B6, 0, 0})
        put16(window2, v);
    put32(window2, 64);
    for (quint16 v : {0, 0, 0, 0})
        put16(window2, v);
    record(out, 0x023E, window2);
    // Cell records go out in the order they were made: titles, rows, then footer.
    out.append(cells);
    record(out, 0x000A, QByteArray());
    return out;
}

// Sector n of the body is FAT entry n. Each chain() call must therefore be followed by appending
// exactly that many sectors, in the same order.
QByteArray compoundFile(const QList<QPair<QString, QByteArray>> &input)
{
    constexpr quint32 kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;
    constexpr int kSector = 512, kMini = 64, kCutoff = 4096;

    // Siblings form a binary search tree ordered by name length, then upper-case name.
    auto streams = input;
    // Each entry's right sibling is the next one in this order, so the tree is a chain that is
    // still ordered. For example, "Workbook" (8 characters) comes before "\005SummaryInformation"
    // (19).
    std::sort(streams.begin(), streams.end(), [](const auto &a, const auto &b) {
        if (a.first.size() != b.first.size())
            return a.first.size() < b.first.size();
        return a.first.toUpper() < b.first.toUpper();
    });

    QList<quint32> fat;
    // Allocates consecutive sectors. With 10 FAT entries and count 3, it appends 11, 12 and kEnd
    // and returns 10.
    const auto chain = [&fat](int count) -> quint32 {
        if (count == 0)
            return kEnd;
        const quint32 start = quint32(fat.size());
        for (int i = 0; i < count; ++i)
            fat.append(i + 1 == count ? kEnd : start + quint32(i) + 1);
        return start;
    };
    QByteArray body; // every sector after the header, in order
    const auto addSectors = [&body](const QByteArray &data) {
        body.append(data);
        // Pads to a whole sector: 1000 bytes get 24 zero bytes, making 1024.
        body.append(QByteArray((kSector - data.size() % kSector) % kSector, '\0'));
    };

    QByteArray mini;
    QList<quint32> miniFat;
    QList<quint32> starts;
    for (const auto &s : streams) {
        // Streams under the cutoff go into 64-byte mini sectors. For example, 3000 bytes take
        // (3000 + 63) / 64 = 47 of them.
        if (s.second.size() < kCutoff) {
            const int count = int((s.second.size() + kMini - 1) / kMini);
            // An empty stream gets kEnd as its start and takes no mini sectors.
            starts.append(count ? quint32(miniFat.size()) : kEnd);
            for (int i = 0; i < count; ++i)
                miniFat.append(i + 1 == count ? kEnd : quint32(miniFat.size()) + 1);
            mini.append(s.second);
            mini.append(QByteArray((kMini - s.second.size() % kMini) % kMini, '\0'));
        } else {
            starts.append(chain(int((s.second.size() + kSector - 1) / kSector)));
            addSectors(s.second);
        }
    }
    // The mini stream itself lives in ordinary sectors, and the root entry points to its start.
    const quint32 miniStart = chain(int((mini.size() + kSector - 1) / kSector));
    addSectors(mini);
    QByteArray miniFatBytes;
    for (quint32 v : miniFat)
        put32(miniFatBytes, v);
    const int miniFatSectors = int((miniFatBytes.size() + kSector - 1) / kSector);
    // Without mini-stream content there is no mini FAT, and the header records kEnd and zero
    // sectors.
    const quint32 miniFatStart = miniFatSectors ? chain(miniFatSectors) : kEnd;
    while (miniFatBytes.size() % kSector)
        put32(miniFatBytes, kFree);
    body.append(miniFatBytes);

    QByteArray dir;
    // Builds one 128-byte directory entry. The name takes at most 64 bytes, and its length field
    // counts bytes including the terminator; an empty name writes 0.
    const auto entry = [&dir](const QString &name, quint8 type, quint32 right, quint32 child, quint32 start,
                              quint64 size) {
        QByteArray e;
        putUtf16(e, name);
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(e, quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2));
        e.append(char(type)).append(char(1));
        put32(e, kFree);
        put32(e, right);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        put32(e, start);
        put32(e, quint32(size));
        put32(e, 0);
        dir.append(e);
    };
    // The root's child is entry 1, the first sorted stream; its start and size describe the mini
    // stream.
    entry(QStringLiteral("Root Entry"), 5, kFree, streams.isEmpty() ? kFree : 1,
          mini.isEmpty() ? kEnd : miniStart, quint64(mini.size()));
    // The root is entry 0, so stream i sits at i + 1 and points right to i + 2. The last stream
    // points nowhere.
    for (int i = 0; i < streams.size(); ++i)
        entry(streams.at(i).first, 2, i + 1 < streams.size() ? quint32(i + 2) : kFree, kFree, starts.at(i),
              quint64(streams.at(i).second.size()));
    // Four entries fill a sector. For example, a root and two streams need one blank entry.
    while (dir.size() % kSector)
        entry(QString(), 0, kFree, kFree, 0, 0);
    const quint32 dirStart = chain(int(dir.size() / kSector));
    body.append(dir);

    // FAT sectors hold the FAT's own sectors and the DIFAT sectors too.
    const int used = int(fat.size());
    // Grows the FAT until its 128 entries per sector cover all sectors used so far, plus the FAT's
    // own and the DIFAT's. For example, 30 used sectors fit in one FAT sector because 128 >= 31.
    // DIFAT sectors appear only past 109 FAT sectors.
    int fatSectors = 1, difatSectors = 0;
    for (;;) {
        difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
        if (fatSectors * (kSector / 4) >= used + fatSectors + difatSectors)
            break;
        ++fatSectors;
    }
    // FAT and DIFAT sectors follow the directory, so their ids are simply the next FAT indices.
    QList<quint32> fatIds;
    for (int i = 0; i < fatSectors; ++i) {
        fatIds.append(quint32(fat.size()));
        fat.append(kFatSect);
    }
    QList<quint32> difatIds;
    for (int i = 0; i < difatSectors; ++i) {
        difatIds.append(quint32(fat.size()));
        fat.append(kDifSect);
    }
    QByteArray fatBytes;
    for (quint32 v : fat)
        put32(fatBytes, v);
    while (fatBytes.size() < fatSectors * kSector)
        put32(fatBytes, kFree);
    body.append(fatBytes);
    // Each DIFAT sector lists 127 FAT sector ids past the header's 109, and its last word links to
    // the next DIFAT sector or ends with kEnd.
    for (int d = 0; d < difatSectors; ++d) {
        QByteArray s;
        for (int i = 0; i < 127; ++i) {
            const int k = 109 + d * 127 + i;
            put32(s, k < fatSectors ? fatIds.at(k) : kFree);
        }
        put32(s, d + 1 < difatSectors ? difatIds.at(d + 1) : kEnd);
        body.append(s);
    }

    // The header comes to exactly 512 bytes, so body sector n starts at byte 512 * (n + 1).
    QByteArray header = QByteArray::fromHex("D0CF11E0A1B11AE1");
    header.append(QByteArray(16, '\0'));
    for (quint16 v : {0x003E, 0x0003, 0xFFFE, 9, 6, 0, 0, 0})
        put16(header, v);
    put32(header, 0); // directory sectors (0 in version 3)
    put32(header, quint32(fatSectors));
    put32(header, dirStart);
    put32(header, 0);
    // The cutoff written here must match the one used to choose mini or regular storage.
    put32(header, kCutoff);
    put32(header, miniFatStart);
    put32(header, quint32(miniFatSectors));
    put32(header, difatSectors ? difatIds.first() : kEnd);
    put32(header, quint32(difatSectors));
    for (int i = 0; i < 109; ++i)
        put32(header, i < fatSectors ? fatIds.at(i) : kFree);
    return header + body;
}

namespace {

/// The "\005SummaryInformation" property set that holds a document's title and subject; the
/// strings are UTF-16 (code page 1200) so any name survives.
QByteArray summaryInformation(const QString &title, const QString &subject)
{
    QList<QPair<quint32, QByteArray>> properties;
    QByteArray codepage;
    put16(codepage, 0x0002); // VT_I2
    put16(codepage, 0);
    put16(codepage, 1200);
    put16(codepage, 0);
    properties.append({1, codepage});
    // Empty values are left out. A string's length is in bytes with its terminator, padded to 4:
    // "Q3" gives 4 + 4 + 6 = 14, padded to 16 bytes.
    const auto text = [&properties](quint32 id, const QString &value) {
        if (value.isEmpty())
            return;
        QByteArray b;
        put32(b, 0x001E); // VT_LPSTR, in the set's code page
        put32(b, quint32((value.size() + 1) * 2));
        putUtf16(b, value);
        put16(b, 0);
        while (b.size() % 4)
            b.append(char(0));
        properties.append({id, b});
    };
    text(2, title);
    text(3, subject);

    QByteArray section;
    // Offsets count from the section's start. With the code page and a title, headerSize is 24,
    // and the title follows the code page's 8 bytes at offset 32.
    const quint32 headerSize = 8 + 8 * quint32(properties.size());
    QByteArray values;
    QByteArray offsets;
    for (const auto &p : properties) {
        put32(offsets, p.first);
        put32(offsets, headerSize + quint32(values.size()));
        values.append(p.second);
    }
    put32(section, headerSize + quint32(values.size()));
    put32(section, quint32(properties.size()));
    section.append(offsets).append(values);

    QByteArray out;
    put16(out, 0xFFFE);
    put16(out, 0);
    put32(out, 0x00020006); // written on Windows NT 6
    out.append(QByteArray(16, '\0'));
    put32(out, 1);
    out.append(QByteArray::fromHex("E0859FF2F94F6810AB9108002B27B3D9")); // FMTID_SummaryInformation
    // The 44 bytes so far plus this field make 48, where the section begins.
    put32(out, quint32(out.size() + 4));
    return out + section;
}

} // namespace

// Writes a Workbook stream, and a summary stream only when there is a title or subject. QSaveFile
// replaces the target only when commit succeeds.
void writeXls(const QString &path, const OutTable &table)
{
    QList<QPair<QString, QByteArray>> streams = {{QStringLiteral("Workbook"), biff8Workbook(table)}};
    if (!table.title.isEmpty() || !table.subject.isEmpty())
        streams.append({QString(QChar(5)) + QStringLiteral("SummaryInformation"), summaryInformation(table.title, table.subject)});
    const QByteArray data = compoundFile(streams);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw WorkbookError(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
}

} // namespace excel

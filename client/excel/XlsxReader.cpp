// Reads the first sheet of an .xlsx package with a streaming XML reader: shared strings,
// inline and rich-text strings, cached formula values, and numbers shown as dates by their
// cell's number format.

#include "excel/SheetBuilder.h"
#include "excel/Zip.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <cctype>

namespace excel {

namespace {

// Parts other than the sheet are small in any real workbook; the sheet is streamed and stops
// at the row limit, so only a sheet padded beyond reason reaches its cap.
constexpr qint64 kMaxPartBytes = 32LL * 1024 * 1024;
constexpr qint64 kMaxSharedStringBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxSheetBytes = 256LL * 1024 * 1024;
/// Cells holding a value, counted as they stream: the same cell written again and again is
/// refused long before its part is read. Cells that only carry a style are not counted.
constexpr qint64 kMaxValueCells = 4 * 1000 * 1000;
/// Cells that do not come after the cell before them. Spreadsheets write cells in order; a
/// file that keeps going back (one cell written again and again) is refused early.
constexpr qint64 kMaxCellsOutOfOrder = 100 * 1000;
/// Elements of any kind in the sheet: what bounds padding with elements the reader skips.
constexpr qint64 kMaxSheetElements = 12 * 1000 * 1000;
/// Shared strings and cell formats, counted as they stream. Excel holds at most 64,000
/// cell formats; a sheet the import takes holds far fewer distinct strings than this.
constexpr qsizetype kMaxSharedStrings = 1000 * 1000;
constexpr qsizetype kMaxFormats = 65536;

/// Feeds a part to a streaming XML reader; onToken sees every token and returns false to stop.
void parsePart(const Zip &zip, const QString &name, qint64 maxBytes,
               const std::function<bool(QXmlStreamReader &)> &onToken)
{
    // Text or markup that never ends (a padded zip bomb) would pile up in the reader's buffer,
    // and the reader scans an unfinished token again with each piece; real tokens are far
    // smaller than this.
    constexpr qint64 kMaxPendingBytes = 1LL * 1024 * 1024;
    QXmlStreamReader xml;
    bool done = false;
    qint64 pending = 0;
    const auto drain = [&] {
        while (!done) {
            const auto token = xml.readNext();
            if (token != QXmlStreamReader::Invalid)
                pending = 0;
            if (xml.hasError()) {
                if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return;
                throw WorkbookError(damagedMessage());
            }
            if (token == QXmlStreamReader::EndDocument || !onToken(xml))
                done = true;
        }
    };
    zip.stream(name, maxBytes, [&](const char *data, qsizetype size) {
        pending += size;
        if (pending > kMaxPendingBytes)
            throw WorkbookError(tooLargeMessage());
        xml.addData(QByteArray(data, size));
        drain();
        return !done;
    });
    if (!done)
        throw WorkbookError(damagedMessage());
}

/// An attribute by local name; the view lives until the reader moves on.
QStringView attributeView(const QXmlStreamReader &xml, QLatin1StringView localName)
{
    const QXmlStreamAttributes &attributes = xml.attributes();
    for (const auto &a : attributes)
        if (a.name() == localName)
            return a.value();
    return QStringView();
}

QString attribute(const QXmlStreamReader &xml, QLatin1StringView localName)
{
    return attributeView(xml, localName).toString();
}

/// "xl/" + "worksheets/sheet1.xml", or an absolute "/xl/…"; "../" steps up.
QString resolvePath(const QString &baseDir, const QString &target)
{
    QStringList parts;
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseDir + target;
    for (const QString &p : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (p != QLatin1String("."))
            parts.append(p);
    }
    return parts.join(QLatin1Char('/'));
}

struct Relationship
{
    QString type;
    QString target;
};

QHash<QString, Relationship> readRels(const Zip &zip, const QString &relsPath, const QString &baseDir)
{
    QHash<QString, Relationship> rels;
    if (!zip.contains(relsPath))
        return rels;
    parsePart(zip, relsPath, kMaxPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship"))
            rels.insert(attribute(xml, QLatin1StringView("Id")),
                        {attribute(xml, QLatin1StringView("Type")),
                         resolvePath(baseDir, attribute(xml, QLatin1StringView("Target")))});
        return true;
    });
    return rels;
}

QString relOfType(const QHash<QString, Relationship> &rels, QLatin1StringView typeEnd, const QString &fallback)
{
    for (const auto &r : rels)
        if (r.type.endsWith(typeEnd))
            return r.target;
    return fallback;
}

/// Collects the text of <t> elements inside the current string item, leaving out phonetic runs.
class StringText
{
public:
    void start(QXmlStreamReader &xml)
    {
        if (xml.name() == QLatin1String("rPh"))
            ++m_phonetic;
        else if (xml.name() == QLatin1String("t"))
            m_inText = true;
    }
    void end(QXmlStreamReader &xml)
    {
        if (xml.name() == QLatin1String("rPh"))
            --m_phonetic;
        else if (xml.name() == QLatin1String("t"))
            m_inText = false;
    }
    void characters(QXmlStreamReader &xml, QString &out) const
    {
        if (m_inText && m_phonetic == 0)
            out += xml.text();
    }
    void reset() { m_phonetic = 0, m_inText = false; }

private:
    int m_phonetic = 0;
    bool m_inText = false;
};

/// Decodes the format's escapes of characters XML cannot hold: "_x000D_" is a carriage return,
/// "_x005F_" an underscore (so "_x005F_x000D_" stays "_x000D_" as written).
void decodeEscapes(QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return;
    QString out;
    out.reserve(text.size());
    const auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 128 && std::isxdigit(int(u));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x')
            && hex(text.at(i + 2)) && hex(text.at(i + 3)) && hex(text.at(i + 4)) && hex(text.at(i + 5))
            && text.at(i + 6) == QLatin1Char('_')) {
            out += QChar(char16_t(QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    text = out;
}

QStringList readSharedStrings(const Zip &zip, const QString &path)
{
    QStringList strings;
    if (!zip.contains(path))
        return strings;
    QString current;
    bool inItem = false;
    qint64 chars = 0;
    StringText text;
    parsePart(zip, path, kMaxSharedStringBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si")) {
                if (strings.size() >= kMaxSharedStrings)
                    throw WorkbookError(tooLargeMessage());
                inItem = true;
                current.clear();
                text.reset();
            } else if (inItem) {
                text.start(xml);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("si")) {
                inItem = false;
                decodeEscapes(current);
                chars += current.size();
                if (chars > kMaxHeldChars)
                    throw WorkbookError(tooLargeMessage());
                strings.append(current);
            } else if (inItem) {
                text.end(xml);
            }
        } else if (xml.isCharacters() && inItem) {
            text.characters(xml, current);
        }
        return true;
    });
    return strings;
}

/// The number format of every cell style (index into cellXfs).
QList<NumberFormat> readStyles(const Zip &zip, const QString &path)
{
    QList<NumberFormat> kinds;
    if (!zip.contains(path))
        return kinds;
    QHash<int, NumberFormat> custom;
    bool inCellXfs = false;
    parsePart(zip, path, kMaxPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                if (custom.size() >= kMaxFormats)
                    throw WorkbookError(tooLargeMessage());
                custom.insert(attribute(xml, QLatin1StringView("numFmtId")).toInt(),
                              NumberFormat::fromCode(attribute(xml, QLatin1StringView("formatCode"))));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                if (kinds.size() >= kMaxFormats)
                    throw WorkbookError(tooLargeMessage());
                const int id = attribute(xml, QLatin1StringView("numFmtId")).toInt();
                kinds.append(custom.contains(id) ? custom.value(id) : NumberFormat::builtin(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            return false;
        }
        return true;
    });
    return kinds;
}

/// "AB12" -> (11, 27), both 0-based; false when the reference is not one.
bool parseReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1 || r > kMaxRows)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

QString isoDateText(const QString &iso)
{
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(iso.left(10), Qt::ISODate), QTime(0, 0));
    if (!dt.isValid())
        return iso;
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                    : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

void readXlsx(const uchar *data, qint64 size, Sheet::Builder &builder)
{
    const Zip zip(data, size);
    const auto rootRels = readRels(zip, QStringLiteral("_rels/.rels"), QString());
    const QString workbookPath =
        relOfType(rootRels, QLatin1StringView("/officeDocument"), QStringLiteral("xl/workbook.xml"));
    if (!zip.contains(workbookPath))
        throw WorkbookError(QStringLiteral("文件不是Excel工作簿（.xlsx 或 .xls）"));
    const QString baseDir = workbookPath.left(workbookPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString relsPath = baseDir + QStringLiteral("_rels/")
                             + workbookPath.mid(workbookPath.lastIndexOf(QLatin1Char('/')) + 1)
                             + QStringLiteral(".rels");
    const auto rels = readRels(zip, relsPath, baseDir);

    bool date1904 = false;
    QString sheetRel, sheetName;
    parsePart(zip, workbookPath, kMaxPartBytes, [&](QXmlStreamReader &xml) {
        if (!xml.isStartElement())
            return true;
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString v = attribute(xml, QLatin1StringView("date1904"));
            date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            sheetName = attribute(xml, QLatin1StringView("name"));
            sheetRel = attribute(xml, QLatin1StringView("id"));
            return false;
        }
        return true;
    });
    if (sheetRel.isEmpty() || !rels.contains(sheetRel))
        throw WorkbookError(QStringLiteral("工作簿里没有工作表"));
    builder.setName(sheetName);

    const QStringList shared = readSharedStrings(
        zip, relOfType(rels, QLatin1StringView("/sharedStrings"), baseDir + QStringLiteral("sharedStrings.xml")));
    const QList<NumberFormat> styles =
        readStyles(zip, relOfType(rels, QLatin1StringView("/styles"), baseDir + QStringLiteral("styles.xml")));

    // Cell types by their t attribute; a number when absent.
    enum class CellType { Number, Shared, Inline, FormulaString, Error, Boolean, IsoDate };
    const auto cellType = [](QStringView t) {
        if (t.isEmpty() || t == QLatin1String("n"))
            return CellType::Number;
        if (t == QLatin1String("s"))
            return CellType::Shared;
        if (t == QLatin1String("inlineStr"))
            return CellType::Inline;
        if (t == QLatin1String("str"))
            return CellType::FormulaString;
        if (t == QLatin1String("b"))
            return CellType::Boolean;
        if (t == QLatin1String("d"))
            return CellType::IsoDate;
        return CellType::Error;
    };
    int row = -1, column = -1;
    CellType type = CellType::Number;
    int style = 0;
    QString value;
    qint64 valueCells = 0;
    qint64 outOfOrder = 0;
    qint64 elements = 0;
    bool inCell = false, inValue = false, inInline = false;
    StringText inlineText;
    const auto cellText = [&]() -> QString {
        switch (type) {
        case CellType::Shared: {
            const QStringView indexText = QStringView(value).trimmed();
            if (indexText.isEmpty()) // <v/>: a cell with a style and no string
                return QString();
            bool ok = false;
            const int index = indexText.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                throw WorkbookError(damagedMessage());
            return shared.at(index);
        }
        case CellType::Inline:
        case CellType::FormulaString:
            decodeEscapes(value);
            return value;
        case CellType::Error:
            return value;
        case CellType::Boolean:
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case CellType::IsoDate:
            return isoDateText(value.trimmed());
        case CellType::Number:
            break;
        }
        if (value.isEmpty())
            return value;
        bool ok = false;
        const double number = QStringView(value).trimmed().toDouble(&ok);
        if (!ok)
            return value;
        return style >= 0 && style < styles.size() ? styles.at(style).text(number, date1904) : numberText(number);
    };

    const QString sheetPath = rels.value(sheetRel).target;
    parsePart(zip, sheetPath, kMaxSheetBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (++elements > kMaxSheetElements)
                throw WorkbookError(tooLargeMessage());
            const auto name = xml.name();
            if (inCell) {
                if (name == QLatin1String("v")) {
                    inValue = true;
                } else if (name == QLatin1String("is")) {
                    inInline = true;
                    inlineText.reset();
                } else if (inInline) {
                    inlineText.start(xml);
                }
            } else if (name == QLatin1String("row")) {
                bool ok = false;
                const int r = attributeView(xml, QLatin1StringView("r")).toInt(&ok);
                const int next = ok && r >= 1 && r <= kMaxRows ? r - 1 : row + 1;
                if (next <= row && ++outOfOrder > kMaxCellsOutOfOrder)
                    throw WorkbookError(tooLargeMessage());
                row = next;
                column = -1;
            } else if (name == QLatin1String("c")) {
                inCell = true;
                value.clear();
                type = cellType(attributeView(xml, QLatin1StringView("t")));
                style = attributeView(xml, QLatin1StringView("s")).toInt();
                int r = 0, c = 0;
                const QStringView ref = attributeView(xml, QLatin1StringView("r"));
                if (ref.isEmpty()) {
                    ++column;
                } else if (parseReference(ref, r, c)) {
                    if ((r < row || (r == row && c <= column)) && ++outOfOrder > kMaxCellsOutOfOrder)
                        throw WorkbookError(tooLargeMessage());
                    row = r;
                    column = c;
                } else {
                    throw WorkbookError(damagedMessage());
                }
                if (column >= kMaxColumns)
                    throw WorkbookError(QStringLiteral("工作表超过16384列，不是有效的Excel文件"));
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("c")) {
                inCell = inValue = inInline = false;
                if (value.isEmpty())
                    return true;
                // A sheet may hold many more cells than it shows (the same cell written again
                // and again); a real sheet within the row limit never comes near this.
                if (++valueCells > kMaxValueCells)
                    throw WorkbookError(tooLargeMessage());
                if (!builder.add(std::max(row, 0), column, cellText()))
                    return false;
            } else if (name == QLatin1String("v")) {
                inValue = false;
            } else if (name == QLatin1String("is")) {
                inInline = false;
            } else if (inInline) {
                inlineText.end(xml);
            } else if (name == QLatin1String("sheetData")) {
                return false;
            }
        } else if (xml.isCharacters() && inCell) {
            if (inValue)
                value += xml.text();
            else if (inInline)
                inlineText.characters(xml, value);
        }
        return true;
    });
}

} // namespace excel

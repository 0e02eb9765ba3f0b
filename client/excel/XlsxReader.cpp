// Reads the first sheet of an .xlsx package with a streaming XML reader: shared strings,
// inline and rich-text strings, cached formula values, and numbers shown as dates by their
// cell's number format.

#include "excel/SheetBuilder.h"
#include "excel/Zip.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace excel {

namespace {

// Parts other than the sheet are small in any real workbook; the sheet is streamed and stops
// at the row limit, so only a sheet padded beyond reason reaches its cap.
constexpr qint64 kMaxPartBytes = 128LL * 1024 * 1024;
constexpr qint64 kMaxSheetBytes = 512LL * 1024 * 1024;

/// Feeds a part to a streaming XML reader; onToken sees every token and returns false to stop.
void parsePart(const Zip &zip, const QString &name, qint64 maxBytes,
               const std::function<bool(QXmlStreamReader &)> &onToken)
{
    // Text or markup that never ends (a padded zip bomb) would pile up in the reader's buffer;
    // real tokens are far smaller than this.
    constexpr qint64 kMaxPendingBytes = 16LL * 1024 * 1024;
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

QString attribute(const QXmlStreamReader &xml, QLatin1StringView localName)
{
    for (const auto &a : xml.attributes())
        if (a.name() == localName)
            return a.value().toString();
    return QString();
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

QStringList readSharedStrings(const Zip &zip, const QString &path)
{
    QStringList strings;
    if (!zip.contains(path))
        return strings;
    QString current;
    bool inItem = false;
    qint64 chars = 0;
    StringText text;
    parsePart(zip, path, kMaxPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
                text.reset();
            } else if (inItem) {
                text.start(xml);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("si")) {
                inItem = false;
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

/// The number format kind of every cell style (index into cellXfs).
QList<FormatKind> readStyles(const Zip &zip, const QString &path)
{
    QList<FormatKind> kinds;
    if (!zip.contains(path))
        return kinds;
    QHash<int, FormatKind> custom;
    bool inCellXfs = false;
    parsePart(zip, path, kMaxPartBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                custom.insert(attribute(xml, QLatin1StringView("numFmtId")).toInt(),
                              formatCodeKind(attribute(xml, QLatin1StringView("formatCode"))));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = attribute(xml, QLatin1StringView("numFmtId")).toInt();
                kinds.append(custom.contains(id) ? custom.value(id) : builtinFormatKind(id));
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
    const QList<FormatKind> styles =
        readStyles(zip, relOfType(rels, QLatin1StringView("/styles"), baseDir + QStringLiteral("styles.xml")));

    int row = -1, column = -1;
    QString type, style, value;
    bool inCell = false, inValue = false, inInline = false;
    StringText inlineText;
    const auto cellText = [&]() -> QString {
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                throw WorkbookError(damagedMessage());
            return shared.at(index);
        }
        if (type == QLatin1String("inlineStr") || type == QLatin1String("str") || type == QLatin1String("e"))
            return value;
        if (type == QLatin1String("b"))
            return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == QLatin1String("d"))
            return isoDateText(value.trimmed());
        if (value.isEmpty())
            return value;
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (!ok)
            return value;
        const int xf = style.isEmpty() ? 0 : style.toInt();
        const FormatKind kind = xf >= 0 && xf < styles.size() ? styles.at(xf) : FormatKind::Number;
        if (kind == FormatKind::Number)
            return numberText(number);
        return serialDateText(number, date1904, kind == FormatKind::Time);
    };

    const QString sheetPath = rels.value(sheetRel).target;
    parsePart(zip, sheetPath, kMaxSheetBytes, [&](QXmlStreamReader &xml) {
        if (xml.isStartElement()) {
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
                const int r = attribute(xml, QLatin1StringView("r")).toInt(&ok);
                row = ok && r >= 1 && r <= kMaxRows ? r - 1 : row + 1;
                column = -1;
            } else if (name == QLatin1String("c")) {
                inCell = true;
                value.clear();
                type = attribute(xml, QLatin1StringView("t"));
                style = attribute(xml, QLatin1StringView("s"));
                int r = 0, c = 0;
                if (parseReference(attribute(xml, QLatin1StringView("r")), r, c)) {
                    row = r;
                    column = c;
                } else {
                    ++column;
                }
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("c")) {
                inCell = inValue = inInline = false;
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

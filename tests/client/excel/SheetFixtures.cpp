/*
 * Builds the inputs the Excel tests read. xlsxParts turns an XlsxParts description into the
 * package parts of a one-sheet workbook, zipOf packs name and data pairs into a zip, either stored
 * or raw-deflated, and xlsxOf chains the two. stylesXml writes a styles part whose cell formats
 * are picked by their position. writeFile puts bytes into a temporary directory and returns the
 * path that Sheet::read takes. Tests may also edit the parts list or the zip bytes between these
 * steps.
 */
#include "SheetFixtures.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace {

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

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream z{};
    // A raw stream at level 9 suits method 8 entries. The output is sized by deflateBound, so a
    // single Z_FINISH call completes it, and it is then cut to total_out.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

QByteArray zipOf(const QList<QPair<QString, QByteArray>> &parts, bool deflate)
{
    QByteArray out, directory;
    for (const auto &[name, data] : parts) {
        const QByteArray fileName = name.toUtf8();
        const QByteArray packed = deflate ? rawDeflate(data) : data;
        // The CRC is taken over the uncompressed data, as zip requires even for deflated entries.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        // Offset of this local header, which the central entry records.
        const quint32 offset = quint32(out.size());
        const quint16 method = deflate ? 8 : 0;

        put32(out, 0x04034b50);
        put16(out, 20);
        // Bit 11 of the flags marks the names as UTF-8.
        put16(out, 0x0800);
        put16(out, method);
        // Modification time and date are left at zero.
        put32(out, 0);
        put32(out, crc);
        put32(out, quint32(packed.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(fileName.size()));
        put16(out, 0);
        out.append(fileName).append(packed);

        // The central entry repeats the local fields and adds version made by, comment, disk,
        // attributes and the local header's offset.
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint16(fileName.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory.append(fileName);
    }
    const quint32 dirOffset = quint32(out.size());
    out.append(directory);
    // The end record has no comment, so it is exactly the last 22 bytes, which bomb() relies on.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(parts.size()));
    put16(out, quint16(parts.size()));
    put32(out, quint32(directory.size()));
    put32(out, dirOffset);
    put16(out, 0);
    return out;
}

QList<QPair<QString, QByteArray>> xlsxParts(const XlsxParts &p)
{
    const QByteArray ns = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                          R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const QByteArray relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray workbookRels = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                              R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                              R"(<Relationship Id="rId1" Type=")" + relType + R"(worksheet" Target="worksheets/sheet1.xml"/>)";
    // Shared strings and styles get a relationship and a part only when set, so a fixture without
    // them has neither.
    if (!p.sharedStrings.isEmpty())
        workbookRels += R"(<Relationship Id="rId2" Type=")" + relType + R"(sharedStrings" Target="sharedStrings.xml"/>)";
    if (!p.styles.isEmpty())
        workbookRels += R"(<Relationship Id="rId3" Type=")" + relType + R"(styles" Target="/xl/styles.xml"/>)";
    workbookRels += "</Relationships>";

    // The content types give one default for .xml with no per-part overrides. The sheet part
    // carries the name that bomb() removes.
    QList<QPair<QString, QByteArray>> parts{
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" + relType + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook )" + ns + ">"
         + (p.date1904 ? QByteArray(R"(<workbookPr date1904="1"/>)") : QByteArray())
         + R"(<sheets><sheet name=")" + p.sheetName.toUtf8() + R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet )" + ns + "><sheetData>" + p.sheetData + "</sheetData>"
         + p.extraSheetXml + "</worksheet>"},
    };
    if (!p.sharedStrings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"),
                      R"(<?xml version="1.0" encoding="UTF-8"?><sst )" + ns + ">" + p.sharedStrings + "</sst>"});
    if (!p.styles.isEmpty())
        parts.append({QStringLiteral("xl/styles.xml"), p.styles});
    return parts;
}

QByteArray xlsxOf(const XlsxParts &parts)
{
    return zipOf(xlsxParts(parts));
}

QByteArray stylesXml(const QList<int> &xfFormats, const QList<QPair<int, QString>> &custom)
{
    QByteArray s = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                   R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    if (!custom.isEmpty()) {
        s += "<numFmts count=\"" + QByteArray::number(custom.size()) + "\">";
        for (const auto &[id, code] : custom) {
            // Escaping turns quotes in codes such as yyyy"年" into &quot;, so the attribute stays
            // valid.
            QString escaped = code.toHtmlEscaped();
            s += "<numFmt numFmtId=\"" + QByteArray::number(id) + "\" formatCode=\"" + escaped.toUtf8() + "\"/>";
        }
        s += "</numFmts>";
    }
    s += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs>";
    // The i-th xf gets xfFormats[i], so s="i" in a cell picks that format. Every xf points at the
    // single cell style xf.
    s += "<cellXfs count=\"" + QByteArray::number(xfFormats.size()) + "\">";
    for (int id : xfFormats)
        s += "<xf numFmtId=\"" + QByteArray::number(id) + "\" xfId=\"0\"/>";
    s += "</cellXfs></styleSheet>";
    return s;
}

// The file lives as long as dir; the returned path is what Sheet::read and the tool are given.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

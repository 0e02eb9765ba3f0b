#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

/// A zip archive of the parts, deflated (or stored).
QByteArray zipOf(const QList<QPair<QString, QByteArray>> &parts, bool deflate = true);

/// The XML parts of a one-sheet .xlsx around the given sheetData content; shared strings and
/// styles are added when given.
struct XlsxParts
{
    QByteArray sheetData;          ///< the <row> elements
    QByteArray sharedStrings;      ///< <si> elements; empty: no shared-string part
    QByteArray styles;             ///< a whole styles.xml; empty: none
    QByteArray extraSheetXml;      ///< after </sheetData> (mergeCells …)
    bool date1904 = false;
    QString sheetName = QStringLiteral("Sheet1");
};
QList<QPair<QString, QByteArray>> xlsxParts(const XlsxParts &parts);
QByteArray xlsxOf(const XlsxParts &parts);

/// A styles.xml whose cellXfs have these number format ids, with custom formats (id, code).
QByteArray stylesXml(const QList<int> &xfFormats, const QList<QPair<int, QString>> &custom = {});

/// A file in a temporary folder holding the bytes; returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

#include <ostream>

/// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

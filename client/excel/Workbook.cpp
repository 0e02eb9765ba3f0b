/*
 * Reads the first sheet of an .xlsx or .xls file into a Sheet, and holds the number rendering and
 * column sizing that the readers and writers share. Sheet::read tells the format by the file's
 * opening bytes and passes the mapped bytes or the path to that format's reader. The reader feeds
 * cells to a Sheet::Builder, whose take() turns its absolute bounds into the used range that
 * cell() counts from 1. NumberFormat classifies a cell format as number, date, time or elapsed
 * time and renders values through numberText, serialDateText or elapsedTimeText.
 */
#include "excel/Workbook.h"

#include "excel/SheetBuilder.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace excel {

QString damagedMessage()
{
    return QStringLiteral("文件已损坏或不完整，无法读取");
}

QString encryptedMessage()
{
    return QStringLiteral("文件设有打开密码，请先在Excel中取消密码再导入");
}

QString tooLargeMessage()
{
    return QStringLiteral("工作表内容过大，请检查文件或拆分后再导入");
}

QString safeSheetName(const QString &name)
{
    QString s = name;
    // Forbidden characters become '_' before the 31-character cut and the trim. An apostrophe at
    // either end then replaces every apostrophe, so "'Q1:sales'" becomes "_Q1_sales_".
    for (QChar &c : s)
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    s = s.left(31).trimmed();
    if (s.startsWith(QLatin1Char('\'')) || s.endsWith(QLatin1Char('\'')))
        s.replace(QLatin1Char('\''), QLatin1Char('_'));
    return s.isEmpty() ? QStringLiteral("Sheet1") : s;
}

namespace {

quint64 cellKey(int row, int column)
{
    // Row 2, column 3 gives 2 << 16 | 3 = 131075. Columns stay below kMaxColumns, so they fit the
    // low 16 bits and no two positions share a key.
    return (quint64(quint32(row)) << 16) | quint64(quint16(column));
}

} // namespace

bool Sheet::Builder::add(int row, int column, const QString &text)
{
    if (text.isEmpty() || row < 0 || column < 0 || column >= kMaxColumns)
        return !m_sheet.m_cut;
    const int top = m_top < 0 ? row : std::min(m_top, row);
    const int bottom = std::max(m_bottom, row);
    // The span is checked in 64 bits, so the + 1 cannot overflow int, and before anything is kept.
    // With a limit of 3, cells on rows 5 and 8 span 4 rows, so the row-8 cell is dropped and the
    // sheet is marked cut.
    if (qint64(bottom) - top + 1 > m_limit) {
        m_sheet.m_cut = true;
        return false;
    }
    m_chars += text.size();
    if (m_chars > kMaxHeldChars)
        throw WorkbookError(tooLargeMessage());
    m_top = top;
    m_bottom = bottom;
    m_left = m_left < 0 ? column : std::min(m_left, column);
    m_right = std::max(m_right, column);
    m_sheet.m_cells.insert(cellKey(row, column), text);
    if (m_sheet.m_cells.size() > kMaxHeldCells)
        throw WorkbookError(tooLargeMessage());
    return true;
}

Sheet Sheet::Builder::take()
{
    if (m_top >= 0) {
        m_sheet.m_top = m_top;
        m_sheet.m_left = m_left;
        m_sheet.m_rows = m_bottom - m_top + 1;
        m_sheet.m_columns = m_right - m_left + 1;
    }
    // A cut sheet reports limit + 1 rows, whatever it kept. Moving the sheet out leaves the
    // builder empty, so take() is called once, after reading.
    if (m_sheet.m_cut)
        m_sheet.m_rows = m_limit + 1;
    return std::move(m_sheet);
}

QString Sheet::cell(int row, int column) const
{
    // Positions outside the used range, and positions inside it with no stored cell, both read as
    // empty text.
    if (row < 1 || column < 1 || row > m_rows || column > m_columns)
        return QString();
    return m_cells.value(cellKey(m_top + row - 1, m_left + column - 1));
}

Sheet Sheet::read(const QString &path, int rowLimit)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw WorkbookError(QStringLiteral("找不到文件：%1").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("无法打开文件：%1").arg(file.errorString()));
    const qint64 size = file.size();
    if (size == 0)
        throw WorkbookError(QStringLiteral("文件是空的，不是Excel工作簿"));
    uchar *data = file.map(0, size);
    if (!data)
        throw WorkbookError(QStringLiteral("无法读取文件：%1").arg(file.errorString()));

    // A limit below 1 is raised to 1, so the builder always allows at least one row.
    Builder builder(std::max(rowLimit, 1));
    static const QByteArray zipMagic("PK\x03\x04", 4);
    static const QByteArray cfbMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const QByteArray head(reinterpret_cast<const char *>(data), int(std::min<qint64>(size, 8)));
    if (head.startsWith(zipMagic)) {
        readXlsx(data, size, builder);
    } else if (head.startsWith(cfbMagic)) {
        // An .xlsx with an opening password is stored as a compound file holding the
        // encrypted package; a plain compound file is an .xls.
        static const QByteArray encrypted = QByteArray::fromRawData(
            reinterpret_cast<const char *>(u"EncryptedPackage"), 32);
        // The name is searched as 16-bit characters (16 of them, 32 bytes) anywhere in the file;
        // fromRawData wraps the mapping without copying it.
        const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char *>(data), size);
        if (all.contains(encrypted))
            throw WorkbookError(encryptedMessage());
        // The mapping is released first because readXls reads the file from its path.
        file.unmap(data);
        data = nullptr;
        readXls(path, builder);
    } else {
        throw WorkbookError(QStringLiteral("文件不是Excel工作簿（.xlsx 或 .xls）"));
    }
    if (data)
        file.unmap(data);
    return builder.take();
}

QString formatCode(OutFormat format)
{
    switch (format) {
    case OutFormat::Money:
        return QStringLiteral("0.00##");
    case OutFormat::Price:
        return QStringLiteral("0.00####");
    case OutFormat::General:
        break;
    }
    return QString();
}

namespace {

/// A number as a "0.00##"-style format shows it: at least `least` decimals, at most `most`.
QString decimalsShown(double value, int least, int most)
{
    // With least 2 and most 4, the value 2.5 prints "2.5000" and is trimmed to "2.50"; 1.23456
    // prints "1.2346" and keeps all four decimals.
    QString text = QString::number(value, 'f', most);
    const qsizetype point = text.indexOf(u'.');
    while (text.size() - point - 1 > least && text.endsWith(u'0'))
        text.chop(1);
    return text;
}

/// Display width in characters of the standard font: wide (CJK, full-width) characters take
/// two; the widest line of a multi-line text counts.
double textWidth(const QString &text)
{
    double widest = 0;
    double line = 0;
    for (const QChar c : text) {
        if (c == u'\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        const char16_t u = c.unicode();
        // Each character in these CJK and full-width ranges counts two, so "合计\nAB" measures 4,
        // the width of its wider line.
        line += (u >= 0x1100 && (u <= 0x115F || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
                                 || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F)
                                 || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6)))
                    ? 2
                    : 1;
    }
    return std::max(widest, line);
}

} // namespace

QList<double> fittedWidths(const OutTable &table)
{
    constexpr double kRoom = 2;   // a character's room on either side of the widest cell
    constexpr double kLeast = 6;  // an empty column stays wide enough to type into
    constexpr double kMost = 60;  // a long remark wraps in Excel rather than running on
    // The number of columns is the length of the longest of the title row, any data row and the
    // footer.
    qsizetype columns = table.titles.size();
    for (const auto &row : table.rows)
        columns = std::max(columns, row.size());
    columns = std::max(columns, table.footer.size());
    QList<double> widths(columns, 0.0);
    const auto measure = [&](int c, const OutCell &cell, double scale) {
        QString shown = cell.text;
        if (cell.number) {
            // Columns past the end of the formats list count as General. A Money cell of 1234.5
            // shows "1234.50", 7 characters, which becomes 9 once the room is added.
            switch (table.formats.value(c, OutFormat::General)) {
            case OutFormat::Money:
                shown = decimalsShown(*cell.number, 2, 4);
                break;
            case OutFormat::Price:
                shown = decimalsShown(*cell.number, 2, 6);
                break;
            case OutFormat::General:
                shown = numberText(*cell.number);
                break;
            }
        }
        widths[c] = std::max(widths[c], textWidth(shown) * scale);
    };
    for (int c = 0; c < table.titles.size(); ++c)
        measure(c, OutCell(table.titles.at(c)), 1.1); // the title row is bold
    for (const auto &row : table.rows)
        for (int c = 0; c < row.size(); ++c)
            measure(c, row.at(c), 1.0);
    for (int c = 0; c < table.footer.size(); ++c)
        measure(c, table.footer.at(c), 1.1);
    for (double &w : widths)
        w = std::clamp(w + kRoom, kLeast, kMost);
    return widths;
}

void writeTable(const QString &path, const OutTable &table)
{
    if (QFileInfo(path).suffix().compare(QStringLiteral("xls"), Qt::CaseInsensitive) == 0)
        writeXls(path, table);
    else
        writeXlsx(path, table);
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("#NUM!");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("#NUM!") : QStringLiteral("-#NUM!");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    // "%.14e" rounds to 15 significant digits, which the code then rewrites without an exponent.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // buf: [-]d.dddddddddddddde[+-]xx
    const QByteArray text(buf);
    const bool negative = text.startsWith('-');
    const int ePos = text.indexOf('e');
    QByteArray digits = text.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(1, 1); // the point
    const int exponent = text.mid(ePos + 1).toInt();
    // 1234.5 prints "1.23450000000000e+03", leaving digits "12345" and exponent 3, so the point
    // goes after four digits: "1234.5".
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    QByteArray out;
    if (exponent >= 0) {
        if (digits.size() <= exponent + 1) {
            out = digits + QByteArray(exponent + 1 - digits.size(), '0');
        } else {
            out = digits.left(exponent + 1) + '.' + digits.mid(exponent + 1);
        }
    } else {
        // 0.00125 leaves digits "125" and exponent -3, so two zeros follow "0.", giving "0.00125".
        out = "0." + QByteArray(-exponent - 1, '0') + digits;
    }
    if (negative)
        out.prepend('-');
    return QString::fromLatin1(out);
}

QString serialDateText(double serial, bool date1904, bool timeOnly)
{
    // Negative or non-finite serials, and those past the 1900 system's last serial (2958465, the
    // last day of year 9999), fall back to number text.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.99999)
        return numberText(serial);
    // Rounding to whole seconds before splitting makes 0.9999999 the next day's midnight rather
    // than a time that reads 23:59:59.
    const qint64 seconds = std::llround(serial * 86400.0);
    const qint64 days = seconds / 86400;
    const int secondOfDay = int(seconds % 86400);
    const QString time = QTime(0, 0).addSecs(secondOfDay).toString(QStringLiteral("HH:mm:ss"));
    // A timeOnly serial of 0.5 gives "12:00:00"; from one day on, the date is shown as well.
    if (timeOnly && days == 0)
        return time;
    QString date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (days == 60) {
        // Excel counts the 29th of February 1900 that never was, as Lotus 1-2-3 did.
        date = QStringLiteral("1900-02-29");
    } else {
        // Serials 1 to 59 count from 1899-12-31 and serials from 61 on count from a day earlier.
        // This skips the invented day at 60, so 59 lands on 1900-02-28 and 61 on 1900-03-01.
        const QDate base = days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
        date = base.addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    }
    return secondOfDay == 0 ? date : date + QLatin1Char(' ') + time;
}

// Built-in ids carry no code to parse, so the kind is listed by id; any id not listed reads as
// Number.
FormatKind builtinFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 58))
        return FormatKind::Date;
    if (id == 46)
        return FormatKind::Elapsed;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47)
        return FormatKind::Time;
    return FormatKind::Number;
}

FormatKind formatCodeKind(const QString &code)
{
    // Only the first section (positive numbers) decides; quoted text, escaped characters,
    // colours and locale tags say nothing about dates. Elapsed-time tags ([h], [mm]) do.
    QString s;
    // The scan keeps, lowercased, only the characters that can be date or time letters. It skips
    // quoted text and the character after \, _ or *, and stops at the first ';' or at an unclosed
    // '['.
    bool quoted = false;
    bool elapsed = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            if (end < 0)
                break;
            const QString tag = code.mid(i + 1, end - i - 1).toLower();
            // A tag made of one repeated h, m or s, such as [h] or [mm], marks elapsed time;
            // colour and locale tags are dropped.
            if (!tag.isEmpty() && (tag.at(0) == QLatin1Char('h') || tag.at(0) == QLatin1Char('m')
                                   || tag.at(0) == QLatin1Char('s'))
                && tag.count(tag.at(0)) == tag.size())
                elapsed = true;
            i = end;
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            s += c.toLower();
        }
    }
    s.remove(QStringLiteral("am/pm"));
    s.remove(QStringLiteral("a/p"));
    // This is checked first because "general" holds an 'e' and no '0', which would otherwise read
    // as a date.
    if (s.contains(QStringLiteral("general")))
        return FormatKind::Number;
    const bool date = s.contains(QLatin1Char('y')) || s.contains(QLatin1Char('d'))
                      || (s.contains(QLatin1Char('e')) && !s.contains(QLatin1Char('0')));
    const bool time = s.contains(QLatin1Char('h')) || s.contains(QLatin1Char('s'));
    // Date wins over elapsed, and elapsed over time: "[h]:mm" leaves ":mm" after its tag, so it is
    // Elapsed, while "mm:ss" is Time.
    if (date)
        return FormatKind::Date;
    if (elapsed)
        return FormatKind::Elapsed;
    if (time)
        return FormatKind::Time;
    if (s.contains(QLatin1Char('m')))
        return FormatKind::Date;
    return FormatKind::Number;
}

QString elapsedTimeText(double serial, const QString &code)
{
    if (!std::isfinite(serial) || std::fabs(serial) > 1e9)
        return numberText(serial);
    // The unit and width come from the bracketed tag of the first section; what follows it
    // says whether minutes and seconds are shown.
    const QString section = code.section(QLatin1Char(';'), 0, 0).toLower();
    const qsizetype open = section.indexOf(QLatin1Char('['));
    const qsizetype close = section.indexOf(QLatin1Char(']'), open);
    // A code with no tag, an unclosed tag or "[]" is shown as a time of day, with the date added
    // from one day on.
    if (open < 0 || close < 0 || close == open + 1)
        return serialDateText(serial, false, true);
    const QChar unit = section.at(open + 1);
    const int width = int(close - open - 1);
    const QString rest = section.mid(close + 1);
    const bool minutes = unit == QLatin1Char('h') && rest.contains(QLatin1Char('m'));
    // Minutes follow only an hour tag, and seconds follow any tag but [s]. "[mm]:ss" with 0.01
    // gives 864 seconds, a lead of 14 and "14:24"; "[s]" gives "864".
    const bool seconds = unit != QLatin1Char('s') && rest.contains(QLatin1Char('s'));

    const qint64 total = std::llround(std::fabs(serial) * 86400.0);
    const qint64 lead = unit == QLatin1Char('h') ? total / 3600 : unit == QLatin1Char('m') ? total / 60 : total;
    QString text = QStringLiteral("%1").arg(lead, width, 10, QLatin1Char('0'));
    if (minutes)
        text += QStringLiteral(":%1").arg(total / 60 % 60, 2, 10, QLatin1Char('0'));
    if (seconds)
        text += QStringLiteral(":%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    return serial < 0 ? QLatin1Char('-') + text : text;
}

NumberFormat NumberFormat::builtin(int id)
{
    const FormatKind kind = builtinFormatKind(id);
    // Only the elapsed kind needs a code, because text() passes it to elapsedTimeText; the other
    // kinds render from the kind alone.
    return {kind, kind == FormatKind::Elapsed ? QStringLiteral("[h]:mm:ss") : QString()};
}

NumberFormat NumberFormat::fromCode(const QString &code)
{
    const FormatKind kind = formatCodeKind(code);
    return {kind, kind == FormatKind::Elapsed ? code : QString()};
}

QString NumberFormat::text(double value, bool date1904) const
{
    switch (kind) {
    case FormatKind::Number:
        return numberText(value);
    case FormatKind::Elapsed:
        return elapsedTimeText(value, code);
    case FormatKind::Date:
    case FormatKind::Time:
        break;
    }
    // Date and Time share the serial conversion, and Time only adds timeOnly, so a time-formatted
    // serial of one day or more still shows its date.
    return serialDateText(value, date1904, kind == FormatKind::Time);
}

} // namespace excel

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>
#include <stdexcept>

namespace excel {

/// A workbook that cannot be read or written; the message is Chinese and shown as it is.
class WorkbookError : public std::runtime_error
{
public:
    explicit WorkbookError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

/// The used range of a workbook's first sheet, every cell as the text a spreadsheet shows.
///
/// The used range is the smallest rectangle holding every cell with a value; its top-left
/// cell is (1, 1). Numbers read as number text without exponent and at most 15 significant
/// digits, date-formatted numbers as yyyy-MM-dd (with " HH:mm:ss" when they hold a time),
/// formulas as their cached value, strings as their plain text, empty cells as empty text.
class Sheet
{
public:
    static constexpr int kNoLimit = std::numeric_limits<int>::max();

    /// Opens an .xlsx or .xls file (told apart by content, not by name) and reads its first
    /// sheet. Reading stops as soon as the used range grows beyond rowLimit rows; rowCount()
    /// is then rowLimit + 1 and isCut() is true. Throws WorkbookError.
    static Sheet read(const QString &path, int rowLimit = kNoLimit);

    QString name() const { return m_name; }
    int rowCount() const { return m_rows; }
    int columnCount() const { return m_columns; }
    /// True when reading stopped at the row limit: there are more rows than rowCount().
    bool isCut() const { return m_cut; }
    /// The cell at (row, column) of the used range, both counted from 1; empty outside it.
    QString cell(int row, int column) const;

    /// Collects cells at absolute positions (0-based) while a reader goes through a sheet.
    class Builder;

private:
    QString m_name;
    int m_rows = 0;
    int m_columns = 0;
    int m_top = 0;  // absolute row of the used range's first row
    int m_left = 0; // absolute column of its first column
    bool m_cut = false;
    QHash<quint64, QString> m_cells; // (absolute row << 16 | column) -> text, non-empty only
};

/// One cell to write: a number is written as a number, anything else as text.
struct OutCell
{
    QString text;
    std::optional<double> number;

    OutCell(QString t = QString()) : text(std::move(t)) {}
    OutCell(const char *t) : text(QString::fromUtf8(t)) {}
    static OutCell num(double value)
    {
        OutCell c;
        c.number = value;
        return c;
    }
};

/// How the numbers of a column show; the cell keeps the number as written.
enum class OutFormat {
    General,
    Money, ///< two to four decimals: "0.00##"
    Price, ///< at least two decimals, up to six: "0.00####"
};
/// The spreadsheet number format code of a column format; empty for General.
QString formatCode(OutFormat format);

/// A table to export: a bold title row, the rows, and an optional bold last row (a footer).
/// Every column is as wide as its widest cell (see fittedWidths).
struct OutTable
{
    QString sheetName;
    QStringList titles;
    QList<QList<OutCell>> rows;
    QList<OutCell> footer;     ///< empty: no footer row
    QList<OutFormat> formats;  ///< per column, by position; a column not listed is General
    QString title, subject;    ///< the workbook's document properties; empty: not set
};

/// The width of each column that shows its widest cell (title, rows and footer), in characters
/// of the sheet's standard font: a CJK character counts two, numbers as their format shows them,
/// a little room around, capped so a long remark does not push everything off screen.
QList<double> fittedWidths(const OutTable &table);

/// Writes the table to a new workbook at path, .xlsx or .xls by the file's extension (any other
/// extension writes .xlsx). Throws WorkbookError.
void writeTable(const QString &path, const OutTable &table);

/// The text a spreadsheet shows for a plain number: no exponent, at most 15 significant digits.
QString numberText(double value);

/// A date serial as text: yyyy-MM-dd, with " HH:mm:ss" when it has a time; timeOnly gives the
/// time alone for serials below one day. The 1904 system counts from 1904-01-01.
QString serialDateText(double serial, bool date1904, bool timeOnly = false);

/// What a number format shows a number as; Elapsed is a duration counted in hours, minutes
/// or seconds ("[h]:mm:ss" shows 1.5 as "36:00:00").
enum class FormatKind { Number, Date, Time, Elapsed };
/// The kind of a built-in number format id.
FormatKind builtinFormatKind(int id);
/// The kind of a format code ("yyyy/m/d", "0.00", "[h]:mm", "yyyy\"年\"m\"月\"").
FormatKind formatCodeKind(const QString &code);
/// A serial as an elapsed-time format code shows it: "[h]:mm:ss", "[mm]:ss", "[s]".
QString elapsedTimeText(double serial, const QString &code);

/// A cell's number format as far as the readers need it: its kind, and its code when the
/// kind alone does not say how the number shows.
struct NumberFormat
{
    FormatKind kind = FormatKind::Number;
    QString code;

    static NumberFormat builtin(int id);
    static NumberFormat fromCode(const QString &code);
    /// The text a number in this format shows.
    QString text(double value, bool date1904) const;
};

} // namespace excel

#pragma once

#include "excel/Workbook.h"

namespace excel {

/// The largest sheet the readers accept: Excel's own limits.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
/// Text held for one sheet, in characters; beyond it the sheet is refused rather than
/// filling memory.
constexpr qint64 kMaxHeldChars = 16 * 1024 * 1024;
/// Cells with a value held for one sheet: 50 columns of the import's 10,001 rows. A grid far
/// beyond it is refused as soon as it passes, before the rest of the sheet is parsed.
constexpr qsizetype kMaxHeldCells = 500 * 1000;

class Sheet::Builder
{
public:
    explicit Builder(int rowLimit) : m_limit(rowLimit) {}

    void setName(const QString &name) { m_sheet.m_name = name; }
    /// Adds a cell at 0-based (row, column); empty text adds nothing. Returns false once the
    /// used range has grown beyond the row limit: the reader should stop. Throws WorkbookError
    /// when the sheet holds more text than is reasonable.
    bool add(int row, int column, const QString &text);
    bool isCut() const { return m_sheet.m_cut; }
    int rowLimit() const { return m_limit; }
    /// Marks the sheet as longer than the row limit without its cells being read.
    void markCut() { m_sheet.m_cut = true; }
    Sheet take();

private:
    Sheet m_sheet;
    int m_limit;
    int m_top = -1, m_bottom = -1, m_left = -1, m_right = -1;
    qint64 m_chars = 0;
};

/// The readers, one per format; each fills the builder from the file's first sheet.
void readXlsx(const uchar *data, qint64 size, Sheet::Builder &builder);
void readXls(const QString &path, Sheet::Builder &builder);
/// The workbook stream of an .xls file, its compound-file structure and record chain checked.
/// Throws WorkbookError for a damaged file.
QByteArray xlsWorkbookStream(const QString &path);
/// Which cells of the first worksheet readXlsCells reads.
enum class XlsCells {
    Formulas, ///< the cached values of formulas, which libfreexl leaves empty
    All,      ///< every cell, for workbooks libfreexl cannot open
};
/// Reads cells of the workbook stream's first worksheet, numbers shown by their cell's format.
/// Throws WorkbookError.
void readXlsCells(const QByteArray &workbookStream, Sheet::Builder &builder, XlsCells which);
/// What the first worksheet's records say of its size without reading its cells: the cells of
/// its declared range, and the first and last rows that hold a value (-1 when none). All zero
/// and -1 for an encrypted workbook, whose records cannot be read.
struct XlsExtent
{
    qint64 declaredCells = 0;
    int firstRow = -1;
    int lastRow = -1;
};
XlsExtent xlsFirstSheetExtent(const QByteArray &workbookStream);

/// The writers.
void writeXlsx(const QString &path, const OutTable &table);
void writeXls(const QString &path, const OutTable &table);

/// A worksheet name Excel accepts: at most 31 characters, none of []:*?/\ ; "Sheet1" when empty.
QString safeSheetName(const QString &name);

/// Messages shared by the readers.
QString damagedMessage();
QString encryptedMessage();
QString tooLargeMessage();

} // namespace excel

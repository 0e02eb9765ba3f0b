#pragma once

#include "excel/Workbook.h"
#include "widgets/TablePdf.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;
class RecordGrid;

/// "导出Excel…" on a grid: what the grid shows written to a new .xlsx or .xls workbook.
namespace GridExport {

/// Adds the command to the grid's context menu, with Ctrl+E.
void install(RecordGrid *grid);

/// What an export names besides the page's title: the shop, and the warehouse and the period
/// where the page has them. Empty parts are left out.
struct Context
{
    QString shop, warehouse, period;
};
/// Adds a source of parts for the exports of every grid inside the widget (the main window, a
/// page, its template), asked at the moment of each export; the nearest widget with a part
/// wins, on one widget the source added last.
void setContext(QWidget *owner, std::function<Context()> source);
/// The context of an export from the grid, gathered from it and the widgets around it.
Context contextOf(const QWidget *grid);
/// The proposed file name (without extension): the title, the context's parts and the moment,
/// joined by "_", characters a file name cannot hold replaced.
QString proposedName(const QString &title, const Context &context, const QDateTime &moment);

/// The grid as shown: visible columns in their order, titles as shown (without sort markers),
/// captions for codes, rows in their shown order, numbers as numbers (not in number-like code
/// columns such as 编号 or 条码), and the footer as the last row. Money and price columns keep
/// each value exactly as the record holds it, shown with the grid's decimals.
excel::OutTable shownTable(const RecordGrid &grid, const QString &sheetName);

/// The grid as shown for a PDF: the same columns, rows and footer (its first cell "合计"),
/// under the title and the heading lines; columns of figures, dates and numbers are never cut.
TablePdf shownPdf(const RecordGrid &grid, const QString &title, const QStringList &heading);

/// "导出PDF": asks for a file (the chooser below, else the save dialog), writes the PDF and
/// says "已导出到 …", or shows why it could not. False when nothing was written.
bool exportPdf(QWidget *page, const TablePdf &pdf, const QString &proposedName);

/// Asks for a file in the save dialog and writes the grid to it. Throws excel::WorkbookError.
void exportGrid(RecordGrid *grid);

/// The save dialog; tests answer it without a modal loop. Gets the starting folder and the
/// proposed file name, returns the chosen path (empty: cancelled).
using FileChooser = std::function<QString(QWidget *parent, const QString &folder, const QString &proposedName)>;
void setFileChooser(FileChooser chooser);

} // namespace GridExport

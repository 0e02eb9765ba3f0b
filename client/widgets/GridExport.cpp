/*
 * Exports what a RecordGrid shows to an Excel workbook or a PDF. install() adds a Ctrl+E
 * "导出Excel…" action to the grid and its context menu, which runs exportGrid() through guarded().
 * exportGrid() builds a file name from the page title, the Context that contextOf() merges from
 * sources registered with setContext(), and the current time. It gets a path from the chooser set
 * with setFileChooser() or from a file dialog, then writes shownTable(). shownTable() and
 * shownPdf() both take only the visible columns, in header order, from shownFields().
 */
#include "widgets/GridExport.h"

#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>

namespace GridExport {

namespace {

// A single chooser for the whole process. It stays empty until setFileChooser(), and while it is
// empty both exports open a QFileDialog.
FileChooser &chooser()
{
    static FileChooser c;
    return c;
}

/// Number-like texts that are codes, not quantities: written as text so "0012" and a
/// 13-digit barcode stay as they are.
bool isCodeColumn(const QString &title)
{
    static const QStringList marks = {QStringLiteral("编号"), QStringLiteral("条码"), QStringLiteral("单号"),
                                      QStringLiteral("电话"), QStringLiteral("手机"), QStringLiteral("传真"),
                                      QStringLiteral("邮编"), QStringLiteral("账号"), QStringLiteral("QQ"),
                                      QStringLiteral("号码")};
    // Matching is a case-insensitive substring test, so "商品编号" or "qq号码" both count as code
    // columns.
    for (const QString &m : marks)
        if (title.contains(m, Qt::CaseInsensitive))
            return true;
    return false;
}

/// A number as grids show numbers: no leading zeros or plus sign, thousands separators
/// allowed, at most 15 significant digits (so nothing is lost in the double).
std::optional<double> plainNumber(QString text)
{
    // Examples: "1,234.50" passes and becomes 1234.5, and "-0.5" passes. "007", "+5" and "1,23"
    // are rejected.
    static const QRegularExpression pattern(
        QStringLiteral("^-?(0|[1-9][0-9]*|[1-9][0-9]{0,2}(,[0-9]{3})+)(\\.[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    text.remove(QLatin1Char(','));
    // Digits are counted after the commas go, fraction included. "1234567890123.456" has 16
    // digits, so it is refused and stays text.
    const qsizetype digits = text.count(QRegularExpression(QStringLiteral("[0-9]")));
    if (digits > 15)
        return std::nullopt;
    return text.toDouble();
}

QString pageTitle(const RecordGrid *grid)
{
    // The nearest ancestor with a non-empty title wins. If there is none, the grid's window title
    // is used, which may be empty.
    const QWidget *page = grid->window();
    for (const QWidget *w = grid->parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            page = w;
            break;
        }
    return page ? page->windowTitle() : QString();
}

QString safeFileName(QString name)
{
    // Backslash, slash, colon, * ? " < > | and control characters each become "_", so "a/b" gives
    // "a_b". A name that is empty after trimming becomes "导出".
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(bad, QStringLiteral("_"));
    return name.trimmed().isEmpty() ? QStringLiteral("导出") : name.trimmed();
}

// The visible fields in their shown order, with their titles as shown without sort markers.
QStringList shownFields(const RecordGrid &grid, QStringList *titles)
{
    const RecordTable *table = grid.table();
    const QHeaderView *header = grid.view()->horizontalHeader();
    // Removes a trailing space, ▲ or ▼ and any digits, so "金额 ▲2" becomes "金额".
    static const QRegularExpression sortMarker(QStringLiteral(" [▲▼][0-9]*$"));
    QStringList fields;
    // Walking visual positions keeps moved columns in their shown order. Header sections beyond
    // the table's fields are skipped. titles is appended in step with fields, so the two lists
    // line up by index.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical) || logical >= table->fieldCount())
            continue;
        const QString field = table->fields().at(logical).name;
        fields << field;
        *titles << grid.shownTitle(field).remove(sortMarker);
    }
    return fields;
}

/// Keeps a context source on its owner widget, found again by name among its children.
class ContextHolder : public QObject
{
public:
    // Parenting to owner ties the holder's life to the page. An owner can carry several holders,
    // and an empty source yields an empty Context.
    ContextHolder(QWidget *owner, std::function<Context()> source)
        : QObject(owner), m_source(std::move(source))
    {
        setObjectName(QStringLiteral("GridExportContext"));
    }
    Context get() const { return m_source ? m_source() : Context(); }

private:
    std::function<Context()> m_source;
};

// The workbook's subject line: "店铺：…　仓库：…　期间：…", parts left out when empty.
QString subjectLine(const Context &context)
{
    QStringList parts;
    if (!context.shop.isEmpty())
        parts << QStringLiteral("店铺：") + context.shop;
    if (!context.warehouse.isEmpty())
        parts << QStringLiteral("仓库：") + context.warehouse;
    if (!context.period.isEmpty())
        parts << QStringLiteral("期间：") + context.period;
    // Parts are joined with an ideographic space. When all three are empty the line is empty.
    return parts.join(QStringLiteral("　"));
}

} // namespace

void setContext(QWidget *owner, std::function<Context()> source)
{
    // The holder is owned by owner and found later by contextOf().
    new ContextHolder(owner, std::move(source));
}

Context contextOf(const QWidget *grid)
{
    Context out;
    // Walks from the grid up through its ancestors. A part, once filled, is never overwritten, so
    // nearer widgets, and newer sources on the same widget, take precedence.
    for (const QWidget *w = grid; w; w = w->parentWidget()) {
        const QList<ContextHolder *> holders =
            w->findChildren<ContextHolder *>(QStringLiteral("GridExportContext"), Qt::FindDirectChildrenOnly);
        // On one widget the source added last (a page's own, after its template's) comes first.
        for (auto it = holders.crbegin(); it != holders.crend(); ++it) {
            const Context c = (*it)->get();
            for (auto part : {&Context::shop, &Context::warehouse, &Context::period})
                if ((out.*part).isEmpty())
                    out.*part = c.*part;
        }
    }
    return out;
}

QString proposedName(const QString &title, const Context &context, const QDateTime &moment)
{
    QStringList parts = {title};
    // Blank parts are skipped, and spaces and ideographic spaces are removed from the rest. Title
    // "库存" with shop "一店" gives "库存_一店_" followed by the yyMMdd-HHmmss stamp, then safeFileName().
    for (const QString &part : {context.shop, context.warehouse, context.period})
        if (!part.trimmed().isEmpty())
            parts << QString(part).remove(QLatin1Char(' ')).remove(QChar(0x3000));
    parts << moment.toString(QStringLiteral("yyMMdd-HHmmss"));
    return safeFileName(parts.join(QLatin1Char('_')));
}

void setFileChooser(FileChooser c)
{
    chooser() = std::move(c);
}

excel::OutTable shownTable(const RecordGrid &grid, const QString &sheetName)
{
    excel::OutTable out;
    out.sheetName = sheetName;
    const RecordTable *table = grid.table();
    if (!table)
        return out;
    QStringList fields = shownFields(grid, &out.titles);

    // A column goes out as numbers when every value it shows is one.
    QList<bool> numeric;
    for (int c = 0; c < fields.size(); ++c) {
        bool allNumbers = !isCodeColumn(out.titles.at(c));
        for (int row = 0; allNumbers && row < table->count(); ++row) {
            const QString text = grid.shownText(row, fields.at(c));
            allNumbers = text.isEmpty() || plainNumber(text).has_value();
        }
        numeric << allNumbers;
    }
    // Money and prices keep the record's own value (the grid may show it rounded); the
    // column's number format shows the grid's decimals.
    QList<int> exact;
    for (int c = 0; c < fields.size(); ++c) {
        const FieldKind kind = grid.columnKind(fields.at(c));
        // A column gets a money or price format only when it is numeric. exact holds the record
        // field index for these columns and -1 for the rest.
        const bool money = numeric.at(c) && (kind == FieldKind::Money || kind == FieldKind::Price);
        out.formats << (!money ? excel::OutFormat::General
                               : kind == FieldKind::Money ? excel::OutFormat::Money : excel::OutFormat::Price);
        exact << (money ? table->fieldIndex(fields.at(c)) : -1);
    }
    const auto cell = [&](int c, const QString &text) {
        if (numeric.at(c))
            if (const auto n = plainNumber(text))
                return excel::OutCell::num(*n);
        return excel::OutCell(text);
    };
    for (int row = 0; row < table->count(); ++row) {
        QList<excel::OutCell> cells;
        for (int c = 0; c < fields.size(); ++c) {
            std::optional<double> stored;
            // The stored value is used only when the record's raw text is a plain number.
            // Otherwise the cell falls back to the shown text.
            if (exact.at(c) >= 0)
                stored = plainNumber(table->text(row, exact.at(c)).trimmed());
            cells << (stored ? excel::OutCell::num(*stored) : cell(c, grid.shownText(row, fields.at(c))));
        }
        out.rows << cells;
    }
    QList<excel::OutCell> footer;
    bool anyFooter = false;
    for (int c = 0; c < fields.size(); ++c) {
        const QString text = grid.footerText(fields.at(c));
        anyFooter = anyFooter || !text.isEmpty();
        // Footer figures become numbers whenever they parse, whatever their column. The footer row
        // is kept only if at least one cell has text.
        footer << (plainNumber(text) ? excel::OutCell::num(*plainNumber(text)) : excel::OutCell(text));
    }
    if (anyFooter)
        out.footer = footer;
    return out;
}

void exportGrid(RecordGrid *grid)
{
    // The cleaned page title becomes the file name's start and the sheet name.
    const QString title = safeFileName(pageTitle(grid));
    const Context context = contextOf(grid);
    const QString proposed = proposedName(title, context, QDateTime::currentDateTime());
    const QString folder = ServiceClient::ShellFolderPath(QStringLiteral("Desktop"));
    QString path;
    // A set chooser replaces the dialog and receives the grid, the desktop folder and the proposed
    // name.
    if (chooser()) {
        path = chooser()(grid, folder, proposed);
    } else {
        QFileDialog dialog(grid, QStringLiteral("导出Excel"), folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Excel 工作簿(*.xlsx)"), QStringLiteral("Excel 97-2003 工作簿(*.xls)")});
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.selectFile(proposed);
        // Choosing a filter switches the default suffix, so a name typed without an extension gets
        // .xls or .xlsx to match. "*.xlsx)" does not contain "*.xls)".
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.xls)")) ? QStringLiteral("xls")
                                                                               : QStringLiteral("xlsx"));
        });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    // A cancelled dialog, or a chooser that returns an empty path, ends the export with no file
    // and no message.
    if (path.isEmpty())
        return;
    excel::OutTable table = shownTable(*grid, title);
    // The workbook title carries the shop in front of the page title when there is one.
    table.title = context.shop.isEmpty() ? title : context.shop + QLatin1Char(' ') + title;
    table.subject = subjectLine(context);
    excel::writeTable(path, table);
    Messages::info(grid, QStringLiteral("导出成功"));
}

TablePdf shownPdf(const RecordGrid &grid, const QString &title, const QStringList &heading)
{
    TablePdf pdf;
    pdf.title = title;
    pdf.heading = heading;
    if (!grid.table())
        return pdf;
    QStringList titles;
    const QStringList fields = shownFields(grid, &titles);
    // Figures, dates and numbers keep their one line: a column of them is never cut.
    static const QRegularExpression figure(QStringLiteral("^[-+0-9.:/ A-Za-z_]*$"));
    bool anyFooter = false;
    for (int c = 0; c < fields.size(); ++c) {
        bool number = true;
        for (int row = 0; number && row < grid.table()->count(); ++row)
            number = figure.match(grid.shownText(row, fields.at(c))).hasMatch();
        pdf.columns.append({titles.at(c), number});
        const QString footer = grid.footerText(fields.at(c));
        anyFooter = anyFooter || !footer.isEmpty();
        pdf.totals << footer;
    }
    // Totals are dropped when all are empty. Otherwise an empty first total is labelled "合计".
    if (!anyFooter)
        pdf.totals.clear();
    else if (pdf.totals.constFirst().isEmpty())
        pdf.totals.first() = QStringLiteral("合计");
    for (int row = 0; row < grid.table()->count(); ++row) {
        QStringList cells;
        for (const QString &field : fields)
            cells << grid.shownText(row, field);
        pdf.rows.append(cells);
    }
    return pdf;
}

bool exportPdf(QWidget *page, const TablePdf &pdf, const QString &proposedName)
{
    // Defaults to the Documents folder, or the home folder when that location is unknown.
    const QString name = safeFileName(proposedName) + QStringLiteral(".pdf");
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString path = chooser() ? chooser()(page, folder, name)
                             : QFileDialog::getSaveFileName(page, QStringLiteral("导出PDF"), QDir(folder).filePath(name),
                                                            QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return false;
    // The check ignores case, so "a.PDF" is kept as is, while "a" becomes "a.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // write() returns an error text, which is empty on success. Any problem is shown to the
    // operator and reported as false.
    const QString problem = pdf.write(path);
    if (!problem.isEmpty()) {
        Messages::error(page, problem);
        return false;
    }
    Messages::info(page, QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void install(RecordGrid *grid)
{
    auto *action = new QAction(QStringLiteral("导出Excel…"), grid);
    action->setObjectName(QStringLiteral("Action_exportExcel"));
    // WidgetWithChildrenShortcut makes Ctrl+E fire only while focus is inside this grid, so
    // several grids on one page do not clash.
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, grid, [grid] { guarded(grid, [grid] { exportGrid(grid); }); });
    grid->addAction(action);
    // With ActionsContextMenu, a right click on the view lists its actions, here the export.
    grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid->view()->addAction(action);
}

} // namespace GridExport

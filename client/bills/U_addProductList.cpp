/*
 * Imports product records from an Excel sheet into the service, row by row, and lists each row's
 * outcome in a grid from which a purchase bill can be made. importProducts reads the sheet;
 * runImport walks its data rows from row 2, and importRow reads a row's fourteen cells into the
 * member strings, resolves or adds its product type and supplier, adds the product, and finds it
 * again for its product id. Those member strings, the counters and the two pending records m_ahead
 * and m_trailing are shared by every step of a row. m_ahead holds look-ups already sent for the
 * next row, and m_trailing holds an added row whose find is still in flight; both are only used
 * while m_batch points at the live batch of runImport.
 */
#include "bills/U_addProductList.h"

#include "bills/U_billPurchase.h"
#include "excel/ImportRules.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// How often the window repaints during an import.
constexpr qint64 kRepaintEveryMs = 40;

// Two filters joined by ";;": chooseFile splits them into the dialog's list, and the save dialog
// tells them apart by "*.xls)".
const QString kExcelFilters = QStringLiteral("Excel 工作簿(*.xlsx);;Excel 97-2003 工作簿(*.xls)");

// Replacement for the file dialogs, empty unless setFileChooser fills it; one static instance
// shared by every window of this class.
TFaddProductList::FileChooser &fileChooser()
{
    static TFaddProductList::FileChooser chooser;
    return chooser;
}

// The time source for template names and for the seed of generated numbers; setClock swaps it, and
// an empty function brings back the current time.
std::function<QDateTime()> &importClock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    return now;
}

// Gives empty text when the dialog is rejected or returns no file; callers treat empty text as
// "nothing chosen".
QString chooseFile(QWidget *parent, TFaddProductList::FileDialog kind, const QString &folder,
                   const QString &proposedName)
{
    // A set chooser takes over completely, so no QFileDialog is built.
    if (fileChooser())
        return fileChooser()(parent, kind, folder, proposedName);
    QFileDialog dialog(parent);
    dialog.setNameFilters(kExcelFilters.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setDirectory(folder);
    if (kind == TFaddProductList::FileDialog::Open) {
        dialog.setWindowTitle(QStringLiteral("请选择正确的Excel文档"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(proposedName);
        // The suffix follows the chosen file type.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            // "*.xls)" only occurs in the 97-2003 filter, because in "*.xlsx)" an "x" stands
            // before the ")"; picking it therefore switches the default suffix to xls, and any
            // other pick switches it back to xlsx.
            dialog.setDefaultSuffix(filter.contains(QStringLiteral("*.xls)")) ? QStringLiteral("xls")
                                                                               : QStringLiteral("xlsx"));
        });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

/// A number greater than the bound, as the import's normalisation reads prices and quantities.
bool isNumberAbove(const QString &text, double bound)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) && value > bound;
}

/// The first object of a reply's list whose key holds exactly the text.
std::optional<QJsonObject> firstWith(const ServiceReply &reply, const QString &key, const QString &text)
{
    // A payload that is not an array reads as an empty array, so the loop does not run and the
    // result is nullopt.
    const QJsonValue payload = reply.payload();
    for (const QJsonValue &v : payload.toArray()) {
        const QJsonObject o = v.toObject();
        // The first match wins, so a list holding the same text twice always yields the earlier
        // object.
        if (jsonValueText(o.value(key)) == text)
            return o;
    }
    return std::nullopt;
}

// Result table fields (name, width in characters), in the table's order.
const QList<RecordTable::Field> kResultFields = {
    {QStringLiteral("商品编号"), 200}, {QStringLiteral("商品名称"), 200},   {QStringLiteral("类型id"), 200},
    {QStringLiteral("商品类型"), 200}, {QStringLiteral("条码"), 200},       {QStringLiteral("供应商id"), 200},
    {QStringLiteral("供应商编号"), 200}, {QStringLiteral("供应商名称"), 200}, {QStringLiteral("规格"), 200},
    {QStringLiteral("型号"), 200},     {QStringLiteral("单位"), 200},       {QStringLiteral("销售推荐价"), 200},
    {QStringLiteral("采购推荐价"), 200}, {QStringLiteral("厂家"), 100},     {QStringLiteral("备注"), 255},
    {QStringLiteral("数量"), 100},     {QStringLiteral("成本"), 100},       {QStringLiteral("添加结果"), 10},
    {QStringLiteral("productId"), 100}, {QStringLiteral("问题原因"), 100},
};

/// Keeps the first columns of a grid in view while it scrolls sideways: a second view over the
/// same model and selection, laid over the grid's left edge.
class FrozenColumns : public QTableView
{
public:
    // The constructor shares the grid's model, selection model and delegate, so selections and
    // edits show in both views. Because it is a child of the grid, its geometry is measured inside
    // the grid's frame.
    FrozenColumns(QTableView *main, int count) : QTableView(main), m_main(main), m_count(count)
    {
        setModel(main->model());
        setSelectionModel(main->selectionModel());
        setItemDelegate(main->itemDelegate());
        setEditTriggers(main->editTriggers());
        setSelectionBehavior(main->selectionBehavior());
        setFocusPolicy(Qt::NoFocus);
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(main->verticalScrollMode());
        setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 1px solid #909090; }"));
        // The grid's viewport goes underneath, so this view is painted over the left edge of the
        // scrolled cells.
        main->viewport()->stackUnder(this);
        // The scroll bars are linked both ways. setValue with an unchanged value emits nothing, so
        // the pair does not loop.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, main->verticalScrollBar(), &QScrollBar::setValue);
        connect(main->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        // Column widths, a model reset and inserted rows can all change which columns and rows
        // must be copied, so each of them re-syncs.
        connect(main->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { sync(); });
        connect(main->model(), &QAbstractItemModel::modelReset, this, [this] { sync(); });
        connect(main->model(), &QAbstractItemModel::rowsInserted, this, [this] { sync(); });
        main->installEventFilter(this);
        sync();
        show();
    }

    // Walks the grid's columns in visual order and keeps the first m_count that are not hidden.
    // With 3 and the grid set up by TFaddProductList, these are 添加结果, 商品编号 and 商品名称, and the
    // overlay is as wide as the sum of those three sections.
    void sync()
    {
        const QHeaderView *header = m_main->horizontalHeader();
        int width = 0, shown = 0;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            // Same column order as the grid's, which need not be the table's.
            horizontalHeader()->moveSection(horizontalHeader()->visualIndex(logical), visual);
            const bool keep = !header->isSectionHidden(logical) && shown < m_count;
            setColumnHidden(logical, !keep);
            if (keep) {
                ++shown;
                setColumnWidth(logical, header->sectionSize(logical));
                width += header->sectionSize(logical);
            }
        }
        // Copied row by row, so the overlay's rows stay level with the grid's rows when heights
        // differ.
        for (int row = 0; row < model()->rowCount(); ++row)
            setRowHeight(row, m_main->rowHeight(row));
        horizontalHeader()->setFixedHeight(header->height());
        // Starts right of the grid's row header and spans the viewport plus the column header,
        // leaving the horizontal scroll bar uncovered.
        setGeometry(m_main->verticalHeader()->width() + m_main->frameWidth(), m_main->frameWidth(), width,
                    m_main->viewport()->height() + header->height());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A resize or re-layout of the grid moves its viewport, so the overlay is placed again.
        if (watched == m_main && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            sync();
        return QTableView::eventFilter(watched, event);
    }

private:
    QTableView *m_main;
    int m_count;
};

/// While an import runs, only its cancel button takes the user's clicks and keys: the waits for
/// the service let input through so that 取消 is heard at once, and nothing else may act on it.
class InputGate : public QObject
{
public:
    // Filters every event of the application from construction to destruction; runImport scopes it
    // to the block that sends the rows.
    explicit InputGate(QWidget *open) : m_open(open) { qApp->installEventFilter(this); }
    ~InputGate() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Shortcut:
            // Every shortcut is swallowed, including the cancel button's, so a key cannot start
            // another action during the import.
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // Windows pass input on to their widgets; the widgets are what is gated.
            return watched->isWidgetType() && watched != m_open;
        default:
            return false;
        }
    }

private:
    QWidget *m_open;
};

/// Thrown inside a row when 取消 was clicked before one of its adds went out.
struct ImportCancelled
{
};

// The type a row gets when its 商品类型 cell is empty; it is only looked up, never added.
const QString kDefaultType = QStringLiteral("默认商品类型");

/// The fields of a result row as the import writes them.
const QStringList &rowFields()
{
    // Same order as rowValues; postRow pairs the two lists by index, and RowField names the
    // indices a deferred row fills in later.
    static const QStringList fields = {
        QStringLiteral("添加结果"), QStringLiteral("productId"), QStringLiteral("商品编号"), QStringLiteral("商品名称"),
        QStringLiteral("类型id"),   QStringLiteral("商品类型"),  QStringLiteral("条码"),     QStringLiteral("供应商id"),
        QStringLiteral("供应商编号"), QStringLiteral("供应商名称"), QStringLiteral("规格"),   QStringLiteral("型号"),
        QStringLiteral("单位"),     QStringLiteral("销售推荐价"), QStringLiteral("采购推荐价"), QStringLiteral("厂家"),
        QStringLiteral("备注"),     QStringLiteral("数量"),      QStringLiteral("成本"),     QStringLiteral("问题原因")};
    return fields;
}
// Indices into rowFields: 添加结果 at 0, productId at 1, 商品编号 at 2, 商品名称 at 3 and 问题原因 at 19, the last
// of twenty.
enum RowField { kResult = 0, kProductId = 1, kNum = 2, kName = 3, kProblem = 19 };

/// What the look-up after the add says of a row: its product id, and the problem text.
void readFound(const ServiceReply &reply, const QString &num, const QString &name, bool added, QString &productId,
               QString &problem)
{
    // A failed look-up replaces any earlier problem text with "商品" plus the reply's text and
    // leaves the product id empty.
    if (!reply.ok()) {
        problem = QStringLiteral("商品") + reply.dataText;
        return;
    }
    const auto product = firstWith(reply, QStringLiteral("productNum"), num);
    // No product under the number: id and problem stay as they were.
    if (!product)
        return;
    // A product with the number but a different name counts as not found, which catches a number
    // that belongs to some other product.
    if (jsonValueText(product->value(QStringLiteral("productName"))) != name) {
        problem = QStringLiteral("失败请检查编号和名称");
        return;
    }
    productId = jsonValueText(product->value(QStringLiteral("productId")));
    // added tells a product this row created apart from one the service refused because it already
    // existed.
    problem = added ? QStringLiteral("商品添加成功") : QStringLiteral("已有的商品");
}

} // namespace

TFaddProductList::TFaddProductList(PageHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setWindowTitle(QStringLiteral("批量添加商品"));
    setObjectName(QStringLiteral("FaddProductList"));
    resize(1250, 600);

    // The result table behind the grid. Its fields are set by name in postRow, so the order of
    // kResultFields need not match rowFields.
    ds_ImpXls2DS = new RecordTable(kResultFields, this);
    QList<RecordTable::Field> templateFields;
    for (const QString &title : templateTitles())
        templateFields.append({title, title == QLatin1String("条码") || templateTitles().indexOf(title) >= 5 ? 10 : 20});
    // In the code shown, this table only supplies the template's column titles.
    ds_UnImp2Exp = new RecordTable(templateFields, this);

    sLabel1 = new QLabel(this);
    sLabel1->setObjectName(QStringLiteral("sLabel1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(true);

    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_ImpXls2DS);
    using C = RecordGrid::Column;
    // 添加结果 shows the stored "1" as √ and "0" as X.
    DBGridEh1->setColumns({
        C(QStringLiteral("添加结果")).sized(70).locked().coded({{QStringLiteral("1"), QStringLiteral("√")},
                                                                 {QStringLiteral("0"), QStringLiteral("X")}}),
        C(QStringLiteral("商品编号")).sized(88),
        C(QStringLiteral("商品名称")).sized(104),
        C(QStringLiteral("类型id")).sized(61).hide(),
        C(QStringLiteral("商品类型")).sized(86),
        C(QStringLiteral("条码")).sized(104),
        C(QStringLiteral("供应商id")).sized(67).hide(),
        C(QStringLiteral("供应商编号")).sized(94).hide(),
        C(QStringLiteral("供应商名称")).sized(101),
        C(QStringLiteral("规格")).sized(73),
        C(QStringLiteral("型号")).sized(70),
        C(QStringLiteral("单位")).sized(62),
        C(QStringLiteral("销售推荐价")).sized(97),
        C(QStringLiteral("采购推荐价")).sized(95),
        C(QStringLiteral("厂家")).sized(80),
        C(QStringLiteral("备注")).sized(70),
        C(QStringLiteral("数量")).sized(52),
        C(QStringLiteral("成本")).sized(56),
        C(QStringLiteral("productId")).sized(65).hide(),
        C(QStringLiteral("问题原因")).sized(139),
    });
    for (const char *field : {"添加结果", "商品编号", "商品名称", "商品类型", "问题原因"})
        DBGridEh1->setTitleEmphasis(QString::fromUtf8(field));
    DBGridEh1->setTint(RecordGrid::Tint::Cream);
    DBGridEh1->setEditable(true);
    DBGridEh1->setSortEnabled(false);
    // Lets eventFilter catch Delete and Escape on the grid.
    DBGridEh1->view()->installEventFilter(this);

    BitBtn_template = new QPushButton(QStringLiteral("获取模板"), this);
    BitBtn_template->setObjectName(QStringLiteral("BitBtn_template"));
    BitBtn_import = new QPushButton(QStringLiteral("导入商品档案"), this);
    BitBtn_import->setObjectName(QStringLiteral("BitBtn_import"));
    BitBtn_bill = new QPushButton(QStringLiteral("生成采购单"), this);
    BitBtn_bill->setObjectName(QStringLiteral("BitBtn_bill"));
    BitBtn_close = new QPushButton(QStringLiteral("关闭"), this);
    BitBtn_close->setObjectName(QStringLiteral("BitBtn_close"));
    BitBtn_cancel = new QPushButton(QStringLiteral("取消"), this);
    BitBtn_cancel->setObjectName(QStringLiteral("BitBtn_cancel"));
    // Shown only while runImport is running.
    BitBtn_cancel->hide();
    // With auto-default off, Enter in the grid does not press the first button.
    for (QPushButton *b : {BitBtn_template, BitBtn_import, BitBtn_bill, BitBtn_close, BitBtn_cancel})
        b->setAutoDefault(false);

    // Each button's member action runs through guarded.
    const auto bind = [this](QPushButton *button, void (TFaddProductList::*action)()) {
        connect(button, &QPushButton::clicked, this, [this, action] { guarded(this, [this, action] { (this->*action)(); }); });
    };
    bind(BitBtn_template, &TFaddProductList::getTemplate);
    bind(BitBtn_import, &TFaddProductList::importProducts);
    bind(BitBtn_bill, &TFaddProductList::makePurchaseBill);
    bind(BitBtn_close, &TFaddProductList::askClose);
    bind(BitBtn_cancel, &TFaddProductList::cancelImport);

    auto *top = new QVBoxLayout;
    top->addWidget(sLabel1);
    top->addWidget(ProgressBar1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton *b : {BitBtn_template, BitBtn_import, BitBtn_bill, BitBtn_close, BitBtn_cancel})
        bottom->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(bottom);

    sLabel1->setText(QStringLiteral("请导入商品档案"));
    ProgressBar1->setVisible(true);
    // Freezes the first three shown columns, which keeps each row's result, number and name in
    // view while the grid scrolls sideways.
    m_frozen = new FrozenColumns(DBGridEh1->view(), 3);
}

TFaddProductList::~TFaddProductList() = default;

// Modal. Both a made purchase bill and a confirmed 关闭 accept the window, so true does not tell the
// two apart.
bool TFaddProductList::bShowForm(PageHost &host)
{
    QWidget *parent = host.dialogParent();
    TFaddProductList window(host, parent);
    if (parent)
        window.move(parent->geometry().center() - window.rect().center());
    return window.exec() == QDialog::Accepted;
}

void TFaddProductList::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void TFaddProductList::setClock(std::function<QDateTime()> now)
{
    // An empty function restores the current time, so importClock is never left empty.
    importClock() = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
}

QString TFaddProductList::templateFileName(const QDateTime &now)
{
    // The name ends in six date digits, a dash and six time digits.
    return QStringLiteral("砾桥账房商品导入模板") + now.toString(QStringLiteral("yyMMdd-HHmmss"));
}

const QStringList &TFaddProductList::templateTitles()
{
    // The template's column order, which is also the sheet order importRow reads: column 3 is 商品类型
    // and column 5 is 供应商名称, the two cells sendAhead reads.
    static const QStringList titles = {
        QStringLiteral("商品编号"),   QStringLiteral("商品名称"),   QStringLiteral("商品类型"),
        QStringLiteral("条码"),       QStringLiteral("供应商名称"), QStringLiteral("规格"),
        QStringLiteral("型号"),       QStringLiteral("单位"),       QStringLiteral("销售推荐价"),
        QStringLiteral("采购推荐价"), QStringLiteral("厂家"),       QStringLiteral("备注"),
        QStringLiteral("数量"),       QStringLiteral("成本")};
    return titles;
}

void TFaddProductList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fits these columns to their contents once the window is shown.
    fitResultColumns({QStringLiteral("添加结果"), QStringLiteral("备注"), QStringLiteral("数量"),
                      QStringLiteral("成本"), QStringLiteral("问题原因")});
}

void TFaddProductList::fitResultColumns(const QStringList &fields)
{
    for (const QString &field : fields)
        DBGridEh1->fitColumn(field);
}

void TFaddProductList::getTemplate()
{
    // Proposes a timestamped name in the user's desktop folder.
    const QString path = chooseFile(this, FileDialog::Save, ServiceClient::ShellFolderPath(QStringLiteral("Desktop")),
                                    templateFileName(importClock()()));
    if (path.isEmpty())
        return;
    excel::OutTable table;
    table.sheetName = QStringLiteral("批量导入");
    // The template holds only the title row, one title per field of ds_UnImp2Exp.
    for (const auto &field : ds_UnImp2Exp->fields())
        table.titles.append(field.name);
    excel::writeTable(path, table);
    Messages::info(this, QStringLiteral("模板导出成功"));
}

void TFaddProductList::importProducts()
{
    // An empty path after a cancelled dialog skips reading, but the table is still cleared below,
    // and the previous sheet is imported again if it had opened and not failed.
    const QString path =
        chooseFile(this, FileDialog::Open, QCoreApplication::applicationDirPath(), QString()).trimmed();
    if (!path.isEmpty()) {
        b_OpenedXlsFile = false;
        // The old sheet is dropped before reading, so a failed read leaves no sheet and
        // b_OpenedXlsFile false.
        workSheet1.reset();
        xlsFileName = path;
        try {
            // Reads at most kImportMaxRows rows.
            workSheet1 = excel::Sheet::read(path, excel::kImportMaxRows);
        } catch (const excel::WorkbookError &e) {
            // Nothing else changes: the rows of the last import stay for 生成采购单.
            Messages::error(this, excel::importOpenError(e.message()));
            return;
        }
        b_OpenedXlsFile = true;
    }
    ds_ImpXls2DS->open();
    ds_ImpXls2DS->clear();
    if (b_OpenedXlsFile)
        runImport();
}

// Rows and columns are counted from 1, with row 1 holding the titles. Cells are trimmed, and every
// cell is empty when no sheet is loaded.
QString TFaddProductList::cell(int row, int column) const
{
    return workSheet1 ? workSheet1->cell(row, column).trimmed() : QString();
}

void TFaddProductList::runImport()
{
    SheetColCount = workSheet1->columnCount();
    SheetRowCount = workSheet1->rowCount();
    // A non-empty problem text stops the import before any service call.
    const QString problem = excel::importSheetProblem(*workSheet1);
    if (!problem.isEmpty()) {
        b_OpenedXlsFile = false;
        Messages::warning(this, problem);
        return;
    }

    // One step per data row, rows 2 to SheetRowCount: a sheet of 101 rows has 100 data rows and a
    // range of 0 to 100.
    ProgressBar1->setRange(0, SheetRowCount - 1);
    ProgressBar1->setValue(0);
    sLabel1->setText(QStringLiteral("导入商品中请耐心等待。。。。。"));
    // The date's six digits read as a number, times 10000, plus 1000; the first number given out
    // is therefore those six digits followed by 1001.
    const qint64 seed = importClock()().date().toString(QStringLiteral("yyMMdd")).toLongLong() * 10000 + 1000;
    // Product numbers, product names and supplier numbers each count on from the same seed,
    // independently.
    iNum = jNum = sNum = seed;
    iOk = iNo = 0;
    // "0" in CompareSupplier means no row has been seen yet. bIntoBill turns "1" once a row's
    // supplier differs from the first row's supplier.
    bIntoBill = QStringLiteral("0");
    CompareSupplier = QStringLiteral("0");

    m_importing = true;
    m_cancelRequested = false;
    for (QPushButton *b : {BitBtn_template, BitBtn_import, BitBtn_bill, BitBtn_close})
        b->setEnabled(false);
    BitBtn_cancel->setEnabled(true);
    BitBtn_cancel->show();
    // Re-enables the buttons on every way out of runImport, failure included; the cancel button is
    // hidden separately.
    const auto done = qScopeGuard([this] {
        m_importing = false;
        for (QPushButton *b : {BitBtn_template, BitBtn_import, BitBtn_bill, BitBtn_close})
            b->setEnabled(true);
    });
    // Paired with endBulk below, which is reached after a cancel and after any std::exception,
    // since both are caught inside.
    ds_ImpXls2DS->beginBulk();
    bool cancelled = false;
    std::optional<QString> failure;
    {
        // Scoped to this block, so input is open again before any message below is shown.
        const InputGate gate(BitBtn_cancel);
        // Four or more small calls per row go over kept connections of one HTTP client object.
        // The adds go in row order, and so does every call whose answer an add could change;
        // the next row's look-ups go out meanwhile, once this row's own adds are done.
        ServiceClient::Batch batch(m_host.service(), ServiceClient::Batch::Connections::KeptAlive,
                                   ServiceClient::Batch::Input::Taken);
        // The guard below is declared after the batch, so it runs first: m_batch and the pending
        // tickets are cleared while the batch still exists.
        m_batch = &batch;
        const auto leave = qScopeGuard([this] {
            m_batch = nullptr;
            m_ahead = {};
            m_trailing = {};
        });
        try {
            // Repaint the bar and the status line between rows, a few dozen times a second
            // (painting after every row would cost more than the row).
            QElapsedTimer sincePaint;
            sincePaint.start();
            // Row 2's look-ups go out before the loop, so the first row is treated like every
            // later one.
            sendAhead(2);
            int row = 2;
            for (; row <= SheetRowCount && !m_cancelRequested; ++row) {
                try {
                    importRow(row);
                } catch (const ImportCancelled &) {
                    // The row's product never went out: it is not one of the rows done.
                    break;
                }
                ProgressBar1->setValue(ProgressBar1->value() + 1);
                if (sincePaint.elapsed() >= kRepaintEveryMs || row == SheetRowCount) {
                    // processEvents is also what delivers a click on 取消 between rows; the last row
                    // always repaints.
                    QCoreApplication::processEvents();
                    sincePaint.restart();
                }
            }
            // The last added row is only posted once its deferred find has been taken.
            settleTrailing();
            // A normal end leaves row at SheetRowCount + 1. With 10 rows, a break in row 5 leaves
            // 5, and a cancel noticed after row 5 leaves 6. A cancel that arrives after the last
            // row does not count.
            cancelled = row <= SheetRowCount;
        } catch (const std::exception &e) {
            // The deferred row is posted even though the import failed, so the table shows every
            // product that was added.
            settleTrailingAfterFailure();
            // A service error gives its own message; any other exception gives its what() text.
            const auto *service = dynamic_cast<const ServiceError *>(&e);
            failure = service ? service->message() : QString::fromUtf8(e.what());
        }
    }
    BitBtn_cancel->hide();
    ds_ImpXls2DS->endBulk();
    // Rows posted so far stay in the table. b_OpenedXlsFile is cleared, so an empty file choice
    // does not rerun this sheet.
    if (failure) {
        ProgressBar1->setValue(0);
        sLabel1->setText(QStringLiteral("导入失败，请检查导入的文件。"));
        b_OpenedXlsFile = false;
        Messages::error(this, *failure);
        return;
    }
    ds_ImpXls2DS->first();

    fitResultColumns({QStringLiteral("备注"), QStringLiteral("数量"), QStringLiteral("成本"), QStringLiteral("问题原因")});
    if (cancelled) {
        // The count is the number of rows in the table, that is, rows that finished before the
        // cancel.
        const QString report = QStringLiteral("导入已取消：前【%1】行已处理，成功添加商品【%2】个;商品【%3】个未添加")
                                   .arg(ds_ImpXls2DS->count())
                                   .arg(iOk)
                                   .arg(iNo);
        Messages::info(this, report);
        sLabel1->setText(report);
        return;
    }
    Messages::info(this, QStringLiteral("成功添加商品【%1】个;重复商品【%2】个未添加").arg(iOk).arg(iNo));
    sLabel1->setText(QStringLiteral("成功添加商品【%1】个;商品【%2】个未添加").arg(iOk).arg(iNo));
}

// Only sets the flag. The row in progress stops at its next checkNotCancelled, or the loop stops
// before the next row.
void TFaddProductList::cancelImport()
{
    if (!m_importing)
        return;
    m_cancelRequested = true;
    BitBtn_cancel->setEnabled(false);
    sLabel1->setText(QStringLiteral("正在取消导入。。。。。"));
}

// Called before each add (type, supplier, product) but not before look-ups, so a row stops before
// it changes anything.
void TFaddProductList::checkNotCancelled() const
{
    if (m_cancelRequested)
        throw ImportCancelled();
}

// The same lines serve the ahead look-up and resolveType, so an answer sent ahead stands in for
// the row's own look-up.
QStringList TFaddProductList::typeLookUp(const QString &typeName) const
{
    return {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId), QStringLiteral("data=") + typeName};
}

// Used both with a supplier's name and, in addSupplier, with a supplier number.
QStringList TFaddProductList::supplierLookUp(const QString &text) const
{
    return {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId), QStringLiteral("data=") + text};
}

void TFaddProductList::sendAhead(int row)
{
    // Old tickets are dropped first. Nothing is sent without a batch, past the last row, or after
    // a cancel.
    m_ahead = {};
    if (!m_batch || row > SheetRowCount || m_cancelRequested)
        return;
    const QString typeName = cell(row, 3);
    m_ahead.row = row;
    m_ahead.type = m_batch->send(QStringLiteral("getAllProductType.do"),
                                 typeLookUp(typeName.isEmpty() ? kDefaultType : typeName));
    const QString supplierName = cell(row, 5);
    if (supplierName.isEmpty())
        return;
    // After the type's look-up, as the row itself asks them.
    m_batch->whenDone(m_ahead.type, [this, row, supplierName] {
        // When the answer comes, m_ahead may already belong to another row or be cleared, and the
        // batch may be gone; then nothing is sent.
        if (m_ahead.row == row && m_batch)
            m_ahead.supplier = m_batch->send(QStringLiteral("getAllSupplier.do"), supplierLookUp(supplierName));
    });
}

ServiceReply TFaddProductList::lookUp(ServiceClient::Batch::Ticket &ahead, const QString &endpoint,
                                      const QStringList &lines)
{
    // A ticket is used once and zeroed. Without one, the question is asked directly.
    if (ahead && m_batch)
        return ServiceReply::parse(m_batch->take(std::exchange(ahead, 0)));
    return post(endpoint, lines);
}

void TFaddProductList::importRow(int row)
{
    // The result and problem text start empty for every row.
    sJieGuo.clear();
    sWenTi.clear();
    QString *cells[] = {&sProductNum, &sProductName, &sProductTypeName, &sBarcode, &sSupplierName,
                        &sStandard,   &sType,        &sUnit,            &sSalePrice, &sBuyPrice,
                        &sArea,       &sComment,     &sQuantity,        &sPrice};
    // Columns 1 to 14 fill the pointers in the template's title order.
    for (int column = 1; column <= 14; ++column)
        *cells[column - 1] = cell(row, column);
    // "0" stands for no id and is sent as such to addProduct when nothing is found.
    sProductTypeId = QStringLiteral("0");
    sSupplierId = QStringLiteral("0");
    sSupplierNum.clear();
    sProductId.clear();

    // The first row, even one with an empty supplier, sets the name every later row is compared
    // with.
    if (CompareSupplier == QLatin1String("0"))
        CompareSupplier = sSupplierName;
    else if (bIntoBill == QLatin1String("0") && sSupplierName != CompareSupplier)
        bIntoBill = QStringLiteral("1");

    // Tickets are used only if they were sent for this row, and std::exchange zeroes them so they
    // are not taken twice.
    const bool ahead = m_ahead.row == row;
    resolveType(ahead ? std::exchange(m_ahead.type, 0) : 0);
    if (!sSupplierName.isEmpty())
        resolveSupplier(ahead ? std::exchange(m_ahead.supplier, 0) : 0);
    // This row has added what it needed; the next row's look-ups go out while its product is
    // added and found.
    sendAhead(row + 1);
    normalise();
    // An empty number takes the next counter value: the first one is the six date digits followed
    // by 1001.
    if (sProductNum.isEmpty())
        sProductNum = QString::number(++iNum);
    if (sProductName.isEmpty())
        sProductName = QString::number(++jNum);
    // A cancel here leaves the row unposted and its product never sent.
    checkNotCancelled();
    addProduct();
    // The row before is complete before this row's look-up goes out.
    settleTrailing();
    if (sJieGuo == QLatin1String("1") && m_batch) {
        // Added: whatever later rows add, the look-up finds this product under its number, so
        // the next row's add need not wait for it. After a refused add it must, as a later
        // row's product could then be the only one it finds.
        m_trailing = {m_batch->send(QStringLiteral("getAllProduct.do"), findLines(sProductNum)), rowValues()};
        return;
    }
    // A refused add, or no batch, is found and posted at once.
    findProduct();
    writeRow();
}

void TFaddProductList::settleTrailing()
{
    if (!m_trailing.find)
        return;
    // m_trailing is cleared before the take, so a throwing take does not leave the row pending.
    Trailing row = std::exchange(m_trailing, {});
    const ServiceReply reply = ServiceReply::parse(m_batch->take(row.find));
    // true because only added rows are deferred.
    readFound(reply, row.values[kNum], row.values[kName], true, row.values[kProductId], row.values[kProblem]);
    postRow(row.values);
}

void TFaddProductList::settleTrailingAfterFailure()
{
    if (!m_trailing.find)
        return;
    // A copy of the values made before settleTrailing clears m_trailing, for use if the take
    // throws.
    const QStringList values = m_trailing.values;
    try {
        settleTrailing();
    } catch (const std::exception &) {
        // Its product was added all the same: the row stays, without a product id. The
        // failure that ends the import is the one shown.
        postRow(values);
    }
}

ServiceReply TFaddProductList::post(const QString &endpoint, const QStringList &lines)
{
    // Goes straight to the service, not through the batch.
    return ServiceReply::parse(m_host.service().PostForm(endpoint, lines));
}

void TFaddProductList::resolveType(ServiceClient::Batch::Ticket ahead)
{
    // An empty type cell only takes the default type's id if that type exists; otherwise the id
    // stays "0" and the name stays empty.
    if (sProductTypeName.isEmpty()) {
        const ServiceReply reply = lookUp(ahead, QStringLiteral("getAllProductType.do"), typeLookUp(kDefaultType));
        if (reply.ok()) {
            if (const auto type = firstWith(reply, QStringLiteral("productTypeName"), kDefaultType)) {
                sProductTypeId = jsonValueText(type->value(QStringLiteral("productTypeId")));
                sProductTypeName = kDefaultType;
            }
        }
        return;
    }
    const ServiceReply reply = lookUp(ahead, QStringLiteral("getAllProductType.do"), typeLookUp(sProductTypeName));
    if (reply.ok()) {
        if (const auto type = firstWith(reply, QStringLiteral("productTypeName"), sProductTypeName))
            sProductTypeId = jsonValueText(type->value(QStringLiteral("productTypeId")));
        else
            addType();
    } else if (reply.returnCode == 10002) {
        addType();
    } else {
        sWenTi += QStringLiteral(",商品类型") + reply.dataText;
    }
}

void TFaddProductList::addType()
{
    checkNotCancelled();
    const QString shop = QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId);
    const ServiceReply added =
        post(QStringLiteral("addProductType.do"), {QStringLiteral("productTypeName=") + sProductTypeName, shop});
    // A refused add replaces the problem text, yet the look-up still runs and can still find the
    // type.
    if (!added.ok())
        sWenTi = added.dataText;
    const ServiceReply found = post(QStringLiteral("getAllProductType.do"), typeLookUp(sProductTypeName));
    if (found.ok()) {
        if (const auto type = firstWith(found, QStringLiteral("productTypeName"), sProductTypeName))
            sProductTypeId = jsonValueText(type->value(QStringLiteral("productTypeId")));
    } else {
        sWenTi = found.dataText;
    }
}

void TFaddProductList::resolveSupplier(ServiceClient::Batch::Ticket ahead)
{
    const ServiceReply reply = lookUp(ahead, QStringLiteral("getAllSupplier.do"), supplierLookUp(sSupplierName));
    if (reply.ok()) {
        if (const auto supplier = firstWith(reply, QStringLiteral("supplierName"), sSupplierName)) {
            sSupplierId = jsonValueText(supplier->value(QStringLiteral("supplierId")));
            sSupplierNum = jsonValueText(supplier->value(QStringLiteral("supplierNum")));
        }
    } else if (reply.returnCode == 10003) {
        addSupplier();
    }
}

void TFaddProductList::addSupplier()
{
    checkNotCancelled();
    const QString shop = QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId);
    // Each added supplier takes the next number from sNum.
    const QString number = QString::number(++sNum);
    const ServiceReply added =
        post(QStringLiteral("addSupplier.do"),
             {QStringLiteral("supplierNum=") + number, QStringLiteral("supplierName=") + sSupplierName, shop});
    if (!added.ok())
        sWenTi += added.dataText;
    // Looked up by the new number but matched by name, so a refused add can still find an existing
    // supplier with that name.
    const ServiceReply found = post(QStringLiteral("getAllSupplier.do"), supplierLookUp(number));
    if (found.ok()) {
        if (const auto supplier = firstWith(found, QStringLiteral("supplierName"), sSupplierName)) {
            sSupplierId = jsonValueText(supplier->value(QStringLiteral("supplierId")));
            sSupplierNum = jsonValueText(supplier->value(QStringLiteral("supplierNum")));
        }
    } else {
        sWenTi += found.dataText;
    }
}

void TFaddProductList::normalise()
{
    // A non-empty price that is not a positive number becomes "0", e.g. "-5" or "abc"; empty
    // prices stay empty.
    for (QString *price : {&sSalePrice, &sBuyPrice, &sPrice})
        if (!price->isEmpty() && !isNumberAbove(*price, 0))
            *price = QStringLiteral("0");
    // A quantity that is not above 1 becomes "1": "0.5" becomes "1", while "3" stays.
    if (!sQuantity.isEmpty() && !isNumberAbove(sQuantity, 1))
        sQuantity = QStringLiteral("1");
}

void TFaddProductList::addProduct()
{
    // 数量 and 成本 are not sent; they stay in the row for the purchase bill.
    const ServiceReply reply = post(QStringLiteral("addProduct.do"),
                                    {QStringLiteral("productNum=") + sProductNum,
                                     QStringLiteral("productName=") + sProductName,
                                     QStringLiteral("standard=") + sStandard,
                                     QStringLiteral("type=") + sType,
                                     QStringLiteral("unit=") + sUnit,
                                     QStringLiteral("area=") + sArea,
                                     QStringLiteral("barcode=") + sBarcode,
                                     QStringLiteral("buyPrice=") + sBuyPrice,
                                     QStringLiteral("salePrice=") + sSalePrice,
                                     QStringLiteral("supplierId=") + sSupplierId,
                                     QStringLiteral("productTypeId=") + sProductTypeId,
                                     QStringLiteral("comment=") + sComment,
                                     QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId)});
    // Every add counts once, either in iOk or in iNo.
    if (reply.ok()) {
        sJieGuo = QStringLiteral("1");
        ++iOk;
    } else {
        sJieGuo = QStringLiteral("0");
        ++iNo;
    }
}

QStringList TFaddProductList::findLines(const QString &productNum) const
{
    // supplierId=0 is sent with every product look-up.
    return {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId), QStringLiteral("supplierId=0"),
            QStringLiteral("data=") + productNum};
}

void TFaddProductList::findProduct()
{
    readFound(post(QStringLiteral("getAllProduct.do"), findLines(sProductNum)), sProductNum, sProductName,
              sJieGuo == QLatin1String("1"), sProductId, sWenTi);
}

QStringList TFaddProductList::rowValues() const
{
    // Same order as rowFields; postRow relies on it.
    return {sJieGuo,      sProductId,    sProductNum,    sProductName, sProductTypeId, sProductTypeName, sBarcode,
            sSupplierId,  sSupplierNum,  sSupplierName,  sStandard,    sType,          sUnit,            sSalePrice,
            sBuyPrice,    sArea,         sComment,       sQuantity,    sPrice,         sWenTi};
}

void TFaddProductList::postRow(const QStringList &values)
{
    RecordTable &t = *ds_ImpXls2DS;
    t.append();
    // Each value goes to the field rowFields names at its index.
    for (qsizetype i = 0; i < values.size(); ++i)
        t.setField(rowFields()[i], values[i]);
    t.post();
}

void TFaddProductList::writeRow()
{
    postRow(rowValues());
}

void TFaddProductList::makePurchaseBill()
{
    // Only a notice; the bill is still offered.
    if (bIntoBill == QLatin1String("1"))
        Messages::info(this, QStringLiteral("注意!有不同供应商的商品。"));
    // The window closes only when the purchase-bill window reports success.
    if (TFbillPurchase::bShowFormProductList(m_host, *ds_ImpXls2DS))
        accept();
}

void TFaddProductList::askClose()
{
    if (Messages::ask(this, QStringLiteral("您确定关闭退出？")))
        accept();
}

void TFaddProductList::closeEvent(QCloseEvent *event)
{
    // Rows are still going out; the window closes once the import has finished.
    if (m_importing) {
        // Ignoring the close event keeps the window open until runImport returns.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool TFaddProductList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGridEh1->view() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Delete is taken over only when the current cell has no index widget, so that widget
        // still gets its keys.
        if (key->key() == Qt::Key_Delete && !DBGridEh1->view()->indexWidget(DBGridEh1->view()->currentIndex())) {
            guarded(this, [this] { deleteCurrentRow(); });
            return true;
        }
        // While importing, Escape is swallowed so the dialog's reject cannot end it.
        if (key->key() == Qt::Key_Escape && m_importing)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFaddProductList::deleteCurrentRow()
{
    const int row = ds_ImpXls2DS->currentRow();
    // Nothing is deleted when there is no current row, i.e. currentRow is negative.
    if (row < 0)
        return;
    if (Messages::ask(this, QStringLiteral("删除当前行？")))
        ds_ImpXls2DS->removeRow(row);
}

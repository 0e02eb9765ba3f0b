/*
 * Implements the business-analysis page and the bill list it drills into. The page reads a period,
 * warehouse, party, product type and grouping view from two filter rows, fetches grouped purchase
 * and sale figures from getBusinessAnalysis.do into a RecordTable shown by a RecordGrid, and draws
 * the amounts as a bar chart above the grid. Each query records its view, filter lines and period
 * text, so the chart title, the drill-down, export and print follow the figures on screen rather
 * than filters edited since. The login's rights decide which figure columns, views and chart sets
 * appear. Double-clicking a row opens a TFanalysisBills page for that row's bills; double-clicking
 * a bill opens its sale or purchase detail.
 */
#include "stock/U_businessAnalysis.h"

#include "base/NumberText.h"
#include "bills/BillPage.h"
#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/DateRange.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"
#include "stock/ReportChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QFontMetricsF>
#include <QToolTip>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTextDocument>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace analysisrange {

// Custom, and any preset not handled, returns a pair of invalid dates, which applyPreset takes as
// "leave the dates alone".
QPair<QDate, QDate> rangeOf(Preset preset, const QDate &today)
{
    switch (preset) {
    case Preset::Today:
        return {today, today};
    case Preset::ThisWeek: {
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday); a Wednesday (3) moves back 2 days to
        // Monday, and the range ends 6 days later, on Sunday.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        return {monday, monday.addDays(6)};
    }
    case Preset::ThisMonth: {
        const QDate first(today.year(), today.month(), 1);
        // The day before the next month's first day is the last day of this month, whatever its
        // length, February included.
        return {first, first.addMonths(1).addDays(-1)};
    }
    case Preset::LastMonth: {
        // On the first of January, addMonths(-1) yields the first of December of the previous
        // year.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    case Preset::Custom:
        break;
    }
    return {};
}

} // namespace analysisrange

namespace {

using analysisrange::Preset;

// The row order is the combo's: the constructor selects row 2 as 本月, and the date handlers select
// the last row as 自定义, so Custom must stay last.
const QList<QPair<QString, Preset>> kPresets = {
    {QStringLiteral("今天"), Preset::Today},         {QStringLiteral("本周"), Preset::ThisWeek},
    {QStringLiteral("本月"), Preset::ThisMonth},     {QStringLiteral("上月"), Preset::LastMonth},
    {QStringLiteral("自定义"), Preset::Custom},
};

// The table's fields with the reply key each is filled from.
const struct
{
    // field is both the table column and the grid column; the figure name constants below must
    // equal these texts, since columns and chart sets are looked up by them.
    const char16_t *field;
    int width;
    const char *jsonKey;
} kFields[] = {
    {u"id", 20, "id"},           {u"编号", 40, "num"},           {u"名称", 80, "name"},
    {u"startDate", 20, "startDate"}, {u"endDate", 20, "endDate"}, {u"采购数量", 30, "purchaseQuantity"},
    {u"采购金额", 30, "purchaseAmount"}, {u"销售数量", 30, "saleQuantity"}, {u"销售金额", 30, "saleAmount"},
    {u"销售成本", 30, "costAmount"}, {u"毛利", 30, "grossProfit"},
};

const QString kPurchaseQuantity = QStringLiteral("采购数量"), kPurchaseAmount = QStringLiteral("采购金额"),
              kSaleQuantity = QStringLiteral("销售数量"), kSaleAmount = QStringLiteral("销售金额"),
              kCost = QStringLiteral("销售成本"), kProfit = QStringLiteral("毛利");
// The footer caption, also used to recognise and drop the service's own total row.
const QString kTotal = QStringLiteral("合计");

// Which figures the user may see; the service sends the others empty, the page hides them.
struct Sight
{
    bool purchases, sales, cost;
};

Sight sightOf(const LoginContext &login)
{
    // A superuser sees everything. Purchases need the purchase or cost right, sales the sale or
    // finance right, and cost and profit only the cost right.
    const bool super = login.superUser != 0;
    return {super || login.purchaseAuthority != 0 || login.costAuthority != 0,
            super || login.saleAuthority != 0 || login.financeAuthority != 0, super || login.costAuthority != 0};
}

QComboBox *combo(QWidget *parent, const QString &name, int width)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumWidth(width);
    return box;
}

QDateEdit *datePicker(QWidget *parent, const QString &name)
{
    auto *picker = new QDateEdit(parent);
    templateparts::dayPicker(picker, name, 120);
    return picker;
}

// The same text goes into request lines and into the period shown in titles and exports.
QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A figure as the chart draws it: empty text (hidden) draws nothing.
double chartValue(const RecordTable &t, int row, const QString &field)
{
    // A figure that does not parse, an empty hidden one included, counts as 0, so its category
    // keeps a slot with a zero-height bar.
    bool ok = false;
    const double v = t.text(row, t.fieldIndex(field)).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace

const QList<AnalysisViewDef> &TFbusinessAnalysis::views()
{
    // caption is both the combo text and the key currentView() looks up; view goes out as "view=";
    // a non-empty orderBy also sends "orderBy=" and "top=20"; the last text titles the 名称 column.
    // The three ranking views share the "product" view and differ only in orderBy.
    static const QList<AnalysisViewDef> list = {
        {QStringLiteral("按日"), QStringLiteral("day"), {}, QStringLiteral("日期")},
        {QStringLiteral("按周"), QStringLiteral("week"), {}, QStringLiteral("周")},
        {QStringLiteral("按月"), QStringLiteral("month"), {}, QStringLiteral("月份")},
        {QStringLiteral("商品销售额前20"), QStringLiteral("product"), QStringLiteral("saleAmount"),
         QStringLiteral("商品名称")},
        {QStringLiteral("商品销量前20"), QStringLiteral("product"), QStringLiteral("saleQuantity"),
         QStringLiteral("商品名称")},
        {QStringLiteral("商品毛利前20"), QStringLiteral("product"), QStringLiteral("grossProfit"),
         QStringLiteral("商品名称")},
        {QStringLiteral("按供应商"), QStringLiteral("supplier"), {}, QStringLiteral("供应商名称")},
        {QStringLiteral("按客户"), QStringLiteral("customer"), {}, QStringLiteral("客户名称")},
    };
    return list;
}

// The day is passed in, so the period presets are computed from that date and not from the clock.
TFbusinessAnalysis::TFbusinessAnalysis(PageHost &host, QWidget *parent, const QDate &today)
    : QWidget(parent), m_host(host), m_today(today)
{
    setObjectName(QStringLiteral("TFbusinessAnalysis"));
    setWindowTitle(QStringLiteral("经营分析"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1280, 640);
    const Sight sight = sightOf(host.login());

    // Two rows of filters: the range, then what to narrow to and how to group.
    auto *top = templateparts::panel(this, QStringLiteral("Panel_top"), 84);
    ComboBox_range = combo(top, QStringLiteral("ComboBox_range"), 90);
    for (const auto &p : kPresets)
        ComboBox_range->addItem(p.first);
    startDate = datePicker(top, QStringLiteral("startDate"));
    endDate = datePicker(top, QStringLiteral("endDate"));
    ComboBox_warehouse = combo(top, QStringLiteral("ComboBox_warehouse"), 140);
    ComboBox_party = combo(top, QStringLiteral("ComboBox_party"), 180);
    ComboBox_type = combo(top, QStringLiteral("ComboBox_type"), 140);
    ComboBox_view = combo(top, QStringLiteral("ComboBox_view"), 150);
    for (const AnalysisViewDef &v : views()) {
        // Ranking by a hidden figure would reveal it: those views are not offered.
        if ((v.orderBy == u"grossProfit" && !sight.cost) || (v.orderBy.startsWith(u"sale") && !sight.sales))
            continue;
        ComboBox_view->addItem(v.caption);
    }
    BitBtn_find = templateparts::button(top, QStringLiteral("BitBtn_find"), QStringLiteral("查询"));
    BitBtn_export = templateparts::button(top, QStringLiteral("BitBtn_export"), QStringLiteral("导出Excel"));
    BitBtn_print = templateparts::button(top, QStringLiteral("BitBtn_print"), QStringLiteral("打印"));

    auto *rows = new QVBoxLayout(top);
    rows->setContentsMargins(12, 6, 12, 6);
    auto *first = new QHBoxLayout;
    first->addWidget(templateparts::label(top, QStringLiteral("期间"), ComboBox_range));
    first->addWidget(ComboBox_range);
    first->addSpacing(8);
    first->addWidget(templateparts::label(top, QStringLiteral("开始日期"), startDate));
    first->addWidget(startDate);
    first->addWidget(templateparts::label(top, QStringLiteral("结束日期"), endDate));
    first->addWidget(endDate);
    first->addSpacing(8);
    first->addWidget(templateparts::label(top, QStringLiteral("分析方式"), ComboBox_view));
    first->addWidget(ComboBox_view);
    first->addSpacing(8);
    first->addWidget(BitBtn_find);
    first->addWidget(BitBtn_export);
    first->addWidget(BitBtn_print);
    first->addStretch(1);
    auto *second = new QHBoxLayout;
    second->addWidget(templateparts::label(top, QStringLiteral("仓库"), ComboBox_warehouse));
    second->addWidget(ComboBox_warehouse);
    second->addSpacing(8);
    second->addWidget(templateparts::label(top, QStringLiteral("往来单位"), ComboBox_party));
    second->addWidget(ComboBox_party);
    second->addSpacing(8);
    second->addWidget(templateparts::label(top, QStringLiteral("商品类型"), ComboBox_type));
    second->addWidget(ComboBox_type);
    second->addStretch(1);
    rows->addLayout(first);
    rows->addLayout(second);

    QList<RecordTable::Field> fields;
    for (const auto &f : kFields)
        fields.append({QString::fromUtf16(f.field), f.width});
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    // id, startDate and endDate stay hidden in the grid but remain in the table, where showBills
    // reads them to narrow the drill-down.
    QList<RecordGrid::Column> columns = {
        RecordGrid::Column(QStringLiteral("id")).hide(),
        RecordGrid::Column(QStringLiteral("startDate")).hide(),
        RecordGrid::Column(QStringLiteral("endDate")).hide(),
        RecordGrid::Column(QStringLiteral("名称")).footer(kTotal),
        RecordGrid::Column(QStringLiteral("编号")),
    };
    const QList<QPair<QString, bool>> figures = {
        {kPurchaseQuantity, sight.purchases}, {kPurchaseAmount, sight.purchases}, {kSaleQuantity, sight.sales},
        {kSaleAmount, sight.sales},           {kCost, sight.cost},                {kProfit, sight.cost},
    };
    for (const auto &[name, shown] : figures) {
        RecordGrid::Column column(name);
        // Summed columns feed the footer row captioned 合计 under 名称; a hidden figure column stays
        // in the table.
        column.summed().alignedRight();
        if (!shown)
            column.hide();
        columns.append(column);
    }
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);

    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignTop);
    auto *chartView = new QChartView(m_chart);
    chartView->setObjectName(QStringLiteral("ChartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    // Room for two lines of names under the bars.
    chartView->setMinimumHeight(320);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(chartView);
    split->addWidget(DBGridEh1);
    // The chart gets two fifths of the splitter's height and the grid three.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);

    auto *bottom = templateparts::closePanel(this, BitBtn_close);
    templateparts::stackPanels(this, {top, split, bottom}, split);

    // The index is set before the handler is connected, so applyPreset is called by hand to fill
    // the dates for 本月.
    ComboBox_range->setCurrentIndex(2);
    applyPreset();
    connect(ComboBox_range, &QComboBox::currentIndexChanged, this, [this] { applyPreset(); });
    // Setting a date by hand makes the range a custom one.
    for (QDateEdit *picker : {startDate, endDate})
        connect(picker, &QDateEdit::dateChanged, this, [this] {
            if (!m_settingDates)
                ComboBox_range->setCurrentIndex(int(kPresets.size()) - 1);
        });
    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
    // activated fires only on a user's choice, so a new view reruns the query at once; the other
    // filters wait for 查询 or Enter.
    connect(ComboBox_view, &QComboBox::activated, this, [this] { guarded(this, [this] { LoadList(); }); });
    connect(BitBtn_export, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportExcel(); }); });
    connect(BitBtn_print, &QPushButton::clicked, this, [this] { guarded(this, [this] { print(); }); });
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this,
            [this](int row) { guarded(this, [this, row] { showBills(row); }); });
    setFocusProxy(ComboBox_range);
    // Exports name the shop, the chosen warehouse and the period the grid shows.
    GridExport::setContext(this, [this] {
        // Evaluated at export time; index 0 is 全部仓库, which names no warehouse.
        return GridExport::Context{m_host.login().enterpriseName,
                                   ComboBox_warehouse->currentIndex() > 0 ? ComboBox_warehouse->currentText()
                                                                          : QString(),
                                   m_shownPeriod};
    });
}

TFbusinessAnalysis::~TFbusinessAnalysis() = default;

bool TFbusinessAnalysis::bShowForm(PageHost &host)
{
    // The page deletes itself on close (WA_DeleteOnClose). Filters must load before the list,
    // since filterLines reads the combos' data; the function returns true in every case.
    auto *page = new TFbusinessAnalysis(host);
    host.dockPage(page);
    guarded(page, [page] {
        page->LoadFilters();
        page->LoadList();
    });
    return true;
}

void TFbusinessAnalysis::applyPreset()
{
    // An index outside kPresets, such as -1 while the combo is empty, falls back to the last row,
    // Custom.
    const Preset preset = kPresets.value(ComboBox_range->currentIndex(), kPresets.last()).second;
    const QPair<QDate, QDate> range = analysisrange::rangeOf(preset, m_today);
    if (!range.first.isValid())
        return;
    m_settingDates = true;
    startDate->setDate(range.first);
    endDate->setDate(range.second);
    m_settingDates = false;
}

void TFbusinessAnalysis::keyPressEvent(QKeyEvent *event)
{
    // Enter in any filter runs the analysis (the date and choice boxes pass it on).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        guarded(this, [this] { LoadList(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFbusinessAnalysis::LoadFilters()
{
    // Every request, for the lists and for the analysis, is scoped by the login's enterprise id.
    const QString shop = QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId);
    // One list of records: (id, name) pairs, nothing when the shop has none.
    const auto records = [&](const QString &endpoint, const QString &idKey, const QString &nameKey, int silentCode) {
        RecordTable table({{QStringLiteral("id"), 20}, {QStringLiteral("name"), 80}});
        RefillRequest request;
        request.endpoint = endpoint;
        request.lines = {shop, QStringLiteral("data="), QStringLiteral("isValid=1"), QStringLiteral("pageSize=0")};
        request.mapping = {{idKey, QStringLiteral("id")}, {nameKey, QStringLiteral("name")}};
        request.silentCode = silentCode;
        const RefillResult result = refillTable(m_host.service(), table, request);
        if (!result.ok() && !result.message.isEmpty())
            Messages::error(this, result.message);
        QList<QPair<QString, QString>> out;
        for (int row = 0; row < table.count(); ++row)
            out.append({table.text(row, 0), table.text(row, 1)});
        return out;
    };
    // The "all" item carries an empty string, which filterLines takes as no filter. Party items
    // carry "1:" for suppliers and "2:" for customers, so one combo holds both kinds; the customer
    // call passes clear=false to append after the suppliers.
    const auto fill = [](QComboBox *box, const QString &all, const QList<QPair<QString, QString>> &items,
                         const QString &prefix, const QString &dataPrefix, bool clear) {
        if (clear) {
            box->clear();
            box->addItem(all, QString());
        }
        for (const auto &[id, name] : items)
            box->addItem(prefix + name, dataPrefix + id);
    };
    fill(ComboBox_warehouse, QStringLiteral("全部仓库"),
         records(QStringLiteral("getAllWarehouse.do?"), QStringLiteral("warehouseId"), QStringLiteral("warehouseName"), 0),
         {}, {}, true);
    fill(ComboBox_party, QStringLiteral("全部往来单位"),
         records(QStringLiteral("getAllSupplier.do?"), QStringLiteral("supplierId"), QStringLiteral("supplierName"), 10003),
         QStringLiteral("供应商：") , QStringLiteral("1:"), true);
    fill(ComboBox_party, {},
         records(QStringLiteral("getAllCustomer.do?"), QStringLiteral("customerId"), QStringLiteral("customerName"), 10003),
         QStringLiteral("客户："), QStringLiteral("2:"), false);
    fill(ComboBox_type, QStringLiteral("全部商品类型"),
         records(QStringLiteral("getAllProductType.do?"), QStringLiteral("productTypeId"),
                 QStringLiteral("productTypeName"), 10002),
         {}, {}, true);
}

const AnalysisViewDef &TFbusinessAnalysis::currentView() const
{
    // The view is found by caption because hidden views make combo indexes differ from views(); an
    // unknown caption falls back to the first view.
    const QString caption = ComboBox_view->currentText();
    for (const AnalysisViewDef &v : views())
        if (v.caption == caption)
            return v;
    return views().first();
}

QStringList TFbusinessAnalysis::filterLines() const
{
    QStringList lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                         QStringLiteral("startDate=") + dayText(startDate->date()),
                         QStringLiteral("endDate=") + dayText(endDate->date())};
    const QString warehouse = ComboBox_warehouse->currentData().toString();
    if (!warehouse.isEmpty())
        lines << QStringLiteral("warehouseId=") + warehouse;
    const QString party = ComboBox_party->currentData().toString();
    if (!party.isEmpty())
        lines << QStringLiteral("partyType=") + party.section(u':', 0, 0)
              << QStringLiteral("partyId=") + party.section(u':', 1);
    const QString type = ComboBox_type->currentData().toString();
    if (!type.isEmpty())
        lines << QStringLiteral("productTypeId=") + type;
    return lines;
}

void TFbusinessAnalysis::LoadList()
{
    // Checked before any request, so a reversed range never reaches the service.
    if (startDate->date() > endDate->date()) {
        Messages::warning(this, QStringLiteral("开始日期不能晚于结束日期"));
        return;
    }
    const AnalysisViewDef &view = currentView();
    RefillRequest request;
    request.endpoint = QStringLiteral("getBusinessAnalysis.do?");
    request.lines = filterLines();
    request.lines << QStringLiteral("view=") + view.view;
    if (!view.orderBy.isEmpty())
        request.lines << QStringLiteral("orderBy=") + view.orderBy << QStringLiteral("top=20");
    for (const auto &f : kFields)
        request.mapping.append({QString::fromLatin1(f.jsonKey), QString::fromUtf16(f.field)});
    // The snapshot is taken before the refill. m_shownLines holds only the filters, without view
    // or orderBy, which showBills narrows and TFanalysisBills completes with "view=bill".
    m_shownView = view;
    m_shownLines = filterLines();
    m_shownPeriod = dayText(startDate->date()) + QStringLiteral(" 至 ") + dayText(endDate->date());
    DBGridEh1->setTitle(QStringLiteral("名称"), view.nameTitle);
    // Period rows have no number, so the 编号 column is hidden for the day, week and month views.
    DBGridEh1->setColumnHidden(QStringLiteral("编号"), view.view == u"day" || view.view == u"week" ||
                                                           view.view == u"month");
    // Declared before the refill, the guard runs on every exit from here, after the total row is
    // dropped below and also when an exception leaves the function.
    const auto redraw = qScopeGuard([this] {
        ds_DataSet->first();
        DBGridEh1->fitColumns();
        redrawChart();
    });
    refillShown(this, m_host.service(), *ds_DataSet, request);
    // The footer is the page's "合计"; the service's own total row is dropped.
    const int name = ds_DataSet->fieldIndex(u"名称"), id = ds_DataSet->fieldIndex(u"id");
    // Walking from the end keeps the indexes of rows not yet visited valid as rows are removed;
    // only a row named 合计 with id "0" is taken for the service's total.
    for (int row = ds_DataSet->count() - 1; row >= 0; --row)
        if (ds_DataSet->view(row, name) == kTotal && ds_DataSet->view(row, id) == u"0")
            ds_DataSet->removeRow(row);
}

void TFbusinessAnalysis::redrawChart()
{
    // The series and axes of the last query are cleared; removeAxis returns ownership to the
    // caller, hence the delete.
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    // A full-width space separates the view caption from the period.
    m_chart->setTitle(m_shownView.caption + QStringLiteral("　") + m_shownPeriod);
    const Sight sight = sightOf(m_host.login());
    auto *series = new QBarSeries;
    // Only the three amounts are charted, never the quantities, matching the axis unit 元; a set
    // the login may not see is left out.
    const QList<QPair<QString, bool>> sets = {
        {kPurchaseAmount, sight.purchases}, {kSaleAmount, sight.sales}, {kProfit, sight.cost}};
    const int name = ds_DataSet->fieldIndex(u"名称");
    m_chartNames.clear();
    m_chartTips.clear();
    for (int row = 0; row < ds_DataSet->count(); ++row) {
        m_chartNames << ds_DataSet->text(row, name);
        QStringList tip = {m_chartNames.constLast()};
        for (const auto &[field, shown] : sets)
            if (shown)
                tip << field + QStringLiteral("：") + DBGridEh1->shownText(row, field);
        m_chartTips << tip.join(u'\n');
    }
    // Both bounds start at 0, so the axis always includes zero and a negative profit extends it
    // downward.
    double low = 0, high = 0;
    for (const auto &[field, shown] : sets) {
        if (!shown)
            continue;
        auto *set = new QBarSet(field);
        for (int row = 0; row < ds_DataSet->count(); ++row) {
            const double v = chartValue(*ds_DataSet, row, field);
            *set << v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        series->append(set);
    }
    m_chart->addSeries(series);
    // The name under a bar hovered, with its figures: the whole name where the label is cut.
    connect(series, &QBarSeries::hovered, this, [this](bool on, int index, QBarSet *) {
        if (on)
            QToolTip::showText(QCursor::pos(), chartToolTip(index));
        else
            QToolTip::hideText();
    });
    auto *x = new QBarCategoryAxis;
    const bool byPeriod = m_shownView.view == u"day" || m_shownView.view == u"week" || m_shownView.view == u"month";
    if (byPeriod) {
        // Dates are alike: the parts all share (the year, the month) go to the axis title, so
        // the days of a month read "01" … "31"; turned only when they are still long.
        QString shared;
        const QStringList labels = reportchart::periodLabels(m_chartNames, &shared);
        x->append(labels);
        x->setTitleText(shared);
        // Rotated only when there are more than 12 labels still longer than 5 characters; the 31
        // days of a month reduce to "01" … "31" and stay level.
        if (labels.size() > 12 && !labels.isEmpty() && labels.first().size() > 5)
            x->setLabelsAngle(-60);
    } else {
        // Names wrap to the width a bar group has, in the two lines the axis gives its labels.
        const auto *view = findChild<QChartView *>(QStringLiteral("ChartView"));
        // The plot is estimated as the chart view's width less 120 for the axis and margins, and
        // at least 400.
        const double plotWidth = std::max(400, (view ? view->width() : width()) - 120);
        // One wide CJK character's advance is used as the character width, so lines are sized for
        // the widest common glyphs.
        const double charWidth = QFontMetricsF(x->labelsFont()).horizontalAdvance(QChar(0x4E2D));
        // The axis keeps a character's width of margin around each label.
        const int perLine = int(plotWidth / std::max<qsizetype>(1, m_chartNames.size()) / charWidth) - 1;
        QStringList labels;
        for (const QString &full : m_chartNames) {
            QString label = reportchart::fittedLabel(full, perLine, 2);
            // Categories must differ: two names cut alike get an invisible difference.
            while (labels.contains(label))
                label += QChar(0x200B);
            labels << label;
        }
        x->append(labels);
    }
    // A tenth of the span is left above the highest bar and below the lowest for the values
    // written on them.
    QValueAxis *y = reportchart::barValueAxis(low, high, 0.1, QStringLiteral("元"));
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    m_chart->legend()->setVisible(true);
}

QString TFbusinessAnalysis::chartToolTip(int index) const
{
    // An index outside the list gives an empty tooltip.
    return m_chartTips.value(index);
}

void TFbusinessAnalysis::showBills(int row)
{
    if (row < 0 || row >= ds_DataSet->count())
        return;
    // Making the row current lets the reads by field name below take this row.
    ds_DataSet->setCurrentRow(row);
    const RecordTable &t = *ds_DataSet;
    // The same filters narrowed to the row: its period, its product or its party.
    QStringList lines = m_shownLines;
    const QString view = m_shownView.view;
    // Drops every line already carrying the key and appends the new value; a party chosen in the
    // filters is replaced by the row's party.
    const auto replace = [&lines](const QString &key, const QString &value) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&](const QString &l) { return l.startsWith(key + u'='); }),
                    lines.end());
        lines << key + u'=' + value;
    };
    // Period rows carry their own start and end dates, which replace the query's range.
    if (view == u"day" || view == u"week" || view == u"month") {
        replace(QStringLiteral("startDate"), t.text(u"startDate"));
        replace(QStringLiteral("endDate"), t.text(u"endDate"));
    } else if (view == u"product") {
        replace(QStringLiteral("productId"), t.text(u"id"));
    } else {
        // "1" and "2" are the same party types the party combo sends for suppliers and customers.
        replace(QStringLiteral("partyType"), view == u"supplier" ? QStringLiteral("1") : QStringLiteral("2"));
        replace(QStringLiteral("partyId"), t.text(u"id"));
    }
    const QString caption = QStringLiteral("单据明细 %1").arg(t.text(u"名称"));
    // The bill page is docked first, then loaded.
    auto *page = new TFanalysisBills(m_host, caption, lines);
    m_host.dockPage(page);
    page->LoadList();
}

void TFbusinessAnalysis::exportExcel()
{
    GridExport::exportGrid(DBGridEh1);
}

std::unique_ptr<QTextDocument> TFbusinessAnalysis::printDocument() const
{
    const LoginContext &login = m_host.login();
    const excel::OutTable table = GridExport::shownTable(*DBGridEh1, m_shownView.caption);
    QString html = QStringLiteral("<html><body style=\"font-size:9pt\">");
    html += QStringLiteral("<h2 align=\"center\">%1</h2>").arg(login.enterpriseName.toHtmlEscaped());
    html += QStringLiteral("<h3 align=\"center\">经营分析 — %1</h3>").arg(m_shownView.caption.toHtmlEscaped());
    QStringList filters = {QStringLiteral("期间：") + m_shownPeriod};
    // Index 0 of each combo is its "全部" item, so only real narrowings are printed.
    for (const QComboBox *box : {ComboBox_warehouse, ComboBox_party, ComboBox_type})
        if (box->currentIndex() > 0)
            filters << box->currentText();
    html += QStringLiteral("<p>%1</p>").arg(filters.join(QStringLiteral("　")).toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
    for (const QString &title : table.titles)
        html += QStringLiteral("<th>%1</th>").arg(title.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    // Numeric cells are right-aligned; the footer row is printed bold.
    const auto cells = [&](const QList<excel::OutCell> &row, bool bold) {
        QString out = QStringLiteral("<tr>");
        for (const excel::OutCell &c : row) {
            const QString text = c.text.toHtmlEscaped();
            out += QStringLiteral("<td%1>%2</td>")
                       .arg(c.number ? QStringLiteral(" align=\"right\"") : QString(),
                            bold ? QStringLiteral("<b>%1</b>").arg(text) : text);
        }
        return out + QStringLiteral("</tr>");
    };
    for (const auto &row : table.rows)
        html += cells(row, false);
    if (!table.footer.isEmpty())
        html += cells(table.footer, true);
    html += QStringLiteral("</table></body></html>");
    auto doc = std::make_unique<QTextDocument>();
    doc->setHtml(html);
    return doc;
}

void TFbusinessAnalysis::print()
{
    const std::unique_ptr<QTextDocument> doc = printDocument();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("经营分析"));
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("打印预览 — 经营分析"));
    // The lambda holds doc by reference; exec() is modal, so doc outlives every paint request.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&doc](QPrinter *p) { doc->print(p); });
    preview.exec();
}

// ---- the bills behind a row ----

namespace {

const struct
{
    const char16_t *field;
    int width;
    const char *jsonKey;
} kBillFields[] = {
    {u"id", 20, "id"},           {u"单据编号", 40, "num"},         {u"单据日期", 40, "startDate"},
    {u"单据类型", 20, "billType"}, {u"单位名称", 80, "name"},      {u"仓库", 40, "warehouseName"},
    {u"制单人", 40, "userName"},   {u"采购数量", 30, "purchaseQuantity"}, {u"采购金额", 30, "purchaseAmount"},
    {u"销售数量", 30, "saleQuantity"}, {u"销售金额", 30, "saleAmount"}, {u"销售成本", 30, "costAmount"},
    {u"毛利", 30, "grossProfit"},  {u"备注", 80, "comment"},
};

} // namespace

TFanalysisBills::TFanalysisBills(PageHost &host, const QString &caption, const QStringList &lines, QWidget *parent)
    : QWidget(parent), m_host(host), m_lines(lines)
{
    setObjectName(QStringLiteral("TFanalysisBills"));
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    const Sight sight = sightOf(host.login());
    QList<RecordTable::Field> fields;
    for (const auto &f : kBillFields)
        fields.append({QString::fromUtf16(f.field), f.width});
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    QList<RecordGrid::Column> columns;
    for (const auto &f : kBillFields) {
        const QString name = QString::fromUtf16(f.field);
        RecordGrid::Column column(name);
        if (name == u"id")
            column.hide();
        if (name == u"单据类型")
            column.coded({{QStringLiteral("1"), QStringLiteral("采购单")},
                          {QStringLiteral("2"), QStringLiteral("采购退货单")},
                          {QStringLiteral("3"), QStringLiteral("销售单")},
                          {QStringLiteral("4"), QStringLiteral("销售退货单")}});
        if (name == u"单据编号")
            column.footer(kTotal);
        const bool purchase = name == kPurchaseQuantity || name == kPurchaseAmount;
        const bool sale = name == kSaleQuantity || name == kSaleAmount;
        const bool cost = name == kCost || name == kProfit;
        if (purchase || sale || cost) {
            column.summed().alignedRight();
            // The same rights as on the analysis page decide which figure columns are hidden.
            if ((purchase && !sight.purchases) || (sale && !sight.sales) || (cost && !sight.cost))
                column.hide();
        }
        columns.append(column);
    }
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DBGridEh1);
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this,
            [this](int row) { guarded(this, [this, row] { openBill(row); }); });
}

void TFanalysisBills::LoadList()
{
    RefillRequest request;
    request.endpoint = QStringLiteral("getBusinessAnalysis.do?");
    request.lines = m_lines;
    // The row-narrowed filters are sent with view=bill to get the bills behind the row.
    request.lines << QStringLiteral("view=bill");
    for (const auto &f : kBillFields)
        request.mapping.append({QString::fromLatin1(f.jsonKey), QString::fromUtf16(f.field)});
    const auto fit = qScopeGuard([this] {
        ds_DataSet->first();
        DBGridEh1->fitColumns();
    });
    refillShown(this, m_host.service(), *ds_DataSet, request);
    const int number = ds_DataSet->fieldIndex(u"单据编号");
    // Walking backwards keeps unvisited indexes valid; rows with an empty 单据编号 are dropped.
    for (int row = ds_DataSet->count() - 1; row >= 0; --row)
        if (ds_DataSet->view(row, number).isEmpty())
            ds_DataSet->removeRow(row);
}

void TFanalysisBills::openBill(int row)
{
    if (row < 0 || row >= ds_DataSet->count())
        return;
    ds_DataSet->setCurrentRow(row);
    const RecordTable &t = *ds_DataSet;
    const int type = t.text(u"单据类型").toInt();
    // Types 2 and 4, the returns, open with kind "-1". Type 4 thus opens the sale detail with kind
    // "-1" and the 销售金额 as total, and type 1 the purchase detail with kind "1" and the 采购金额.
    const QString kind = type == 2 || type == 4 ? QStringLiteral("-1") : QStringLiteral("1");
    const bool sale = type == 3 || type == 4;
    const QString total = t.text(sale ? u"销售金额" : u"采购金额");
    if (sale)
        TFbillSale::bShowFormSaleDetailById(m_host, t.text(u"id"), t.text(u"单据编号"), t.text(u"单据日期"),
                                            t.text(u"单位名称"), kind, total, t.text(u"仓库"), t.text(u"制单人"),
                                            t.text(u"id"), t.text(u"备注"));
    else
        TFbillPurchase::bShowFormPurchaseDetailById(m_host, t.text(u"id"), t.text(u"单据编号"), t.text(u"单据日期"),
                                                    t.text(u"单位名称"), kind, total, t.text(u"仓库"),
                                                    t.text(u"制单人"), t.text(u"id"), t.text(u"备注"));
}

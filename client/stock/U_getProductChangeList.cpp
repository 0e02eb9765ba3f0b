/*
 * Totals each product's sales, returns, purchases and stock-count changes in one warehouse over a
 * date range. The footer holds column totals, and a bar chart above the grid ranks products by
 * gross profit. The constructor builds the table and grid from kColumns, labelling the first
 * column's footer "合计" and summing every other column. It also gives exports the shop's and
 * warehouse's names. LoadList requests the dates and maps each service key onto its field. It then
 * drops any "合计" row the service sent, so the summed footer does not count a total twice.
 */
#include "stock/U_getProductChangeList.h"

#include "service/u_Public.h"
#include "stock/ReportChart.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QScopeGuard>

namespace {

// Pairs a field, also the grid's column title, with the service key that fills it.
struct SummaryColumn
{
    const char *field;
    const char *jsonKey;
};

// The name column must stay first: the constructor puts the "合计" label on whichever column comes
// first, and LoadList looks for total rows in column 0.
const SummaryColumn kColumns[] = {
    {"商品名称", "productName"},           {"销售出单量", "saleCdQuantity"},
    {"销售退货量", "saleThQuantity"},      {"采购入库量", "purchaseRkQuantity"},
    {"采购退货量", "purchaseThQuantity"},  {"销售出单价", "saleCdPrice"},
    {"销售退货价", "saleThPrice"},         {"销售总价", "allSalePrice"},
    {"总毛利", "allMl"},                   {"销售总量", "allSaleQuantity"},
    {"采购入库价", "purchaseRkPrice"},     {"采购退货价", "purchaseThPrice"},
    {"采购总价", "allPurchasePrice"},      {"采购总量", "allPurchaseQuantity"},
    {"销售成本均价", "avgCostPrice"},      {"盘点盈亏量", "changeQuantity"},
};

const QString kTotal = QStringLiteral("合计");

} // namespace

TFgetProductChangeList::TFgetProductChangeList(PageHost &host, int warehouseId, const QString &warehouseName,
                                               QWidget *parent, const QDateTime &now)
    : TFmodelReport(parent, now), iWarehouseId(warehouseId), sWarehouseName(warehouseName), m_host(host)
{
    setObjectName(QStringLiteral("TFgetProductChangeList"));
    setWindowTitle(QStringLiteral("进销存汇总表"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The period comes from the report template's own context.
    GridExport::setContext(this, [this] {
        return GridExport::Context{m_host.login().enterpriseName, sWarehouseName, {}};
    });

    QList<RecordTable::Field> fields;
    QList<RecordGrid::Column> columns;
    for (const SummaryColumn &c : kColumns) {
        const QString name = QString::fromUtf8(c.field);
        fields.append({name, 100});
        RecordGrid::Column column(name);
        // "销售成本均价" is summed like the others: the footer is a plain column total.
        if (columns.isEmpty())
            column.footer(kTotal);
        else
            column.summed();
        columns.append(column);
    }
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    m_chart = new ReportChart(ReportChart::Kind::Bars, QStringLiteral("总毛利前20名"));
    placeGrid(m_chart->aboveGrid(DBGridEh1, BitBtn_find));

    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
}

TFgetProductChangeList::~TFgetProductChangeList() = default;

bool TFgetProductChangeList::bShowForm(PageHost &host, int rid, const QString &rname)
{
    auto *page = new TFgetProductChangeList(host, rid, rname);
    host.dockPage(page);
    guarded(page, [page] { page->LoadList(); });
    return true;
}

void TFgetProductChangeList::LoadList()
{
    RefillRequest request;
    request.endpoint = QStringLiteral("getProductChangeList.do?");
    request.lines = {QStringLiteral("warehouseId=%1").arg(iWarehouseId),
                     QStringLiteral("startDate=") + startDate->date().toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("endDate=") + endDate->date().toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("pageSize=0")};
    for (const SummaryColumn &c : kColumns)
        request.mapping.append({QString::fromLatin1(c.jsonKey), QString::fromUtf8(c.field)});
    // Fires as LoadList returns, after the total-row cleanup below, so the chart never ranks the
    // service's total. When refillShown throws, it still fires, skipping the cleanup, and moves to
    // the first row, fits the columns and redraws from what the table holds.
    const auto fit = qScopeGuard([this] {
        ds_DataSet->first();
        DBGridEh1->fitColumns();
        m_chart->showBars(reportchart::largest(*ds_DataSet, QStringLiteral("商品名称"), QStringLiteral("总毛利"), 20),
                           QStringLiteral("总毛利（元）"));
    });
    refillShown(this, m_host.service(), *ds_DataSet, request);
    // The service may add its own total line; the footer is the page's only "合计".
    for (int row = ds_DataSet->count() - 1; row >= 0; --row) {
        if (ds_DataSet->view(row, 0) == kTotal)
            ds_DataSet->removeRow(row);
    }
}

/*
 * Lists the stock movements of one product in one warehouse between two dates, with a step-line
 * chart of the stock above the grid. The constructor builds the table fields and the grid columns
 * from one list, kColumns. LoadList sends the login's enterprise, the product, the warehouse and
 * the dates to the service and maps its keys onto the fields. It then computes each row's stock
 * after the movement from the stock before and the change. The rows keep the service's order, and
 * a double click opens the movement's bill from its type code and number.
 */
#include "stock/U_getAllStockRecord.h"

#include "base/NumberText.h"
#include "base/ServiceError.h"
#include "service/u_Public.h"
#include "stock/OpenBill.h"
#include "stock/ReportChart.h"
#include "stock/StockCaptions.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>

namespace {

// One movement column: its field name, which is also the grid title, the field's size in the
// table, the service key that fills it, and whether the grid shows it.
struct MovementColumn
{
    const char *field;
    int size;
    const char *jsonKey; // nullptr: computed
    bool shown;
};

// This order sets both the table's fields and the grid's columns. The id columns are loaded but
// hidden. "变更后库存" has no key, so it is filled only by LoadList's computeFields.
const MovementColumn kColumns[] = {
    {"recordId", 100, "recordId", false},       {"单据编号", 100, "recordNum", true},
    {"单据类型", 200, "recordType", true},      {"warehouseId", 100, "warehouseId", false},
    {"仓库", 100, "warehouseName", true},       {"productId", 100, "productId", false},
    {"商品全名", 200, "productName", true},     {"原有库存", 100, "oldQuantity", true},
    {"变更数量", 100, "changeQuantity", true},  {"变更后库存", 100, nullptr, true},
    {"日期", 100, "date", true},
};

// Reads a figure of the current row as a number. If the text does not read as one, it throws a
// ServiceError naming the bill number, the field and the offending text, instead of yielding a
// made-up stock.
double movementFigure(const RecordTable &table, const char16_t *field)
{
    const QString text = table.text(field);
    double value = 0;
    // An empty figure is no number either: the stock after it would be a guess.
    if (!readNumber(text, &value))
        throw ServiceError(QStringLiteral("单据“%1”的%2%3")
                               .arg(table.text(u"单据编号"), QString::fromUtf16(field), notANumberMessage(text)));
    return value;
}

} // namespace

TFgetAllStockRecord::TFgetAllStockRecord(PageHost &host, const QString &productId, const QString &warehouseId,
                                         QWidget *parent, const QDateTime &now)
    : TFmodelReport(parent, now), sProductId(productId), sWarehouseId(warehouseId), m_host(host)
{
    setObjectName(QStringLiteral("TFgetAllStockRecord"));
    setWindowTitle(QStringLiteral("库存序时表"));
    setAttribute(Qt::WA_DeleteOnClose);

    QList<RecordTable::Field> fields;
    QList<RecordGrid::Column> columns;
    for (const MovementColumn &c : kColumns) {
        const QString name = QString::fromUtf8(c.field);
        fields.append({name, c.size});
        RecordGrid::Column column(name);
        // Every grid column starts 100 wide, whatever size kColumns gives the table field.
        column.sized(100);
        if (!c.shown)
            column.hide();
        // The grid shows the movement type as its caption, while the table keeps the code, which
        // the double click reads back as a number.
        if (name == u"单据类型")
            column.coded(stockcaptions::movementKinds());
        columns.append(column);
    }
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    // The rows keep the service's order: the stock after each one chains into the next.
    DBGridEh1->setSortEnabled(false);
    m_chart = new ReportChart(ReportChart::Kind::StepLine, QStringLiteral("库存变化"));
    placeGrid(m_chart->aboveGrid(DBGridEh1, BitBtn_find));

    connect(BitBtn_find, &QPushButton::clicked, this, [this] { guarded(this, [this] { LoadList(); }); });
    // A movement's bill, read-only.
    connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this, [this] {
        guarded(this, [this] {
            if (ds_DataSet->isEmpty())
                return;
            // The type text goes through toInt, so a code that is not an integer arrives as 0.
            openBillByNumber(m_host, this, ds_DataSet->text(u"单据类型").toInt(), ds_DataSet->text(u"单据编号"));
        });
    });
}

TFgetAllStockRecord::~TFgetAllStockRecord() = default;

bool TFgetAllStockRecord::bShowForm(PageHost &host, const QString &rsproductId, const QString &rswarehouseId)
{
    // The page is docked before its first load, so it is on screen even when that load fails; the
    // result is true either way.
    auto *page = new TFgetAllStockRecord(host, rsproductId, rswarehouseId);
    host.dockPage(page);
    guarded(page, [page] { page->LoadList(); });
    return true;
}

void TFgetAllStockRecord::LoadList()
{
    // The dates are taken once so the chart's time axis spans exactly the range requested: from
    // 00:00 of the start day to 23:59:59 of the end day.
    const QDate shownStart = startDate->date(), shownEnd = endDate->date();
    RefillRequest request;
    request.endpoint = QStringLiteral("getAllStockRecord.do?");
    request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId),
                     QStringLiteral("productId=") + sProductId,
                     QStringLiteral("warehouseId=") + sWarehouseId,
                     QStringLiteral("startDate=") + startDate->date().toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("endDate=") + endDate->date().toString(QStringLiteral("yyyy-MM-dd")),
                     QStringLiteral("pageSize=0")};
    // Only columns with a service key are mapped; the computed column is left to computeFields.
    for (const MovementColumn &c : kColumns) {
        if (c.jsonKey)
            request.mapping.append({QString::fromLatin1(c.jsonKey), QString::fromUtf8(c.field)});
    }
    // Example: "原有库存" 12 and "变更数量" -5 give "变更后库存" 7, stored as text by numberText.
    request.computeFields = [](RecordTable &table) {
        const double before = movementFigure(table, u"原有库存");
        const double change = movementFigure(table, u"变更数量");
        table.setField(u"变更后库存", numberText(before + change));
    };
    // Also after a failure: the chart then shows the empty table, never the last picture.
    const auto redraw = qScopeGuard([this, shownStart, shownEnd] {
        m_chart->showSteps(reportchart::stockSteps(*ds_DataSet, QStringLiteral("日期"), QStringLiteral("原有库存"),
                                                   QStringLiteral("变更后库存"), QDateTime(shownStart, QTime(0, 0)),
                                                   QDateTime(shownEnd, QTime(23, 59, 59))));
    });
    refillShown(this, m_host.service(), *ds_DataSet, request);
}

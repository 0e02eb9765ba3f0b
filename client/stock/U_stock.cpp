/*
 * The stock page works in one of two modes that bHowToDo fixes: the stock of a chosen warehouse,
 * or the shop-wide warning list. The constructor relabels the inherited buttons and builds the
 * table and grid from kColumns. It also sums the quantity column, shows the warning code as a
 * caption and colours each row by its stock level. In warning mode only the find button is
 * connected. LoadList chooses the endpoint by mode and refills the table. chooseWarehouse and
 * editWarning reload after a change, and showMovements opens the movements of the current row.
 */
#include "stock/U_stock.h"

#include "masterdata/U_queryWarehouse.h"
#include "service/u_Public.h"
#include "stock/StockCaptions.h"
#include "stock/U_addStockWarning.h"
#include "stock/U_getAllStockRecord.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// One column of the stock row: the table field name, the field size given to RecordTable, the JSON
// key in the reply, and whether the grid shows it.
struct StockColumn
{
    const char *field;
    int size;
    const char *jsonKey;
    bool shown;
};

// The stock row of the service in grid order; the field names are the page's.
const StockColumn kColumns[] = {
    {"仓库", 200, "warehouseName", true},      {"productId", 100, "productId", false},
    {"商品编号", 200, "productNum", true},     {"商品名称", 100, "productName", true},
    {"库存数量", 100, "stockQuantity", true},  {"库存成本", 200, "costPrice", true},
    {"最小安全库存", 100, "minSafeStock", true}, {"最大安全库存", 100, "maxSafeStock", true},
    {"库存预警", 100, "stockWarning", true},   {"buyPrice", 200, "buyPrice", false},
    {"salePrice", 200, "salePrice", false},    {"smallPhoto", 255, "smallPhoto", false},
    {"supplierId", 100, "supplierId", false},  {"warehouseId", 100, "warehouseId", false},
    {"warehouseNum", 200, "warehouseNum", false}, {"stockId", 100, "stockId", false},
};

// Every grid column gets the same width, whatever its field size.
constexpr int kColumnWidth = 100;

} // namespace

TFstock::TFstock(PageHost &host, const QString &howToDo, int warehouseId, const QString &warehouseName,
                 QWidget *parent)
    : TFmodelMdic(parent), bHowToDo(howToDo), iWarehouseId(warehouseId), sWarehouseName(warehouseName),
      m_host(host)
{
    setObjectName(QStringLiteral("TFstock"));
    setWindowTitle(stockMode() ? QStringLiteral("库存查询") : QStringLiteral("库存预警查询"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The export context is read when an export runs. It picks up the warehouse name then current,
    // including one set later by chooseWarehouse.
    GridExport::setContext(this, [this] {
        return GridExport::Context{m_host.login().enterpriseName, sWarehouseName, {}};
    });
    Edit_find->setPlaceholderText(QStringLiteral("输入商品编号、名称、条码查询"));
    CheckBox1->hide();
    // The add button is relabelled 打印 but stays hidden in both modes.
    BitBtn_add->setText(QStringLiteral("打印"));
    BitBtn_add->hide();
    // The reused buttons take object names that match their new roles.
    BitBtn_copyadd->setObjectName(QStringLiteral("BitBtn_warehouse"));
    BitBtn_copyadd->setText(QStringLiteral("选择仓库"));
    BitBtn_update->setObjectName(QStringLiteral("BitBtn_warning"));
    BitBtn_update->setText(QStringLiteral("库存预警"));
    // The warning list has no warehouse to change and no current record to edit, so both buttons
    // are hidden.
    if (!stockMode()) {
        BitBtn_copyadd->hide();
        BitBtn_update->hide();
    }

    QList<RecordTable::Field> fields;
    QList<RecordGrid::Column> columns;
    const bool withCost = host.login().costAuthority != 0;
    for (const StockColumn &c : kColumns) {
        const QString name = QString::fromUtf8(c.field);
        fields.append({name, c.size});
        RecordGrid::Column column(name);
        column.sized(kColumnWidth);
        // The cost column is hidden when the login has no cost right, even though kColumns marks
        // it shown.
        if (!c.shown || (name == u"库存成本" && !withCost))
            column.hide();
        columns.append(column);
    }
    // Indices 4 and 8 are the positions of 库存数量 and 库存预警 in kColumns, so reordering kColumns must
    // move them too.
    columns[4].summed();
    columns[8].coded(stockcaptions::warningSwitch());
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setColumns(columns);
    // With its warning on, a product under its minimum shows red, over its maximum amber.
    DBGridEh1->setRowBackground([this](int row) {
        const RecordTable &t = *ds_DataSet;
        switch (stockcaptions::stockLevel(t.view(row, t.fieldIndex(u"库存数量")),
                                          t.view(row, t.fieldIndex(u"最小安全库存")),
                                          t.view(row, t.fieldIndex(u"最大安全库存")),
                                          t.view(row, t.fieldIndex(u"库存预警")))) {
        case stockcaptions::StockLevel::BelowMinimum:
            return QColor(0xFF, 0xC7, 0xC7);
        case stockcaptions::StockLevel::AboveMaximum:
            return QColor(0xFF, 0xE0, 0x99);
        case stockcaptions::StockLevel::Normal:
            break;
        }
        // Normal rows get an invalid colour, which the grid takes as no background of its own.
        return QColor();
    });
    placeGrid(DBGridEh1);

    const auto guard = [this](void (TFstock::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    // Find works in both modes. Enter in the search box, the two buttons and the double click are
    // wired in stock mode only.
    connect(BitBtn_find, &QPushButton::clicked, this, guard(&TFstock::LoadList));
    if (stockMode()) {
        connect(Edit_find, &QLineEdit::returnPressed, this, guard(&TFstock::LoadList));
        connect(BitBtn_copyadd, &QPushButton::clicked, this, guard(&TFstock::chooseWarehouse));
        connect(BitBtn_update, &QPushButton::clicked, this, guard(&TFstock::editWarning));
        connect(DBGridEh1, &RecordGrid::rowDoubleClicked, this, guard(&TFstock::showMovements));
    }
}

TFstock::~TFstock() = default;

bool TFstock::bShowForm(PageHost &host, int id, const QString &name)
{
    auto *page = new TFstock(host, QStringLiteral("1"), id, name);
    guarded(page, [page] { page->LoadList(); });
    host.dockPage(page);
    return true;
}

bool TFstock::bShowFormStockWarning(PageHost &host)
{
    // Warehouse 0 with an empty name: the warning list is not tied to a warehouse.
    auto *page = new TFstock(host, QStringLiteral("0"), 0, QString());
    host.dockPage(page);
    guarded(page, [page] { page->LoadList(); });
    return true;
}

void TFstock::LoadList()
{
    RefillRequest request;
    if (stockMode()) {
        request.endpoint = QStringLiteral("getAllStock.do?");
        // Stock mode sends the warehouse, the trimmed search text and pageSize=0.
        request.lines = {QStringLiteral("warehouseId=%1").arg(iWarehouseId),
                         QStringLiteral("data=") + Edit_find->text().trimmed(), QStringLiteral("pageSize=0")};
        request.form = MessageForm::CodeEqualsData;
    } else {
        // The service decides which records are under the warning: no search text, no limits.
        request.endpoint = QStringLiteral("getStockWarning.do?");
        // The warning list is asked for by the login's enterprise only.
        request.lines = {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId)};
    }
    // Both endpoints are mapped onto the same fields, so either reply fills the same columns.
    for (const StockColumn &c : kColumns)
        request.mapping.append({QString::fromLatin1(c.jsonKey), QString::fromUtf8(c.field)});
    request.silentCode = 10003;
    refillShown(this, m_host.service(), *ds_DataSet, request);
    // The name column is refitted after each load, whichever mode loaded it.
    DBGridEh1->fitColumn(QStringLiteral("商品名称"));
}

void TFstock::chooseWarehouse()
{
    int id = 0;
    QString name;
    // A cancelled warehouse choice changes nothing and does not reload.
    if (!TFqueryWarehouse::bShowFind(m_host, QString(), id, name, m_host.dialogParent()))
        return;
    iWarehouseId = id;
    sWarehouseName = name;
    LoadList();
}

void TFstock::editWarning()
{
    const RecordTable &t = *ds_DataSet;
    // Read whether shown or not; "库存预警" hands on the stored code, not its caption.
    if (TFaddStockWarning::bShowFind(m_host, t.text(u"商品编号"), t.text(u"商品名称"), t.text(u"仓库"),
                                     t.text(u"库存数量"), t.text(u"库存成本"), t.text(u"stockId"),
                                     t.text(u"最大安全库存"), t.text(u"最小安全库存"), t.text(u"库存预警"),
                                     m_host.dialogParent()))
        LoadList();
}

void TFstock::showMovements()
{
    // Without a current row, as on an empty page, nothing opens.
    if (ds_DataSet->currentRow() < 0)
        return;
    // The row's own productId and warehouseId are passed as texts.
    TFgetAllStockRecord::bShowForm(m_host, ds_DataSet->text(u"productId"), ds_DataSet->text(u"warehouseId"));
}

/*
 * A modal picker that lists the stock of one warehouse, filtered by the search box, and hands back
 * the product fields of the row the operator takes. The constructor builds the table and grid from
 * kColumns, sizes the window so every visible column fits, and routes each connected action
 * through guarded. The first showEvent copies sField into the search box and loads once. LoadList
 * fills the rows from getAllStock.do, and choose copies the current row into the public members
 * before accepting, which is where bShowFind reads its outputs. The window size carries over from
 * one picker to the next through rememberedSize, which done updates only after the operator
 * resized.
 */
#include "stock/U_queryStock.h"

#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <optional>

namespace {

// One column of the stock row: the table field name, the field size given to RecordTable (not the
// grid width), the JSON key the service sends it under, and whether the grid shows it.
struct StockColumn
{
    const char *field;
    int width;
    const char *jsonKey;
    bool shown;
};

// The stock row of the service, in grid order. The cost column shows with the cost right only.
const StockColumn kColumns[] = {
    {"仓库", 200, "warehouseName", false},        {"productId", 100, "productId", false},
    {"商品编号", 200, "productNum", true},        {"商品名称", 100, "productName", true},
    {"库存数量", 100, "stockQuantity", true},     {"库存成本", 200, "costPrice", true},
    {"最小安全库存", 100, "minSafeStock", false}, {"最大安全库存", 100, "maxSafeStock", false},
    {"库存预警", 100, "stockWarning", false},     {"建议进价", 200, "buyPrice", false},
    {"建议售价", 200, "salePrice", true},         {"照片", 255, "smallPhoto", false},
    {"supplierId", 100, "supplierId", false},     {"warehouseId", 100, "warehouseId", false},
    {"warehouseNum", 200, "warehouseNum", false}, {"stockId", 100, "stockId", false},
};

// The cost column is found by this name so it can be hidden when the login has no cost right, even
// though kColumns marks it shown.
const char kCostField[] = "库存成本";
// Every grid column gets this width whatever its field size; shownWidth adds it once per visible
// column.
constexpr int kColumnWidth = 150;

// The size the operator last gave the window, kept while the program runs.
std::optional<QSize> &rememberedSize()
{
    // One value for the whole process, empty until done first records a changed size; forgetSize
    // empties it again.
    static std::optional<QSize> size;
    return size;
}

} // namespace

// Without a parent the picker is parented to the host's dialog parent.
TFqueryStock::TFqueryStock(PageHost &host, int warehouseId, QWidget *parent)
    : TFmodelQuery(parent ? parent : host.dialogParent()), iWarehouseId(warehouseId), m_host(host)
{
    setObjectName(QStringLiteral("TFqueryStock"));
    setWindowTitle(QStringLiteral("商品查询"));
    // The picker only chooses, so the inherited add button is hidden.
    BitBtn_add->hide();

    QList<RecordTable::Field> fields;
    QList<RecordGrid::Column> columns;
    const bool withCost = host.login().costAuthority != 0;
    // For example, with the cost right five columns are visible (商品编号, 商品名称, 库存数量, 库存成本, 建议售价),
    // giving 750; without it, four columns give 600.
    int shownWidth = 0;
    for (const StockColumn &c : kColumns) {
        const QString name = QString::fromUtf8(c.field);
        fields.append({name, c.width});
        RecordGrid::Column column(name);
        column.sized(kColumnWidth);
        if (!c.shown || (name == QString::fromUtf8(kCostField) && !withCost))
            column.hide();
        else
            shownWidth += kColumnWidth;
        columns.append(column);
    }
    ds_DataSet = new RecordTable(fields, this);
    DBGridEh1 = new RecordGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setTable(ds_DataSet);
    DBGridEh1->setColumns(columns);
    DBGridEh1->setRowSelect(true);
    DBGridEh1->setSortEnabled(false);
    placeGrid(DBGridEh1);

    // Wide enough that every shown column (the sale price among them) is in view without
    // scrolling: the columns, the row numbers, the frame, a vertical scroll bar and the margins.
    QTableView *view = DBGridEh1->view();
    // The row-number header is taken as the width of five zeros. Both frame sides, one scroll bar
    // and 48 pixels of margin are added to it.
    const int chrome = fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 2 * view->frameWidth() +
                       style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 48;
    // A remembered size always wins. Otherwise the width is never less than the default width, and
    // the height stays the default.
    m_openedSize = rememberedSize().value_or(QSize(std::max(width(), shownWidth + chrome), height()));
    resize(m_openedSize);

    // Turns a member action into a slot that runs it through guarded, so every connection below
    // goes through the same wrapper.
    const auto guard = [this](void (TFqueryStock::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    // A new search text queries again, as in every other picker.
    connect(Edit_find, &QLineEdit::returnPressed, this, guard(&TFqueryStock::LoadList));
    connect(BitBtn_find, &QPushButton::clicked, this, guard(&TFqueryStock::LoadList));
    connect(BitBtn_ok, &QPushButton::clicked, this, guard(&TFqueryStock::choose));
    // Activating a row takes it, as OK does.
    connect(DBGridEh1, &RecordGrid::rowActivated, this, guard(&TFqueryStock::choose));
}

TFqueryStock::~TFqueryStock() = default;

bool TFqueryStock::bShowFind(PageHost &host, const QString &rsText, int riWarehouseId, int &riId,
                             QString &rsNum, QString &rsName, QString &rsBuyPrice, QString &rsSalePrice,
                             QString &rsSmallPhoto, QWidget *parent)
{
    TFqueryStock picker(host, riWarehouseId, parent);
    picker.sField = rsText;
    const bool chosen = picker.exec() == QDialog::Accepted;
    // After a cancel the outputs are reset to 0 and empty texts, whatever they held before the
    // call.
    riId = chosen ? picker.iProductId : 0;
    rsNum = chosen ? picker.sProductNum : QString();
    rsName = chosen ? picker.sProductName : QString();
    rsBuyPrice = chosen ? picker.sBuyPrice : QString();
    rsSalePrice = chosen ? picker.sSalePrice : QString();
    rsSmallPhoto = chosen ? picker.sSmallPhoto : QString();
    return chosen;
}

void TFqueryStock::forgetSize()
{
    rememberedSize().reset();
}

void TFqueryStock::done(int result)
{
    // Only a size that differs from the opening size is stored, so a picker that was never resized
    // leaves the remembered size as it was.
    if (size() != m_openedSize)
        rememberedSize() = size();
    TFmodelQuery::done(result);
}

void TFqueryStock::showEvent(QShowEvent *event)
{
    TFmodelQuery::showEvent(event);
    // The list loads on the first show only; showing the picker again keeps the rows and the
    // search text it already has.
    if (m_loaded)
        return;
    m_loaded = true;
    // The given text goes into the search box before the first load, so the first query is already
    // filtered.
    if (!sField.isEmpty())
        Edit_find->setText(sField);
    guarded(this, [this] { LoadList(); });
}

void TFqueryStock::LoadList()
{
    RefillRequest request;
    request.endpoint = QStringLiteral("getAllStock.do?");
    // The search text is trimmed; pageSize=0 is sent with every query.
    request.lines = {QStringLiteral("warehouseId=%1").arg(iWarehouseId),
                     QStringLiteral("data=") + Edit_find->text().trimmed(), QStringLiteral("pageSize=0")};
    // Every column is mapped, the hidden ones too, so choose can read productId, the suggested
    // purchase price and the photo.
    for (const StockColumn &c : kColumns)
        request.mapping.append({QString::fromLatin1(c.jsonKey), QString::fromUtf8(c.field)});
    request.silentCode = 10003;
    request.form = MessageForm::CodeEqualsData;
    refillShown(this, m_host.service(), *ds_DataSet, request);
    DBGridEh1->setFocus();
}

void TFqueryStock::choose()
{
    // A negative row means there is no current row, as with an empty list.
    const int row = ds_DataSet->currentRow();
    if (row < 0)
        return;
    const QString id = ds_DataSet->text(row, ds_DataSet->fieldIndex(u"productId"));
    // A row with a blank productId is not taken.
    if (id.trimmed().isEmpty())
        return;
    // The name-based text and asInt calls read the current row, so it is set before they run.
    ds_DataSet->setCurrentRow(row);
    iProductId = ds_DataSet->asInt(u"productId");
    sProductNum = ds_DataSet->text(u"商品编号");
    sProductName = ds_DataSet->text(u"商品名称");
    sBuyPrice = ds_DataSet->text(u"建议进价");
    sSalePrice = ds_DataSet->text(u"建议售价");
    sSmallPhoto = ds_DataSet->text(u"照片");
    accept();
}

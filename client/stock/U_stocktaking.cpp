/*
 * A counting page for one warehouse. It loads the shop's products and the warehouse's stock, keeps
 * the rows and counts in a StocktakingSheet, and mirrors them into a QTableWidget. Counts arrive
 * two ways: a typed cell, which cellWritten handles, or a scan that adds one. Each goes through
 * the sheet first, then showRow redraws the counted and difference cells. m_filling marks writes
 * the page makes itself, so cellWritten does not feed them back into the sheet. save posts the
 * sheet as a stocktaking bill and reloads. Changing the warehouse or closing asks first while any
 * row is counted.
 */
#include "stock/U_stocktaking.h"

#include "masterdata/U_queryWarehouse.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Posts the form lines to the endpoint and parses the service's answer.
ServiceReply posted(PageHost &host, const QString &endpoint, const QStringList &lines)
{
    return ServiceReply::parse(host.service().PostForm(endpoint, lines));
}

// Reads one key of a JSON row as text.
QString field(const QJsonObject &row, const char *key)
{
    return jsonValueText(row.value(QLatin1String(key)));
}

} // namespace

TFstocktaking::TFstocktaking(PageHost &host, int warehouseId, const QString &warehouseName, QWidget *parent)
    : QWidget(parent), iWarehouseId(warehouseId), sWarehouseName(warehouseName), m_host(host)
{
    setObjectName(QStringLiteral("TFstocktaking"));
    setWindowTitle(QStringLiteral("库存盘点"));
    setAttribute(Qt::WA_DeleteOnClose);

    Label_warehouse = new QLabel(this);
    BitBtn_warehouse = new QPushButton(QStringLiteral("选择仓库"), this);
    BitBtn_warehouse->setObjectName(QStringLiteral("BitBtn_warehouse"));
    Edit_scan = new QLineEdit(this);
    Edit_scan->setObjectName(QStringLiteral("Edit_scan"));
    Edit_scan->setPlaceholderText(QStringLiteral("扫描条码或输入商品编号后回车，数量加1"));
    Edit_scan->setMinimumWidth(300);
    CheckBox_diff = new QCheckBox(QStringLiteral("只显示有差异"), this);
    CheckBox_diff->setObjectName(QStringLiteral("CheckBox_diff"));
    BitBtn_save = new QPushButton(QStringLiteral("保存"), this);
    BitBtn_save->setObjectName(QStringLiteral("BitBtn_save"));

    Grid = new QTableWidget(0, ColumnCount, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("单位"),
                                     QStringLiteral("账面数量"), QStringLiteral("盘点数量"), QStringLiteral("差异")});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every trigger edits, but showRows clears the editable flag on all cells except the counted
    // ones.
    Grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    Grid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);

    auto *bar = new QHBoxLayout;
    bar->addWidget(Label_warehouse);
    bar->addWidget(BitBtn_warehouse);
    bar->addSpacing(16);
    bar->addWidget(Edit_scan);
    bar->addWidget(CheckBox_diff);
    bar->addStretch();
    bar->addWidget(BitBtn_save);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Grid);
    // Tab from the scan box goes straight to the grid.
    setTabOrder(Edit_scan, Grid);

    const auto guard = [this](void (TFstocktaking::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    connect(BitBtn_warehouse, &QPushButton::clicked, this, guard(&TFstocktaking::chooseWarehouse));
    connect(Edit_scan, &QLineEdit::returnPressed, this, guard(&TFstocktaking::scan));
    connect(BitBtn_save, &QPushButton::clicked, this, guard(&TFstocktaking::save));
    connect(CheckBox_diff, &QCheckBox::toggled, this, [this] { applyFilter(); });
    // Connected directly, not through guarded; cellWritten itself filters out the page's own
    // writes.
    connect(Grid, &QTableWidget::cellChanged, this, &TFstocktaking::cellWritten);
}

bool TFstocktaking::bShowForm(PageHost &host, int id, const QString &name)
{
    auto *page = new TFstocktaking(host, id, name);
    host.dockPage(page);
    guarded(page, [page] { page->LoadList(); });
    page->Edit_scan->setFocus();
    return true;
}

void TFstocktaking::LoadList()
{
    Label_warehouse->setText(QStringLiteral("仓库：") + sWarehouseName);
    // If the product request fails the map stays empty. Units and barcodes then come out blank,
    // and a scan cannot add a product without stock.
    m_products.clear();
    const ServiceReply products = posted(
        m_host, QStringLiteral("getAllProduct.do?"),
        {QStringLiteral("enterpriseId=%1").arg(m_host.login().enterpriseId), QStringLiteral("data="),
         QStringLiteral("pageSize=0")});
    if (products.ok())
        for (const QJsonValue &v : products.payload().toArray())
            m_products.insert(field(v.toObject(), "productId"), v.toObject());

    const ServiceReply stock = posted(m_host, QStringLiteral("getAllStock.do?"),
                                      {QStringLiteral("warehouseId=%1").arg(iWarehouseId), QStringLiteral("data="),
                                       QStringLiteral("pageSize=0")});
    QList<StocktakingSheet::Row> rows;
    if (stock.ok()) {
        for (const QJsonValue &v : stock.payload().toArray()) {
            const QJsonObject s = v.toObject();
            // A stock row whose product is not in the map gets an empty object, so its unit and
            // barcode are empty.
            const QJsonObject p = m_products.value(field(s, "productId"));
            // The book quantity is the stock quantity, and the count starts empty.
            rows.append({field(s, "productId"), field(s, "productNum"), field(s, "productName"), field(p, "unit"),
                         field(p, "barcode"), field(s, "stockQuantity"), {}});
        }
    } else if (stock.returnCode != 10003) {
        Messages::error(this, stock.message(MessageForm::DataAlone));
    }
    // setRows replaces every row, so counts from before the reload are gone.
    sheet.setRows(rows);
    showRows();
}

void TFstocktaking::showRows()
{
    // The flag stays up for the whole rebuild, so any cellChanged raised by the fill is ignored.
    m_filling = true;
    Grid->setRowCount(sheet.count());
    for (int r = 0; r < sheet.count(); ++r) {
        const StocktakingSheet::Row &row = sheet.row(r);
        // The texts are indexed by column, ColNum through ColBook, which are 0 to 3.
        const QString texts[] = {row.num, row.name, row.unit, row.book};
        // Quantities are numbers: right-aligned, as in every grid.
        const auto number = [](QTableWidgetItem *item) {
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return item;
        };
        for (int c = ColNum; c <= ColBook; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            Grid->setItem(r, c, c == ColBook ? number(item) : item);
        }
        // The counted cell is the only editable one; showRow gives it its text.
        Grid->setItem(r, ColCounted, number(new QTableWidgetItem));
        auto *difference = number(new QTableWidgetItem);
        difference->setFlags(difference->flags() & ~Qt::ItemIsEditable);
        Grid->setItem(r, ColDifference, difference);
        showRow(r);
    }
    m_filling = false;
    applyFilter();
}

void TFstocktaking::showRow(int r)
{
    // The previous flag is restored instead of cleared, so a call from showRows leaves it raised
    // for the rest of the rebuild.
    const bool wasFilling = m_filling;
    m_filling = true;
    Grid->item(r, ColCounted)->setText(sheet.row(r).counted);
    QTableWidgetItem *difference = Grid->item(r, ColDifference);
    difference->setText(sheet.difference(r));
    // A difference text that starts with a minus sign shows red.
    difference->setForeground(difference->text().startsWith(u'-') ? QBrush(Qt::red) : QBrush());
    m_filling = wasFilling;
}

void TFstocktaking::applyFilter()
{
    const bool onlyDiffering = CheckBox_diff->isChecked();
    for (int r = 0; r < sheet.count(); ++r)
        Grid->setRowHidden(r, onlyDiffering && !sheet.differs(r));
}

void TFstocktaking::cellWritten(int row, int column)
{
    // The page's own writes and edits outside the counted column are ignored.
    if (m_filling || column != ColCounted)
        return;
    // setCounted returns a non-empty message when it rejects the text. showRow then writes back
    // what the sheet holds, so the cell shows the kept count.
    const QString message = sheet.setCounted(row, Grid->item(row, column)->text());
    showRow(row);
    if (!message.isEmpty())
        Messages::warning(this, message);
    applyFilter();
}

void TFstocktaking::scan()
{
    const QString code = Edit_scan->text().trimmed();
    if (code.isEmpty())
        return;
    // The sheet's rows are searched first.
    int row = sheet.find(code);
    if (row < 0) {
        // A product of the shop without stock in this warehouse joins the count with none.
        for (const QJsonObject &p : std::as_const(m_products)) {
            if (field(p, "productNum") != code && field(p, "barcode") != code)
                continue;
            QList<StocktakingSheet::Row> rows;
            // The current rows are copied with their counts, so setRows keeps every count entered
            // so far.
            for (int r = 0; r < sheet.count(); ++r)
                rows.append(sheet.row(r));
            rows.append({field(p, "productId"), field(p, "productNum"), field(p, "productName"), field(p, "unit"),
                         field(p, "barcode"), QStringLiteral("0"), {}});
            sheet.setRows(rows);
            showRows();
            // The new product is the last row.
            row = sheet.count() - 1;
            break;
        }
    }
    if (row < 0) {
        // The code stays selected so the next scan replaces it.
        Edit_scan->selectAll();
        Messages::warning(this, QStringLiteral("没有找到商品编号或条码为 %1 的商品").arg(code));
        return;
    }
    sheet.addOne(row);
    showRow(row);
    applyFilter();
    // The counted row becomes current so the operator sees it.
    Grid->setCurrentCell(row, ColCounted);
    // The cursor stays in the scan box with its text selected: the next scan replaces it.
    Edit_scan->setFocus();
    Edit_scan->selectAll();
}

void TFstocktaking::chooseWarehouse()
{
    // The question is asked only while counts exist; No keeps the page as it is.
    if (sheet.countedRows() > 0 &&
        !Messages::ask(this, QStringLiteral("已盘点的数量尚未保存，换仓库将丢弃它们。确定换仓库吗？")))
        return;
    int id = 0;
    QString name;
    // A cancelled choice keeps the warehouse and the counts.
    if (!TFqueryWarehouse::bShowFind(m_host, QString(), id, name, m_host.dialogParent()))
        return;
    iWarehouseId = id;
    sWarehouseName = name;
    LoadList();
}

void TFstocktaking::closeEvent(QCloseEvent *event)
{
    if (sheet.countedRows() > 0 &&
        !Messages::ask(this, QStringLiteral("已盘点的数量尚未保存，关闭将丢弃它们。确定关闭吗？"))) {
        // Ignoring the event keeps the page open.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFstocktaking::save()
{
    if (sheet.countedRows() == 0) {
        Messages::warning(this, QStringLiteral("还没有盘点任何商品"));
        return;
    }
    // The sheet writes the confirmation text; No leaves everything unsaved.
    if (!Messages::ask(this, sheet.confirmationText()))
        return;
    // One moment gives both the bill number, PD followed by yyyyMMddHHmmss, and the bill's date.
    // Two saves within the same second get the same number.
    const QDateTime now = QDateTime::currentDateTime();
    const ServiceReply reply =
        posted(m_host, QStringLiteral("addStocktakingBill.do?"),
               sheet.requestLines(m_host.login().enterpriseId, m_host.login().userId, iWarehouseId,
                                  QStringLiteral("PD") + now.toString(QStringLiteral("yyyyMMddHHmmss")),
                                  now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString()));
    if (!reply.ok()) {
        // The counts stay on the page to be corrected and saved again.
        Messages::error(this, reply.message(MessageForm::DataAlone));
        return;
    }
    Messages::info(this, reply.message(MessageForm::DataAlone));
    // After a successful save the stock is read again and every count starts empty.
    LoadList();
}

/*
 * Drives the stock pages against a live service. The fixture creates a shop's master data and
 * posts four dated bills through the service's add endpoints. Each test then opens a page through
 * its bShowForm entry on the shared LiveHost, takes it back with host.lastPage() and checks its
 * RecordTable rows, grid texts and footers. Product ids are looked up by product number in SetUp,
 * so bills can only be posted after that map is filled. The MessageRecorder collects every message
 * a page shows, and each test expects it empty or holding exactly the messages it names.
 */
#include "LiveServer.h"

#include "UiHelpers.h"
#include "base/NumberText.h"
#include "bills/BillPage.h"
#include "stock/U_addStockWarning.h"
#include "stock/U_getAllPurchase.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_getProductChangeList.h"
#include "stock/U_stock.h"
#include "tables/FieldKinds.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Prints a QString in quotes as its toStdString text, which is the shape gtest's PrintTo hook
// takes for showing a value in a failure message.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// One line of a bill to post. product is a product number that is resolved through productIds, and
// quantity and price stay text so they go into the details JSON as written.
struct BillLine
{
    QString product;
    QString quantity;
    QString price;
};

/// A shop with one warehouse and two products, and four bills posted through the service:
/// purchases of 10 螺丝 and 100 垫片, a sale of 3 螺丝 and a purchase return of 2 螺丝.
class StockE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        add(QStringLiteral("addSupplier.do"), {shop(), "supplierNum=S1", "supplierName=甲供应商"});
        add(QStringLiteral("addCustomer.do"), {shop(), "customerNum=C1", "customerName=乙客户"});
        add(QStringLiteral("addWarehouse.do"), {shop(), "warehouseNum=W1", "warehouseName=一号仓"});
        add(QStringLiteral("addPayType.do"), {shop(), "payTypeName=现金"});
        // A product needs a type id, so the first type the shop lists is used; the assert stops
        // SetUp if the shop lists none.
        const QJsonArray types = list(QStringLiteral("getAllProductType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
        add(QStringLiteral("addProduct.do"), {shop(), "productNum=P001", "productName=螺丝", type, "supplierId=0",
                                              "buyPrice=2.5", "salePrice=4"});
        add(QStringLiteral("addProduct.do"), {shop(), "productNum=P002", "productName=垫片", type, "supplierId=0",
                                              "buyPrice=0.1", "salePrice=0.3"});
        // The first listed row of each list is taken as the one added above; an empty list leaves
        // the id empty.
        warehouse = firstId(QStringLiteral("getAllWarehouse.do"), QStringLiteral("warehouseId"));
        supplier = firstId(QStringLiteral("getAllSupplier.do"), QStringLiteral("supplierId"));
        customer = firstId(QStringLiteral("getAllCustomer.do"), QStringLiteral("customerId"));
        account = firstId(QStringLiteral("getAllPayType.do"), QStringLiteral("payTypeId"));
        // Maps each product number to its id as text, which post uses to fill each detail line's
        // productId.
        const QJsonArray products = list(QStringLiteral("getAllProduct.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        for (const QJsonValue &p : products)
            productIds.insert(p.toObject()["productNum"].toString(), jsonValueText(p.toObject()["productId"]));

        // Minutes-ago values of 40, 30, 20 and 10 put the bills in posting order by date. The
        // stock of 螺丝 therefore runs 0 → 10 → 7 → 5, and 垫片 ends at 100.
        post(false, QStringLiteral("CG001"), QStringLiteral("1"), 40, {{"P001", "10", "2.5"}});
        post(false, QStringLiteral("CG002"), QStringLiteral("1"), 30, {{"P002", "100", "0.1"}});
        post(true, QStringLiteral("XS001"), QStringLiteral("1"), 20, {{"P001", "3", "4"}});
        // Kind -1 makes CGTH001 a purchase return, which takes 2 螺丝 out of the warehouse; its sum
        // is 2 × 2.5 = 5.
        post(false, QStringLiteral("CGTH001"), QStringLiteral("-1"), 10, {{"P001", "2", "2.5"}});
    }

    QString shop() const { return host.shopLine(); }
    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    QJsonArray list(const QString &endpoint, const QStringList &lines) { return host.list(endpoint, lines); }
    QString firstId(const QString &endpoint, const QString &key)
    {
        const QJsonArray rows = list(endpoint, {shop(), "data=", "isValid=0", "pageSize=0"});
        // An empty list gives an empty id here rather than failing.
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[key]);
    }
    /// Posts a bill dated `minutesAgo` minutes before now, paid in full.
    void post(bool sale, const QString &num, const QString &kind, int minutesAgo, const QList<BillLine> &lines)
    {
        // The prefix builds every key the service expects, e.g. saleNum and saleQuantity for a
        // sale, or purchasePrice and purchaseDetails for a purchase.
        const QString p = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        QJsonArray details;
        double payable = 0;
        for (const BillLine &l : lines) {
            details.append(QJsonObject{{QStringLiteral("productId"), productIds.value(l.product)},
                                       {p + QStringLiteral("Quantity"), l.quantity},
                                       {p + QStringLiteral("Price"), l.price}});
            // The total is the sum of quantity × price, e.g. 10 × 2.5 = 25 for CG001. It is sent
            // as both payable and actual, so balanceSum stays 0.
            payable += l.quantity.toDouble() * l.price.toDouble();
        }
        const QString date =
            QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The party id line and the empty party name switch with the bill kind, and the details go
        // as compact JSON in a single form line.
        add(sale ? QStringLiteral("addSaleBill.do") : QStringLiteral("addPurchaseBill.do"),
            {p + "Num=" + num, p + "Date=" + date,
             (sale ? "customerId=" + customer : "supplierId=" + supplier), p + "Type=" + kind,
             "warehouseId=" + warehouse, QStringLiteral("userId=%1").arg(host.login().userId), "payTypeId=" + account,
             (sale ? QStringLiteral("customerName=") : QStringLiteral("supplierName=")),
             "payableSum=" + numberText(payable), "actualSum=" + numberText(payable), "balanceSum=0", "comment=",
             shop(), p + "Details=" + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))});
    }
    // Returns the first row whose text in the named field equals value, or -1 when no row does.
    int rowOf(RecordTable *table, const QString &field, const QString &value)
    {
        const int f = table->fieldIndex(field);
        for (int row = 0; row < table->count(); ++row)
            if (table->text(row, f) == value)
                return row;
        return -1;
    }
    // Opens the stock page for the warehouse made in SetUp. The result is null if the last page
    // opened is not a TFstock.
    TFstock *openStock()
    {
        TFstock::bShowForm(host, warehouse.toInt(), QStringLiteral("一号仓"));
        return qobject_cast<TFstock *>(host.lastPage());
    }

    LiveHost host;
    // Records every message a page shows, so a test can check that none appeared or read their
    // texts.
    MessageRecorder messages;
    // Ids as text, as the service returned them; each is empty if its list came back empty.
    QString warehouse, supplier, customer, account;
    QHash<QString, QString> productIds;
};

TEST_F(StockE2ETest, TheStockPageShowsTheWarehouseWithItsFooter)
{
    TFstock *page = openStock();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Both products were stocked in W1, so the page lists two rows.
    ASSERT_EQ(page->ds_DataSet->count(), 2);
    const int row = rowOf(page->ds_DataSet, QStringLiteral("商品编号"), QStringLiteral("P001"));
    ASSERT_GE(row, 0);
    // 5 = 10 bought − 3 sold − 2 returned to the supplier.
    EXPECT_EQ(page->ds_DataSet->text(row, page->ds_DataSet->fieldIndex(u"库存数量")), QStringLiteral("5"));
    // The footer sums the column over both products: 5 + 100 = 105.
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("库存数量")), QStringLiteral("105"));
}

TEST_F(StockE2ETest, LimitsSetInTheDialogPutTheRecordInTheWarningList)
{
    TFstock *page = openStock();
    page->ds_DataSet->setCurrentRow(rowOf(page->ds_DataSet, QStringLiteral("商品编号"), QStringLiteral("P001")));
    // The handler runs on the dialog that BitBtn_update opens. It fills limits of 10 and 50 and
    // turns the warning on.
    onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddStockWarning *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Edit_MinSafeStock->setText(QStringLiteral("10"));
        dialog->Edit_MaxSafeStock->setText(QStringLiteral("50"));
        dialog->CheckBox_Warning->setChecked(true);
        dialog->BitBtn_ok->click();
        // If OK left the dialog open, rejecting it ends the modal loop, so the click below
        // returns.
        if (dialog->isVisible())
            dialog->reject();
    });
    page->BitBtn_update->click();
    // Saving is expected to show exactly one message.
    ASSERT_EQ(messages.texts().size(), 1);
    const int row = rowOf(page->ds_DataSet, QStringLiteral("商品编号"), QStringLiteral("P001"));
    EXPECT_EQ(page->DBGridEh1->shownText(row, QStringLiteral("库存预警")), QStringLiteral("开启"));
    EXPECT_EQ(page->ds_DataSet->text(row, page->ds_DataSet->fieldIndex(u"最小安全库存")), QStringLiteral("10"));

    // The warning list opens as a second TFstock page. Only P001 was given limits, and only P001
    // is expected there.
    TFstock::bShowFormStockWarning(host);
    auto *warnings = qobject_cast<TFstock *>(host.lastPage());
    ASSERT_NE(warnings, nullptr);
    ASSERT_EQ(warnings->ds_DataSet->count(), 1);
    EXPECT_EQ(warnings->ds_DataSet->text(0, warnings->ds_DataSet->fieldIndex(u"商品编号")), QStringLiteral("P001"));
}

TEST_F(StockE2ETest, MovementsChainTheStockAfterEachRow)
{
    TFstock *page = openStock();
    const int row = rowOf(page->ds_DataSet, QStringLiteral("商品编号"), QStringLiteral("P001"));
    page->ds_DataSet->setCurrentRow(row);
    page->showMovements();
    auto *movements = qobject_cast<TFgetAllStockRecord *>(host.lastPage());
    ASSERT_NE(movements, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    RecordTable *t = movements->ds_DataSet;
    // P001 moved three times in W1: CG001 in, XS001 out, and CGTH001 out.
    ASSERT_EQ(t->count(), 3);
    const int old = t->fieldIndex(u"原有库存");
    const int after = t->fieldIndex(u"变更后库存");
    // In date order, each row starts from the stock the row before it left.
    for (int r = 1; r < t->count(); ++r)
        EXPECT_EQ(t->text(r, old), t->text(r - 1, after)) << r;
    EXPECT_EQ(t->text(0, old), QStringLiteral("0"));
    // The chain runs 0 → 10 → 7 → 5.
    EXPECT_EQ(t->text(2, after), QStringLiteral("5"));
}

TEST_F(StockE2ETest, ThePurchaseSummaryOpensTheChosenBillReadOnly)
{
    TFgetAllPurchase::bShowForm(host);
    auto *page = qobject_cast<TFgetAllPurchase *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    // Three purchase bills were posted, CG001, CG002 and CGTH001; the sale is not among them.
    ASSERT_EQ(page->ds_DataSet->count(), 3);
    const int row = rowOf(page->ds_DataSet, QStringLiteral("采购编号"), QStringLiteral("CGTH001"));
    ASSERT_GE(row, 0);
    // Kind -1 shows as the return type's name, and the amount shows as 2 × 2.5 with two decimals.
    EXPECT_EQ(page->DBGridEh1->shownText(row, QStringLiteral("采购类型")), QStringLiteral("采购退货单"));
    EXPECT_EQ(page->DBGridEh1->shownText(row, QStringLiteral("金额")), QStringLiteral("5.00"));
    page->ds_DataSet->setCurrentRow(row);
    // BitBtn_add opens the chosen bill in a BillPage; with OK disabled, the bill cannot be saved
    // again.
    page->BitBtn_add->click();
    auto *bill = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(bill, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(bill->Edit_PurchaseNum->text(), QStringLiteral("CGTH001"));
    EXPECT_FALSE(bill->BitBtn_ok->isEnabled());
    ASSERT_EQ(bill->lines().count(), 1);
    // The single line keeps the returned quantity of 2.
    EXPECT_EQ(bill->lines().text(0, BillLines::Column::Quantity), QStringLiteral("2"));
}

TEST_F(StockE2ETest, TheSummaryFooterEqualsTheServiceTotals)
{
    TFgetProductChangeList::bShowForm(host, warehouse.toInt(), QStringLiteral("一号仓"));
    auto *page = qobject_cast<TFgetProductChangeList *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // The page shows one row per product in the warehouse; the service list below also carries a
    // 合计 row.
    EXPECT_EQ(page->ds_DataSet->count(), 2);

    const QDate today = QDate::currentDate();
    // Asks the service directly for the same summary, from a month back up to today, which covers
    // bills dated minutes ago.
    const QJsonArray rows =
        list(QStringLiteral("getProductChangeList.do"),
             {"warehouseId=" + warehouse, "startDate=" + today.addMonths(-1).toString(Qt::ISODate),
              "endDate=" + today.toString(Qt::ISODate), "pageSize=0"});
    QJsonObject total;
    for (const QJsonValue &r : rows)
        if (r.toObject()["productName"].toString() == QStringLiteral("合计"))
            total = r.toObject();
    // Fails if the service sent no 合计 row.
    ASSERT_FALSE(total.isEmpty());
    const QList<QPair<const char *, const char *>> columns = {
        {"销售出单量", "saleCdQuantity"},  {"采购入库量", "purchaseRkQuantity"}, {"采购退货量", "purchaseThQuantity"},
        {"销售总价", "allSalePrice"},      {"总毛利", "allMl"},                   {"采购总价", "allPurchasePrice"},
        {"采购总量", "allPurchaseQuantity"}, {"盘点盈亏量", "changeQuantity"}};
    for (const auto &[field, key] : columns) {
        // Passing the service's total through FixedSum and shownValue gives the text the grid
        // shows for that field's kind, and the footer must equal it exactly.
        FixedSum expected;
        expected.add(jsonValueText(total[QString::fromLatin1(key)]));
        // Money totals show two decimals, quantities their number text.
        EXPECT_EQ(page->DBGridEh1->footerText(QString::fromUtf8(field)),
                  shownValue(fieldKind(QString::fromUtf8(field)), expected.text()))
            << field;
    }
}

} // namespace

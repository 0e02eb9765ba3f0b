/*
 * Runs the purchase and sale bill pages end to end against a live service. The fixture creates
 * master data through the service's endpoints. The tests drive the pages with real key clicks and
 * focus moves, then check results both on the page and by querying the stock, account and bill
 * endpoints. open() shows a page and waits for its window to be active, chooseByEnter() and
 * choose() fill the header boxes, and freeLine() with the lines() model fills the grid without the
 * keyboard. Each step relies on the stock and account values left by earlier steps in the same
 * test.
 */
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/BillPage.h"
#include "bills/BillPrint.h"
#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using C = BillLines::Column;

// Lets gtest print QString values as quoted text in failure output.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

/// A shop with a supplier, a customer, a warehouse, an account and two products, all made
/// through the service's own endpoints, and the bill pages driven by the keyboard.
class BillsE2ETest : public ::testing::Test
{
protected:
    // Creates one of each master record so that lookups by exact name find a single match. The
    // product type is read back instead of created, so the test stops at once if the service lists
    // none.
    void SetUp() override
    {
        // Every add and list call carries this line so the records land in the logged-in shop.
        const QString shop = QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId);
        add(QStringLiteral("addSupplier.do"), {shop, "supplierNum=S1", "supplierName=甲供应商"});
        add(QStringLiteral("addCustomer.do"), {shop, "customerNum=C1", "customerName=乙客户"});
        add(QStringLiteral("addWarehouse.do"), {shop, "warehouseNum=W1", "warehouseName=一号仓"});
        add(QStringLiteral("addPayType.do"), {shop, "payTypeName=现金"});
        const QJsonArray types =
            list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        const QString type =
            QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
        // The first product carries a full barcode so it can be scanned; the second is entered by
        // its product number in the first test.
        add(QStringLiteral("addProduct.do"),
            {shop, "productNum=P001", "productName=螺丝", type, "supplierId=0", "buyPrice=2.5", "salePrice=4",
             "barcode=6901234567890"});
        add(QStringLiteral("addProduct.do"),
            {shop, "productNum=P002", "productName=垫片", type, "supplierId=0", "buyPrice=0.1",
             "salePrice=0.3", "barcode=6909"});
    }

    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    QJsonArray list(const QString &endpoint, const QStringList &lines) { return host.list(endpoint, lines); }
    /// The stock of a product in the warehouse, as the stock endpoint answers it.
    QString stockOf(const QString &productNum)
    {
        // Lists every stock row of the first warehouse with pageSize=0 and picks the product by
        // number; returns "none" when no row exists, which stays distinct from a stock of 0.
        const QJsonArray rows =
            list(QStringLiteral("getAllStock.do"),
                 {QStringLiteral("warehouseId=%1").arg(warehouseId()), "data=", "pageSize=0"});
        for (const QJsonValue &row : rows)
            if (row.toObject()["productNum"].toString() == productNum)
                return jsonValueText(row.toObject()["stockQuantity"]);
        return QStringLiteral("none");
    }
    QString moneyOfAccount()
    {
        // Reads the first listed account's money, or an empty string when no account is listed, so
        // a comparison fails instead of indexing an empty array.
        const QJsonArray rows = list(QStringLiteral("getAllPayType.do"),
                                     {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
                                      "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()["money"]);
    }
    int warehouseId()
    {
        const QJsonArray rows = list(QStringLiteral("getAllWarehouse.do"),
                                     {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
                                      "data=", "isValid=0", "pageSize=0"});
        // The first listed warehouse's id, or 0 when none is listed.
        return rows.isEmpty() ? 0 : rows[0].toObject()["warehouseId"].toInt();
    }

    // Shows a page of the given kind ("1" for a plain bill and "-1" for a return in these tests),
    // takes the page the host opened last and activates its window.
    template <class Page> Page *open(const QString &type)
    {
        Page::bShowForm(host, type);
        auto *page = qobject_cast<Page *>(host.lastPage());
        activate(page);
        return page;
    }
    static void activate(QWidget *page)
    {
        page->window()->show();
        page->window()->activateWindow();
        // Key clicks go to the focused widget, so the window must be active before any typing.
        QTest::qWaitForWindowActive(page->window());
    }
    static QWidget *focus() { return QApplication::focusWidget(); }
    /// Types into whatever has the focus, then presses a key there.
    static void typeAndPress(const QString &text, Qt::Key key)
    {
        // Focus is read again for every key because Enter or Tab can move it mid-text; toLatin1
        // limits this to Latin-1 text, which is why only digits and codes are typed.
        for (QChar ch : text)
            QTest::keyClick(focus(), ch.toLatin1());
        QTest::keyClick(focus(), key);
    }
    /// Types a header box's text and presses Enter: one exact record is taken at once.
    static void chooseByEnter(SearchBox *box, const QString &text)
    {
        // Focus goes to the box first so that the Enter below moves focus onward from it, as the
        // first test checks with the supplier box handing over to the warehouse box.
        box->setFocus();
        box->setText(text);
        // Enter is sent to the inner edit, where the box reacts to keys; an exact match by name,
        // or by number as with "W1" in the first test, is taken without a picker.
        QTest::keyClick(box->edit(), Qt::Key_Return);
    }
    /// Party and warehouse chosen by their exact names; nothing paid.
    static void choose(BillPage *page)
    {
        // The party box serves both sides: the customer on a sale page, the supplier on a purchase
        // page.
        chooseByEnter(page->SearchBox_Name,
                      page->side().isSale ? QStringLiteral("乙客户") : QStringLiteral("甲供应商"));
        chooseByEnter(page->SearchBox_Warehouse, QStringLiteral("一号仓"));
    }
    QString productId(const char *num)
    {
        // Searches products by number in the data line with supplierId=0 and returns the first
        // hit's id as text, or an empty string when nothing matches.
        const QJsonArray rows =
            list(QStringLiteral("getAllProduct.do"),
                 {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId), "supplierId=0",
                  QStringLiteral("data=") + QString::fromLatin1(num), "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()["productId"]);
    }
    static QPair<int, int> cursor(BillPage *page)
    {
        // The grid's current index as a (row, column) pair, comparable with qMakePair in
        // assertions.
        const QModelIndex index = page->DBGridEh1->view()->currentIndex();
        return {index.row(), index.column()};
    }
    /// The line to fill by hand: the blank one the cursor waits on after the warehouse, else a new one.
    static int freeLine(BillPage *page)
    {
        const int last = page->lines().count() - 1;
        return last >= 0 && page->lines().isBlank(last) ? last : page->lines().appendBlank();
    }
    static QStringList line(BillPage *page, int row)
    {
        QStringList out;
        // Reads every column from the first up to Barcode, one text per column in column order;
        // callers slice the result with mid().
        for (int c = 0; c <= C::Barcode; ++c)
            out << page->lines().text(row, C(c));
        return out;
    }

    // Holds the live connection and login used by every helper; pages open through it, and
    // lastPage() gives the newest one.
    LiveHost host;
    // Collects the messages the pages show; tests clear it before each step whose messages they
    // inspect.
    MessageRecorder messages;
};

TEST_F(BillsE2ETest, APurchaseEnteredByKeyboardMovesStockAndMoney)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    // Supplier, warehouse by Enter on their exact names; the cursor lands on the first line.
    chooseByEnter(page->SearchBox_Name, QStringLiteral("甲供应商"));
    // A nonzero id shows that the Enter took the supplier.
    EXPECT_EQ(page->iSupplierId != 0, true);
    EXPECT_TRUE(page->SearchBox_Warehouse->isAncestorOf(focus()));
    // The warehouse is chosen by its number here, yet the page must show its name.
    chooseByEnter(page->SearchBox_Warehouse, QStringLiteral("W1"));
    EXPECT_EQ(page->sWarehouseName, QStringLiteral("一号仓"));
    ASSERT_TRUE(page->DBGridEh1->isAncestorOf(focus()));
    // The cursor waits on the product number, ready for the scanner.
    ASSERT_EQ(cursor(page), qMakePair(0, int(C::ProductNum)));

    // Scan two products (one twice), then set the second line's amount: 10 over 3 pieces.
    typeAndPress(QStringLiteral("6901234567890"), Qt::Key_Return);
    // Entering P002's product number works like a scan. Each Enter must leave the cursor on a
    // product number cell, or the next code would land elsewhere.
    typeAndPress(QStringLiteral("P002"), Qt::Key_Return);
    typeAndPress(QStringLiteral("6901234567890"), Qt::Key_Return);
    // No message may appear while scanning; if one does, the joined texts are printed.
    ASSERT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
    page->moveTo(1, C::Quantity);
    typeAndPress(QStringLiteral("3"), Qt::Key_Tab);
    // A bare Tab passes over the price so that the amount is the next cell typed into.
    QTest::keyClick(focus(), Qt::Key_Tab);
    typeAndPress(QStringLiteral("10"), Qt::Key_Tab);
    // Columns 3 to 5 are quantity, price and amount. With amount 10 over quantity 3, the price is
    // worked back as 10 / 3 and shown with 14 decimals.
    EXPECT_EQ(line(page, 1).mid(3, 3), (QStringList{"3", "3.33333333333333", "10"}));

    // Leave the grid for the account, pay 8.
    page->SearchBox_Paytype->setFocus();
    // Three scans made only two lines, checked once focus has left the grid.
    EXPECT_EQ(page->lines().count(), 2);
    // The payable is the sum of the amounts: 2 × 2.5 = 5 for P001 plus 10 for P002, shown with two
    // decimals.
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("15.00"));
    chooseByEnter(page->SearchBox_Paytype, QStringLiteral("现金"));
    // Choosing the account moves focus straight to the actual sum.
    EXPECT_TRUE(page->Edit_ActualSum->hasFocus());
    // The existing text is selected so that typing 8 replaces it instead of appending.
    page->Edit_ActualSum->selectAll();
    typeAndPress(QStringLiteral("8"), Qt::Key_Tab);
    // The balance is payable minus actual: 15 − 8 = 7.
    EXPECT_EQ(page->Edit_BalanceSum->text(), QStringLiteral("7.00"));
    // Number and time are kept to compare with the stored bill later; the number is also reused
    // below to send a duplicate.
    const QString number = page->Edit_PurchaseNum->text();
    const QDateTime date = page->DateTimePicker->dateTime();

    // Saving must produce exactly one informational message and clear the lines.
    page->BitBtn_ok->click();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts(Messages::Kind::Info).value(0).isEmpty(), false);
    EXPECT_EQ(page->lines().count(), 0);
    // Stock rose by the quantities bought, 2 and 3, and the account the purchase paid from went to
    // -8.
    EXPECT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("2"));
    EXPECT_EQ(stockOf(QStringLiteral("P002")), QStringLiteral("3"));
    EXPECT_EQ(moneyOfAccount(), QStringLiteral("-8"));

    // The operator re-sends the same number after a time-out: refused, nothing stored twice.
    messages.clear();
    // Party and warehouse are chosen again before the second bill is entered.
    choose(page);
    // Overwriting the proposed number with the saved one makes the service see a duplicate.
    page->Edit_PurchaseNum->setText(number);
    const int row = freeLine(page);
    // The line is filled straight into the lines model, skipping the keyboard. refreshPayable is
    // called afterwards so the payable matches the line before saving.
    page->lines().fill(row, {productId("P001"), {}, {}, QStringLiteral("1"), {}, {}, true});
    page->refreshPayable();
    page->BitBtn_ok->click();
    // The refusal names the duplicate number, the line stays on the page for correction, and
    // P001's stock is still 2.
    EXPECT_TRUE(messages.texts().value(0).contains(number)) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(page->lines().count(), 1);
    EXPECT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("2"));

    // The stored bill in view mode shows what was entered.
    const QJsonArray bills = list(QStringLiteral("getAllPurchase.do"),
                                  {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
                                   "data=", "purchaseType=0", "pageSize=0"});
    // Exactly one stored purchase is expected: the refused duplicate added none.
    ASSERT_EQ(bills.size(), 1);
    const QJsonObject b = bills[0].toObject();
    messages.clear();
    // Opens the stored bill read-only from the fields of its list row, passed as text in this
    // order.
    TFbillPurchase::bShowFormPurchaseDetailById(
        host, jsonValueText(b["purchaseId"]), jsonValueText(b["purchaseNum"]),
        jsonValueText(b["purchaseDate"]), jsonValueText(b["supplierName"]), jsonValueText(b["purchaseType"]),
        jsonValueText(b["totalPrice"]), jsonValueText(b["warehouseName"]), jsonValueText(b["userName"]),
        jsonValueText(b["billId"]), jsonValueText(b["comment"]));
    auto *view = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(view->Edit_PurchaseNum->text(), number);
    // The stored time keeps whole seconds, so the milliseconds are taken off the time read before
    // saving.
    EXPECT_EQ(view->DateTimePicker->dateTime(), date.addMSecs(-date.time().msec()));
    EXPECT_EQ(view->SearchBox_Name->text(), QStringLiteral("甲供应商"));
    EXPECT_EQ(view->SearchBox_Warehouse->text(), QStringLiteral("一号仓"));
    EXPECT_EQ(view->SearchBox_Paytype->text(), QStringLiteral("现金"));
    EXPECT_EQ(view->Edit_PayableSum->text(), QStringLiteral("15.00"));
    EXPECT_EQ(view->Edit_ActualSum->text(), QStringLiteral("8.00"));
    EXPECT_EQ(view->Edit_BalanceSum->text(), QStringLiteral("7.00"));
    ASSERT_EQ(view->lines().count(), 2);
    // Columns 1 to 5 are number, name, quantity, price and amount. P001 shows the merged quantity
    // 2 and amount 2 × 2.5 = 5.
    EXPECT_EQ(line(view, 0).mid(1, 5), (QStringList{"P001", "螺丝", "2", "2.5", "5"}));
    EXPECT_EQ(line(view, 1).mid(1, 4), (QStringList{"P002", "垫片", "3", "3.33333333333333"}));
    // The footer of the amount column sums both lines to 15.00.
    EXPECT_EQ(view->DBGridEh1->footerText(QStringLiteral("金额")), QStringLiteral("15.00"));
}

TEST_F(BillsE2ETest, SalesTakeFromStockThroughThePickerAndAnOversaleIsKeptForCorrection)
{
    // Stock 5 of P001 from a purchase.
    auto *purchase = open<TFbillPurchase>(QStringLiteral("1"));
    // A purchase of 5 pieces of P001 comes first, so the sales have stock to take from.
    choose(purchase);
    int row = freeLine(purchase);
    purchase->lines().fill(row, {productId("P001"),
                                 QStringLiteral("P001"),
                                 QStringLiteral("螺丝"),
                                 QStringLiteral("2.5"),
                                 {},
                                 {},
                                 true});
    // The fourth fill value is the price, 2.5 here; the quantity of 5 goes in through its own
    // cell.
    purchase->lines().writeCell(row, C::Quantity, QStringLiteral("5"));
    purchase->refreshPayable();
    purchase->BitBtn_ok->click();
    ASSERT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("5"));

    // A sale of 2 through the stock picker.
    messages.clear();
    auto *sale = open<TFbillSale>(QStringLiteral("1"));
    chooseByEnter(sale->SearchBox_Name, QStringLiteral("乙客户"));
    chooseByEnter(sale->SearchBox_Warehouse, QStringLiteral("一号仓"));
    ASSERT_EQ(cursor(sale), qMakePair(0, int(C::ProductNum)));
    // Enter on an empty product number does not search; it moves the cursor to the name cell.
    QTest::keyClick(focus(), Qt::Key_Return); // an empty number moves on to the name
    ASSERT_EQ(cursor(sale), qMakePair(0, int(C::ProductName)));
    // The picker is modal, so the handler that presses its OK button is registered before the
    // Enter that opens it. The resulting line shows P001 at its sale price 4, quantity 1 and
    // amount 4.
    onNextModal(
        [](QWidget *picker) { picker->findChild<QPushButton *>(QStringLiteral("BitBtn_ok"))->click(); });
    QTest::keyClick(focus(), Qt::Key_Return);
    // The picker took activation, so the sale window is activated again before typing into it.
    activate(sale);
    EXPECT_EQ(line(sale, 0), (QStringList{productId("P001"), "P001", "螺丝", "1", "4", "4", ""}));
    // Typing 2 and Enter sets the picked line's quantity, so the sale takes 2 and stock falls from
    // 5 to 3.
    typeAndPress(QStringLiteral("2"), Qt::Key_Return);
    sale->BitBtn_ok->click();
    EXPECT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("3"));

    // A sale of more than the stock is refused and kept.
    messages.clear();
    // This is an oversale: 9 pieces at 4 against a stock of 3.
    choose(sale);
    row = freeLine(sale);
    sale->lines().fill(row, {productId("P001"),
                             QStringLiteral("P001"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("4"),
                             {},
                             {},
                             false});
    sale->lines().writeCell(row, C::Quantity, QStringLiteral("9"));
    sale->refreshPayable();
    sale->BitBtn_ok->click();
    // The refusal message must contain that text. The line and the chosen customer stay on the
    // page, and the stock is untouched.
    EXPECT_TRUE(messages.texts().value(0).contains(QStringLiteral("库存不足")))
        << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(sale->lines().count(), 1);
    EXPECT_EQ(sale->iCustomerId != 0, true);
    EXPECT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("3"));

    // A sale return of 1 raises it again.
    messages.clear();
    // "-1" opens the sale page as a return. Its line, with no quantity written, puts one piece
    // back, taking stock from 3 to 4.
    auto *back = open<TFbillSale>(QStringLiteral("-1"));
    choose(back);
    row = freeLine(back);
    back->lines().fill(row, {productId("P001"),
                             QStringLiteral("P001"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("4"),
                             {},
                             {},
                             false});
    back->refreshPayable();
    back->BitBtn_ok->click();
    // A cleared page means the return was saved; otherwise the messages are printed.
    EXPECT_EQ(back->lines().count(), 0) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(stockOf(QStringLiteral("P001")), QStringLiteral("4"));
}

} // namespace

TEST_F(BillsE2ETest, ASavedBillAndTheStoredOnePrintAlike)
{
    // A third product with a standard and a unit is added here, since only the printed bill shows
    // those fields.
    const QString shop = QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId);
    const QJsonArray types = list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
    add(QStringLiteral("addProduct.do"),
        {shop, "productNum=P003", "productName=六角螺栓",
         QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt()), "supplierId=0",
         "buyPrice=1.2", "salePrice=2", "standard=M6×20", "unit=个"});
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    // Printing starts disabled because no bill has been saved on this page.
    EXPECT_FALSE(page->BitBtn4->isEnabled()); // nothing saved yet
    choose(page);
    const int row = freeLine(page);
    // Only the price 1.2 is filled. The printed line shows quantity 1, so the amount is 1 × 1.2 =
    // 1.2.
    page->lines().fill(row, {productId("P003"), QStringLiteral("P003"), QStringLiteral("六角螺栓"), QStringLiteral("1.2"),
                             {}, {}, true});
    page->refreshPayable();
    const QString number = page->Edit_PurchaseNum->text();
    page->BitBtn_ok->click();
    ASSERT_EQ(page->lines().count(), 0) << messages.texts().join(u'|').toStdString();

    // Right after saving, "打印" prints the saved bill, though the page is empty again.
    EXPECT_TRUE(page->BitBtn4->isEnabled());
    // The page keeps the last saved bill for printing after its lines were cleared, so billToPrint
    // has a value.
    ASSERT_TRUE(page->billToPrint().has_value());
    const PrintedBill saved = *page->billToPrint();
    EXPECT_EQ(saved.number, number);
    EXPECT_EQ(saved.title, QStringLiteral("采购单"));
    EXPECT_EQ(saved.party, QStringLiteral("甲供应商"));
    EXPECT_EQ(saved.warehouse, QStringLiteral("一号仓"));
    EXPECT_EQ(saved.shopName, host.login().enterpriseName);
    ASSERT_EQ(saved.lines.size(), 1);
    const PrintedBillLine &l = saved.lines[0];
    EXPECT_EQ((QStringList{l.num, l.name, l.standard, l.unit, l.quantity, l.price, l.amount}),
              (QStringList{"P003", "六角螺栓", "M6×20", "个", "1", "1.2", "1.2"}));

    // The stored bill, opened read-only, prints the same.
    const QJsonArray bills = list(QStringLiteral("getAllPurchase.do"), {shop, "data=", "purchaseType=0", "pageSize=0"});
    ASSERT_EQ(bills.size(), 1);
    const QJsonObject b = bills[0].toObject();
    TFbillPurchase::bShowFormPurchaseDetailById(
        host, jsonValueText(b["purchaseId"]), jsonValueText(b["purchaseNum"]), jsonValueText(b["purchaseDate"]),
        jsonValueText(b["supplierName"]), jsonValueText(b["purchaseType"]), jsonValueText(b["totalPrice"]),
        jsonValueText(b["warehouseName"]), jsonValueText(b["userName"]), jsonValueText(b["billId"]),
        jsonValueText(b["comment"]));
    auto *view = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->BitBtn4->isEnabled());
    // The read-only page builds its printed bill from the stored record. Its header fields, and
    // the line's standard, unit and amount, must match what was printed on saving.
    const PrintedBill stored = *view->billToPrint();
    EXPECT_EQ((QStringList{stored.number, stored.date, stored.party, stored.warehouse, stored.payable,
                           stored.operatorName}),
              (QStringList{saved.number, saved.date, saved.party, saved.warehouse, saved.payable,
                           saved.operatorName}));
    ASSERT_EQ(stored.lines.size(), 1);
    EXPECT_EQ((QStringList{stored.lines[0].standard, stored.lines[0].unit, stored.lines[0].amount}),
              (QStringList{"M6×20", "个", "1.2"}));
}

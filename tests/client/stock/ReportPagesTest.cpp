/*
 * Drives the stock list, stock warning, purchase and sale summaries, stock movements and
 * purchase-sale-stock summary pages against the stubbed service, and checks what each page sends
 * and shows. A table of page cases lets two tests run every page through the same request-line and
 * error-code checks. Later tests load hand-built rows and compare the grid's shown texts, footers
 * and hidden columns. The fixture's stub answers by endpoint and records requests in order, so
 * each case sets its replies before opening a page and often clears requests first, so that only
 * what follows is counted.
 */
#include "StockFixture.h"

#include "bills/BillPage.h"
#include "finance/U_getAllBill.h"
#include "stock/U_getAllPurchase.h"
#include "stock/U_getAllSale.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_getProductChangeList.h"
#include "stock/U_stock.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <functional>

namespace {

// Fixed clock handed to the movement and purchase-sale-stock pages. The startDate and endDate
// lines expected in pageCases follow from it, so changing it means changing those lines too.
const QDateTime kNow{QDate(2019, 3, 31), QTime(9, 5, 7)};

// Extends the master fixture with a table of every report page, plus helpers to open those pages
// and to find the last page's table.
class ReportPagesTest : public MasterTest
{
protected:
    /// Every page of the stock and report family, opened the way its opener does, with a
    /// search text typed where the page has a search box and the dates fixed.
    struct PageCase
    {
        const char *name;
        // Endpoint the stub answers for this page. Both table-driven tests assert that the page
        // sends exactly one request there.
        const char *endpoint;
        std::function<void(ReportPagesTest &)> open;
        // Form lines the first load must send, in this exact order. Whole lists are compared, so
        // an extra, missing or reordered line fails.
        QStringList lines;
        // Only 10002 and 10003 are tried, so any value other than those two also means both codes
        // are reported.
        int silentCode;    // 0: every failure is shown
        // When true, the message is the code, an equals sign and the service text; otherwise it is
        // the service text alone.
        bool codeEqualsData;
    };

    // Opens warehouse 3, which is why the stock case expects warehouseId=3 among its lines.
    void openStock() { TFstock::bShowForm(host, 3, QStringLiteral("一号仓")); }
    template <class Page>
    void openReport(Page *page)
    {
        // Pages built directly in a test are docked into the host first and then loaded once. The
        // table tests count on that single LoadList producing exactly one request.
        host.dockPage(page);
        page->LoadList();
    }
    // Returns the first RecordTable among the last page's children, or nullptr when there is none;
    // the loop returns on its first pass. Callers dereference the result, so every page in
    // pageCases must own a RecordTable.
    RecordTable *lastTable() const
    {
        for (RecordTable *t : host.lastPage()->findChildren<RecordTable *>())
            return t;
        return nullptr;
    }

    // Built fresh on each call. The stock, warning, purchase and sale summaries are silent on
    // 10003, while the movements and purchase-sale-stock pages report both codes. Only the stock
    // list prefixes the code to its message.
    QList<PageCase> pageCases()
    {
        return {
            {"stock", "getAllStock.do", [](ReportPagesTest &t) { t.openStock(); },
             {"warehouseId=3", "data=", "pageSize=0"}, 10003, true},
            {"warning", "getStockWarning.do", [](ReportPagesTest &t) { TFstock::bShowFormStockWarning(t.host); },
             {"enterpriseId=7"}, 10003, false},
            {"purchase summary", "getAllPurchase.do", [](ReportPagesTest &t) { TFgetAllPurchase::bShowForm(t.host); },
             {"enterpriseId=7", "purchaseType=0", "data=", "pageSize=0"}, 10003, false},
            {"sale summary", "getAllSale.do", [](ReportPagesTest &t) { TFgetAllSale::bShowForm(t.host); },
             {"enterpriseId=7", "saleType=0", "data=", "pageSize=0"}, 10003, false},
            {"movements", "getAllStockRecord.do",
             [](ReportPagesTest &t) {
                 // Product 12 in warehouse 3, dated by kNow, which yields the productId,
                 // warehouseId and date lines expected below.
                 t.openReport(new TFgetAllStockRecord(t.host, QStringLiteral("12"), QStringLiteral("3"), nullptr, kNow));
             },
             {"enterpriseId=7", "productId=12", "warehouseId=3", "startDate=2019-02-28", "endDate=2019-03-31",
              "pageSize=0"},
             0, false},
            {"purchase-sale-stock", "getProductChangeList.do",
             [](ReportPagesTest &t) {
                 t.openReport(new TFgetProductChangeList(t.host, 3, QStringLiteral("一号仓"), nullptr, kNow));
             },
             {"warehouseId=3", "startDate=2019-02-28", "endDate=2019-03-31", "pageSize=0"}, 0, false},
        };
    }
};

// Each page, answered with an empty row set, must send one request to its endpoint with its lines
// in order, show no message and leave an empty table.
TEST_F(ReportPagesTest, EachPageSendsItsLinesInOrder)
{
    for (const PageCase &c : pageCases()) {
        SCOPED_TRACE(c.name);
        // Requests are cleared per case so that sent holds only this page's load, not the earlier
        // pages' loads.
        stub.clearRequests();
        stub.reply(QString::fromLatin1(c.endpoint), rowsReply({}));
        c.open(*this);
        const QList<StubRequest> sent = stub.requests();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].path, QString::fromLatin1(c.endpoint));
        EXPECT_EQ(sent[0].lines(), c.lines);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_EQ(lastTable()->count(), 0);
    }
}

// Each page gets both error codes. The expected message list is empty for the page's silent code
// and holds one entry otherwise, and the table must stay empty either way. For the stock case,
// 10002 expects the code-prefixed form and 10003 expects nothing.
TEST_F(ReportPagesTest, EachPageHasItsSilentCodeAndMessageForm)
{
    for (const PageCase &c : pageCases()) {
        for (int code : {10002, 10003}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            messages.clear();
            stub.reply(QString::fromLatin1(c.endpoint), StubReply::envelope(code, QStringLiteral("出错了")));
            c.open(*this);
            QStringList expected;
            if (code != c.silentCode)
                expected.append(c.codeEqualsData ? QStringLiteral("%1=出错了").arg(code) : QStringLiteral("出错了"));
            EXPECT_EQ(messages.texts(), expected);
            EXPECT_EQ(lastTable()->count(), 0);
        }
    }
}

TEST_F(ReportPagesTest, MovementsComputeTheStockAfterEachRowInServiceOrder)
{
    // Builds a movement row whose quantities are strings, as the service sends them, so the
    // bad-input cases below can pass non-numbers.
    const auto movement = [](const char *num, const char *type, const char *old, const char *change) {
        return QJsonObject{{QStringLiteral("recordId"), 1},
                           {QStringLiteral("recordNum"), QString::fromUtf8(num)},
                           {QStringLiteral("recordType"), QString::fromUtf8(type)},
                           {QStringLiteral("warehouseName"), QStringLiteral("一号仓")},
                           {QStringLiteral("productName"), QStringLiteral("螺丝")},
                           {QStringLiteral("oldQuantity"), QString::fromUtf8(old)},
                           {QStringLiteral("changeQuantity"), QString::fromUtf8(change)},
                           {QStringLiteral("date"), QStringLiteral("2019-03-01 10:00:00")}};
    };
    stub.reply(QStringLiteral("getAllStockRecord.do"),
               rowsReply({movement("Z3", "5", "10", "-3"), movement("A1", "1", "7", "5"),
                          movement("B2", "3", "2.5", "1"), movement("C4", "9", "3.5", "-0.5"),
                          movement("D5", "2", "3", "0")}));
    auto *page = new TFgetAllStockRecord(host, QStringLiteral("12"), QStringLiteral("3"), nullptr, kNow);
    openReport(page);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("库存序时表"));
    // Stock after each row is old plus change, taken in service order: 10-3=7, 7+5=12, 2.5+1=3.5,
    // 3.5-0.5=3 and 3+0=3.
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("变更后库存")), (QStringList{"7", "12", "3.5", "3", "3"}));
    // Type codes 5, 1, 3 and 2 get captions, while the unknown code 9 is shown as the raw code.
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("单据类型")),
              (QStringList{"库存盘点", "采购入库", "销售出库", "9", "采购退货"}));
    // No sorting: a title click keeps the service's order.
    page->DBGridEh1->clickTitle(QStringLiteral("单据编号"), false);
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("单据编号")), (QStringList{"Z3", "A1", "B2", "C4", "D5"}));

    // Each pair makes one quantity unparseable: letters, an empty change, an empty old value or a
    // comma decimal. The valid first row must not survive either. The whole load is dropped, and
    // exactly one error message names bill B2.
    const struct
    {
        const char *old, *change;
    } bad[] = {{"abc", "1"}, {"1", ""}, {"", "1"}, {"1", "1,5"}};
    for (const auto &c : bad) {
        SCOPED_TRACE(std::string(c.old) + "+" + c.change);
        messages.clear();
        stub.reply(QStringLiteral("getAllStockRecord.do"),
                   rowsReply({movement("A1", "1", "7", "5"), movement("B2", "1", c.old, c.change)}));
        // Reloading through the search button replaces the earlier good rows. A count of zero
        // therefore shows that the bad row emptied the whole set.
        page->BitBtn_find->click();
        EXPECT_EQ(page->ds_DataSet->count(), 0);
        ASSERT_EQ(messages.texts(Messages::Kind::Error).size(), 1);
        EXPECT_TRUE(messages.texts().first().startsWith(QStringLiteral("单据“B2”的"))) << messages.texts().first().toStdString();
    }
}

TEST_F(ReportPagesTest, TheSummaryDropsEveryRowNamedTotalAndSumsTheRest)
{
    // Fills the fifteen numeric keys with base times their 1-based position, so key i of a row
    // holds base*(i+1).
    const auto row = [](const QString &name, double base) {
        QJsonObject o{{QStringLiteral("productName"), name}};
        const char *keys[] = {"saleCdQuantity", "saleThQuantity", "purchaseRkQuantity", "purchaseThQuantity",
                              "saleCdPrice", "saleThPrice", "allSalePrice", "allMl", "allSaleQuantity",
                              "purchaseRkPrice", "purchaseThPrice", "allPurchasePrice", "allPurchaseQuantity",
                              "avgCostPrice", "changeQuantity"};
        for (int i = 0; i < 15; ++i)
            o.insert(QString::fromLatin1(keys[i]), QString::number(base * (i + 1)));
        return o;
    };
    // Rows named exactly 合计 are dropped whether they come first, in the middle or last. The one
    // with a trailing space is kept as an ordinary product.
    stub.reply(QStringLiteral("getProductChangeList.do"),
               rowsReply({row(QStringLiteral("合计"), 100), row(QStringLiteral("螺丝"), 1),
                          row(QStringLiteral("合计 "), 0.5), row(QStringLiteral("合计"), 100),
                          row(QStringLiteral("垫片"), -0.25), row(QStringLiteral("合计"), 100)}));
    auto *page = new TFgetProductChangeList(host, 3, QStringLiteral("一号仓"), nullptr, kNow);
    openReport(page);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("进销存汇总表"));
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("商品名称")), (QStringList{"螺丝", "合计 ", "垫片"}));
    // After loading, the cursor sits on the first kept row.
    EXPECT_EQ(page->ds_DataSet->currentRow(), 0);
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("商品名称")), QStringLiteral("合计"));
    const QStringList columns = {"销售出单量", "销售退货量", "采购入库量", "采购退货量", "销售出单价",
                                 "销售退货价", "销售总价",   "总毛利",     "销售总量",   "采购入库价",
                                 "采购退货价", "采购总价",   "采购总量",   "销售成本均价", "盘点盈亏量"};
    // Quantities as number text, money with two decimals, the average cost with at least two.
    const QStringList footers = {"1.25",  "2.5",  "3.75",  "5",     "6.25",  "7.50",  "8.75", "10.00",
                                 "11.25", "12.50", "13.75", "15.00", "16.25", "17.50", "18.75"};
    // The kept bases are 1, 0.5 and -0.25, which sum to 1.25, so footer i is 1.25*(i+1). Position
    // 1 gives 1.25, and position 8 gives 10, shown as 10.00 because it is money. Each dropped row
    // would add 100*(i+1) and break every footer.
    for (int i = 0; i < columns.size(); ++i)
        EXPECT_EQ(page->DBGridEh1->footerText(columns[i]), footers[i]) << columns[i].toStdString();

    // A 10003 answer on reload empties the rows, keeps the footer label and shows the money footer
    // as 0.00.
    stub.reply(QStringLiteral("getProductChangeList.do"), StubReply::envelope(10003, QStringLiteral("没有数据")));
    page->BitBtn_find->click();
    EXPECT_EQ(page->ds_DataSet->count(), 0);
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("商品名称")), QStringLiteral("合计"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("总毛利")), QStringLiteral("0.00"));
}

// Builds a sale or purchase summary row. Most keys take the side as a prefix, and the partner keys
// differ by side. billId is fixed at 88 so the bill request can be checked. The number is N plus
// the id, so ids 1, 2 and 12 give N1, N2 and N12.
QJsonObject billRow(bool sale, int id, const QString &type, double total)
{
    const QString side = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
    return {{side + QStringLiteral("Id"), id},
            {side + QStringLiteral("Num"), QStringLiteral("N%1").arg(id)},
            {side + QStringLiteral("Date"), QStringLiteral("2019-06-03 09:05:07")},
            {sale ? QStringLiteral("customerID") : QStringLiteral("supplierId"), 4},
            {sale ? QStringLiteral("customerName") : QStringLiteral("supplierName"), QStringLiteral("甲公司")},
            {side + QStringLiteral("Type"), type},
            {QStringLiteral("totalPrice"), total},
            {QStringLiteral("warehouseId"), 3},
            {QStringLiteral("warehouseName"), QStringLiteral("一号仓")},
            {QStringLiteral("userId"), 2},
            {QStringLiteral("userName"), QStringLiteral("李四")},
            {QStringLiteral("billId"), 88},
            {QStringLiteral("comment"), QStringLiteral("备注%1").arg(id)}};
}

// Three rows carry kind 1, -1 and an unknown 7, with totals 120, -30 and -12.5. The amount column
// shows absolute values with two decimals, so -12.5 becomes 12.50, and the unknown kind shows its
// raw code.
TEST_F(ReportPagesTest, SummariesShowKindsAbsoluteAmountsAndFollowTheCostRight)
{
    const struct
    {
        bool sale;
        bool costRight;
        bool amountShown;
        const char *kinds;
    } cases[] = {
        {false, true, true, "采购单|采购退货单|7"},
        {false, false, false, "采购单|采购退货单|7"},
        {true, true, true, "销售单|销售退货单|7"},
        {true, false, true, "销售单|销售退货单|7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sale ? "sale" : "purchase") + (c.costRight ? " with cost" : " without"));
        // Set before the page opens so that the column check sees this case's right.
        host.loginContext().costAuthority = c.costRight ? 1 : 0;
        const QString endpoint = c.sale ? QStringLiteral("getAllSale.do") : QStringLiteral("getAllPurchase.do");
        stub.reply(endpoint, rowsReply({billRow(c.sale, 1, "1", 120), billRow(c.sale, 2, "-1", -30),
                                        billRow(c.sale, 3, "7", -12.5)}));
        if (c.sale)
            TFgetAllSale::bShowForm(host);
        else
            TFgetAllPurchase::bShowForm(host);
        auto *page = qobject_cast<BillSummaryPage *>(host.lastPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->windowTitle(), c.sale ? QStringLiteral("销售单汇总表") : QStringLiteral("采购单汇总表"));
        const QString kindField = c.sale ? QStringLiteral("销售类型") : QStringLiteral("采购类型");
        EXPECT_EQ(shownColumn(page->DBGridEh1, kindField).join(QLatin1Char('|')), QString::fromUtf8(c.kinds));
        EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("金额")), (QStringList{"120.00", "30.00", "12.50"}));
        // Only the purchase summary without the cost right hides the amount column; the sale
        // summary shows it with or without the right.
        EXPECT_EQ(page->DBGridEh1->view()->isColumnHidden(page->ds_DataSet->fieldIndex(u"金额")), !c.amountShown);
        EXPECT_FALSE(page->BitBtn_copyadd->isVisible());
        EXPECT_FALSE(page->BitBtn_update->isVisible());
        EXPECT_FALSE(page->CheckBox1->isVisible());
        page->close();
    }
}

// Drop-down index 2 maps to kind -1 and index 1 to kind 1. Changing the drop-down alone sends
// nothing, while Enter in the search box and the find button each reload with the trimmed text.
TEST_F(ReportPagesTest, SummariesFilterByTheDropDownAndTheTrimmedNumber)
{
    for (bool sale : {false, true}) {
        SCOPED_TRACE(sale ? "sale" : "purchase");
        const QString endpoint = sale ? QStringLiteral("getAllSale.do") : QStringLiteral("getAllPurchase.do");
        const QString key = sale ? QStringLiteral("saleType=") : QStringLiteral("purchaseType=");
        stub.reply(endpoint, rowsReply({}));
        stub.clearRequests();
        if (sale)
            TFgetAllSale::bShowForm(host);
        else
            TFgetAllPurchase::bShowForm(host);
        auto *page = qobject_cast<BillSummaryPage *>(host.lastPage());
        EXPECT_EQ(page->ComboBox1->count(), 3);
        page->ComboBox1->setCurrentIndex(2);
        EXPECT_EQ(stub.requests().size(), 1) << "a new kind waits for the next load";
        page->Edit_find->setText(QStringLiteral(" CG01 "));
        QTest::keyClick(page->Edit_find, Qt::Key_Return);
        page->ComboBox1->setCurrentIndex(1);
        page->BitBtn_find->click();
        // There are three requests: the opening load, the Enter reload with -1 and CG01, and the
        // button reload with 1. Only the last two are checked here.
        const QList<QStringList> sent = linesOf(endpoint);
        ASSERT_EQ(sent.size(), 3);
        EXPECT_EQ(sent[1], (QStringList{"enterpriseId=7", key + "-1", "data=CG01", "pageSize=0"}));
        EXPECT_EQ(sent[2], (QStringList{"enterpriseId=7", key + "1", "data=CG01", "pageSize=0"}));
    }
}

// Row 1 is bill N2. Opening it asks for bill 88 and then for the details of id 2, in that order,
// and the disabled OK button marks the opened page read-only.
TEST_F(ReportPagesTest, ViewBillOpensTheCurrentRowReadOnly)
{
    const struct
    {
        bool sale;
        bool costRight;
    } cases[] = {{false, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sale ? "sale" : "purchase");
        host.loginContext().costAuthority = c.costRight ? 1 : 0;
        const QString side = c.sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        stub.reply(c.sale ? QStringLiteral("getAllSale.do") : QStringLiteral("getAllPurchase.do"),
                   rowsReply({billRow(c.sale, 1, "1", 120), billRow(c.sale, 2, "-1", -30)}));
        stub.reply(QStringLiteral("getBillById.do"), StubReply::ok(QJsonObject{{QStringLiteral("payableSum"), 30}}));
        stub.reply(side == u"sale" ? QStringLiteral("getSaleDetailById.do") : QStringLiteral("getPurchaseDetailById.do"),
                   rowsReply({}));
        if (c.sale)
            TFgetAllSale::bShowForm(host);
        else
            TFgetAllPurchase::bShowForm(host);
        auto *page = qobject_cast<BillSummaryPage *>(host.lastPage());
        setMasterCurrentRow(page->DBGridEh1, 1);
        // Cleared after the summary load so that only the bill page's two requests are counted.
        stub.clearRequests();
        page->BitBtn_add->click();
        auto *bill = qobject_cast<BillPage *>(host.lastPage());
        ASSERT_NE(bill, nullptr);
        EXPECT_EQ(bill->Edit_PurchaseNum->text(), QStringLiteral("N2"));
        EXPECT_EQ(bill->SearchBox_Name->text(), QStringLiteral("甲公司"));
        EXPECT_EQ(bill->Edit_Comment->text(), QStringLiteral("备注2"));
        EXPECT_FALSE(bill->BitBtn_ok->isEnabled());
        ASSERT_EQ(stub.requests().size(), 2);
        // The first request carries only the billId from the row, fixed at 88 by billRow.
        EXPECT_EQ(stub.requests()[0].lines(), QStringList{QStringLiteral("billId=88")});
        EXPECT_EQ(stub.requests()[1].lines(), (QStringList{"enterpriseId=7", side + "Id=2"}));
        bill->close();

        // A double click does the same for its row.
        stub.clearRequests();
        activateRow(page->DBGridEh1, 0);
        bill = qobject_cast<BillPage *>(host.lastPage());
        ASSERT_NE(bill, nullptr);
        EXPECT_EQ(bill->Edit_PurchaseNum->text(), QStringLiteral("N1"));
        bill->close();

        // Enter on a row opens nothing.
        stub.clearRequests();
        setMasterCurrentRow(page->DBGridEh1, 1);
        // Return on the grid view must send no request, which shows that no bill page was opened.
        QTest::keyClick(page->DBGridEh1->view(), Qt::Key_Return);
        EXPECT_EQ(stub.count(), 0);
        page->close();
    }
}

TEST_F(ReportPagesTest, ADoubleClickOnAMovementOrACashFlowRowOpensItsBillReadOnly)
{
    const struct
    {
        const char *name;
        bool cashFlow;
        const char *kind, *number;
        const char *opened;  ///< the bill number of the page opened; empty: none
        const char *message; ///< what is said instead
    } cases[] = {
        {"purchase_movement", false, "1", "N2", "N2", ""},
        {"sale_return_movement", false, "4", "N1", "N1", ""},
        {"stocktaking_has_no_bill", false, "5", "PD1", "", "这一行不是采购或销售单据，没有商品明细可查看"},
        {"number_not_in_the_summary", false, "3", "N9", "", "找不到单据 N9"},
        {"sale_in_the_cash_flow", true, "3", "N1", "N1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        const QString kind = QString::fromLatin1(c.kind), number = QString::fromLatin1(c.number);
        // Kinds 3 and 4 are the sale side, so the sale-return movement with kind 4 searches the
        // sale summary. Every other kind searches the purchase summary.
        const bool sale = kind == u"3" || kind == u"4";
        // The search matches parts of numbers; only the exact one is opened.
        stub.reply(sale ? QStringLiteral("getAllSale.do") : QStringLiteral("getAllPurchase.do"),
                   rowsReply({billRow(sale, 12, "1", 5), billRow(sale, 1, "1", 120), billRow(sale, 2, "-1", -30)}));
        stub.reply(QStringLiteral("getBillById.do"), StubReply::ok(QJsonObject{{QStringLiteral("payableSum"), 30}}));
        stub.reply(sale ? QStringLiteral("getSaleDetailById.do") : QStringLiteral("getPurchaseDetailById.do"),
                   rowsReply({}));
        QWidget *page = nullptr;
        RecordGrid *grid = nullptr;
        if (c.cashFlow) {
            // The cash-flow row carries billType as an integer, unlike the string recordType of a
            // movement row.
            stub.reply(QStringLiteral("getAllBill.do"),
                       rowsReply({QJsonObject{{QStringLiteral("billId"), 1},
                                              {QStringLiteral("billNum"), number},
                                              {QStringLiteral("billType"), kind.toInt()},
                                              {QStringLiteral("payableSum"), 10},
                                              {QStringLiteral("actualSum"), 10}}}));
            TFgetAllBill::bShowForm(host);
            auto *flow = qobject_cast<TFgetAllBill *>(host.lastPage());
            page = flow;
            grid = flow->DBGridEh1;
        } else {
            stub.reply(QStringLiteral("getAllStockRecord.do"),
                       rowsReply({QJsonObject{{QStringLiteral("recordNum"), number},
                                              {QStringLiteral("recordType"), kind},
                                              {QStringLiteral("oldQuantity"), QStringLiteral("1")},
                                              {QStringLiteral("changeQuantity"), QStringLiteral("1")}}}));
            TFgetAllStockRecord::bShowForm(host, QStringLiteral("12"), QStringLiteral("3"));
            auto *movements = qobject_cast<TFgetAllStockRecord *>(host.lastPage());
            page = movements;
            grid = movements->DBGridEh1;
        }
        ASSERT_NE(grid, nullptr);
        activateRow(grid, 0);
        auto *bill = qobject_cast<BillPage *>(host.lastPage());
        // An empty opened string means no page is expected, and the lone message is compared
        // instead.
        if (*c.opened) {
            ASSERT_NE(bill, nullptr);
            EXPECT_EQ(bill->Edit_PurchaseNum->text(), QString::fromLatin1(c.opened));
            EXPECT_FALSE(bill->BitBtn_ok->isEnabled());
            // The last summary request must search for the row's number with kind 0, so the opened
            // page came from searching the summary for that number.
            EXPECT_EQ(stub.requests(sale ? QStringLiteral("getAllSale.do") : QStringLiteral("getAllPurchase.do"))
                          .constLast()
                          .lines(),
                      (QStringList{"enterpriseId=7", sale ? "saleType=0" : "purchaseType=0", "data=" + number,
                                   "pageSize=0"}));
            bill->close();
        } else {
            EXPECT_EQ(bill, nullptr);
            EXPECT_EQ(messages.texts().join(u'|'), QString::fromUtf8(c.message));
        }
        page->close();
        stub.clearRequests();
    }
}

} // namespace

#include "BillFixture.h"

#include "bills/BillCalls.h"
#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The cases show the layout: the prefix, then the date and time as yyyyMMddhhmmss, then the
// milliseconds with no padding. So 45 ms ends in "45", 7 ms in "7" and 0 ms in "0", and the
// number's length changes with the milliseconds.
TEST(BillNumber, PrefixDateTimeAndMillisecondsWithoutLeadingZeros)
{
    const struct
    {
        QTime time;
        const char *prefix, *number;
    } cases[] = {
        {QTime(9, 5, 7, 45), "CGRK", "CGRK2019060309050745"},
        {QTime(9, 5, 7, 123), "CGRK", "CGRK20190603090507123"},
        {QTime(9, 5, 7, 7), "CGTH", "CGTH201906030905077"},
        {QTime(9, 5, 7, 0), "XSRK", "XSRK201906030905070"},
        {QTime(23, 59, 59, 999), "XSTH", "XSTH20190603235959999"},
        {QTime(0, 0, 0, 10), "CGRK", "CGRK2019060300000010"},
    };
    for (const auto &c : cases) {
        // Tags each failure with its expected number, so a broken case in the loop can be found.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(billNumber(QString::fromLatin1(c.prefix), QDateTime(QDate(2019, 6, 3), c.time)),
                  QString::fromLatin1(c.number));
    }
}

TEST(BillDate, WrittenWithItsTimeAndReadBackInEveryForm)
{
    // The milliseconds are dropped. An exact midnight is written as the date alone, but one second
    // past midnight keeps the time.
    EXPECT_EQ(billDateText(QDateTime(QDate(2019, 6, 3), QTime(9, 5, 7, 45))),
              QStringLiteral("2019-06-03 09:05:07"));
    EXPECT_EQ(billDateText(QDateTime(QDate(2019, 6, 3), QTime(0, 0))), QStringLiteral("2019-06-03"));
    EXPECT_EQ(billDateText(QDateTime(QDate(2019, 6, 3), QTime(0, 0, 1))),
              QStringLiteral("2019-06-03 00:00:01"));

    // Dash or slash dates, unpadded fields, surrounding spaces, missing seconds and an ISO "T" all
    // read back. A day-first dotted date and the empty string give an invalid QDateTime.
    const struct
    {
        const char *text;
        QDateTime at; // invalid: unreadable
    } cases[] = {
        {"2019-06-03 09:05:07", QDateTime(QDate(2019, 6, 3), QTime(9, 5, 7))},
        {"2019-06-03", QDateTime(QDate(2019, 6, 3), QTime(0, 0))},
        {"2019/6/3 9:05:07", QDateTime(QDate(2019, 6, 3), QTime(9, 5, 7))},
        {" 2019-06-03 18:30 ", QDateTime(QDate(2019, 6, 3), QTime(18, 30))},
        {"2019-06-03T09:05:07", QDateTime(QDate(2019, 6, 3), QTime(9, 5, 7))},
        {"03.06.2019", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readBillDate(QString::fromUtf8(c.text)), c.at);
    }
}

class LineArray : public ::testing::Test
{
protected:
    // table is declared before lines, so it is built first and lines can take a reference to it.
    // The table is opened only after both exist.
    LineArray() : table(BillLines::fields()), lines(table) { table.open(); }
    // Writes the three fields straight into the table by field name. The line rules never see
    // them, so tests can set up any state, including a line with no product.
    void add(const QString &id, const QString &quantity, const QString &price)
    {
        const int row = lines.appendBlank();
        table.setText(row, table.fieldIndex(u"productId"), id);
        table.setText(row, table.fieldIndex(u"Quantity"), quantity);
        table.setText(row, table.fieldIndex(u"Price"), price);
    }
    RecordTable table;
    BillLines lines;
};

// The layout is "[" with CRLF breaks, objects indented two spaces and keys four, "key":"value"
// with no space after the colon, and each value quoted. The caller supplies the quantity and price
// key names. The blank-product line between the two others is left out, and the commas close up
// around it.
TEST_F(LineArray, WrittenInTheFixedLayoutWithCrLf)
{
    add(QStringLiteral("12"), QStringLiteral("2"), QStringLiteral("3.5"));
    add(QString(), QStringLiteral("0"), QStringLiteral("0")); // no product: skipped
    add(QStringLiteral("40"), QStringLiteral("1"), QStringLiteral("10"));
    EXPECT_EQ(lineArrayJson(lines, QStringLiteral("purchaseQuantity"), QStringLiteral("purchasePrice")),
              QStringLiteral("[\r\n  {\r\n    \"productId\":\"12\",\r\n    \"purchaseQuantity\":\"2\",\r\n"
                             "    \"purchasePrice\":\"3.5\"\r\n  },\r\n  {\r\n    \"productId\":\"40\",\r\n"
                             "    \"purchaseQuantity\":\"1\",\r\n    \"purchasePrice\":\"10\"\r\n  }\r\n]"));
}

// With no lines, or only lines without a product, the result is a bare "[]" with no CRLF.
TEST_F(LineArray, EmptyWhenNoLineHasAProductAndValuesEscaped)
{
    EXPECT_EQ(lineArrayJson(lines, QStringLiteral("saleQuantity"), QStringLiteral("salePrice")),
              QStringLiteral("[]"));
    add(QString(), QStringLiteral("1"), QStringLiteral("2"));
    EXPECT_EQ(lineArrayJson(lines, QStringLiteral("saleQuantity"), QStringLiteral("salePrice")),
              QStringLiteral("[]"));
    add(QStringLiteral("7\"\\"), QStringLiteral("1\t\n"), QStringLiteral("价\x01/"));
    EXPECT_EQ(
        lineArrayJson(lines, QStringLiteral("saleQuantity"), QStringLiteral("salePrice")),
        QStringLiteral("[\r\n  {\r\n    \"productId\":\"7\\\"\\\\\",\r\n    \"saleQuantity\":\"1\\t\\n\",\r\n"
                       "    \"salePrice\":\"价\\u0001/\"\r\n  }\r\n]"));
}

// Reuses BillTest unchanged so these tests report under their own name.
class BillSubmitTest : public BillTest
{
};

// The page's header, sums and lines as sent, for both sides and both kinds.
TEST_F(BillSubmitTest, SendsTheHeaderLinesInOrderAndTheLineArrayLast)
{
    // Payable 17 is 2 × 3.5 from the first line plus 1 × 10 from the second, whose quantity fill
    // sets to 1. Balance is payable minus actual: 17 − 0 = 17 and 17 − 22 = −5. An empty actual is
    // sent as 0. The purchase cases send payTypeId=0 although choose picked account 4; the sale
    // with 22 paid sends 4. Type −1 switches the prefix to CGTH. The comment goes trimmed.
    const struct
    {
        bool sale;
        const char *type;
        const char *actual;
        QStringList expected; // without the line array
    } cases[] = {
        {false,
         "1",
         "0",
         {"purchaseNum=CGRK2019060309050745", "purchaseDate=2019-06-03 09:05:07", "supplierId=5",
          "purchaseType=1", "warehouseId=2", "userId=3", "payTypeId=0", "supplierName=甲 供应商",
          "payableSum=17", "actualSum=0", "balanceSum=17", "comment=备 注", "enterpriseId=7"}},
        {false,
         "-1",
         "",
         {"purchaseNum=CGTH2019060309050745", "purchaseDate=2019-06-03 09:05:07", "supplierId=5",
          "purchaseType=-1", "warehouseId=2", "userId=3", "payTypeId=0", "supplierName=甲 供应商",
          "payableSum=17", "actualSum=0", "balanceSum=17", "comment=备 注", "enterpriseId=7"}},
        {true,
         "1",
         "22",
         {"saleNum=XSRK2019060309050745", "saleDate=2019-06-03 09:05:07", "customerId=5", "saleType=1",
          "warehouseId=2", "userId=3", "payTypeId=4", "customerName=甲 供应商", "payableSum=17",
          "actualSum=22", "balanceSum=-5", "comment=备 注", "enterpriseId=7"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sale ? "sale " : "purchase ") + c.type);
        stub.clearRequests();
        stub.reply(c.sale ? QStringLiteral("addSaleBill.do") : QStringLiteral("addPurchaseBill.do"),
                   StubReply::ok(QStringLiteral("添加成功")));
        // Both page kinds are handled through their common BillPage base from here on.
        BillPage *page = c.sale ? static_cast<BillPage *>(open<TFbillSale>(QString::fromLatin1(c.type)))
                                : static_cast<BillPage *>(open<TFbillPurchase>(QString::fromLatin1(c.type)));
        choose(page, 5, 2, 4);
        int row = page->lines().appendBlank();
        page->lines().fill(row, {QStringLiteral("12"),
                                 QStringLiteral("P1"),
                                 QStringLiteral("螺丝"),
                                 QStringLiteral("3.5"),
                                 {},
                                 {},
                                 true});
        // Only the first line gets quantity 2 written. The second keeps the quantity 1 that fill
        // gave it.
        page->lines().writeCell(row, BillLines::Quantity, QStringLiteral("2"));
        row = page->lines().appendBlank();
        page->lines().fill(row, {QStringLiteral("40"),
                                 QStringLiteral("P4"),
                                 QStringLiteral("垫片"),
                                 QStringLiteral("10"),
                                 {},
                                 {},
                                 true});
        // The line edits do not update the header themselves, so this brings payableSum to 17
        // before the click.
        page->refreshPayable();
        page->Edit_ActualSum->setText(QString::fromLatin1(c.actual));
        page->Edit_Comment->setText(QStringLiteral(" 备 注 "));
        page->BitBtn_ok->click();

        const QString side = c.sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        QStringList expected = c.expected;
        // The details array comes last. Its key names are built from the side, so the sale case
        // expects saleQuantity and salePrice.
        expected << side + QStringLiteral("Details=[\r\n  {\r\n    \"productId\":\"12\",\r\n    \"") + side +
                        QStringLiteral("Quantity\":\"2\",\r\n    \"") + side +
                        QStringLiteral(
                            "Price\":\"3.5\"\r\n  },\r\n  {\r\n    \"productId\":\"40\",\r\n    \"") +
                        side + QStringLiteral("Quantity\":\"1\",\r\n    \"") + side +
                        QStringLiteral("Price\":\"10\"\r\n  }\r\n]");
        // If no request went out, the failure prints the messages shown, which usually name the
        // check that stopped the submit.
        ASSERT_EQ(stub.requests().size(), 1) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(stub.last().lines(), expected);
        EXPECT_EQ(messages.texts().value(0), QStringLiteral("添加成功"));
        messages.clear();
        page->close();
    }
}

TEST_F(BillSubmitTest, ChecksTheHeaderInOrderAndSendsNothingWhenOneFails)
{
    // The checks run in order: party, warehouse, account (only when something is paid), then the
    // actual amount as a number. Only the first failure is shown. "nothing chosen" reports the
    // supplier alone, and focus moves to the widget that failed.
    const struct
    {
        const char *what;
        bool sale;
        int party, warehouse, paytype;
        const char *actual;
        const char *message; // empty: sent
        const char *focus;
    } cases[] = {
        {"nothing chosen", false, 0, 0, 0, "50", "供应商必须选择", "SearchBox_Name"},
        {"no customer", true, 0, 2, 4, "0", "客户必须选择", "SearchBox_Name"},
        {"no warehouse", false, 5, 0, 0, "0", "仓库必须选择", "SearchBox_Warehouse"},
        {"paid without account", true, 5, 2, 0, "50", "付款账户必须选择", "SearchBox_Paytype"},
        {"nothing paid needs no account", false, 5, 2, 0, "0", "", nullptr},
        {"empty actual is nothing paid", true, 5, 2, 0, "", "", nullptr},
        {"a lone point", false, 5, 2, 4, ".", "实付金额“.”不是有效的数字", "Edit_ActualSum"},
    };
    stub.reply(QStringLiteral("addPurchaseBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    stub.reply(QStringLiteral("addSaleBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        BillPage *page = c.sale ? static_cast<BillPage *>(open<TFbillSale>(QStringLiteral("1")))
                                : static_cast<BillPage *>(open<TFbillPurchase>(QStringLiteral("1")));
        choose(page, c.party, c.warehouse, c.paytype);
        page->Edit_ActualSum->setText(QString::fromLatin1(c.actual));
        page->BitBtn_ok->click();
        // An empty message marks a case that must pass every check and send one request.
        if (*c.message) {
            EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_EQ(stub.count(), 0);
            QWidget *focus = QApplication::focusWidget();
            const QWidget *expected = page->findChild<QWidget *>(QString::fromLatin1(c.focus));
            ASSERT_NE(expected, nullptr);
            // A SearchBox may hand focus to an inner editor, so a focused descendant also counts.
            EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus));
        } else {
            EXPECT_EQ(stub.count(), 1);
            // None of the sending cases chose an account, so the request must carry payTypeId=0.
            EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("payTypeId=0")));
        }
        page->close();
    }
}

// A refused submit (envelope code 10005) keeps the line, the bill number, the party, the payable
// and the focus on the grid. An accepted one resets the page for a new bill but keeps the user
// name.
TEST_F(BillSubmitTest, SuccessResetsForTheNextBillAndARefusalKeepsEverything)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    choose(page, 5, 2, 0);
    const int row = page->lines().appendBlank();
    page->lines().fill(row, {QStringLiteral("12"),
                             QStringLiteral("P1"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("3"),
                             {},
                             {},
                             true});
    page->refreshPayable();

    stub.enqueue(QStringLiteral("addPurchaseBill.do"),
                 StubReply::envelope(10005, QStringLiteral("单据编号已存在")));
    page->BitBtn_ok->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("单据编号已存在")});
    EXPECT_EQ(page->lines().count(), 1);
    EXPECT_EQ(page->Edit_PurchaseNum->text(), QStringLiteral("CGRK2019060309050745"));
    EXPECT_EQ(page->iPartyId, 5);
    // A one-line payable of 1 × 3 is shown with two decimals as "3.00".
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("3.00"));
    EXPECT_TRUE(page->DBGridEh1->isAncestorOf(QApplication::focusWidget()));

    messages.clear();
    // Moves the clock so the next bill's number differs from the refused one. 09:06:00.000 gives
    // the number ending in "0906000", with the zero milliseconds as "0".
    BillPage::setClock([] { return QDateTime(QDate(2019, 6, 3), QTime(9, 6, 0, 0)); });
    stub.enqueue(QStringLiteral("addPurchaseBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    page->BitBtn_ok->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("添加成功")});
    EXPECT_EQ(page->lines().count(), 0);
    EXPECT_EQ(page->Edit_PurchaseNum->text(), QStringLiteral("CGRK201906030906000"));
    EXPECT_EQ(page->iPartyId, 0);
    EXPECT_EQ(page->SearchBox_Name->text(), QString());
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("0.00"));
    EXPECT_EQ(page->Edit_ActualSum->text(), QStringLiteral("0"));
    EXPECT_EQ(page->Edit_BalanceSum->text(), QStringLiteral("0.00"));
    EXPECT_EQ(page->Edit_UserName->text(), QStringLiteral("张三"));

    // Nothing left to lose: closing asks nothing.
    messages.clear();
    QPointer<QWidget> alive(page);
    page->close();
    // After the reset the page holds no unsaved lines, so closing must not ask a question.
    EXPECT_TRUE(messages.texts(Messages::Kind::Question).isEmpty());
}

// A return swaps the actual and balance labels of its side, and sale and purchase swap them in the
// opposite sense. The purchase page pads its warehouse and comment labels with spaces, and the
// sale page does not. Both kinds show their number in Edit_PurchaseNum.
TEST_F(BillSubmitTest, CaptionsLabelsAndPrefixFollowTheKind)
{
    const struct
    {
        bool sale;
        const char *type, *caption, *party, *actual, *balance, *prefix, *warehouse, *comment;
    } cases[] = {
        {false, "1", "采购单", "供应商", "实付金额", "应付余额", "CGRK", "仓    库", "备    注"},
        {false, "-1", "采购退货单", "供应商", "实收金额", "应收余额", "CGTH", "仓    库", "备    注"},
        {true, "1", "销售单", "客户", "实收金额", "应收余额", "XSRK", "仓库", "备注"},
        {true, "-1", "销售退货单", "客户", "实付金额", "应付余额", "XSTH", "仓库", "备注"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        BillPage *page = c.sale ? static_cast<BillPage *>(open<TFbillSale>(QString::fromLatin1(c.type)))
                                : static_cast<BillPage *>(open<TFbillPurchase>(QString::fromLatin1(c.type)));
        EXPECT_EQ(page->windowTitle(), QString::fromUtf8(c.caption));
        QStringList labels;
        QString warehouseLabel, commentLabel;
        // Each label is matched by its buddy widget, so the check does not depend on label object
        // names.
        for (QLabel *label : page->findChildren<QLabel *>()) {
            if (label->buddy() == page->SearchBox_Name || label->buddy() == page->Edit_ActualSum ||
                label->buddy() == page->Edit_BalanceSum)
                labels << label->text();
            else if (label->buddy() == page->SearchBox_Warehouse)
                warehouseLabel = label->text();
            else if (label->buddy() == page->Edit_Comment)
                commentLabel = label->text();
        }
        EXPECT_EQ(warehouseLabel, QString::fromUtf8(c.warehouse));
        EXPECT_EQ(commentLabel, QString::fromUtf8(c.comment));
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.party)));
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.actual)));
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.balance)));
        EXPECT_TRUE(page->Edit_PurchaseNum->text().startsWith(QString::fromLatin1(c.prefix)));
        EXPECT_FALSE(page->Edit_PayableSum->isEnabled());
        EXPECT_FALSE(page->Edit_BalanceSum->isEnabled());
        EXPECT_FALSE(page->BitBtn1->isVisible());
        // "打印" shows, and waits for a saved bill.
        EXPECT_TRUE(page->BitBtn4->isVisible());
        EXPECT_FALSE(page->BitBtn4->isEnabled());
        page->close();
    }
}

} // namespace

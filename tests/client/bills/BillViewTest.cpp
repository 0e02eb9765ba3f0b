/*
 * Tests pages opened on stored bills and the stock picker dialog against the stub service. A
 * stored bill's page first reads the bill header with `getBillById.do` and then its lines with the
 * sale or purchase detail request. It fills the fields from both replies, disables editing, and
 * keeps a failed read from touching the other part. The stored purchase page also builds product
 * labels from the current product list. The picker tests go through `run`, which registers the
 * modal handler before `bShowFind` opens the dialog and collects what it hands back.
 */
#include "BillFixture.h"

#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "stock/U_queryStock.h"
#include "tables/RecordTable.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QDateTimeEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

namespace {

using C = BillLines::Column;

class BillViewTest : public BillTest
{
protected:
    StoredBill stored(const QString &type) const
    {
        return {QStringLiteral("55"),
                QStringLiteral("CGTH20190603090507045"),
                QStringLiteral("2019-06-03 09:05:07"),
                QStringLiteral("甲公司"),
                type,
                QStringLiteral("-30"),
                QStringLiteral("一号仓"),
                QStringLiteral("李四"),
                QStringLiteral("88"),
                QStringLiteral("退回")};
    }
    // Quantity and price keys carry the side as a prefix, as in `saleQuantity` or `purchasePrice`,
    // so one helper serves both services.
    static QJsonObject detail(const QString &side, int id, const QString &quantity, const QString &price)
    {
        return {{QStringLiteral("productId"), id},
                {QStringLiteral("productNum"), QStringLiteral("P%1").arg(id)},
                {QStringLiteral("productName"), QStringLiteral("商品%1").arg(id)},
                {side + QStringLiteral("Quantity"), quantity},
                {side + QStringLiteral("Price"), price},
                {QStringLiteral("smallPhoto"), QStringLiteral("p.png")}};
    }
};

TEST_F(BillViewTest, ShowsTheStoredBillReadOnly)
{
    // Type −1 is a return, so the actual-sum label flips: a purchase return shows 实收 and a sale
    // return shows 实付. Type 7 drops 查询 from the caption.
    const struct
    {
        bool sale;
        const char *type, *caption, *actualLabel;
    } cases[] = {
        {false, "-1", "采购退货单查询", "实收金额"}, {false, "1", "采购单查询", "实付金额"},
        {false, "7", "采购单", "实付金额"},          {true, "1", "销售单查询", "实收金额"},
        {true, "-1", "销售退货单查询", "实付金额"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        stub.clearRequests();
        const QString side = c.sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        // Numbers and a numeric string are mixed on purpose: 30, 12.5 and "17.5" must all come out
        // with two decimals.
        stub.reply(QStringLiteral("getBillById.do"),
                   StubReply::ok(QJsonObject{{QStringLiteral("payTypeName"), QStringLiteral("现金")},
                                             {QStringLiteral("payableSum"), 30},
                                             {QStringLiteral("actualSum"), 12.5},
                                             {QStringLiteral("balanceSum"), QStringLiteral("17.5")}}));
        const QString detailPath =
            c.sale ? QStringLiteral("getSaleDetailById.do") : QStringLiteral("getPurchaseDetailById.do");
        stub.reply(detailPath,
                   StubReply::ok(QJsonArray{detail(side, 12, QStringLiteral("3"), QStringLiteral("12.5")),
                                            detail(side, 40, QStringLiteral("2"), QStringLiteral("0.1"))}));
        const StoredBill bill = stored(QString::fromLatin1(c.type));
        if (c.sale)
            TFbillSale::bShowFormSaleDetail(host, bill);
        else
            TFbillPurchase::bShowFormPurchaseDetailById(host, bill.id, bill.num, bill.date, bill.partyName,
                                                        bill.type, bill.totalPrice, bill.warehouseName,
                                                        bill.userName, bill.billId, bill.comment);
        auto *page = qobject_cast<BillPage *>(host.lastPage());
        ASSERT_NE(page, nullptr);
        activate(page);

        // Exactly two requests: the header by bill id 88, then the lines by the id 55 with the
        // enterprise 7.
        ASSERT_EQ(stub.requests().size(), 2);
        EXPECT_EQ(stub.requests()[0].path, QStringLiteral("getBillById.do"));
        EXPECT_EQ(stub.requests()[0].lines(), QStringList{QStringLiteral("billId=88")});
        EXPECT_EQ(stub.requests()[1].path, detailPath);
        EXPECT_EQ(stub.requests()[1].lines(),
                  (QStringList{QStringLiteral("enterpriseId=7"), side + QStringLiteral("Id=55")}));

        EXPECT_EQ(page->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(page->SearchBox_Paytype->text(), QStringLiteral("现金"));
        EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("30.00"));
        EXPECT_EQ(page->Edit_ActualSum->text(), QStringLiteral("12.50"));
        EXPECT_EQ(page->Edit_BalanceSum->text(), QStringLiteral("17.50"));
        ASSERT_EQ(page->lines().count(), 2);
        // Each amount is quantity × price: 3 × 12.5 = 37.5 and 2 × 0.1 = 0.2.
        EXPECT_EQ(line(page, 0), (QStringList{"12", "P12", "商品12", "3", "12.5", "37.5", ""}));
        EXPECT_EQ(line(page, 1), (QStringList{"40", "P40", "商品40", "2", "0.1", "0.2", ""}));
        EXPECT_EQ(page->DateTimePicker->dateTime(), QDateTime(QDate(2019, 6, 3), QTime(9, 5, 7)));
        EXPECT_EQ(page->Edit_PurchaseNum->text(), bill.num);
        EXPECT_EQ(page->SearchBox_Name->text(), QStringLiteral("甲公司"));
        EXPECT_EQ(page->SearchBox_Warehouse->text(), QStringLiteral("一号仓"));
        EXPECT_EQ(page->Edit_UserName->text(), QStringLiteral("李四"));
        EXPECT_EQ(page->Edit_Comment->text(), QStringLiteral("退回"));
        for (QWidget *box :
             {static_cast<QWidget *>(page->DateTimePicker), static_cast<QWidget *>(page->Edit_PurchaseNum),
              static_cast<QWidget *>(page->SearchBox_Name), static_cast<QWidget *>(page->SearchBox_Warehouse),
              static_cast<QWidget *>(page->Edit_Comment), static_cast<QWidget *>(page->SearchBox_Paytype),
              static_cast<QWidget *>(page->Edit_ActualSum), static_cast<QWidget *>(page->BitBtn_ok)})
            EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        QString actualLabel;
        // The label is found through its buddy, so the check holds whatever object name the label
        // has.
        for (QLabel *label : page->findChildren<QLabel *>())
            if (label->buddy() == page->Edit_ActualSum)
                actualLabel = label->text();
        EXPECT_EQ(actualLabel, QString::fromUtf8(c.actualLabel));

        // Typing, Enter and double clicks in the grid do nothing; closing asks nothing.
        stub.clearRequests();
        // A `5`, Enter and a double click must open no editor, change no quantity and send no
        // request.
        page->DBGridEh1->setFocus();
        QTest::keyClicks(page->DBGridEh1->view(), QStringLiteral("5"));
        QTest::keyClick(page->DBGridEh1->view(), Qt::Key_Return);
        const QModelIndex cell = page->DBGridEh1->view()->model()->index(0, C::ProductName);
        QTest::mouseDClick(page->DBGridEh1->view()->viewport(), Qt::LeftButton, {},
                           page->DBGridEh1->view()->visualRect(cell).center());
        EXPECT_EQ(page->DBGridEh1->view()->indexWidget(cell), nullptr);
        EXPECT_EQ(page->lines().text(0, C::Quantity), QStringLiteral("3"));
        EXPECT_EQ(stub.count(), 0);
        QPointer<QWidget> alive(page);
        page->close();
        // Deferred deletions are run here so the page's teardown happens inside this case, before
        // the messages are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(messages.texts(Messages::Kind::Question).isEmpty());
        EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
    }
}

TEST_F(BillViewTest, AFailedReadLeavesItsPartAsTheResetLeftIt)
{
    // The header read is refused while the lines arrive. The message is shown, the header fields
    // keep their reset values, and the one detail line still loads.
    stub.reply(QStringLiteral("getBillById.do"), StubReply::envelope(10005, QStringLiteral("单据不存在")));
    stub.reply(QStringLiteral("getPurchaseDetailById.do"),
               StubReply::ok(QJsonArray{
                   detail(QStringLiteral("purchase"), 12, QStringLiteral("3"), QStringLiteral("2"))}));
    StoredBill bill = stored(QStringLiteral("1"));
    bill.date = QStringLiteral("三月三日");
    TFbillPurchase::bShowFormPurchaseDetail(host, bill);
    auto *page = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("单据不存在")});
    EXPECT_EQ(page->SearchBox_Paytype->text(), QString());
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("0.00"));
    EXPECT_EQ(page->Edit_ActualSum->text(), QStringLiteral("0"));
    EXPECT_EQ(page->Edit_BalanceSum->text(), QStringLiteral("0.00"));
    EXPECT_EQ(page->lines().count(), 1);
    // A date the page cannot read is shown as written.
    EXPECT_EQ(page->DateTimePicker->text(), QStringLiteral("三月三日"));

    messages.clear();
    // The reverse case: the header fills its pay type while the refused detail leaves no lines.
    stub.reply(QStringLiteral("getBillById.do"),
               StubReply::ok(QJsonObject{{QStringLiteral("payTypeName"), QStringLiteral("现金")}}));
    stub.reply(QStringLiteral("getPurchaseDetailById.do"),
               StubReply::envelope(10005, QStringLiteral("没有权限")));
    TFbillPurchase::bShowFormPurchaseDetail(host, stored(QStringLiteral("1")));
    page = qobject_cast<BillPage *>(host.lastPage());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有权限")});
    EXPECT_EQ(page->SearchBox_Paytype->text(), QStringLiteral("现金"));
    EXPECT_EQ(page->lines().count(), 0);
}

TEST_F(BillViewTest, AStoredPurchasePrintsAsManyLabelsAsReceivedInBillOrder)
{
    stub.reply(QStringLiteral("getBillById.do"), StubReply::ok(QJsonObject{}));
    const QString side = QStringLiteral("purchase");
    // Quantities 2, 5 and 1 make 8 labels in the bill's order P12, P40, P7, not in product id
    // order.
    stub.reply(QStringLiteral("getPurchaseDetailById.do"),
               StubReply::ok(QJsonArray{detail(side, 12, QStringLiteral("2"), QStringLiteral("1")),
                                        detail(side, 40, QStringLiteral("5"), QStringLiteral("1")),
                                        detail(side, 7, QStringLiteral("1"), QStringLiteral("1"))}));
    TFbillPurchase::bShowFormPurchaseDetail(host, stored(QStringLiteral("1")));
    auto *page = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    auto *labels = page->findChild<QPushButton *>(QStringLiteral("BitBtn_labels"));
    ASSERT_NE(labels, nullptr);
    EXPECT_FALSE(labels->isHidden());

    // The labels show what the product list holds now: its name, price and barcode.
    stub.clearRequests();
    // The names, prices and barcodes come from this product list, not the bill: the first label
    // shows price 8 from P12's row although the bill's price was 1.
    stub.reply(QStringLiteral("getAllProduct.do"),
               StubReply::ok(QJsonArray{
                   productRow(7, QStringLiteral("P7"), QStringLiteral("花生"), QStringLiteral("1"),
                              QStringLiteral("12.5"), QStringLiteral("2000000000015")),
                   productRow(12, QStringLiteral("P12"), QStringLiteral("瓜子"), QStringLiteral("1"),
                              QStringLiteral("8"), QStringLiteral("96385074")),
                   productRow(40, QStringLiteral("P40"), QStringLiteral("红枣"), QStringLiteral("1"),
                              QStringLiteral("20"), QString())}));
    QStringList printed, edited;
    QString firstBarcode, firstPrice;
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<LabelPrintDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        for (const LabelItem &label : dialog->labels())
            printed << label.num;
        firstBarcode = dialog->labels().value(0).barcode;
        firstPrice = dialog->labels().value(0).salePrice;
        // The count of a line is edited before printing.
        static_cast<QSpinBox *>(dialog->Grid_lines->cellWidget(1, 4))->setValue(1);
        for (const LabelItem &label : dialog->labels())
            edited << label.num;
        // Rejecting the dialog prints nothing, and the only request made is the product list.
        dialog->reject();
    });
    labels->click();
    EXPECT_EQ(printed, QStringList({"P12", "P12", "P40", "P40", "P40", "P40", "P40", "P7"}));
    EXPECT_EQ(edited, QStringList({"P12", "P12", "P40", "P7"}));
    EXPECT_EQ(firstBarcode, QStringLiteral("96385074"));
    EXPECT_EQ(firstPrice, QStringLiteral("8"));
    ASSERT_EQ(stub.requests().size(), 1);
    EXPECT_EQ(stub.requests()[0].path, QStringLiteral("getAllProduct.do"));
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();

    // A sale has nothing to label.
    stub.reply(QStringLiteral("getSaleDetailById.do"), StubReply::ok(QJsonArray{}));
    TFbillSale::bShowFormSaleDetail(host, stored(QStringLiteral("1")));
    auto *sale = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(sale, nullptr);
    auto *saleLabels = sale->findChild<QPushButton *>(QStringLiteral("BitBtn_labels"));
    // A sale page either has no label button or keeps it hidden.
    EXPECT_TRUE(!saleLabels || saleLabels->isHidden());
}

class StockPickerTest : public BillTest
{
protected:
    // The handler is registered before `bShowFind`, which blocks while the picker is modal, and
    // captures `act` by value. The warehouse is always 2. The five outputs are gathered into `out`
    // so a cancelled pick can be checked as all empty.
    bool run(const QString &text, std::function<void(TFqueryStock *)> act, int &id, QStringList &out)
    {
        onNextModal([act](QWidget *modal) {
            auto *picker = qobject_cast<TFqueryStock *>(modal);
            ASSERT_NE(picker, nullptr);
            act(picker);
        });
        QString num, name, buy, sale, photo;
        const bool chosen = TFqueryStock::bShowFind(host, text, 2, id, num, name, buy, sale, photo);
        out = {num, name, buy, sale, photo};
        return chosen;
    }
};

TEST_F(StockPickerTest, ListsTheWarehouseStockAndHandsBackTheProduct)
{
    // The first row's stock is −2, so choosing it shows that negative stock is still selectable.
    stub.reply(QStringLiteral("getAllStock.do"),
               rowsReply({stockRow(301, 12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                   QStringLiteral("-2"), QStringLiteral("4.5"), QStringLiteral("2.2")),
                          stockRow(302, 40, QStringLiteral("P040"), QStringLiteral("垫片"),
                                   QStringLiteral("0"), QStringLiteral("0.3"))}));
    int id = -1;
    QStringList out;
    bool shownCost = true;
    int width = 0;
    const bool chosen = run(
        QStringLiteral(" 螺 "),
        [&](TFqueryStock *picker) {
            EXPECT_EQ(picker->windowTitle(), QStringLiteral("商品查询"));
            EXPECT_FALSE(picker->BitBtn_add->isVisible());
            EXPECT_EQ(picker->Edit_find->text(), QStringLiteral(" 螺 "));
            shownCost =
                !picker->DBGridEh1->view()->isColumnHidden(picker->ds_DataSet->fieldIndex(u"库存成本"));
            width = picker->DBGridEh1->columnWidth(QStringLiteral("商品名称"));
            // A click on a title sorts nothing.
            picker->DBGridEh1->clickTitle(QStringLiteral("商品编号"), false);
            EXPECT_TRUE(picker->DBGridEh1->sortKeys().isEmpty());
            // Enter in the grid chooses the current row; a row whose stock is negative too.
            QTest::keyClick(picker->DBGridEh1->view(), Qt::Key_Return);
        },
        id, out);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(out, (QStringList{"P001", "螺丝", "1", "4.5", "P001.png"}));
    // The search box shows `" 螺 "` untouched, while the request sends it trimmed to 螺. A
    // `pageSize` of 0 is sent on every query.
    EXPECT_EQ(stub.last().lines(), (QStringList{"warehouseId=2", "data=螺", "pageSize=0"}));
    // Without the cost right, the stock cost column is hidden.
    EXPECT_FALSE(shownCost); // the host user has no cost right
    EXPECT_EQ(width, 150);

    // The cost shows with the cost right; a new search text queries again.
    host.loginContext().costAuthority = 1;
    stub.clearRequests();
    EXPECT_FALSE(run(
        QString(),
        [&](TFqueryStock *picker) {
            shownCost =
                !picker->DBGridEh1->view()->isColumnHidden(picker->ds_DataSet->fieldIndex(u"库存成本"));
            picker->Edit_find->setText(QStringLiteral("垫"));
            QTest::keyClick(picker->Edit_find, Qt::Key_Return);
            picker->BitBtn_close->click();
        },
        id, out));
    EXPECT_TRUE(shownCost);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(out, (QStringList{"", "", "", "", ""}));
    ASSERT_EQ(stub.count(), 2);
    EXPECT_EQ(stub.requests()[0].lines(), (QStringList{"warehouseId=2", "data=", "pageSize=0"}));
    EXPECT_EQ(stub.requests()[1].lines(), (QStringList{"warehouseId=2", "data=垫", "pageSize=0"}));
}

TEST_F(StockPickerTest, OpensWideEnoughForEveryShownColumnThenKeepsTheOperatorsSize)
{
    stub.reply(QStringLiteral("getAllStock.do"),
               rowsReply({stockRow(301, 12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                   QStringLiteral("5"), QStringLiteral("4.5"))}));
    // Any size remembered by an earlier test is cleared first, so the opening width is the
    // computed one; it is cleared again at the end.
    TFqueryStock::forgetSize();
    for (int costRight : {0, 1}) {
        SCOPED_TRACE(costRight);
        host.loginContext().costAuthority = costRight;
        int id = 0;
        QStringList out;
        int scrollRange = -1, columns = 0;
        run(
            QString(),
            [&](TFqueryStock *picker) {
                QTableView *view = picker->DBGridEh1->view();
                for (int c = 0; c < view->model()->columnCount(); ++c) {
                    if (!view->isColumnHidden(c)) {
                        ++columns;
                        EXPECT_EQ(view->columnWidth(c), 150);
                    }
                }
                scrollRange = view->horizontalScrollBar()->maximum();
                picker->BitBtn_close->click();
            },
            id, out);
        // Four columns are shown, plus the cost column with the right. Each is 150 wide, and a
        // scroll range of 0 means all of them fit without scrolling.
        EXPECT_EQ(columns, 4 + costRight);
        EXPECT_EQ(scrollRange, 0) << "a shown column needs scrolling";
    }

    // A size the operator gives the window is the one it opens with next time.
    QSize opened;
    int id = 0;
    QStringList out;
    // A size set while the picker is open is kept after it closes and used the next time it opens.
    run(
        QString(),
        [](TFqueryStock *picker) {
            picker->resize(1000, 520);
            picker->BitBtn_close->click();
        },
        id, out);
    run(
        QString(),
        [&opened](TFqueryStock *picker) {
            opened = picker->size();
            picker->BitBtn_close->click();
        },
        id, out);
    EXPECT_EQ(opened, QSize(1000, 520));
    TFqueryStock::forgetSize();
}

TEST_F(StockPickerTest, AnEmptyOrFailedListChoosesNothing)
{
    // Error 10003 is treated as an empty list with no message, while 10005 shows its code and
    // text. In every case OK and Enter choose nothing, the picker stays open and the id stays 0.
    const struct
    {
        const char *what;
        StubReply reply;
        QStringList messages;
    } cases[] = {
        {"nothing in stock", StubReply::envelope(10003, QStringLiteral("无")), {}},
        {"empty list", StubReply::ok(QJsonArray()), {}},
        {"refused", StubReply::envelope(10005, QStringLiteral("x")), {QStringLiteral("10005=x")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        stub.reply(QStringLiteral("getAllStock.do"), c.reply);
        int id = -1;
        QStringList out;
        bool open = false;
        EXPECT_FALSE(run(
            QString(),
            [&](TFqueryStock *picker) {
                picker->BitBtn_ok->click();
                QTest::keyClick(picker->DBGridEh1->view(), Qt::Key_Return);
                open = picker->isVisible();
                picker->BitBtn_close->click();
            },
            id, out));
        EXPECT_TRUE(open);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(messages.texts(), c.messages);
    }
}

} // namespace

/*
 * Drives the purchase and sale bill pages through their line grid the way an operator does: keys,
 * scans, pickers and mouse clicks. The replies of a stub host are queued in the order the page
 * will ask for them. Each test opens a page in an active window with open. It then checks the grid
 * cursor, the line texts, the payable and balance boxes, the messages shown and the requests the
 * page sent. Pickers are modal, so a handler registered with onNextModal before the triggering key
 * acts inside the dialog. activate is called afterwards to hand the keyboard back to the page's
 * window.
 */
#include "BillFixture.h"

#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "masterdata/U_queryProduct.h"
#include "stock/U_queryStock.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using C = BillLines::Column;

class BillGridTest : public BillTest
{
protected:
    /// Chooses the picker's first row.
    static void chooseFirst(QWidget *modal)
    {
        modal->findChild<QPushButton *>(QStringLiteral("BitBtn_ok"))->click();
    }
};

// Walks one line cell by cell with the keyboard, checking the cursor, the line texts and the
// payable after each step.
TEST_F(BillGridTest, KeyboardEntryPicksFillsAndComputesTheLine)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    page->enterGrid(C::ProductNum);
    ASSERT_NE(editor(page), nullptr);
    EXPECT_EQ(cursor(page), qMakePair(0, int(C::ProductNum)));

    // Enter on an empty number moves to the name.
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(0, int(C::ProductName)));

    // Enter on the name opens the product picker with its text.
    stub.reply(QStringLiteral("getAllProduct.do"),
               rowsReply({productRow(12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                     QStringLiteral("12.5"), QStringLiteral("20"), QStringLiteral("6901"))}));
    // "lu" goes into the name cell's editor and becomes the picker's search text, checked as
    // data=lu in the request below.
    type(page, QStringLiteral("lu"));
    // The handler is registered first because press does not return while the picker is open;
    // chooseFirst is what closes it.
    onNextModal([](QWidget *modal) {
        EXPECT_NE(qobject_cast<TFqueryProduct *>(modal), nullptr);
        chooseFirst(modal);
    });
    press(page, Qt::Key_Return);
    activate(page); // no window manager here gives the window back after a dialog
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("data=lu")));
    // On a purchase the quantity starts at 1 and the price is the buy price 12.5, so the amount is
    // 1 × 12.5 = 12.5; the sale price 20 is not used.
    EXPECT_EQ(line(page, 0), (QStringList{"12", "P001", "螺丝", "1", "12.5", "12.5", "6901"}));
    EXPECT_EQ(page->lines().text(0, C::SmallPhoto), QStringLiteral("P001.png"));
    EXPECT_EQ(cursor(page), qMakePair(0, int(C::Quantity)));
    // The payable box pads to two decimals: 12.5 shows as "12.50".
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("12.50"));

    // The quantity takes whole numbers without a leading zero.
    type(page, QStringLiteral("0"));
    // The editor holds "1", and a typed 0 at the start of the text is refused, so "1" stays. The 3
    // then replaces that text while the point and the letter are dropped.
    EXPECT_EQ(editor(page)->text(), QStringLiteral("1"));
    type(page, QStringLiteral("3.a"));
    EXPECT_EQ(editor(page)->text(), QStringLiteral("3"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(0, int(C::Price)));
    // Leaving the quantity recomputes the amount: 3 × 12.5 = 37.5.
    EXPECT_EQ(line(page, 0).mid(3, 3), (QStringList{"3", "12.5", "37.5"}));
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("37.50"));

    // The price takes one point.
    type(page, QStringLiteral("12.5.x"));
    // The second point and the x are dropped, leaving "12.5".
    EXPECT_EQ(editor(page)->text(), QStringLiteral("12.5"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(0, int(C::Amount)));

    // An amount over the quantity gives the price; the payable shows the amount.
    type(page, QStringLiteral("10"));
    press(page, Qt::Key_Return);
    // An amount of 10 over quantity 3 gives the price 10 / 3, stored as 3.33333333333333. The
    // amount keeps the typed 10 and is not rebuilt from the rounded price.
    EXPECT_EQ(line(page, 0).mid(3, 3), (QStringList{"3", "3.33333333333333", "10"}));
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("10.00"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("金额")), QStringLiteral("10.00")); // money: two decimals or more
    // On to the next line's number, a blank line appended for it.
    EXPECT_EQ(cursor(page), qMakePair(1, int(C::ProductNum)));
    // Enter on the amount appends a blank line and moves to its number cell, so the count is 2.
    EXPECT_EQ(page->lines().count(), 2);

    // Tab past the blank last line leaves the grid for the account box; the blank line goes.
    press(page, Qt::Key_Tab);
    // The streamed text appears only on failure: the focus widget's class, the messages and the
    // request count.
    EXPECT_TRUE(page->SearchBox_Paytype->isAncestorOf(QApplication::focusWidget()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " " << messages.texts().join(u'|').toStdString() << " " << stub.requests().size();
    // Leaving the grid drops the blank last line. The balance box then shows the same 10.00 as the
    // payable.
    EXPECT_EQ(page->lines().count(), 1);
    EXPECT_EQ(page->Edit_BalanceSum->text(), QStringLiteral("10.00"));
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
}

// Each editor filters what reaches it, and a refused value is reported and then undone from the
// stored cell.
TEST_F(BillGridTest, CellsRefuseWhatIsNoNumberAndReturnToTheStoredValue)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const int row = page->lines().appendBlank();
    // The fourth value lands in the price, as the 1, 5, 5 read back below shows; the quantity
    // starts at 1.
    page->lines().fill(row, {QStringLiteral("12"),
                             QStringLiteral("P1"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("5"),
                             {},
                             {},
                             true});
    page->moveTo(row, C::Quantity);

    // Pasted text and input-method text obey the key rule.
    QLineEdit *edit = editor(page);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    // The whole pasted "abc" is refused, so the selected "1" stays.
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    QInputMethodEvent commit;
    // A full-width digit committed through the input method is refused just like a typed one.
    commit.setCommitString(QStringLiteral("２"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));

    // A lone point in the price is said and undone; nothing else changes.
    page->moveTo(row, C::Price);
    type(page, QStringLiteral("."));
    press(page, Qt::Key_Return);
    // Only this one message is shown, and both the cursor and the editor stay on the price.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("单价“.”不是有效的数字")});
    EXPECT_EQ(cursor(page), qMakePair(row, int(C::Price)));
    // The editor goes back to the stored price 5, and quantity, price and amount are unchanged.
    EXPECT_EQ(editor(page)->text(), QStringLiteral("5"));
    EXPECT_EQ(line(page, row).mid(3, 3), (QStringList{"1", "5", "5"}));

    // An emptied quantity is refused with its message.
    messages.clear();
    page->moveTo(row, C::Quantity);
    editor(page)->clear();
    // Tab off an emptied quantity reports it and keeps the stored 1.
    press(page, Qt::Key_Tab);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("数量不能为空")});
    EXPECT_EQ(page->lines().text(row, C::Quantity), QStringLiteral("1"));

    // Esc drops what was typed and closes the editor; the cursor stays on the cell.
    messages.clear();
    page->moveTo(row, C::Price);
    editor(page)->clear();
    type(page, QStringLiteral("9"));
    // Esc closes the editor without writing the 9, so no message is raised.
    press(page, Qt::Key_Escape);
    EXPECT_EQ(editor(page), nullptr);
    EXPECT_EQ(cursor(page), qMakePair(row, int(C::Price)));
    EXPECT_EQ(line(page, row).mid(3, 3), (QStringList{"1", "5", "5"}));
    EXPECT_TRUE(messages.texts().isEmpty());

    // Cells of a line without a product take nothing.
    messages.clear();
    const int empty = page->lines().appendBlank();
    page->moveTo(empty, C::Quantity);
    // A blank line has no product id, so the quantity editor takes no digits and stays empty.
    type(page, QStringLiteral("5"));
    EXPECT_EQ(editor(page)->text(), QString());
}

// Each enqueued reply answers one request in turn, so the queue below follows the order of the
// scans and the picker.
TEST_F(BillGridTest, ScansFillLinesAddToRepeatedProductsAndOpenThePickerForUnknownCodes)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const QString product = QStringLiteral("getAllProduct.do");
    const QJsonObject screw =
        productRow(12, QStringLiteral("P001"), QStringLiteral("螺丝"), QStringLiteral("2.5"),
                   QStringLiteral("4"), QStringLiteral("6901234567890"));
    const QJsonObject washer = productRow(40, QStringLiteral("P002"), QStringLiteral("垫片"),
                                          QStringLiteral("0.1"), QStringLiteral("0.3"));
    // A search that lists a product whose number merely contains the code is no exact match.
    const QJsonObject other = productRow(41, QStringLiteral("P0021"), QStringLiteral("大垫片"),
                                         QStringLiteral("1"), QStringLiteral("2"));
    stub.enqueue(product, rowsReply({screw}));                               // 6901234567890
    stub.enqueue(product, rowsReply({washer, other}));                       // P002
    stub.enqueue(product, rowsReply({screw}));                               // 6901234567890 again
    // An error envelope is how this search says "not found". The page opens the picker for it and
    // shows no message, as the empty messages check below confirms.
    stub.enqueue(product, StubReply::envelope(10002, QStringLiteral("无"))); // XYZ
    stub.enqueue(product, rowsReply({screw, washer}));                       // the picker opened for XYZ

    page->enterGrid(C::ProductNum);
    for (const char *code : {"6901234567890", "P002", "6901234567890"}) {
        SCOPED_TRACE(code);
        type(page, QString::fromLatin1(code));
        press(page, Qt::Key_Return);
    }
    int pickers = 0;
    onNextModal([&pickers](QWidget *modal) {
        ++pickers;
        EXPECT_EQ(modal->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text(), QStringLiteral("XYZ"));
        modal->findChild<QPushButton *>(QStringLiteral("BitBtn_close"))->click();
    });
    type(page, QStringLiteral("XYZ"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(pickers, 1);

    ASSERT_GE(page->lines().count(), 2);
    EXPECT_EQ(line(page, 0), (QStringList{"12", "P001", "螺丝", "2", "2.5", "5", "6901234567890"}));
    EXPECT_EQ(line(page, 1), (QStringList{"40", "P002", "垫片", "1", "0.1", "0.1", ""}));
    // Payable is the sum of the amounts: 5 + 0.1 = 5.10.
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("5.10"));
    // Ready for the next scan on the third line, which still holds the unknown code.
    EXPECT_EQ(cursor(page), qMakePair(2, int(C::ProductNum)));
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
    const QList<StubRequest> searches = stub.requests(product);
    // Five searches: three scans, the XYZ lookup and the picker's own list.
    ASSERT_EQ(searches.size(), 5);
    EXPECT_TRUE(searches[0].lines().contains(QStringLiteral("data=6901234567890")));
    // Every product search also sends isValid=0.
    EXPECT_TRUE(searches[0].lines().contains(QStringLiteral("isValid=0")));
}

// On a sale the line source depends on the header: with no warehouse chosen the product picker is
// used, and once one is chosen the stock of that warehouse is used.
TEST_F(BillGridTest, SaleLinesComeFromTheWarehouseStockOnceOneIsChosen)
{
    auto *page = open<TFbillSale>(QStringLiteral("1"));
    // Party 5 only; warehouse and pay type stay at 0.
    choose(page, 5, 0, 0);
    stub.reply(QStringLiteral("getAllProduct.do"),
               rowsReply({productRow(12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                     QStringLiteral("2.5"), QStringLiteral("4"), QStringLiteral("6901"))}));
    stub.reply(QStringLiteral("getAllStock.do"),
               rowsReply({stockRow(301, 12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                   QStringLiteral("0"), QStringLiteral("4.5"))}));

    // Without a warehouse: the product picker, the sale price and the barcode.
    page->enterGrid(C::ProductName);
    onNextModal([](QWidget *modal) {
        EXPECT_NE(qobject_cast<TFqueryProduct *>(modal), nullptr);
        chooseFirst(modal);
    });
    press(page, Qt::Key_Return);
    activate(page);
    // A sale takes the product's sale price 4, not the buy price 2.5, and keeps its barcode.
    EXPECT_EQ(line(page, 0), (QStringList{"12", "P001", "螺丝", "1", "4", "4", "6901"}));

    // With a warehouse: the stock picker of that warehouse, its sale price, no barcode.
    choose(page, 5, 2, 0);
    const int row = page->lines().appendBlank();
    page->moveTo(row, C::ProductName);
    onNextModal([](QWidget *modal) {
        EXPECT_NE(qobject_cast<TFqueryStock *>(modal), nullptr);
        chooseFirst(modal);
    });
    // A double-click in the open name editor opens the picker, here the stock picker.
    QTest::mouseDClick(editor(page), Qt::LeftButton);
    activate(page);
    // The stock search is limited to warehouse 2, and data is empty because the name cell was
    // empty.
    EXPECT_EQ(stub.last().lines(), (QStringList{"warehouseId=2", "data=", "pageSize=0"}));
    // The price is the stock row's sale price 4.5. Stock rows carry no barcode, so that cell stays
    // empty.
    EXPECT_EQ(line(page, row), (QStringList{"12", "P001", "螺丝", "1", "4.5", "4.5", ""}));

    // An emptied amount is recomputed without a word.
    page->lines().writeCell(row, C::Quantity, QStringLiteral("2"));
    page->moveTo(row, C::Amount);
    editor(page)->clear();
    press(page, Qt::Key_Tab);
    // An emptied amount is rebuilt from quantity × price: 2 × 4.5 = 9.
    EXPECT_EQ(page->lines().text(row, C::Amount), QStringLiteral("9"));
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();

    // Leaving the grid drops every line without a product.
    const int loose = page->lines().appendBlank();
    // This line has a name but no product id, so it counts as a line without a product.
    page->lines().table().setText(loose, page->lines().table().fieldIndex(u"productName"),
                                  QStringLiteral("x"));
    page->moveTo(loose, C::ProductNum);
    page->Edit_Comment->setFocus();
    // Moving focus out of the grid drops the loose line, leaving two.
    EXPECT_EQ(page->lines().count(), 2);
    // Payable is the sum of the two remaining lines: 4 + 9 = 13.00.
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("13.00"));
}

// Runs the close button three times, checking whether the close question is asked and whether the
// page is destroyed.
TEST_F(BillGridTest, ClosingAsksOnlyWhileLinesWouldBeLost)
{
    const struct
    {
        const char *what;
        bool withLine;
        bool answer;
        int questions;
        bool closed;
    } cases[] = {
        {"no lines", false, true, 0, true},
        {"lines, kept", true, false, 1, false},
        {"lines, closed", true, true, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        auto *page = open<TFbillPurchase>(QStringLiteral("1"));
        if (c.withLine) {
            const int row = page->lines().appendBlank();
            page->lines().writeCell(row, C::ProductName, QStringLiteral("x"));
        } else {
            page->lines().appendBlank(); // a blank line loses nothing
        }
        // An answer is queued only in the cases that expect the question.
        if (c.questions)
            messages.answerNext(c.answer);
        QPointer<QWidget> alive(page);
        page->BitBtn_close->click();
        // Runs any pending deleteLater so that the QPointer below becomes null when the page was
        // destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(messages.texts(Messages::Kind::Question).size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(messages.texts(Messages::Kind::Question).value(0), QStringLiteral("您确定关闭退出？"));
        }
        EXPECT_EQ(alive.isNull(), c.closed);
        if (alive) {
            // A kept page still holds its one named line; answering yes lets it close before the
            // next case opens a new page.
            EXPECT_EQ(page->lines().count(), 1);
            messages.answerNext(true);
            page->close();
        }
        // ASSERT stops the loop at the first case that shows an info message.
        ASSERT_TRUE(messages.texts(Messages::Kind::Info).isEmpty());
    }
}

// Two lines with ids 1 and 2 and price 3; the first is deleted with Ctrl+Delete, once refused and
// once confirmed.
TEST_F(BillGridTest, DeletingALineAsksFirst)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    for (const char *id : {"1", "2"}) {
        const int row = page->lines().appendBlank();
        page->lines().fill(row, {QString::fromLatin1(id),
                                 QStringLiteral("P"),
                                 QStringLiteral("n"),
                                 QStringLiteral("3"),
                                 {},
                                 {},
                                 true});
    }
    page->moveTo(0, C::Quantity);
    messages.answerNext(false);
    press(page, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(page->lines().count(), 2);
    messages.answerNext(true);
    press(page, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(page->lines().count(), 1);
    // The confirmed delete removed row 0, so id 2 moves up, and the payable is its 1 × 3 = 3.00.
    EXPECT_EQ(page->lines().text(0, C::ProductId), QStringLiteral("2"));
    EXPECT_EQ(page->Edit_PayableSum->text(), QStringLiteral("3.00"));
}

TEST_F(BillGridTest, PrefillFromAnImportResultTable)
{
    // Each pair is a field name and size; setField below fills the fields by index in this order.
    RecordTable result({{QStringLiteral("供应商id"), 20},
                        {QStringLiteral("供应商名称"), 200},
                        {QStringLiteral("productId"), 20},
                        {QStringLiteral("商品编号"), 200},
                        {QStringLiteral("商品名称"), 200},
                        {QStringLiteral("数量"), 20},
                        {QStringLiteral("成本"), 20},
                        {QStringLiteral("采购推荐价"), 20}});
    result.open();
    // The cost is used as the price when present, otherwise the suggested price, otherwise 0. Rows
    // lacking a product id or a quantity make no line. The supplier is taken from the first row
    // with a non-zero id, 9, and the later 4s do not replace it.
    const QStringList rows[] = {
        {"0", "无名", "7", "P7", "七", "2", "", "3"},      // suggested price when there is no cost
        {"9", "乙公司", "8", "P8", "八", "3", "1.5", "9"}, // cost first; fixes the supplier
        {"4", "丙公司", "", "P9", "九", "1", "1", "1"},    // no product: no line
        {"4", "丙公司", "10", "P10", "十", "", "1", "1"},  // no quantity: no line
        {"4", "丙公司", "11", "P11", "十一", "5", "", ""}, // no price: 0
    };
    for (const QStringList &values : rows) {
        result.append();
        for (int f = 0; f < values.size(); ++f)
            result.setField(f, values[f]);
        result.post();
    }
    // bShowFormProductList opens the purchase page filled from the table and reports completion
    // with one message.
    ASSERT_TRUE(TFbillPurchase::bShowFormProductList(host, result));
    auto *page = qobject_cast<TFbillPurchase *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("导入完成")});
    EXPECT_EQ(page->iSupplierId, 9);
    EXPECT_EQ(page->SearchBox_Name->text(), QStringLiteral("乙公司"));
    ASSERT_EQ(page->lines().count(), 3);
    // The price is the suggested 3 because the cost is empty, so the amount is 2 × 3 = 6.
    EXPECT_EQ(line(page, 0), (QStringList{"7", "P7", "七", "2", "3", "6", ""}));
    EXPECT_EQ(line(page, 1), (QStringList{"8", "P8", "八", "3", "1.5", "4.5", ""}));
    // Neither cost nor suggested price, so price 0 and amount 0.
    EXPECT_EQ(line(page, 2), (QStringList{"11", "P11", "十一", "5", "0", "0", ""}));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("采购单"));
}

} // namespace

namespace {

// After a scan adds to an earlier line, the cursor stays on the free line for the next code.
TEST_F(BillGridTest, AfterAScanAddsToAnEarlierLineTheNextCodeGoesToTheFreeLine)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const QString product = QStringLiteral("getAllProduct.do");
    const QJsonObject juice = productRow(3, QStringLiteral("P003"), QStringLiteral("橙汁"),
                                         QStringLiteral("3.1"), QStringLiteral("5"));
    const QJsonObject milk = productRow(6, QStringLiteral("P006"), QStringLiteral("纯牛奶"),
                                        QStringLiteral("42"), QStringLiteral("58"));
    stub.enqueue(product, rowsReply({juice, milk})); // the picker
    stub.enqueue(product, rowsReply({milk}));        // P006
    stub.enqueue(product, rowsReply({juice}));       // P003
    stub.enqueue(product, rowsReply({}));            // P009: none
    stub.enqueue(product, rowsReply({juice, milk})); // the picker for it
    page->enterGrid(C::ProductName);
    onNextModal([](QWidget *modal) { chooseFirst(modal); });
    press(page, Qt::Key_Return);
    activate(page);
    // The typed 24 replaces the quantity 1.
    type(page, QStringLiteral("24"));
    press(page, Qt::Key_Return);
    press(page, Qt::Key_Return);
    // Three Returns go from quantity to price, from price to amount, and from amount to the next
    // line's number.
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(1, int(C::ProductNum)));
    type(page, QStringLiteral("P006"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(2, int(C::ProductNum)));
    type(page, QStringLiteral("P003"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(cursor(page), qMakePair(2, int(C::ProductNum)));
    // No Return follows, so P009 only sits in row 2's editor.
    type(page, QStringLiteral("P009"));
    ASSERT_NE(editor(page), nullptr);
    EXPECT_EQ(editor(page)->text(), QStringLiteral("P009"));
    EXPECT_EQ(cursor(page), qMakePair(2, int(C::ProductNum)));
    EXPECT_EQ(page->lines().text(0, C::Quantity), QStringLiteral("25"));
    EXPECT_EQ(page->lines().text(1, C::ProductNum), QStringLiteral("P006"));
}

} // namespace

namespace {

// A sale with warehouse 2 chosen turns each scanned code into a product lookup followed by a stock
// lookup of that warehouse.
TEST_F(BillGridTest, ASaleScanIsLookedUpInTheWarehouseStock)
{
    auto *page = open<TFbillSale>(QStringLiteral("1"));
    choose(page, 5, 2, 0);
    const QString product = QStringLiteral("getAllProduct.do"), stock = QStringLiteral("getAllStock.do");
    stub.enqueue(product,
                 rowsReply({productRow(12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                       QStringLiteral("2.5"), QStringLiteral("4"), QStringLiteral("6901"))}));
    stub.enqueue(stock, rowsReply({stockRow(301, 12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                            QStringLiteral("7"), QStringLiteral("4.5"))}));
    // The second product is known but not stocked here: the stock picker opens with the code.
    stub.enqueue(product, rowsReply({productRow(40, QStringLiteral("P040"), QStringLiteral("垫片"),
                                                QStringLiteral("0.1"), QStringLiteral("0.3"))}));
    // The first empty stock reply answers the P040 lookup, and the second answers the stock
    // picker's list.
    stub.enqueue(stock, rowsReply({}));
    stub.enqueue(stock, rowsReply({}));

    page->enterGrid(C::ProductNum);
    type(page, QStringLiteral("6901"));
    press(page, Qt::Key_Return);
    // The price is the stock's 4.5, while the barcode 6901 comes from the product found by the
    // scan.
    EXPECT_EQ(line(page, 0), (QStringList{"12", "P001", "螺丝", "1", "4.5", "4.5", "6901"}));
    EXPECT_EQ(stub.requests(stock).value(0).lines(),
              (QStringList{"warehouseId=2", "data=P001", "pageSize=0"}));
    EXPECT_EQ(cursor(page), qMakePair(1, int(C::ProductNum)));

    QString pickerClass, pickerText;
    onNextModal([&](QWidget *modal) {
        pickerClass = QString::fromLatin1(modal->metaObject()->className());
        pickerText = modal->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
        modal->findChild<QPushButton *>(QStringLiteral("BitBtn_close"))->click();
    });
    type(page, QStringLiteral("P040"));
    press(page, Qt::Key_Return);
    EXPECT_EQ(pickerClass, QStringLiteral("TFqueryStock"));
    EXPECT_EQ(pickerText, QStringLiteral("P040"));
    // Closing the stock picker adds no line for product 40.
    EXPECT_EQ(page->lines().rowOfProduct(QStringLiteral("40")), -1);
}

} // namespace

namespace {

// A supplier row as the supplier search answers it, always with valid "0".
QJsonObject supplierRow(int id, const QString &num, const QString &name)
{
    return {{QStringLiteral("supplierId"), id}, {QStringLiteral("supplierNum"), num},
            {QStringLiteral("supplierName"), name}, {QStringLiteral("valid"), QStringLiteral("0")}};
}

// The party box as an operator uses it: nothing typed or chosen is lost without a word.
TEST_F(BillGridTest, HeaderBoxesTakeExactMatchesAndKeepTheirChoiceOnCancel)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const QString path = QStringLiteral("getAllSupplier.do");
    SearchBox *box = page->SearchBox_Name;

    // Enter on an exact number: taken without a picker, the cursor goes on to the warehouse.
    stub.enqueue(path, rowsReply({supplierRow(5, QStringLiteral("S01"), QStringLiteral("甲公司")),
                                  supplierRow(6, QStringLiteral("S011"), QStringLiteral("乙公司"))}));
    box->setFocus();
    box->setText(QStringLiteral("s01"));
    {
        // The guard counts modal dialogs opened while it is in scope; seen() must stay 0.
        ModalGuard none(300);
        // "s01" matches S01 regardless of case. S011 only contains it, so no picker opens.
        QTest::keyClick(box->edit(), Qt::Key_Return);
        EXPECT_EQ(none.seen(), 0);
    }
    EXPECT_EQ(page->iSupplierId, 5);
    EXPECT_EQ(box->text(), QStringLiteral("甲公司"));
    EXPECT_TRUE(page->SearchBox_Warehouse->isAncestorOf(QApplication::focusWidget()));

    // Typed text left with Tab is searched; no exact match opens the picker; cancelling it keeps
    // the supplier held and puts its name back.
    stub.enqueue(path, rowsReply({supplierRow(6, QStringLiteral("S011"), QStringLiteral("乙公司"))}));
    stub.enqueue(path, rowsReply({supplierRow(6, QStringLiteral("S011"), QStringLiteral("乙公司"))}));
    box->setFocus();
    box->setText(QStringLiteral("乙"));
    QString pickerText;
    onNextModal([&pickerText](QWidget *modal) {
        pickerText = modal->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
        modal->findChild<QPushButton *>(QStringLiteral("BitBtn_close"))->click();
    });
    QTest::keyClick(box->edit(), Qt::Key_Tab);
    EXPECT_EQ(pickerText, QStringLiteral("乙"));
    EXPECT_EQ(page->iSupplierId, 5);
    // Closing the picker keeps supplier 5 and puts its name back in place of the typed text.
    EXPECT_EQ(box->text(), QStringLiteral("甲公司"));

    // Emptying the box and leaving drops the choice.
    activate(page);
    box->setFocus();
    box->setText(QString());
    page->Edit_Comment->setFocus();
    // An emptied box left by moving focus clears both the id and the held name.
    EXPECT_EQ(page->iSupplierId, 0);
    EXPECT_EQ(page->sSupplierName, QString());
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(u'|').toStdString();
}

/// Types a code as a scanner does, into whatever has the keyboard focus, and ends it with Enter.
void scan(const QString &code)
{
    // Each character goes to whatever has focus at that moment, so a key that moves the focus
    // sends the rest there, as a scanner acting as a keyboard would.
    for (QChar ch : code) {
        QWidget *focus = QApplication::focusWidget();
        // ASSERT only returns from scan; the calling test then fails at its next check.
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, ch.toLatin1());
    }
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Return);
}

TEST_F(BillGridTest, AfterThePickerIsLeftWithEscTheNextScanFillsALine)
{
    const QString product = QStringLiteral("getAllProduct.do");
    for (bool sale : {false, true}) {
        SCOPED_TRACE(sale ? "sale" : "purchase");
        BillPage *page = sale ? static_cast<BillPage *>(open<TFbillSale>(QStringLiteral("1")))
                              : static_cast<BillPage *>(open<TFbillPurchase>(QStringLiteral("1")));
        // Three replies in order: the XYZ lookup, the picker's empty list, and the P001 lookup.
        stub.enqueue(product, StubReply::envelope(10002, QStringLiteral("无"))); // XYZ: no such code
        stub.enqueue(product, rowsReply({}));                                    // the picker's list
        stub.enqueue(product, rowsReply({productRow(12, QStringLiteral("P001"), QStringLiteral("螺丝"),
                                                    QStringLiteral("2.5"), QStringLiteral("4"))}));
        page->enterGrid(C::ProductNum);
        int pickers = 0;
        onNextModal([&pickers](QWidget *modal) {
            ++pickers;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        scan(QStringLiteral("XYZ"));
        activate(page);
        EXPECT_EQ(pickers, 1);
        // After the picker is left with Esc, the cursor is back on row 0's number cell.
        EXPECT_EQ(cursor(page), qMakePair(0, int(C::ProductNum)));

        scan(QStringLiteral("P001"));
        EXPECT_EQ(line(page, 0).mid(0, 4), (QStringList{"12", "P001", "螺丝", "1"}));
        EXPECT_EQ(cursor(page), qMakePair(1, int(C::ProductNum)));
        // The page now has a line, so closing asks first, and yes is queued for that question.
        messages.answerNext(true);
        page->close();
    }
}

// With the editor closed, a double-click on the number or name cell searches with the text the
// cell holds.
TEST_F(BillGridTest, ADoubleClickOnAClosedProductCellSearchesWithTheCellsText)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const int row = page->lines().appendBlank();
    page->lines().fill(row, {QStringLiteral("12"),
                             QStringLiteral("P001"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("2.5"),
                             {},
                             {},
                             true});
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({}));
    QTableView *view = page->DBGridEh1->view();
    for (const auto &[column, text] : {qMakePair(int(C::ProductNum), QStringLiteral("P001")),
                                       qMakePair(int(C::ProductName), QStringLiteral("螺丝"))}) {
        SCOPED_TRACE(column);
        page->moveTo(row, column);
        // Esc closes the editor that moveTo opened, so the double-click lands on a closed cell.
        press(page, Qt::Key_Escape);
        ASSERT_EQ(editor(page), nullptr);
        // Stays "<no picker>" if no dialog opens, which makes the failure readable.
        QString searched = QStringLiteral("<no picker>");
        onNextModal([&searched](QWidget *modal) {
            searched = modal->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
            modal->findChild<QPushButton *>(QStringLiteral("BitBtn_close"))->click();
        });
        const QPoint at = view->visualRect(view->model()->index(row, column)).center();
        // The first click selects the cell and the double-click opens the picker.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        activate(page);
        EXPECT_EQ(searched, text);
        // Closing the picker leaves the line's id, number and name as they were.
        EXPECT_EQ(line(page, row).mid(0, 3), (QStringList{"12", "P001", "螺丝"}));
    }
}

// The quantity editor refuses a 0 only when it would be typed at the start; deletions may still
// leave a leading zero.
TEST_F(BillGridTest, OnlyAZeroTypedAtTheStartOfAQuantityIsRefused)
{
    auto *page = open<TFbillPurchase>(QStringLiteral("1"));
    const int row = page->lines().appendBlank();
    page->lines().fill(row, {QStringLiteral("12"),
                             QStringLiteral("P001"),
                             QStringLiteral("螺丝"),
                             QStringLiteral("2.5"),
                             {},
                             {},
                             true});
    page->moveTo(row, C::Quantity);
    QLineEdit *edit = editor(page);
    ASSERT_NE(edit, nullptr);
    const struct
    {
        const char *text;
        int caret;
        Qt::Key key;
        const char *want;
    } cases[] = {
        {"105", 1, Qt::Key_Backspace, "05"}, // Backspace may leave a leading zero
        {"10", 1, Qt::Key_Backspace, "0"},   // or delete down to "0"
        {"105", 0, Qt::Key_Delete, "05"},
        {"15", 0, Qt::Key_0, "15"},  // a zero typed at the start is refused
        {"15", 1, Qt::Key_0, "105"}, // elsewhere it is a digit like any other
        {"05", 2, Qt::Key_3, "053"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        edit->setText(QString::fromLatin1(c.text));
        // The caret sets where the key acts, e.g. caret 1 in "15" with key 0 inserts after the 1,
        // giving "105".
        edit->setCursorPosition(c.caret);
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.want));
    }
    // Over a selection that starts the text, a typed zero is refused too.
    edit->setText(QStringLiteral("15"));
    // A selection starting at position 0 counts as the start, so the 0 is refused.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(edit->text(), QStringLiteral("15"));
}

// The stored amount is quantity × price with no padding. The shown form pads to at least two
// decimals and keeps more when there are more: 3 × 124.5 = 373.5 shows as 373.50, and 3 × 0.125 =
// 0.375 stays 0.375.
TEST_F(BillGridTest, MoneyShowsInOneFormInTheCellsTheFooterAndTheBoxes)
{
    const struct
    {
        const char *quantity, *price;
        const char *stored; // what the line keeps and the bill sends
        const char *shown;  // cell, footer, payable and balance alike
    } cases[] = {
        {"1", "3.3333", "3.3333", "3.3333"},
        {"3", "0.125", "0.375", "0.375"},
        {"3", "124.5", "373.5", "373.50"},
        {"2", "5", "10", "10.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // Requests are cleared per case so linesOf reads this case's save.
        stub.clearRequests();
        auto *page = open<TFbillPurchase>(QStringLiteral("1"));
        // Party and warehouse are set so the save below goes through.
        choose(page, 5, 2, 0);
        const int row = page->lines().appendBlank();
        page->lines().fill(row, {QStringLiteral("12"),
                                 QStringLiteral("P001"),
                                 QStringLiteral("螺丝"),
                                 QString::fromLatin1(c.price),
                                 {},
                                 {},
                                 true});
        page->lines().writeCell(row, C::Quantity, QString::fromLatin1(c.quantity));
        // The cells were written directly rather than typed, and refreshPayable is called before
        // the boxes are read.
        page->refreshPayable();
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_EQ(page->lines().text(row, C::Amount), QString::fromLatin1(c.stored));
        EXPECT_EQ(page->DBGridEh1->shownText(row, BillLines::fieldName(C::Amount)), shown);
        EXPECT_EQ(page->DBGridEh1->footerText(BillLines::fieldName(C::Amount)), shown);
        EXPECT_EQ(page->Edit_PayableSum->text(), shown);
        EXPECT_EQ(page->Edit_BalanceSum->text(), shown);

        stub.enqueue(QStringLiteral("addPurchaseBill.do"), StubReply::ok(QStringLiteral("添加成功")));
        page->BitBtn_ok->click();
        const QStringList sent = linesOf(QStringLiteral("addPurchaseBill.do")).value(0);
        // The bill sends the stored value unpadded, e.g. payableSum=10 while the box shows 10.00.
        EXPECT_TRUE(sent.contains(QStringLiteral("payableSum=") + QString::fromLatin1(c.stored)));
        EXPECT_TRUE(sent.contains(QStringLiteral("balanceSum=") + QString::fromLatin1(c.stored)));
        page->close();
    }
}

} // namespace

/*
 * Drives the stocktaking page against a stub service and checks the grid, the recorded messages
 * and the requests the stub received. The fixture registers replies for the stock list, the
 * product list and the bill save in its constructor, so they are in place before open() shows the
 * page. open() then shows the page for warehouse 3. The tests edit counted cells, scan codes, and
 * click save or close the page. The static helpers only read the grid or simulate a scan, and hold
 * no state of their own.
 */
#include "StockFixture.h"

#include "stock/U_stocktaking.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Builds one row of the product-list reply. The name is the prefix plus the number, so
// product(101, "P1", ...) is named 商品P1; the grid's name column shows the stock records' names
// instead.
QJsonObject product(int id, const QString &num, const QString &unit, const QString &barcode)
{
    return {{QStringLiteral("productId"), id},
            {QStringLiteral("productNum"), num},
            {QStringLiteral("productName"), QStringLiteral("商品") + num},
            {QStringLiteral("unit"), unit},
            {QStringLiteral("barcode"), barcode}};
}

class StocktakingPageTest : public MasterTest
{
protected:
    // Stock rows exist only for P1 and P2, while the product list also holds P9 with barcode 6909.
    // That lets a scan add a product the warehouse has no stock of. The save reply is a plain
    // success unless a test replaces it before opening the page.
    StocktakingPageTest()
    {
        // Stock: P1 螺丝 10, P2 垫片 4; the shop also has P9 without stock in the warehouse.
        stub.reply(QStringLiteral("getAllStock.do"),
                   rowsReply({stockRecord(1, QStringLiteral("螺丝"), QStringLiteral("10"), QStringLiteral("2"),
                                          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")),
                              stockRecord(2, QStringLiteral("垫片"), QStringLiteral("4"), QStringLiteral("1"),
                                          QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"))}));
        stub.reply(QStringLiteral("getAllProduct.do"),
                   rowsReply({product(101, QStringLiteral("P1"), QStringLiteral("个"), QStringLiteral("6901")),
                              product(102, QStringLiteral("P2"), QStringLiteral("片"), QStringLiteral("6902")),
                              product(109, QStringLiteral("P9"), QStringLiteral("箱"), QStringLiteral("6909"))}));
        stub.reply(QStringLiteral("addStocktakingBill.do"), StubReply::ok(QStringLiteral("保存成功")));
    }

    // Warehouse id 3 is what the stock request and the saved bill must carry. The cast yields
    // nullptr if the host's last page is not a stocktaking page, which the first test asserts
    // against.
    TFstocktaking *open()
    {
        TFstocktaking::bShowForm(host, 3, QStringLiteral("一号仓"));
        return qobject_cast<TFstocktaking *>(host.lastPage());
    }

    // Relies on every row having an item in column c, since item() is dereferenced directly.
    // Hidden rows are included, unlike shownNumbers().
    static QStringList column(TFstocktaking *page, int c)
    {
        QStringList out;
        for (int r = 0; r < page->Grid->rowCount(); ++r)
            out << page->Grid->item(r, c)->text();
        return out;
    }

    // Skips rows hidden by the difference filter, so it lists exactly what the user sees.
    static QStringList shownNumbers(TFstocktaking *page)
    {
        QStringList out;
        for (int r = 0; r < page->Grid->rowCount(); ++r)
            if (!page->Grid->isRowHidden(r))
                out << page->Grid->item(r, TFstocktaking::ColNum)->text();
        return out;
    }

    // Typing then pressing Return is what triggers the page's lookup. Afterwards the tests expect
    // the code to be left selected in the box.
    static void scan(TFstocktaking *page, const QString &code)
    {
        page->Edit_scan->setText(code);
        QTest::keyClick(page->Edit_scan, Qt::Key_Return);
    }
};

TEST_F(StocktakingPageTest, ListsTheWarehouseStockWithUnitsAndEmptyCounts)
{
    TFstocktaking *page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("库存盘点"));
    EXPECT_EQ(column(page, TFstocktaking::ColNum), (QStringList{"P1", "P2"}));
    EXPECT_EQ(column(page, TFstocktaking::ColName), (QStringList{"螺丝", "垫片"}));
    EXPECT_EQ(column(page, TFstocktaking::ColUnit), (QStringList{"个", "片"}));
    EXPECT_EQ(column(page, TFstocktaking::ColBook), (QStringList{"10", "4"}));
    EXPECT_EQ(column(page, TFstocktaking::ColCounted), (QStringList{"", ""}));
    // The stock request asks for warehouse 3 with an empty filter and pageSize 0.
    EXPECT_EQ(linesOf(QStringLiteral("getAllStock.do")).value(0),
              (QStringList{"warehouseId=3", "data=", "pageSize=0"}));
    // Book quantities are read-only while counts are editable, so only the counted column can
    // change a row's difference.
    EXPECT_FALSE(page->Grid->item(0, TFstocktaking::ColBook)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(page->Grid->item(0, TFstocktaking::ColCounted)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StocktakingPageTest, TypedCountsShowTheDifferenceAtOnceAndTheFilterKeepsTheDifferingRows)
{
    TFstocktaking *page = open();
    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("7"));
    page->Grid->item(1, TFstocktaking::ColCounted)->setText(QStringLiteral("4"));
    // Difference is counted minus book: 7 - 10 = -3 for P1, 4 - 4 = 0 for P2.
    EXPECT_EQ(column(page, TFstocktaking::ColDifference), (QStringList{"-3", "0"}));

    page->CheckBox_diff->setChecked(true);
    // With the filter on, P2 (difference 0) is hidden.
    EXPECT_EQ(shownNumbers(page), (QStringList{"P1"}));
    page->Grid->item(1, TFstocktaking::ColCounted)->setText(QStringLiteral("5.5"));
    // Changing P2 to 5.5 gives a difference of 1.5, so P2 reappears without touching the checkbox.
    // Decimal counts are accepted.
    EXPECT_EQ(shownNumbers(page), (QStringList{"P1", "P2"})) << "the filter follows each change";
    page->CheckBox_diff->setChecked(false);
    EXPECT_EQ(shownNumbers(page), (QStringList{"P1", "P2"}));

    // Text that is no quantity is refused by name and the cell keeps its count.
    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("七"));
    EXPECT_EQ(messages.texts(Messages::Kind::Warning),
              QStringList{QStringLiteral("盘点数量不是有效的数字（最多六位小数）: 七")});
    // The refused text leaves the earlier count 7, and its difference, unchanged.
    EXPECT_EQ(page->Grid->item(0, TFstocktaking::ColCounted)->text(), QStringLiteral("7"));
}

// Each scan adds one to the matched row's count and makes it current. Barcode 6901 and number P2
// both match. The P9 barcode 6909 appends a row with book 0 and the product's unit, and a second
// P9 scan finds that new row.
TEST_F(StocktakingPageTest, ScansCountOnePieceEachAndAProductWithoutStockJoins)
{
    TFstocktaking *page = open();
    const struct
    {
        const char *code;
        int row;             ///< current row afterwards
        const char *counted; ///< that row's count
    } scans[] = {{"6901", 0, "1"}, {"6901", 0, "2"}, {"P2", 1, "1"}, {"6909", 2, "1"}, {"P9", 2, "2"}};
    for (const auto &s : scans) {
        SCOPED_TRACE(s.code);
        scan(page, QString::fromUtf8(s.code));
        EXPECT_EQ(page->Grid->currentRow(), s.row);
        EXPECT_EQ(page->Grid->item(s.row, TFstocktaking::ColCounted)->text(), QString::fromUtf8(s.counted));
        EXPECT_EQ(page->Edit_scan->selectedText(), QString::fromUtf8(s.code)) << "the next scan replaces it";
    }
    EXPECT_EQ(column(page, TFstocktaking::ColNum), (QStringList{"P1", "P2", "P9"}));
    EXPECT_EQ(page->Grid->item(2, TFstocktaking::ColBook)->text(), QStringLiteral("0"));
    EXPECT_EQ(page->Grid->item(2, TFstocktaking::ColUnit)->text(), QStringLiteral("箱"));
    // Final differences: P1 2 - 10 = -8, P2 1 - 4 = -3, P9 2 - 0 = 2.
    EXPECT_EQ(column(page, TFstocktaking::ColDifference), (QStringList{"-8", "-3", "2"}));
    EXPECT_TRUE(messages.isEmpty());

    // A code matching neither a product number nor a barcode only warns, and adds no row.
    scan(page, QStringLiteral("123"));
    EXPECT_EQ(messages.texts(Messages::Kind::Warning), QStringList{QStringLiteral("没有找到商品编号或条码为 123 的商品")});
}

// An empty save only warns. Then P1 is counted 7 (difference -3) and P9 is scanned once
// (difference +1). The question reports 2 counted, 2 differing, and a net loss of 2 from -3 + 1.
// Answering No sends nothing, and answering Yes sends one bill of seven form lines.
TEST_F(StocktakingPageTest, SaveAsksWithTheDifferencesThenSendsTheCountedRows)
{
    TFstocktaking *page = open();
    page->BitBtn_save->click();
    EXPECT_EQ(messages.texts(Messages::Kind::Warning), QStringList{QStringLiteral("还没有盘点任何商品")});
    messages.clear();

    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("7"));
    scan(page, QStringLiteral("P9"));
    messages.clear();
    messages.answerNext(false);
    page->BitBtn_save->click();
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList{QStringLiteral("共盘点2种商品，其中2种与账面数量不同，合计盘亏 2。确定保存吗？")});
    EXPECT_TRUE(stub.requests(QStringLiteral("addStocktakingBill.do")).isEmpty()) << "No sends nothing";

    messages.clear();
    messages.answerNext(true);
    page->BitBtn_save->click();
    const QList<QStringList> sent = linesOf(QStringLiteral("addStocktakingBill.do"));
    ASSERT_EQ(sent.size(), 1);
    const QStringList &lines = sent[0];
    ASSERT_EQ(lines.size(), 7);
    // Enterprise 7 comes from the fixture's login payload, not from the page.
    EXPECT_EQ(lines[0], QStringLiteral("enterpriseId=7"));
    EXPECT_EQ(lines[4], QStringLiteral("warehouseId=3"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("stocktakingNum=PD")));
    // Dropping the first 19 characters of the last line leaves the JSON array of detail rows. Only
    // the two counted rows appear, and product ids and quantities are sent as strings.
    const QJsonArray details = QJsonDocument::fromJson(lines[6].mid(19).toUtf8()).array();
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0].toObject().value(QStringLiteral("productId")).toString(), QStringLiteral("101"));
    EXPECT_EQ(details[0].toObject().value(QStringLiteral("stocktakingQuantity")).toString(), QStringLiteral("7"));
    EXPECT_EQ(details[1].toObject().value(QStringLiteral("productId")).toString(), QStringLiteral("109"));
    EXPECT_EQ(messages.texts(Messages::Kind::Info), QStringList{QStringLiteral("保存成功")});
    // After success the page reloads the two stock rows, so the appended P9 row is gone and every
    // count is empty.
    EXPECT_EQ(column(page, TFstocktaking::ColCounted), (QStringList{"", ""})) << "the page starts over";
}

TEST_F(StocktakingPageTest, ARefusedSaveKeepsTheCounts)
{
    // Replacing the save reply before opening makes the service refuse the bill with an error
    // envelope.
    stub.reply(QStringLiteral("addStocktakingBill.do"),
               StubReply::envelope(10005, QStringLiteral("盘点明细中商品重复: P1 螺丝")));
    TFstocktaking *page = open();
    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("7"));
    messages.answerNext(true);
    page->BitBtn_save->click();
    EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList{QStringLiteral("盘点明细中商品重复: P1 螺丝")});
    EXPECT_EQ(page->Grid->item(0, TFstocktaking::ColCounted)->text(), QStringLiteral("7"));
    // The sheet still holds the one counted row, so a later save or close would ask again.
    EXPECT_EQ(page->sheet.countedRows(), 1);
}

// Closing with counts asks first. Answering No makes close() return false and keeps the counts.
// Answering Yes closes, and once the deferred deletes are processed the QPointer is null, so the
// page is deleted after closing.
TEST_F(StocktakingPageTest, ClosingWithUnsavedCountsAsksFirst)
{
    TFstocktaking *page = open();
    QPointer<TFstocktaking> alive(page);
    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("7"));
    messages.answerNext(false);
    EXPECT_FALSE(page->close());
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList{QStringLiteral("已盘点的数量尚未保存，关闭将丢弃它们。确定关闭吗？")});
    EXPECT_EQ(page->Grid->item(0, TFstocktaking::ColCounted)->text(), QStringLiteral("7"));

    messages.clear();
    messages.answerNext(true);
    EXPECT_TRUE(page->close());
    // Messages were cleared before the second close, so this single question belongs to that close
    // alone.
    EXPECT_EQ(messages.texts(Messages::Kind::Question).size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// With nothing counted there is nothing to lose, so close() succeeds without asking.
TEST_F(StocktakingPageTest, ClosingWithoutCountsAsksNothing)
{
    TFstocktaking *page = open();
    EXPECT_TRUE(page->close());
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

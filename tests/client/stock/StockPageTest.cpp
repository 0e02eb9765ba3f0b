/*
 * Tests the stock page in its list and warning modes, the stock warning dialog it opens, and the
 * rule that decides which rows are coloured. The fixture grants the cost right and preloads three
 * stock rows for warehouse 3. Most tests open the page and inspect the grid, or queue a handler
 * with onNextModal before the click that shows a modal dialog. Dialog tests assert inside that
 * handler and make sure the dialog is closed there, so the click returns to the test.
 */
#include "StockFixture.h"

#include "stock/StockCaptions.h"
#include "stock/U_addStockWarning.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_stock.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QCheckBox>
#include <QTableView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class StockPageTest : public MasterTest
{
protected:
    // The three rows cover a normal quantity with the warning on, a negative one with the warning
    // off, and an empty one with the unknown warning code 9. The warning endpoint answers with no
    // rows.
    StockPageTest()
    {
        host.loginContext().costAuthority = 1;
        stub.reply(QStringLiteral("getAllStock.do"),
                   rowsReply({stockRecord(1, QStringLiteral("螺丝"), QStringLiteral("10"), QStringLiteral("2.5"),
                                          QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("1")),
                              stockRecord(2, QStringLiteral("垫片"), QStringLiteral("-0.5"), QStringLiteral("3"),
                                          QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("0")),
                              stockRecord(3, QStringLiteral("螺母"), QStringLiteral(""), QStringLiteral("1"),
                                          QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("9"))}));
        stub.reply(QStringLiteral("getStockWarning.do"), rowsReply({}));
    }

    // Opens warehouse 3 and returns the page cast to TFstock, or nullptr if the last page is of
    // another type.
    TFstock *openStock()
    {
        TFstock::bShowForm(host, 3, QStringLiteral("一号仓"));
        return qobject_cast<TFstock *>(host.lastPage());
    }
};

TEST_F(StockPageTest, ShowsTheStockOfTheWarehouseWithCaptionsAndFooter)
{
    TFstock *page = openStock();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("库存查询"));
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("商品名称")),
              (QStringList{"螺丝", "垫片", "螺母"}));
    // The table keeps the code; a code outside "1"/"0" shows as it came.
    EXPECT_EQ(shownColumn(page->DBGridEh1, QStringLiteral("库存预警")), (QStringList{"开启", "关闭", "9"}));
    EXPECT_EQ(page->ds_DataSet->text(0, page->ds_DataSet->fieldIndex(u"库存预警")), QStringLiteral("1"));
    // 10 plus -0.5 gives 9.5, and the empty quantity adds nothing.
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("库存数量")), QStringLiteral("9.5"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("库存成本")), QString());
    EXPECT_FALSE(page->DBGridEh1->view()->isColumnHidden(page->ds_DataSet->fieldIndex(u"库存成本")));
    // The stockId field is loaded but kept hidden.
    EXPECT_TRUE(page->DBGridEh1->view()->isColumnHidden(page->ds_DataSet->fieldIndex(u"stockId")));
    EXPECT_EQ(page->ds_DataSet->currentRow(), 0);
    EXPECT_FALSE(page->CheckBox1->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StockPageTest, TheCostColumnNeedsTheCostRightButAnEmptyCostBreaksNothing)
{
    // Here the cost right is withdrawn and the cost arrives empty. The cost column hides, the row
    // still loads and no message appears.
    host.loginContext().costAuthority = 0;
    stub.reply(QStringLiteral("getAllStock.do"),
               rowsReply({stockRecord(1, QStringLiteral("螺丝"), QStringLiteral("10"), QString(), QStringLiteral("1"),
                                      QStringLiteral("20"), QStringLiteral("1"))}));
    TFstock *page = openStock();
    EXPECT_TRUE(page->DBGridEh1->view()->isColumnHidden(page->ds_DataSet->fieldIndex(u"库存成本")));
    EXPECT_EQ(page->ds_DataSet->count(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

// In warning mode, Enter in the search box sends nothing, the find button reloads with only
// enterpriseId, and a double click opens no page.
TEST_F(StockPageTest, WarningModeIgnoresTheSearchAndHidesTheStockButtons)
{
    TFstock::bShowFormStockWarning(host);
    auto *page = qobject_cast<TFstock *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("库存预警查询"));
    EXPECT_FALSE(page->BitBtn_copyadd->isVisible());
    EXPECT_FALSE(page->BitBtn_update->isVisible());
    page->Edit_find->setText(QStringLiteral("螺丝"));
    QTest::keyClick(page->Edit_find, Qt::Key_Return);
    // Still one request, because Enter was ignored.
    EXPECT_EQ(stub.requests(QStringLiteral("getStockWarning.do")).size(), 1);
    page->BitBtn_find->click();
    EXPECT_EQ(linesOf(QStringLiteral("getStockWarning.do")),
              (QList<QStringList>{{"enterpriseId=7"}, {"enterpriseId=7"}}));
    activateRow(page->DBGridEh1, 0);
    EXPECT_EQ(host.lastPage(), page);
}

TEST_F(StockPageTest, EnterAndSearchReloadWithTheTrimmedText)
{
    TFstock *page = openStock();
    // The outer blanks are trimmed and the inner one is kept, as the second expected line shows.
    page->Edit_find->setText(QStringLiteral("  螺 丝 "));
    QTest::keyClick(page->Edit_find, Qt::Key_Return);
    EXPECT_EQ(linesOf(QStringLiteral("getAllStock.do")),
              (QList<QStringList>{{"warehouseId=3", "data=", "pageSize=0"},
                                  {"warehouseId=3", "data=螺 丝", "pageSize=0"}}));
}

// The picker is the modal shown by BitBtn_copyadd. Cancelling leaves the warehouse, the rows and
// the request count unchanged. OK on the only offered warehouse, 9, switches to it and reloads.
TEST_F(StockPageTest, ACancelledWarehousePickerKeepsWarehouseAndRowsAChosenOneReloads)
{
    stub.reply(QStringLiteral("getAllWarehouse.do"),
               rowsReply({QJsonObject{{QStringLiteral("warehouseId"), 9},
                                      {QStringLiteral("warehouseNum"), QStringLiteral("W9")},
                                      {QStringLiteral("warehouseName"), QStringLiteral("九号仓")},
                                      {QStringLiteral("valid"), QStringLiteral("0")}}}));
    TFstock *page = openStock();
    onNextModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    page->BitBtn_copyadd->click();
    EXPECT_EQ(page->iWarehouseId, 3);
    EXPECT_EQ(page->ds_DataSet->count(), 3);
    EXPECT_EQ(stub.requests(QStringLiteral("getAllStock.do")).size(), 1);

    onNextModal([](QWidget *modal) { clickButton(modal, QStringLiteral("BitBtn_ok")); });
    page->BitBtn_copyadd->click();
    EXPECT_EQ(page->iWarehouseId, 9);
    EXPECT_EQ(page->sWarehouseName, QStringLiteral("九号仓"));
    EXPECT_EQ(linesOf(QStringLiteral("getAllStock.do")).last(),
              (QStringList{"warehouseId=9", "data=", "pageSize=0"}));
}

TEST_F(StockPageTest, ADoubleClickNotEnterOpensTheMovementsOfTheRow)
{
    stub.reply(QStringLiteral("getAllStockRecord.do"), rowsReply({}));
    TFstock *page = openStock();
    // Row 1 is stock 2, so its product id is 102.
    activateRow(page->DBGridEh1, 1);
    auto *movements = qobject_cast<TFgetAllStockRecord *>(host.lastPage());
    ASSERT_NE(movements, nullptr);
    EXPECT_EQ(movements->sProductId, QStringLiteral("102"));
    EXPECT_EQ(movements->sWarehouseId, QStringLiteral("3"));
    ASSERT_EQ(stub.requests(QStringLiteral("getAllStockRecord.do")).size(), 1);

    // Enter on a row opens nothing: the movements belong to the double click.
    movements->close();
    // Puts the cursor on a row before Return, so only the key's missing effect is tested.
    setMasterCurrentRow(page->DBGridEh1, 0);
    QTest::keyClick(page->DBGridEh1->view(), Qt::Key_Return);
    EXPECT_EQ(stub.requests(QStringLiteral("getAllStockRecord.do")).size(), 1);
}

// Row 0 has warning 1 and opens checked with the on caption, and row 1 has 0 with the off caption.
// Row 2's unknown 9 gets the neutral caption and opens unchecked. Without the cost right, the cost
// reads ***. Toggling flips the caption, and rejecting sends nothing.
TEST_F(StockPageTest, TheWarningDialogOpensWithTheRowAndItsSwitch)
{
    const struct
    {
        int row;
        bool costRight;
        const char *cost, *caption;
        bool on;
    } cases[] = {
        {0, true, "2.5", "已开启库存预警", true},
        {1, true, "3", "已关闭库存预警", false},
        {2, true, "1", "库存预警", false},
        {0, false, "***", "已开启库存预警", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        host.loginContext().costAuthority = c.costRight ? 1 : 0;
        TFstock *page = openStock();
        setMasterCurrentRow(page->DBGridEh1, c.row);
        QString cost, caption, limits;
        bool on = false;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFaddStockWarning *>(modal);
            ASSERT_NE(dialog, nullptr);
            cost = dialog->Edit_CostPrice->text();
            caption = dialog->CheckBox_Warning->text();
            on = dialog->CheckBox_Warning->isChecked();
            limits = dialog->Edit_MinSafeStock->text() + QLatin1Char('/') + dialog->Edit_MaxSafeStock->text();
            EXPECT_FALSE(dialog->CheckBox_Valid->isVisible());
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("库存预警"));
            dialog->CheckBox_Warning->toggle();
            EXPECT_EQ(dialog->CheckBox_Warning->text(),
                      c.on ? QStringLiteral("已关闭库存预警") : QStringLiteral("已开启库存预警"));
            dialog->reject();
        });
        page->BitBtn_update->click();
        EXPECT_EQ(cost, QString::fromUtf8(c.cost));
        EXPECT_EQ(caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(on, c.on);
        // The limits are copied from the current row unchanged.
        EXPECT_EQ(limits, page->ds_DataSet->text(u"最小安全库存") + QLatin1Char('/') +
                              page->ds_DataSet->text(u"最大安全库存"));
        page->close();
    }
    EXPECT_TRUE(stub.requests(QStringLiteral("setStockWarning.do")).isEmpty());
}

// A maximum equal to or below the minimum is refused. Values go out as typed apart from trimming,
// so leading zeros stay. Switching off sends warning 0. Empty fields, and limits past 2147483647,
// the int maximum, are refused before anything is sent.
TEST_F(StockPageTest, TheWarningDialogChecksTheLimitsAndSendsThemAsTypedAndTrimmed)
{
    const struct
    {
        const char *min, *max;
        bool switchOff;
        const char *message; // nullptr: sent
        const char *sent;    // "max|min|warning"
    } cases[] = {
        {"10", "10", false, "最大安全库存要大于最小安全库存", nullptr},
        {"11", "10", false, "最大安全库存要大于最小安全库存", nullptr},
        {"10", "11", false, nullptr, "11|10|1"},
        {"007", "0010", false, nullptr, "0010|007|1"},
        {" 10 ", "11 ", false, nullptr, "11|10|1"}, // limits handed in with blanks go out trimmed
        {"1", "20", true, nullptr, "20|1|0"},
        {"", "20", false, "最小安全库存不能为空", nullptr},
        {"1", "", false, "最大安全库存不能为空", nullptr},
        {"1", "2147483648", false, "最大安全库存“2147483648”太大", nullptr},
        {"1", "2147483647", false, nullptr, "2147483647|1|1"},
        {"99999999999999999999", "2", false, "最小安全库存", nullptr},
    };
    stub.reply(QStringLiteral("setStockWarning.do"), StubReply::ok(QStringLiteral("修改成功")));
    TFstock *page = openStock();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.min) + "/" + c.max);
        stub.clearRequests();
        messages.clear();
        bool stillOpen = false;
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFaddStockWarning *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->Edit_MinSafeStock->setText(QString::fromUtf8(c.min));
            dialog->Edit_MaxSafeStock->setText(QString::fromUtf8(c.max));
            if (c.switchOff)
                dialog->CheckBox_Warning->setChecked(false);
            dialog->BitBtn_ok->click();
            // Read before any reject; a dialog still visible after OK means the input was refused.
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->reject();
        });
        page->BitBtn_update->click();
        if (c.message) {
            EXPECT_TRUE(stillOpen);
            ASSERT_EQ(messages.texts().size(), 1);
            EXPECT_TRUE(messages.texts().first().startsWith(QString::fromUtf8(c.message))) << messages.texts().first().toStdString();
            EXPECT_TRUE(stub.requests(QStringLiteral("setStockWarning.do")).isEmpty());
            EXPECT_TRUE(stub.requests(QStringLiteral("getAllStock.do")).isEmpty());
        } else {
            EXPECT_FALSE(stillOpen);
            const QStringList sent = QString::fromUtf8(c.sent).split(QLatin1Char('|'));
            // Lines go out in the order stockId, max, min, warning.
            EXPECT_EQ(linesOf(QStringLiteral("setStockWarning.do")),
                      (QList<QStringList>{{"stockId=1", "maxSafeStock=" + sent[0], "minSafeStock=" + sent[1],
                                           "stockWarning=" + sent[2]}}));
            EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("修改成功")});
            // A stored change reloads the list with the cursor on the first row.
            EXPECT_EQ(stub.requests(QStringLiteral("getAllStock.do")).size(), 1);
            EXPECT_EQ(page->ds_DataSet->currentRow(), 0);
        }
    }
}

// A 10002 refusal shows the service text, keeps the dialog open and reloads nothing.
TEST_F(StockPageTest, ARefusedChangeKeepsTheDialogOpen)
{
    stub.reply(QStringLiteral("setStockWarning.do"), StubReply::envelope(10002, QStringLiteral("库存不存在")));
    TFstock *page = openStock();
    bool stillOpen = false;
    onNextModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddStockWarning *>(modal);
        dialog->BitBtn_ok->click();
        stillOpen = dialog->isVisible();
        dialog->reject();
    });
    stub.clearRequests();
    page->BitBtn_update->click();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("库存不存在")});
    EXPECT_TRUE(stub.requests(QStringLiteral("getAllStock.do")).isEmpty());
}

// 10003 on the stock list is silent and leaves no rows. The dialog then opens with empty fields,
// and OK gives one message without sending anything.
TEST_F(StockPageTest, OnAnEmptyListTheDialogGetsEmptyTextsAndSendsNothing)
{
    stub.reply(QStringLiteral("getAllStock.do"), StubReply::envelope(10003, QStringLiteral("没有数据")));
    TFstock *page = openStock();
    EXPECT_TRUE(messages.isEmpty());
    onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddStockWarning *>(modal);
        EXPECT_EQ(dialog->Edit_Num->text(), QString());
        dialog->BitBtn_ok->click();
        dialog->reject();
    });
    page->BitBtn_update->click();
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(stub.requests(QStringLiteral("setStockWarning.do")).isEmpty());
}

} // namespace

namespace {

// Both limits are inclusive, and a maximum of 0 or empty means no upper limit. A warning code
// other than 1, or an empty or unparsable quantity, gives Normal in these cases.
TEST(StockLevelRule, OnlyAWarnedProductOutsideItsLimitsStandsOut)
{
    using stockcaptions::StockLevel;
    const struct
    {
        const char *quantity, *minimum, *maximum, *warning;
        StockLevel level;
    } cases[] = {
        {"0.5", "1", "20", "1", StockLevel::BelowMinimum},
        {"-2", "0", "5", "1", StockLevel::BelowMinimum},
        {"1", "1", "20", "1", StockLevel::Normal}, // at the limit is within it
        {"20", "1", "20", "1", StockLevel::Normal},
        {"20.5", "1", "20", "1", StockLevel::AboveMaximum},
        {"500", "1", "0", "1", StockLevel::Normal}, // no upper limit set
        {"500", "", "", "1", StockLevel::Normal},
        {"0.5", "1", "20", "0", StockLevel::Normal}, // warning off
        {"", "1", "20", "1", StockLevel::Normal},
        {"abc", "1", "20", "1", StockLevel::Normal},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " " + c.minimum + ".." + c.maximum + " " + c.warning);
        EXPECT_EQ(stockcaptions::stockLevel(QString::fromLatin1(c.quantity), QString::fromLatin1(c.minimum),
                                            QString::fromLatin1(c.maximum), QString::fromLatin1(c.warning)),
                  c.level);
    }
}

// Rows 1 and 2 break the lower and upper limits with the warning on, so each gets its colour. Row
// 3 is above its maximum with the warning off and gets neither colour.
TEST_F(StockPageTest, RowsOutsideTheirLimitsAreColouredWhenTheWarningIsOn)
{
    stub.reply(QStringLiteral("getAllStock.do"),
               rowsReply({stockRecord(1, QStringLiteral("螺丝"), QStringLiteral("10"), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("1")),
                          stockRecord(2, QStringLiteral("垫片"), QStringLiteral("0.5"), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("1")),
                          stockRecord(3, QStringLiteral("螺母"), QStringLiteral("25"), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("1")),
                          stockRecord(4, QStringLiteral("铆钉"), QStringLiteral("25"), QStringLiteral("1"),
                                      QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("0"))}));
    TFstock *page = openStock();
    ASSERT_NE(page, nullptr);
    // Puts the cursor on row 0, which none of the background checks below reads.
    page->ds_DataSet->setCurrentRow(0);
    const QColor red(0xFF, 0xC7, 0xC7), amber(0xFF, 0xE0, 0x99);
    EXPECT_EQ(page->DBGridEh1->background(1), red);
    EXPECT_EQ(page->DBGridEh1->background(2), amber);
    EXPECT_NE(page->DBGridEh1->background(3), red);
    EXPECT_NE(page->DBGridEh1->background(3), amber);
}

} // namespace

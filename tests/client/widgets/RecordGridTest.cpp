/*
 * Exercises RecordGrid bound to a RecordTable. The GridPage fixture declares columns, answers
 * getAllBill.do from a stub service with four rows, and refills the table through refillShown. The
 * tests then read what the grid shows, sorts, sums, tints and finds. Column settings are chained
 * calls on RecordGrid::Column, made before rows arrive. Further tests cover editing in place,
 * refusal messages from a refill, value kinds and their alignment, column fitting against the bold
 * footer, and operator-dragged widths kept through a pair of load and save functions.
 */
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "widgets/RecordGrid.h"

#include "StubService.h"
#include "UiHelpers.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Shorthand that turns the UTF-8 literals used for field names and captions into QStrings.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A cash-flow-like page: a hidden id, a bill type code shown by caption, a party, an amount
// with a footer sum, and a Valid flag.
class GridPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        grid.setTable(&table);
        using Column = RecordGrid::Column;
        grid.setColumns({
            Column("billId").hide(),
            Column(u("单据类型")).sized(80).coded({{"5", u("付款单")}, {"6", u("收款单")}}).footer(u("合计")),
            Column(u("单位名称")),
            // Shown as a plain number, so the footer's exact four-decimal sums can be read;
            // money's decimals have their own test.
            Column(u("应收付金额")).titled(u("金额")).summed().shownAs(FieldKind::Number),
        });
        grid.resize(600, 300);
        grid.show();
        // This reply stays in place for every refill until a test sets another, so repeated
        // refills get the same four rows.
        stub.reply("getAllBill.do", StubReply::ok(rows()));
    }

    // The amounts mix a JSON number, the string "100", a long fraction and -0.00005. Row 3's type
    // code "9" has no caption, and only row 2 has Valid "1".
    static QJsonArray rows()
    {
        return {
            QJsonObject{{"billId", 1}, {"billType", "5"}, {"partyName", u("张记")}, {"money", 12.5}, {"valid", "0"}},
            QJsonObject{{"billId", 2}, {"billType", "6"}, {"partyName", u("阿里")}, {"money", "100"}, {"valid", "1"}},
            QJsonObject{{"billId", 3}, {"billType", "9"}, {"partyName", u("北方")}, {"money", 3.33333333333333}, {"valid", "0"}},
            QJsonObject{{"billId", 4}, {"billType", "5"}, {"partyName", u("阿里")}, {"money", -0.00005}, {"valid", "0"}},
        };
    }

    void refill()
    {
        RefillRequest request;
        request.endpoint = "getAllBill.do";
        request.lines = {"enterpriseId=3", "pageSize=0"};
        // Each pair maps a reply key to a table field. "valid" fills Valid, which setColumns never
        // lists.
        request.mapping = {{"billId", "billId"}, {"billType", u("单据类型")}, {"partyName", u("单位名称")},
                           {"money", u("应收付金额")}, {"valid", "Valid"}};
        refillShown(&grid, client, table, request);
    }

    // Reads the raw field text of every row in table order. It therefore shows stored codes rather
    // than captions, and reflects any local sort.
    QStringList column(const QString &field) const
    {
        QStringList out;
        for (int row = 0; row < table.count(); ++row)
            out << table.text(row, table.fieldIndex(field));
        return out;
    }

    // Returns the middle of the field's title section in header viewport coordinates, which is
    // what a mouse click on the header needs.
    QPoint titleCenter(const QString &field) const
    {
        QHeaderView *header = grid.view()->horizontalHeader();
        const int logical = table.fieldIndex(field);
        return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
    }

    StubService stub;
    ServiceClient client{stub.baseUrl()};
    RecordTable table{{{"billId", 100}, {u("单据类型"), 100}, {u("单位名称"), 200}, {u("应收付金额"), 200}, {"Valid", 100}}};
    RecordGrid grid;
};

TEST_F(GridPage, ShowsColumnsInPageOrderWithTitlesCaptionsAndHiddenFields)
{
    refill();
    QHeaderView *header = grid.view()->horizontalHeader();
    const QStringList expectedOrder = {"billId", u("单据类型"), u("单位名称"), u("应收付金额")};
    // Visual position i must hold the field listed i-th in expectedOrder.
    for (int visual = 0; visual < expectedOrder.size(); ++visual)
        EXPECT_EQ(header->logicalIndex(visual), table.fieldIndex(expectedOrder[visual]));
    EXPECT_TRUE(grid.view()->isColumnHidden(table.fieldIndex(u"billId")));
    // Valid exists in the table but is absent from setColumns, so it is hidden like the explicitly
    // hidden billId.
    EXPECT_TRUE(grid.view()->isColumnHidden(table.fieldIndex(u"Valid"))); // not listed
    EXPECT_EQ(grid.columnWidth(u("单据类型")), 80);
    EXPECT_EQ(grid.shownTitle(u("应收付金额")), u("金额"));
    EXPECT_EQ(grid.shownTitle(u("单位名称")), u("单位名称"));

    // The caption is shown, the code stays in the field; an unknown code shows itself.
    EXPECT_EQ(grid.shownText(0, u("单据类型")), u("付款单"));
    EXPECT_EQ(grid.shownText(1, u("单据类型")), u("收款单"));
    // Code "9" has no entry in the coded map, so its own text is shown.
    EXPECT_EQ(grid.shownText(2, u("单据类型")), u("9"));
    EXPECT_EQ(column(u("单据类型")), (QStringList{"5", "6", "9", "5"}));
    // The vertical header numbers rows from 1, so row index 2 reads "3".
    EXPECT_EQ(grid.view()->model()->headerData(2, Qt::Vertical).toString(), "3");
}

TEST_F(GridPage, TitleClicksSortLocallyOnSeveralKeysWithoutARequest)
{
    refill();
    // Requests made so far; the final check proves sorting never asks the service again.
    const int requests = stub.count();
    table.setCurrentRow(2); // 北方

    // A plain click sorts by this one column ascending and marks its title with ▲ alone.
    QTest::mouseClick(grid.view()->horizontalHeader()->viewport(), Qt::LeftButton, {}, titleCenter(u("单位名称")));
    EXPECT_EQ(column(u("单位名称")), (QStringList{u("阿里"), u("阿里"), u("北方"), u("张记")}));
    EXPECT_EQ(grid.shownTitle(u("单位名称")), u("单位名称 ▲"));
    EXPECT_EQ(table.text(u("单位名称")), u("北方")); // the current record stays current

    // Ctrl-click adds the amount as a second key. Only the two 阿里 rows are reordered, -0.00005
    // before 100. The titles now carry numbered markers that show the key order.
    QTest::mouseClick(grid.view()->horizontalHeader()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      titleCenter(u("应收付金额")));
    EXPECT_EQ(column(u("应收付金额")), (QStringList{"-0.00005", "100", "3.33333333333333", "12.5"}));
    EXPECT_EQ(grid.shownTitle(u("单位名称")), u("单位名称 ▲1"));
    EXPECT_EQ(grid.shownTitle(u("应收付金额")), u("金额 ▲2"));

    // Passing true acts like a Ctrl-click on a key already present. Only its direction flips, so
    // the 阿里 pair becomes 100 then -0.00005.
    grid.clickTitle(u("应收付金额"), true); // reverses the second key only
    EXPECT_EQ(column(u("应收付金额")), (QStringList{"100", "-0.00005", "3.33333333333333", "12.5"}));
    grid.clickTitle(u("应收付金额"), false); // a plain click: that column alone
    // Amounts compare as numbers. As text, "100" would sort before "12.5".
    EXPECT_EQ(column(u("应收付金额")), (QStringList{"-0.00005", "3.33333333333333", "12.5", "100"}));
    grid.clickTitle(u("应收付金额"), false); // again: descending
    EXPECT_EQ(column(u("应收付金额")), (QStringList{"100", "12.5", "3.33333333333333", "-0.00005"}));
    EXPECT_EQ(grid.shownTitle(u("应收付金额")), u("金额 ▼"));
    EXPECT_EQ(stub.count(), requests);

    refill(); // the service's order again, without markers
    EXPECT_TRUE(grid.sortKeys().isEmpty());
    EXPECT_EQ(grid.shownTitle(u("应收付金额")), u("金额"));
}

TEST_F(GridPage, FooterFollowsTheRows)
{
    // Before any refill the table is empty: the summed column reads "0", and the first column
    // shows its fixed footer text.
    EXPECT_EQ(grid.footerText(u("单据类型")), u("合计"));
    EXPECT_EQ(grid.footerText(u("应收付金额")), "0");
    refill();
    // 12.5 + 100 + 3.3333 - 0.0001
    EXPECT_EQ(grid.footerText(u("应收付金额")), "115.8332");
    // A column that is neither summed nor given footer text shows an empty footer.
    EXPECT_EQ(grid.footerText(u("单位名称")), QString());

    // Changing row 0 from 12.5 to 2.5 lowers the sum by exactly 10 to 105.8332. Removing row 1
    // then takes off its 100, leaving 5.8332.
    table.setText(0, table.fieldIndex(u("应收付金额")), "2.5");
    EXPECT_EQ(grid.footerText(u("应收付金额")), "105.8332");
    table.removeRow(1);
    EXPECT_EQ(grid.footerText(u("应收付金额")), "5.8332");
    // A posted row with an empty amount adds nothing to the sum.
    table.append();
    table.setField(u("应收付金额"), "");
    table.post();
    EXPECT_EQ(grid.footerText(u("应收付金额")), "5.8332");

    refill();
    refill(); // two refills: the sum counts each row once
    EXPECT_EQ(grid.footerText(u("应收付金额")), "115.8332");
    stub.reply("getAllBill.do", StubReply::withStatus(500));
    MessageRecorder messages;
    // The 500 reply makes refill throw ServiceError. The footer then reads "0", as for an empty
    // table, so the earlier rows no longer count.
    EXPECT_THROW(refill(), ServiceError);
    EXPECT_EQ(grid.footerText(u("应收付金额")), "0");
}

TEST_F(GridPage, TintsCurrentRowAndRedDisabledRows)
{
    refill();
    grid.setRedWhenDisabled(true);
    // Row 1 holds Valid "1". With redWhenDisabled on, both textColor and the model's
    // ForegroundRole for its cells give (0xD0, 0, 0).
    EXPECT_EQ(grid.textColor(1), QColor(0xD0, 0, 0)); // Valid "1"
    EXPECT_NE(grid.textColor(0), QColor(0xD0, 0, 0));
    const QModelIndex cell = grid.view()->model()->index(1, table.fieldIndex(u("单位名称")));
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(0xD0, 0, 0));

    table.setCurrentRow(0);
    // Neither row 2 nor row 3 is current, so any difference between them comes from the tint the
    // grid gives row 3.
    const QColor base = grid.background(2);
    const QColor grey = grid.background(3);
    EXPECT_NE(grey, base);                 // the 4th row is tinted
    EXPECT_NE(grid.background(0), base);   // the current row is highlighted
    EXPECT_NE(grid.background(0), grey);
    grid.setTint(RecordGrid::Tint::Cream);
    EXPECT_NE(grid.background(3), grey);
    // After switching to Cream, row 3's red channel must exceed its blue one.
    EXPECT_GT(grid.background(3).red(), grid.background(3).blue()); // warm, not grey
}

TEST_F(GridPage, CurrentRowFollowsTheUserAndTheTable)
{
    refill();
    // A refill leaves the first row current in both the table and the view.
    EXPECT_EQ(table.currentRow(), 0);
    EXPECT_EQ(grid.view()->currentIndex().row(), 0);
    const QRect third = grid.view()->visualRect(grid.view()->model()->index(2, table.fieldIndex(u("单位名称"))));
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(table.text(u("单位名称")), u("北方"));
    // Moving the table moves the view's current index and row selection with it.
    table.first();
    EXPECT_EQ(grid.view()->currentIndex().row(), 0);
    EXPECT_TRUE(grid.view()->selectionModel()->isRowSelected(0, {}));

    QSignalSpy activated(&grid, &RecordGrid::rowActivated);
    // Return emits rowActivated for the current row, 0 since table.first(). The double-click on
    // the third row emits 2, and both signals arrive in that order.
    QTest::keyClick(grid.view(), Qt::Key_Return);
    QTest::mouseDClick(grid.view()->viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated[0][0].toInt(), 0);
    EXPECT_EQ(activated[1][0].toInt(), 2);
}

TEST_F(GridPage, FindSearchesShownCellsAndWraps)
{
    refill();
    MessageRecorder messages;
    table.first();
    // The search starts after the current row. From row 0 the first 阿里 is row 1, and the next is
    // row 3.
    EXPECT_TRUE(grid.findNext(u("阿里")));
    EXPECT_EQ(table.currentRow(), 1);
    EXPECT_TRUE(grid.findNext(u("阿里")));
    EXPECT_EQ(table.currentRow(), 3);
    // The field stores "6" for this row, so the match is on its shown caption 收款单.
    EXPECT_TRUE(grid.findNext(u("收款"))); // captions are searched as shown, wrapping to the top
    EXPECT_EQ(table.currentRow(), 1);
    EXPECT_TRUE(messages.isEmpty());
    // With no match, findNext returns false and shows one message quoting the search text. The
    // earlier hits showed none.
    EXPECT_FALSE(grid.findNext(u("不存在")));
    EXPECT_EQ(messages.texts(), QStringList{u("找不到“不存在”")});
    // A partial match is enough: row 2's shown amount contains "3.333".
    EXPECT_TRUE(grid.findNext(u("3.333")));
    EXPECT_EQ(table.currentRow(), 2);
}

TEST_F(GridPage, CtrlFOpensTheFindDialog)
{
    refill();
    grid.view()->setFocus();
    // With the view focused, Ctrl+F opens a QDialog child of the grid. Return in its Edit_Find box
    // searches from row 0 and lands on 北方 at row 2.
    QTest::keyClick(grid.view(), Qt::Key_F, Qt::ControlModifier);
    QDialog *dialog = grid.findChild<QDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto *edit = dialog->findChild<QLineEdit *>("Edit_Find");
    ASSERT_NE(edit, nullptr);
    edit->setText(u("北方"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(table.currentRow(), 2);
}

TEST(RecordGridEditing, EditsInPlaceExceptReadOnlyColumns)
{
    RecordTable table({{u("商品名称"), 200}, {u("数量"), 200}});
    RecordGrid grid;
    grid.setTable(&table);
    grid.setEditable(true);
    grid.setColumns({RecordGrid::Column(u("商品名称")).locked(), RecordGrid::Column(u("数量")).summed()});
    table.append();
    table.setField(0, u("苹果"));
    table.setField(1, "1");
    table.post();
    grid.show();

    QAbstractItemModel *model = grid.view()->model();
    // The locked name column stays read-only even though setEditable(true) is on.
    EXPECT_FALSE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable));
    ASSERT_TRUE(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEditable));
    grid.view()->setCurrentIndex(model->index(0, 1));
    // The first key both opens the editor and goes into it, so the later "5" makes "25".
    QTest::keyClick(grid.view(), Qt::Key_2); // typing starts the editor
    auto *editor = grid.view()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "5");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits from a queued call
    EXPECT_EQ(table.text(0, 1), "25");
    // With one row, the footer sum equals the committed value.
    EXPECT_EQ(grid.footerText(u("数量")), "25");
}

TEST(RecordGridRefill, ShowsRefusalsAndFitsPickers)
{
    StubService stub;
    ServiceClient client(stub.baseUrl());
    RecordTable table({{u("商品名称"), 200}});
    RecordGrid grid;
    grid.setTable(&table);
    grid.setColumns({RecordGrid::Column(u("商品名称"))});
    grid.setColumnWidth(u("商品名称"), 20);
    grid.show();
    RefillRequest request;
    request.endpoint = "getAllProduct.do";
    request.mapping = {{"productName", u("商品名称")}};
    // Replies carrying silentCode show nothing. Other refusals are shown in code=data form, e.g.
    // "10009=服务忙".
    request.silentCode = 10002;
    request.form = MessageForm::CodeEqualsData;

    MessageRecorder messages;
    stub.reply("getAllProduct.do", StubReply::envelope(10009, u("服务忙")));
    EXPECT_FALSE(refillShown(&grid, client, table, request).ok());
    EXPECT_EQ(messages.texts(), QStringList{u("10009=服务忙")});
    stub.reply("getAllProduct.do", StubReply::envelope(10002, u("没有")));
    refillShown(&grid, client, table, request);
    EXPECT_EQ(messages.texts().size(), 1); // silent

    stub.reply("getAllProduct.do", StubReply::ok(QJsonArray{QJsonObject{{"productName", u("一个相当长的商品名称文字")}}}));
    // With the grid passed as the last argument, the 20-pixel column ends wider than 60 once the
    // long name arrives.
    refillShown(&grid, client, table, request, &grid);
    EXPECT_GT(grid.columnWidth(u("商品名称")), 60);
    EXPECT_TRUE(grid.view()->hasFocus() || QApplication::focusWidget() == nullptr);
}

// The operator drags the right edge of a column's title by `by` pixels.
void dragTitleEdge(RecordGrid &grid, const QString &field, int by)
{
    QHeaderView *header = grid.view()->horizontalHeader();
    const int logical = grid.table()->fieldIndex(field);
    // x is the last pixel of the section (position + size - 1), at the header's vertical middle,
    // where the header starts a resize.
    const QPoint edge(header->sectionViewportPosition(logical) + header->sectionSize(logical) - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    // What the header does on each move of a drag (test mouse moves carry no held button).
    header->resizeSection(logical, header->sectionSize(logical) + by);
    // Releasing `by` pixels to the right ends the drag, so the grid sees an operator's resize
    // rather than a program's one.
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(by, 0));
}

TEST(RecordGridKinds, NumbersAlignRightAndMoneyShowsTwoToFourDecimalsInCellsAndFooter)
{
    RecordTable table({{u("商品名称"), 200}, {u("数量"), 200}, {u("单价"), 200}, {u("金额"), 200}, {u("备注"), 255}});
    RecordGrid grid;
    grid.setTable(&table);
    using Column = RecordGrid::Column;
    // None of these columns sets shownAs, so each column's kind is decided by the grid itself.
    grid.setColumns({Column(u("商品名称")).footer(u("合计")), Column(u("数量")).summed(), Column(u("单价")),
                     Column(u("金额")).summed(), Column(u("备注"))});
    const QStringList rows[] = {
        {u("螺丝"), "3", "3.33333333333333", "10", "12"},
        {u("垫片"), "1.5", "2", "2.675", ""},
        {u("样品"), "1", "", "", u("赠送")}, // a figure withheld or not given stays empty
    };
    // Each row is appended, filled field by field in column order, and posted.
    for (const QStringList &row : rows) {
        table.append();
        for (int f = 0; f < row.size(); ++f)
            table.setField(f, row[f]);
        table.post();
    }
    struct Case
    {
        int row;
        const char *field;
        const char *shown;
        bool right;
    } cases[] = {
        {0, "商品名称", "螺丝", false},
        {0, "数量", "3", true},
        {1, "数量", "1.5", true},
        {0, "单价", "3.33333333333333", true}, // a unit price keeps its digits
        {1, "单价", "2.00", true},
        {2, "单价", "", true},
        {0, "金额", "10.00", true},
        {1, "金额", "2.675", true}, // money keeps up to four decimals
        {0, "备注", "12", false},  // a remark that looks like a number is still text
    };
    // For each case, the shown text is compared, and right alignment is read from the model's
    // TextAlignmentRole. Row 2's empty unit price is still right-aligned.
    QAbstractItemModel *model = grid.view()->model();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " row " + std::to_string(c.row));
        const QModelIndex cell = model->index(c.row, table.fieldIndex(u(c.field)));
        EXPECT_EQ(grid.shownText(c.row, u(c.field)), u(c.shown));
        const auto align = Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(align.testFlag(Qt::AlignRight), c.right);
    }
    EXPECT_EQ(table.text(1, table.fieldIndex(u("金额"))), "2.675"); // the table keeps the value
    // 3 + 1.5 + 1 = 5.5, shown without padded decimals. Row 2's empty 金额 adds nothing to 12.675.
    EXPECT_EQ(grid.footerText(u("数量")), "5.5");
    EXPECT_EQ(grid.footerText(u("金额")), "12.675"); // 10 + 2.675, shown as money
    EXPECT_EQ(grid.columnKind(u("金额")), FieldKind::Money);
    EXPECT_EQ(grid.columnKind(u("备注")), FieldKind::Text);
}

TEST(RecordGridKinds, FittedColumnsNeverCutTheirFooterSum)
{
    // Many small amounts add up to a sum wider than any of them, written in bold.
    RecordTable table({{u("商品名称"), 200}, {u("金额"), 200}});
    RecordGrid grid;
    grid.setTable(&table);
    using Column = RecordGrid::Column;
    grid.setColumns({Column(u("商品名称")).footer(u("合计")), Column(u("金额")).summed()});
    // All 400 appends, each posted, happen between beginBulk and endBulk.
    table.beginBulk();
    for (int i = 0; i < 400; ++i) {
        table.append();
        table.setField(0, u("水"));
        table.setField(1, QStringLiteral("99.5"));
        table.post();
    }
    table.endBulk();
    grid.show();
    // 400 × 99.5 = 39800, shown as money with two decimals. The fitted column must hold that bold
    // text plus 8 pixels, though each "99.5" cell is much narrower.
    grid.fitColumns();
    const QString footer = grid.footerText(u("金额"));
    EXPECT_EQ(footer, QStringLiteral("39800.00"));
    QFont bold = grid.font();
    bold.setBold(true);
    EXPECT_GE(grid.view()->columnWidth(1), QFontMetrics(bold).horizontalAdvance(footer) + 8);
}

TEST(RecordGridWidths, WidthsTheOperatorDragsAreKeptRestoredAndReset)
{
    // Shared by every grid that open builds: the loader returns kept, and the saver replaces it
    // and counts its calls.
    QHash<QString, int> kept;
    int saves = 0;
    // Each call builds a new grid with defaults of 100 and 90, so a reopened grid reads the widths
    // the previous one saved.
    const auto open = [&](RecordTable &table) {
        auto grid = std::make_unique<RecordGrid>();
        grid->setTable(&table);
        grid->setColumns({RecordGrid::Column(u("商品名称")).sized(100), RecordGrid::Column(u("数量")).sized(90)});
        grid->rememberWidths({[&] { return kept; },
                              [&](const QHash<QString, int> &widths) {
                                  kept = widths;
                                  ++saves;
                              }});
        grid->resize(500, 200);
        grid->show();
        return grid;
    };
    RecordTable table({{u("商品名称"), 200}, {u("数量"), 200}});
    {
        auto grid = open(table);
        // Neither fitColumn nor setColumnWidth from the program calls the saver, so saves stays 0.
        grid->fitColumn(u("数量")); // the program's own widths are not the operator's choice
        grid->setColumnWidth(u("数量"), 95);
        EXPECT_EQ(saves, 0);
        // A 60-pixel drag on the 100-pixel default gives 160. The saved map holds only the dragged
        // column.
        dragTitleEdge(*grid, u("商品名称"), 60);
        EXPECT_EQ(grid->columnWidth(u("商品名称")), 160);
        EXPECT_EQ(kept, (QHash<QString, int>{{u("商品名称"), 160}}));
    }
    {
        auto grid = open(table); // the page opened again
        EXPECT_EQ(grid->columnWidth(u("商品名称")), 160);
        // 数量 is back at its default 90; the 95 set by the program was never saved.
        EXPECT_EQ(grid->columnWidth(u("数量")), 90);
        grid->fitColumn(u("商品名称")); // a page fitting after a refill leaves it
        EXPECT_EQ(grid->columnWidth(u("商品名称")), 160);

        EXPECT_EQ(grid->restoreWidthsAction()->text(), u("恢复默认列宽"));
        // The action puts the default 100 back and saves an empty map.
        grid->restoreWidthsAction()->trigger();
        EXPECT_EQ(grid->columnWidth(u("商品名称")), 100);
        EXPECT_TRUE(kept.isEmpty());
    }
    // A width of 0 is ignored, so the default 100 applies. The unknown field is ignored too, while
    // 123 is applied.
    kept = {{u("商品名称"), 0}, {u("没有的字段"), 120}, {u("数量"), 123}}; // a damaged file
    auto grid = open(table);
    EXPECT_EQ(grid->columnWidth(u("商品名称")), 100);
    EXPECT_EQ(grid->columnWidth(u("数量")), 123);
}

} // namespace

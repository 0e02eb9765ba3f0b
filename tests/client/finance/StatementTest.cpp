/*
 * Tests the party statement page TFgetBillByPartyType. The page loads per-party payable and paid
 * totals from getBillByPartyType.do, derives each balance and totals the grid footer. It sets its
 * captions and bill buttons by party type, handles failure codes, opens a party's cash flow page,
 * reloads after a saved bill and builds a PDF table. SetUp stubs two supplier rows and an empty
 * cash flow, so every page opens with known data. open shows a page through bShowFind and fetches
 * it back as the host's last page; cell reads one dataset cell by field name.
 */
#include "FinanceFixture.h"

#include "finance/U_addBill.h"
#include "finance/U_getAllBill.h"
#include "finance/U_getBillByPartyType.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Builds one row under the service's field names. payable and actual are QJsonValue so a test can
// pass a non-number, and partyNum is derived from the id (id 5 gives N5).
QJsonObject statementRow(int id, const QString &name, int partyType, const QJsonValue &payable,
                         const QJsonValue &actual)
{
    return QJsonObject{{QStringLiteral("partyId"), id},
                       {QStringLiteral("partyNum"), QStringLiteral("N%1").arg(id)},
                       {QStringLiteral("partyName"), name},
                       {QStringLiteral("partyType"), partyType},
                       {QStringLiteral("allPayableSum"), payable},
                       {QStringLiteral("allActualSum"), actual}};
}

class StatementTest : public FinanceTest
{
protected:
    void SetUp() override
    {
        FinanceTest::SetUp();
        // Supplier 5 owes 300 and has paid 120.5; supplier 6 has zero on both, so the balances are
        // 179.5 and 0.
        stub.reply(QStringLiteral("getBillByPartyType.do"),
                   rowsReply({statementRow(5, QStringLiteral("甲供应商"), 1, 300, 120.5),
                              statementRow(6, QStringLiteral("乙供应商"), 1, 0, 0)}));
        stub.reply(QStringLiteral("getAllBill.do"), rowsReply({}));
    }
    TFgetBillByPartyType *open(int partyType)
    {
        // bShowFind adds the page to the host rather than returning it, which is why the page is
        // taken from lastPage.
        TFgetBillByPartyType::bShowFind(host, partyType);
        auto *page = qobject_cast<TFgetBillByPartyType *>(host.lastPage());
        activate(page->window());
        return page;
    }
    static QString cell(TFgetBillByPartyType *page, int row, const QString &field)
    {
        return page->ds_DataSet->text(row, page->ds_DataSet->fieldIndex(field));
    }
};

TEST_F(StatementTest, ListsEachPartysTotalsAndBalance)
{
    TFgetBillByPartyType *page = open(1);
    // The first load sends an empty search as "data=".
    EXPECT_EQ(stub.last().lines(), (QStringList{"enterpriseId=7", "partyType=1", "data="}));
    ASSERT_EQ(page->ds_DataSet->count(), 2);
    EXPECT_EQ(cell(page, 0, QStringLiteral("应收付金额")), QStringLiteral("300"));
    EXPECT_EQ(cell(page, 0, QStringLiteral("实收付金额")), QStringLiteral("120.5"));
    // The balance is payable minus paid, 300 − 120.5 = 179.5. Cells show plain numbers, while the
    // footer formats its sums to two decimals (179.50).
    EXPECT_EQ(cell(page, 0, QStringLiteral("应收付余额")), QStringLiteral("179.5"));
    EXPECT_EQ(cell(page, 1, QStringLiteral("应收付余额")), QStringLiteral("0"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("应收付余额")), QStringLiteral("179.50"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("实收付金额")), QStringLiteral("120.50"));
    EXPECT_EQ(page->ds_DataSet->currentRow(), 0);
}

TEST_F(StatementTest, CaptionTitleAndBillButtonsFollowThePartyType)
{
    const struct
    {
        int partyType;
        const char *caption, *nameTitle, *add, *copyAdd, *addDialog, *copyAddDialog;
    } cases[] = {
        {1, "供应商对账单", "供应商名称", "付款单", "收款单", "供应商-付款单", "供应商-收款单"},
        {2, "客户对账单", "客户名称", "收款单", "付款单", "客户-收款单", "客户-付款单"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        TFgetBillByPartyType *page = open(c.partyType);
        EXPECT_EQ(page->windowTitle(), QString::fromUtf8(c.caption));
        // The grid column keeps its field name 单位名称, and only its shown title follows the party
        // type.
        EXPECT_EQ(page->DBGridEh1->shownTitle(QStringLiteral("单位名称")), QString::fromUtf8(c.nameTitle));
        EXPECT_EQ(page->BitBtn_add->text(), QString::fromUtf8(c.add));
        EXPECT_EQ(page->BitBtn_copyadd->text(), QString::fromUtf8(c.copyAdd));
        EXPECT_EQ(page->BitBtn_update->text(), QStringLiteral("查看单据"));
        EXPECT_FALSE(page->CheckBox1->isVisible());
        EXPECT_EQ(page->Edit_find->placeholderText(), QStringLiteral("输入单位名称查询"));
        // For suppliers, add opens a payment and copy-add a receipt; for customers the two are
        // swapped. Each dialog is rejected as soon as its title has been read.
        for (const auto &[button, dialog] :
             {std::pair{page->BitBtn_add, c.addDialog}, std::pair{page->BitBtn_copyadd, c.copyAddDialog}}) {
            QString opened;
            onNextModal([&opened](QWidget *modal) {
                opened = modal->windowTitle();
                qobject_cast<QDialog *>(modal)->reject();
            });
            button->click();
            EXPECT_EQ(opened, QString::fromUtf8(dialog));
        }
    }
}

TEST_F(StatementTest, NothingFoundIsSilentAndOtherFailuresAreSaid)
{
    // Code 10003 means nothing was found and is silent; any other nonzero code shows the service's
    // text. Every case leaves the dataset empty.
    const struct
    {
        int code;
        QStringList said;
    } cases[] = {
        {10003, {}},
        {10002, {"没有往来"}},
        {10006, {"没有往来"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TFgetBillByPartyType *page = open(2);
        messages.clear();
        stub.reply(QStringLiteral("getBillByPartyType.do"),
                   StubReply::envelope(c.code, QStringLiteral("没有往来")));
        page->BitBtn_find->click();
        EXPECT_EQ(messages.texts(), c.said);
        EXPECT_EQ(page->ds_DataSet->count(), 0);
    }
}

TEST_F(StatementTest, AnAmountThatIsNoNumberIsNamedAndLeavesTheListEmpty)
{
    // One bad amount rejects the whole reply. The error names the column and the value, and no row
    // is kept, not even the valid first one.
    stub.reply(QStringLiteral("getBillByPartyType.do"),
               rowsReply({statementRow(5, QStringLiteral("甲供应商"), 1, 300, 120.5),
                          statementRow(6, QStringLiteral("乙供应商"), 1, QStringLiteral("x"), 0)}));
    TFgetBillByPartyType *page = open(1);
    EXPECT_EQ(messages.texts(Messages::Kind::Error),
              QStringList{QStringLiteral("应收付金额“x”不是有效的数字")});
    EXPECT_EQ(page->ds_DataSet->count(), 0);
}

TEST_F(StatementTest, EnterInTheSearchBoxDoesNothingAndSearchReloads)
{
    TFgetBillByPartyType *page = open(1);
    const int before = stub.count();
    page->Edit_find->setFocus();
    page->Edit_find->setText(QStringLiteral(" 甲 "));
    // Enter in the search box sends nothing; only BitBtn_find reloads, and it sends the search
    // text trimmed.
    QTest::keyClick(page->Edit_find, Qt::Key_Return);
    EXPECT_EQ(stub.count(), before);
    page->BitBtn_find->click();
    ASSERT_EQ(stub.count(), before + 1);
    EXPECT_EQ(stub.last().lines(), (QStringList{"enterpriseId=7", "partyType=1", "data=甲"}));
}

TEST_F(StatementTest, ViewBillsOpensTheCurrentPartysCashFlow)
{
    TFgetBillByPartyType *page = open(1);
    // Row 1 is supplier 6, so the cash flow page is titled with that name and is requested with
    // its party type and id.
    setMasterCurrentRow(page->DBGridEh1, 1);
    page->BitBtn_update->click();
    auto *flow = qobject_cast<TFgetAllBill *>(host.lastPage());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->windowTitle(), QStringLiteral("乙供应商流水账"));
    EXPECT_EQ(stub.last().path, QStringLiteral("getAllBill.do"));
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("partyType=1")));
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("partyId=6")));

    // A double click opens the row's party too (the tab opened above must not cover the grid).
    flow->close();
    // The single click selects the cell first, and the double click then opens row 0 (supplier 5),
    // not the earlier current row.
    QTableView *view = page->DBGridEh1->view();
    const QPoint at =
        view->visualRect(view->model()->index(0, page->ds_DataSet->fieldIndex(u"单位名称"))).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    flow = qobject_cast<TFgetAllBill *>(host.lastPage());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->windowTitle(), QStringLiteral("甲供应商流水账"));

    // Enter on a row opens nothing.
    flow->close();
    const int sent = stub.count();
    setMasterCurrentRow(page->DBGridEh1, 1);
    // Enter on the grid sends no request; only the button and the double click open a row.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(stub.count(), sent);

    // On an empty list nothing opens.
    stub.reply(QStringLiteral("getBillByPartyType.do"), StubReply::envelope(10003, QStringLiteral("无")));
    // Reply 10003 empties the list. View bills then opens no page, sends no request and shows no
    // message.
    page->BitBtn_find->click();
    const QWidget *last = host.lastPage();
    const int requests = stub.count();
    page->BitBtn_update->click();
    EXPECT_EQ(host.lastPage(), last);
    EXPECT_EQ(stub.count(), requests);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StatementTest, ASavedBillReloadsTheStatementACancelledOneDoesNot)
{
    TFgetBillByPartyType *page = open(1);
    stub.reply(QStringLiteral("addBill.do"), StubReply::ok(QStringLiteral("添加成功")));

    // Reads are counted before each add: a rejected dialog causes no reload, and a saved bill
    // causes exactly one.
    int reads = stub.requests(QStringLiteral("getBillByPartyType.do")).size();
    onNextModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    page->BitBtn_add->click();
    EXPECT_EQ(stub.requests(QStringLiteral("getBillByPartyType.do")).size(), reads);

    stub.reply(QStringLiteral("getBillByPartyType.do"),
               rowsReply({statementRow(5, QStringLiteral("甲供应商"), 1, 300, 300)}));
    onNextModal([](QWidget *modal) {
        auto *dialog = qobject_cast<TFaddBill *>(modal);
        ASSERT_NE(dialog, nullptr);
        // The modal is filled through its fields and saved. The new reply shows 300 paid of 300,
        // so the reloaded balance is 0.
        dialog->iPartyId = 5;
        dialog->sPartyName = QStringLiteral("甲供应商");
        dialog->iPayTypeId = 4;
        dialog->Edit_ActualSum->setText(QStringLiteral("179.5"));
        dialog->BitBtn1->click();
    });
    page->BitBtn_add->click();
    EXPECT_EQ(stub.requests(QStringLiteral("getBillByPartyType.do")).size(), reads + 1);
    ASSERT_EQ(page->ds_DataSet->count(), 1);
    EXPECT_EQ(cell(page, 0, QStringLiteral("应收付余额")), QStringLiteral("0"));
}

TEST_F(StatementTest, ThePdfNamesTheShopAndTheSearchAndShowsTheTotalsWithoutRecordNumbers)
{
    // These login values make up the first heading line of the PDF.
    host.loginContext().enterpriseName = QStringLiteral("砾桥五金店");
    host.loginContext().enterpriseAddress = QStringLiteral("文三路 8 号");
    TFgetBillByPartyType *page = open(1);
    page->Edit_find->setText(QStringLiteral(" 供应商 "));
    page->BitBtn_find->click();
    // A search typed but not run is not what the rows were read for.
    page->Edit_find->setText(QStringLiteral("丙"));

    // The PDF uses the search last run ("供应商" after trimming), not the text now in the box.
    const TablePdf pdf = page->pdf();
    EXPECT_EQ(pdf.title, QStringLiteral("供应商对账单"));
    ASSERT_EQ(pdf.heading.size(), 2);
    EXPECT_EQ(pdf.heading[0], QStringLiteral("店铺：砾桥五金店　地址：文三路 8 号"));
    EXPECT_TRUE(pdf.heading[1].endsWith(QStringLiteral("查询：供应商"))) << pdf.heading[1].toStdString();
    QStringList titles;
    for (const TablePdf::Column &c : pdf.columns)
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{"供应商名称", "应收付金额", "实收付金额", "应收付余额"}));
    // The name column is text and the balance column is numeric. Amounts are formatted to two
    // decimals, and the totals row starts with 合计 and sums each amount column.
    EXPECT_FALSE(pdf.columns[0].number);
    EXPECT_TRUE(pdf.columns[3].number);
    ASSERT_EQ(pdf.rows.size(), 2);
    EXPECT_EQ(pdf.rows[0], (QStringList{"甲供应商", "300.00", "120.50", "179.50"}));
    EXPECT_EQ(pdf.totals, (QStringList{"合计", "300.00", "120.50", "179.50"}));
    EXPECT_TRUE(page->BitBtn_pdf->isVisible());
}

} // namespace

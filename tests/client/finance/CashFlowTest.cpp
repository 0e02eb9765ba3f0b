/*
 * Tests the cash-flow page TFgetAllBill against stubbed getAllBill.do replies. The tests check how
 * it signs amounts by bill type and totals them, which query it sends and when, and how failure
 * codes and non-numeric fields empty the table. They also check the PDF of the list and the bill
 * printed for a single payment row. Each test sets its reply before opening a page, because the
 * page asks for rows while it opens. Results are read back through the data set, the grid's shown
 * and footer texts, and text pulled from the PDFs.
 */
#include "FinanceFixture.h"

#include "finance/U_getAllBill.h"
#include "PdfReadBack.h"
#include "bills/BillPrint.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Builds one getAllBill.do row with a fixed date, user, cash pay type 4 and party 5 甲供应商, the same
// ones the fixture lists. Type and amounts are JSON values so a test can pass strings to reach the
// parse errors; partyType defaults to 1, which shows as 供应商.
QJsonObject billRow(int id, const QString &num, const QJsonValue &type, const QJsonValue &payable,
                    const QJsonValue &actual, const QJsonValue &partyType = 1)
{
    return QJsonObject{{QStringLiteral("billId"), id},
                       {QStringLiteral("billNum"), num},
                       {QStringLiteral("date"), QStringLiteral("2019-06-01 10:00:00")},
                       {QStringLiteral("userId"), 3},
                       {QStringLiteral("userName"), QStringLiteral("张三")},
                       {QStringLiteral("billType"), type},
                       {QStringLiteral("payTypeId"), 4},
                       {QStringLiteral("payTypeName"), QStringLiteral("现金")},
                       {QStringLiteral("payableSum"), payable},
                       {QStringLiteral("actualSum"), actual},
                       {QStringLiteral("partyId"), 5},
                       {QStringLiteral("partyName"), QStringLiteral("甲供应商")},
                       {QStringLiteral("partyType"), partyType},
                       {QStringLiteral("comment"), QStringLiteral("备注")}};
}

class CashFlowTest : public FinanceTest
{
protected:
    // Opens the all-parties page and returns it. It returns null when the host's last page is not
    // a TFgetAllBill, so callers ASSERT_NE before using it.
    TFgetAllBill *openAll()
    {
        TFgetAllBill::bShowForm(host);
        return qobject_cast<TFgetAllBill *>(host.lastPage());
    }
    // Raw data-set text of a field found by name, not the grid's shown caption, so 单据类型 here reads
    // as the numeric code.
    static QString cell(TFgetAllBill *page, int row, const QString &field)
    {
        return page->ds_DataSet->text(row, page->ds_DataSet->fieldIndex(field));
    }
};

// Balance is shown payable minus shown actual: type 1 gives -100 - (-60) = -40 and type 5 gives 0
// - (-70) = 70. Footers sum the signed values with two decimals: payable -100+0+80.5+30-20+0+0+0+1
// = -8.50, actual adds to 30.00 and balance to -38.50, while cells drop trailing zeros.
TEST_F(CashFlowTest, SignsTheAmountsByBillTypeAndSumsTheSignedValues)
{
    const struct
    {
        int type;
        double payable, actual;
        const char *shownPayable, *shownActual, *balance, *caption;
        int partyType;
        const char *partyCaption;
    } cases[] = {
        {1, 100, 60, "-100", "-60", "-40", "采购入库", 1, "供应商"},
        {7, 0, 50, "0", "50", "-50", "收款单", 2, "客户"},
        {3, 80.5, 80.5, "80.5", "80.5", "0", "销售出库", 2, "客户"},
        {2, 30, 30, "30", "30", "0", "采购退货", 1, "供应商"},
        {4, 20, 5, "-20", "-5", "-15", "销售退货", 2, "客户"},
        {5, 0, 70, "0", "-70", "70", "付款单", 1, "供应商"},
        {6, 0, 12.5, "0", "12.5", "-12.5", "收款单", 1, "供应商"},
        {8, 0, 9, "0", "-9", "9", "付款单", 2, "客户"},
        // Codes outside the lists show as they came.
        {9, 1, 1, "1", "1", "0", "9", 3, "3"},
    };
    QJsonArray rows;
    int id = 1;
    // Ids count up from 1 and each bill number carries its type, so every row is distinct.
    for (const auto &c : cases)
        rows.append(
            billRow(id++, QStringLiteral("B%1").arg(c.type), c.type, c.payable, c.actual, c.partyType));
    stub.reply(QStringLiteral("getAllBill.do"), rowsReply(rows));
    TFgetAllBill *page = openAll();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->ds_DataSet->count(), int(std::size(cases)));
    // After loading, the first row is the current one.
    EXPECT_EQ(page->ds_DataSet->currentRow(), 0);
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(cell(page, row, QStringLiteral("应收付金额")), QString::fromLatin1(c.shownPayable));
        EXPECT_EQ(cell(page, row, QStringLiteral("实收付金额")), QString::fromLatin1(c.shownActual));
        EXPECT_EQ(cell(page, row, QStringLiteral("应收付余额")), QString::fromLatin1(c.balance));
        EXPECT_EQ(cell(page, row, QStringLiteral("单据类型")), QString::number(c.type));
        // Types 6 and 7 both caption as 收款单 and types 5 and 8 as 付款单; party type 1 shows 供应商, 2
        // shows 客户, and any other code shows its number.
        EXPECT_EQ(page->DBGridEh1->shownText(row, QStringLiteral("单据类型")), QString::fromUtf8(c.caption));
        EXPECT_EQ(page->DBGridEh1->shownText(row, QStringLiteral("单位类型")),
                  QString::fromUtf8(c.partyCaption));
        ++row;
    }
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("应收付金额")), QStringLiteral("-8.50"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("实收付金额")), QStringLiteral("30.00"));
    EXPECT_EQ(page->DBGridEh1->footerText(QStringLiteral("应收付余额")), QStringLiteral("-38.50"));
    // A successful load raises no message of any kind.
    EXPECT_TRUE(messages.isEmpty());
}

// The all-parties page sends partyType=0 and partyId=0. Both pages send the default range given by
// the fixture's fixed clock, and pageSize=0.
TEST_F(CashFlowTest, AsksForThePagesPartyAndRangeAndRefillsOnlyOnQuery)
{
    stub.reply(QStringLiteral("getAllBill.do"), rowsReply({}));
    TFgetAllBill *all = openAll();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->windowTitle(), QStringLiteral("收付款流水"));
    EXPECT_EQ(stub.last().lines(), (QStringList{"enterpriseId=7", "partyType=0", "partyId=0",
                                                "startDate=2019-05-03", "endDate=2019-06-03", "pageSize=0"}));

    // Arguments are party id 6, party type 2 and the party name; the name titles the page as name
    // plus 流水账.
    TFgetAllBill::bShowFormPartyType(host, 6, 2, QStringLiteral("丁客户"));
    auto *one = qobject_cast<TFgetAllBill *>(host.lastPage());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->windowTitle(), QStringLiteral("丁客户流水账"));
    EXPECT_EQ(stub.last().lines(), (QStringList{"enterpriseId=7", "partyType=2", "partyId=6",
                                                "startDate=2019-05-03", "endDate=2019-06-03", "pageSize=0"}));

    // Editing a date sends nothing; only BitBtn_find asks again, and then with the edited date.
    const int before = stub.count();
    one->startDate->setDate(QDate(2019, 1, 31));
    EXPECT_EQ(stub.count(), before);
    one->BitBtn_find->click();
    ASSERT_EQ(stub.count(), before + 1);
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("startDate=2019-01-31")));
}

// Each page first loads one row so the test can see the failure clear it. The failure reply
// replaces the stub's answer before the click.
TEST_F(CashFlowTest, EveryCodeButSuccessIsSaidAndLeavesTheTableEmpty)
{
    for (const int code : {10002, 10003, 10005}) {
        SCOPED_TRACE(code);
        messages.clear();
        stub.reply(QStringLiteral("getAllBill.do"), rowsReply({billRow(1, QStringLiteral("B1"), 1, 1, 1)}));
        TFgetAllBill *page = openAll();
        ASSERT_EQ(page->ds_DataSet->count(), 1);
        stub.reply(QStringLiteral("getAllBill.do"), StubReply::envelope(code, QStringLiteral("没有找到")));
        page->BitBtn_find->click();
        // The envelope's message is shown once, as the server gave it.
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("没有找到")});
        EXPECT_EQ(page->ds_DataSet->count(), 0);
    }
}

// One bad row empties the whole table, the good first row included, and the error names the column
// and the value. A blank actual " " is quoted as empty, so the value is trimmed before it is
// parsed and named; a decimal comma is not accepted as a number.
TEST_F(CashFlowTest, AFieldThatIsNoNumberIsNamedAndLeavesTheTableEmpty)
{
    const struct
    {
        QJsonValue type, payable, actual;
        const char *message;
    } cases[] = {
        {QStringLiteral("x"), 1, 1, "单据类型“x”不是有效的整数"},
        {1, QStringLiteral("abc"), 1, "应收付金额“abc”不是有效的数字"},
        {3, 1, QStringLiteral("1,5"), "实收付金额“1,5”不是有效的数字"},
        // An empty type or amount is no number either.
        {QStringLiteral(""), 1, 1, "单据类型“”不是有效的整数"},
        {1, QStringLiteral(""), 1, "应收付金额“”不是有效的数字"},
        {3, 1, QStringLiteral(" "), "实收付金额“”不是有效的数字"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        messages.clear();
        stub.reply(QStringLiteral("getAllBill.do"),
                   rowsReply({billRow(1, QStringLiteral("B1"), 3, 1, 1),
                              billRow(2, QStringLiteral("B2"), c.type, c.payable, c.actual)}));
        TFgetAllBill *page = openAll();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(page->ds_DataSet->count(), 0);
        // The page stays open after the error.
        EXPECT_TRUE(page->isVisible());
    }
}

// Signed payables here are -100, 0 and 10, and actuals are -60, -40.25 and 0. The totals therefore
// read -90 and -100.25, and the balance is -40 + 40.25 + 10 = 10.25.
TEST_F(CashFlowTest, ThePdfHoldsTheShopThePartyEveryBillAndTheTotals)
{
    host.loginContext().enterpriseName = QStringLiteral("砾桥五金店");
    host.loginContext().enterprisePhone = QStringLiteral("0571-88886666");
    stub.reply(QStringLiteral("getAllBill.do"),
               rowsReply({billRow(1, QStringLiteral("CGRK2019060110000012"), 1, 100, 60),
                          billRow(2, QStringLiteral("GYSFK20190602090000345"), 5, 0, 40.25),
                          billRow(3, QStringLiteral("CGTH201906021000001"), 2, 10, 0)}));
    TFgetAllBill::bShowFormPartyType(host, 5, 1, QStringLiteral("甲供应商"));
    auto *page = qobject_cast<TFgetAllBill *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    // A date changed without "查询" is not the range of the rows shown.
    page->endDate->setDate(QDate(2019, 12, 31));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("流水.pdf"));
    ASSERT_TRUE(page->writePdf(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    // writePdf returns false for a path it cannot write.
    EXPECT_FALSE(page->writePdf(dir.filePath(QStringLiteral("no/such/folder/x.pdf"))));

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Only the text checks need pdftotext; without it the test is skipped after the file checks
    // have already run.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess extract;
    // -layout keeps each row's columns on one line, and "-" sends the text to standard output.
    extract.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(extract.waitForFinished(20000));
    // The extractor may map a CJK glyph to its look-alike radical (⾦ for 金); NFKC folds them back.
    const QString text =
        QString::fromUtf8(extract.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    for (const char *expected : {"砾桥五金店", "0571-88886666", "甲供应商", "2019-05-03", "2019-06-03",
                                 "CGRK2019060110000012", "GYSFK20190602090000345", "CGTH201906021000001",
                                 "采购入库", "-100", "-40.25", "-90", "-100.25", "10.25"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    }
    // The header shows the range last queried, 2019-05-03 to 2019-06-03, so the end date changed
    // without querying must not appear.
    EXPECT_FALSE(text.contains(QStringLiteral("2019-12-31")));
}

// paymentToPrint turns only payment and receipt rows into a printable bill. Amounts print unsigned
// with two decimals and in capitals: 1005 as 壹仟零伍元整 and 0.05 as 伍分.
TEST_F(CashFlowTest, APaymentRowPrintsAsItsBillOnEveryLayout)
{
    host.loginContext().enterpriseName = QStringLiteral("砾桥五金店");
    host.loginContext().enterpriseAddress = QStringLiteral("杭州市文三路 8 号");
    host.loginContext().enterprisePhone = QStringLiteral("0571-88886666");
    stub.reply(QStringLiteral("getAllBill.do"),
               rowsReply({billRow(1, QStringLiteral("CGRK2019060110000012"), 1, 100, 60),
                          billRow(2, QStringLiteral("GYSFK20190602090000345"), 5, 0, 1005),
                          billRow(3, QStringLiteral("KHCK201906021000001"), 7, 0, 0.05, 2)}));
    TFgetAllBill *page = openAll();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->paymentToPrint(0).has_value()); // a purchase opens as its bill page instead

    const struct
    {
        int row;
        const char16_t *title, *partyLabel, *amountLabel, *purpose, *amount, *capitals;
    } bills[] = {
        {1, u"供应商-付款单", u"供应商", u"实付金额", u"支付供应商货款", u"1005.00", u"壹仟零伍元整"},
        {2, u"客户-收款单", u"客户", u"实收金额", u"收取客户货款", u"0.05", u"伍分"},
    };
    QTemporaryDir dir;
    for (const auto &b : bills) {
        const std::optional<PrintedBill> bill = page->paymentToPrint(b.row);
        ASSERT_TRUE(bill.has_value());
        // Every layout must fit the bill on one page with nothing drawn outside it, and carry the
        // shop, party, pay type, purpose, amount and signer labels.
        for (PrintLayout layout : printLayouts()) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(b.row).arg(printLayoutName(layout)).toStdString());
            const QString path = dir.filePath(QStringLiteral("%1-%2.pdf").arg(b.row).arg(int(layout)));
            ASSERT_EQ(writeBillPdf(path, *bill, layout), QString());
            const pdfreadback::Shape shape = pdfreadback::shape(path);
            EXPECT_EQ(shape.pages, 1); // one line takes one form
            EXPECT_TRUE(shape.outside.isEmpty()) << shape.outside.join(u' ').toStdString();
            const QString text = pdfreadback::text(path);
            for (const QString &part :
                 {QStringLiteral("砾桥五金店"), QStringLiteral("文三路"), QStringLiteral("0571-88886666"),
                  QString::fromUtf16(b.title), bill->number, QStringLiteral("2019-06-01 10:00:00"),
                  QString::fromUtf16(b.partyLabel), QStringLiteral("甲供应商"), QStringLiteral("现金"),
                  QString::fromUtf16(b.purpose), QString::fromUtf16(b.amount), QString::fromUtf16(b.amountLabel),
                  QStringLiteral("人民币 ") + QString::fromUtf16(b.capitals), QStringLiteral("张三"),
                  QStringLiteral("经手人"), QStringLiteral("收款人"), QStringLiteral("第 1 页，共 1 页")})
                EXPECT_TRUE(text.contains(pdfreadback::fold(part))) << part.toStdString() << "\n" << text.toStdString();
            // No goods: neither a warehouse, nor a quantity total, nor a negative amount.
            for (const char16_t *absent : {u"仓库", u"数量合计", u"收货人", u"-1005", u"-0.05"})
                EXPECT_FALSE(text.contains(pdfreadback::fold(QString::fromUtf16(absent))))
                    << QString::fromUtf16(absent).toStdString();
        }
    }

    // A double click on the payment row opens its print preview.
    QString opened;
    // The preview is modal, so emitting the double click blocks inside the dialog's event loop.
    // The zero timer, queued before the emit, runs in that loop, records the dialog's title and
    // accepts it so the emit can return.
    QTimer::singleShot(0, [&opened] {
        if (auto *dialog = qobject_cast<TFbillPrint *>(QApplication::activeModalWidget())) {
            opened = dialog->windowTitle();
            dialog->accept();
        }
    });
    emit page->DBGridEh1->rowDoubleClicked(1);
    // The preview title is 打印, the bill title and the bill number.
    EXPECT_EQ(opened, QStringLiteral("打印 供应商-付款单 GYSFK20190602090000345"));
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

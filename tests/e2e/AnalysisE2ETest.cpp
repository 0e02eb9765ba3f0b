/*
 * End-to-end tests of the business-analysis page against a live server. AnalysisRangeTest checks
 * the date presets on their own. The fixture creates a supplier, customer, warehouse and product
 * through LiveHost and posts four bills. It then opens the page with a fixed today of 2026-03-18,
 * so the presets land in March 2026. The tests read grid rows and footers, the chart's bar sets,
 * the bills behind a row with the bill it opens, and the printable document; MessageRecorder
 * collects every message shown.
 */
#include "LiveServer.h"

#include "UiHelpers.h"
#include "base/NumberText.h"
#include "bills/BillPage.h"
#include "stock/U_businessAnalysis.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <gtest/gtest.h>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

namespace {

using analysisrange::Preset;

TEST(AnalysisRangeTest, EachPresetCoversItsWholeDays)
{
    const struct
    {
        Preset preset;
        QDate today, from, to;
    } cases[] = {
        {Preset::Today, {2026, 3, 18}, {2026, 3, 18}, {2026, 3, 18}},
        {Preset::ThisWeek, {2026, 3, 18}, {2026, 3, 16}, {2026, 3, 22}},
        // Sunday is the last day of its week, Monday the first.
        {Preset::ThisWeek, {2026, 3, 22}, {2026, 3, 16}, {2026, 3, 22}},
        {Preset::ThisWeek, {2026, 3, 16}, {2026, 3, 16}, {2026, 3, 22}},
        {Preset::ThisMonth, {2026, 2, 10}, {2026, 2, 1}, {2026, 2, 28}},
        {Preset::ThisMonth, {2028, 2, 29}, {2028, 2, 1}, {2028, 2, 29}},
        {Preset::LastMonth, {2026, 3, 31}, {2026, 2, 1}, {2026, 2, 28}},
        {Preset::LastMonth, {2026, 1, 1}, {2025, 12, 1}, {2025, 12, 31}},
    };
    // 2026-03-18 is a Wednesday, so its week runs 16 to 22. February 2028 ends on the 29th.
    // LastMonth from January 1 goes back into the previous year.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        const auto range = analysisrange::rangeOf(c.preset, c.today);
        EXPECT_EQ(range.first, c.from);
        EXPECT_EQ(range.second, c.to);
    }
    // Custom has no range of its own; its first date is invalid.
    EXPECT_FALSE(analysisrange::rangeOf(Preset::Custom, {2026, 3, 18}).first.isValid());
}

/// A shop with one product bought and sold in March 2026 and sold once in February:
///   CG1 03-02 purchase 10 × 2.5 = 25      (cost 2.5)
///   XS1 03-05 sale 3 × 4 = 12             (cost 7.5)
///   XT1 03-16 sale return 1 × 4 = 4       (cost 2.5)
///   XS0 02-20 sale 1 × 5 = 5, posted last (cost 2.5)
/// March: purchases 25, sales 8, cost 5, gross profit 3.
class AnalysisE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        add(QStringLiteral("addSupplier.do"), {shop(), "supplierNum=S1", "supplierName=甲供应商"});
        add(QStringLiteral("addCustomer.do"), {shop(), "customerNum=C1", "customerName=乙客户"});
        add(QStringLiteral("addWarehouse.do"), {shop(), "warehouseNum=W1", "warehouseName=一号仓"});
        // A product needs a productTypeId, so the first existing type is used; the shop must
        // already have one.
        const QJsonArray types = host.list(QStringLiteral("getAllProductType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
        add(QStringLiteral("addProduct.do"), {shop(), "productNum=P001", "productName=螺丝", type, "supplierId=0",
                                              "buyPrice=2.5", "salePrice=4"});
        // Each id is read from the first row of its list, after creation.
        warehouse = firstId(QStringLiteral("getAllWarehouse.do"), QStringLiteral("warehouseId"));
        supplier = firstId(QStringLiteral("getAllSupplier.do"), QStringLiteral("supplierId"));
        customer = firstId(QStringLiteral("getAllCustomer.do"), QStringLiteral("customerId"));
        product = firstId(QStringLiteral("getAllProduct.do"), QStringLiteral("productId"));
        post(false, "CG1", "1", "2026-03-02 09:00:00", "10", "2.5");
        post(true, "XS1", "1", "2026-03-05 10:00:00", "3", "4");
        post(true, "XT1", "-1", "2026-03-16 11:00:00", "1", "4");
        // XS0 is posted last but dated February, so March figures must select bills by date, not
        // by posting order.
        post(true, "XS0", "1", "2026-02-20 15:00:00", "1", "5");
    }

    QString shop() const { return host.shopLine(); }
    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    QString firstId(const QString &endpoint, const QString &key)
    {
        const QJsonArray rows = host.list(endpoint, {shop(), "data=", "isValid=0", "pageSize=0"});
        // Returns the id as text, or an empty string when the list is empty.
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[key]);
    }
    void post(bool sale, const QString &num, const QString &kind, const QString &date, const QString &quantity,
              const QString &price)
    {
        // Field names are built from this prefix, e.g. saleQuantity, purchasePrice and
        // saleDetails.
        const QString p = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        const QJsonArray details = {QJsonObject{{QStringLiteral("productId"), product},
                                                {p + QStringLiteral("Quantity"), quantity},
                                                {p + QStringLiteral("Price"), price}}};
        // payable = quantity × price, e.g. 10 × 2.5 = 25 for CG1. actualSum is 0, so balanceSum
        // equals payable.
        const QString payable = numberText(quantity.toDouble() * price.toDouble());
        add(sale ? QStringLiteral("addSaleBill.do") : QStringLiteral("addPurchaseBill.do"),
            {p + "Num=" + num, p + "Date=" + date, (sale ? "customerId=" + customer : "supplierId=" + supplier),
             p + "Type=" + kind, "warehouseId=" + warehouse, QStringLiteral("userId=%1").arg(host.login().userId),
             "payTypeId=0", "payableSum=" + payable, "actualSum=0", "balanceSum=" + payable, "comment=", shop(),
             p + "Details=" + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))});
    }

    /// The page as the menu opens it, on 2026-03-18.
    TFbusinessAnalysis *open()
    {
        // The fixed date drives the presets, and LoadFilters fills the filter boxes before
        // LoadList fetches rows.
        auto *page = new TFbusinessAnalysis(host, nullptr, QDate(2026, 3, 18));
        host.dockPage(page);
        page->LoadFilters();
        page->LoadList();
        return page;
    }
    static double footer(TFbusinessAnalysis *page, const char16_t *field)
    {
        return readNumber(page->DBGridEh1->footerText(QString::fromUtf16(field)));
    }
    static double readNumber(QString text)
    {
        // Commas are removed before parsing. text is taken by value, so remove works on a copy.
        return text.remove(u',').toDouble();
    }
    static void selectView(TFbusinessAnalysis *page, const QString &caption)
    {
        page->ComboBox_view->setCurrentIndex(page->ComboBox_view->findText(caption));
    }

    LiveHost host;
    MessageRecorder messages;
    QString warehouse, supplier, customer, product;
};

TEST_F(AnalysisE2ETest, ThisMonthByDayWithTheTotalInTheFooterAndTheChart)
{
    TFbusinessAnalysis *page = open();
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(page->startDate->date(), QDate(2026, 3, 1));
    EXPECT_EQ(page->endDate->date(), QDate(2026, 3, 31));
    ASSERT_EQ(page->ds_DataSet->count(), 31) << "every day of the month, the quiet ones too";
    EXPECT_EQ(footer(page, u"采购金额"), 25);
    // Sales quantity 3 - 1 = 2. Sales 12 - 4 = 8 and cost 7.5 - 2.5 = 5, so profit is 8 - 5 = 3.
    EXPECT_EQ(footer(page, u"销售数量"), 2);
    EXPECT_EQ(footer(page, u"销售金额"), 8);
    EXPECT_EQ(footer(page, u"销售成本"), 5);
    EXPECT_EQ(footer(page, u"毛利"), 3);
    // Row 4 is the fifth day, March 5.
    EXPECT_EQ(page->DBGridEh1->shownText(4, QStringLiteral("名称")), QStringLiteral("2026-03-05"));

    // The filter choices come from the shop's records.
    EXPECT_EQ(page->ComboBox_warehouse->count(), 2);
    // The party box holds three entries, including the customer named here.
    EXPECT_EQ(page->ComboBox_party->count(), 3);
    EXPECT_GE(page->ComboBox_party->findText(QStringLiteral("客户：乙客户")), 0);

    // The chart draws what the grid holds: a bar per day for each figure.
    const QList<QAbstractSeries *> series = page->m_chart->series();
    ASSERT_EQ(series.size(), 1);
    const QList<QBarSet *> sets = static_cast<QBarSeries *>(series[0])->barSets();
    // Set 1 is sales: index 4 (03-05) holds 12 and index 15 (03-16) holds the return, -4. Set 2 at
    // index 4 is 12 - 7.5 = 4.5, that day's gross profit.
    ASSERT_EQ(sets.size(), 3);
    EXPECT_EQ(sets[1]->label(), QStringLiteral("销售金额"));
    ASSERT_EQ(sets[1]->count(), 31);
    EXPECT_EQ(sets[1]->at(4), 12);
    EXPECT_EQ(sets[1]->at(15), -4);
    EXPECT_EQ(sets[2]->at(4), 4.5);
}

TEST_F(AnalysisE2ETest, EnterRunsTheChosenViewAndRangePresetsSetTheDates)
{
    TFbusinessAnalysis *page = open();
    selectView(page, QStringLiteral("按客户"));
    page->ComboBox_range->setCurrentIndex(page->ComboBox_range->findText(QStringLiteral("上月")));
    EXPECT_EQ(page->startDate->date(), QDate(2026, 2, 1));
    EXPECT_EQ(page->endDate->date(), QDate(2026, 2, 28));
    // Return in the end date runs the chosen view.
    QTest::keyClick(page->endDate, Qt::Key_Return);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    // Only XS0 falls in February: 1 × 5 = 5.
    ASSERT_EQ(page->ds_DataSet->count(), 1);
    EXPECT_EQ(page->DBGridEh1->shownText(0, QStringLiteral("名称")), QStringLiteral("乙客户"));
    EXPECT_EQ(footer(page, u"销售金额"), 5);

    // A date set by hand makes the range a custom one.
    page->startDate->setDate(QDate(2026, 2, 21));
    EXPECT_EQ(page->ComboBox_range->currentText(), QStringLiteral("自定义"));
    QTest::keyClick(page->ComboBox_view, Qt::Key_Enter);
    // Feb 21 to 28 leaves out XS0 of Feb 20, so no rows. Enter on the view box also runs the
    // query.
    EXPECT_EQ(page->ds_DataSet->count(), 0);

    // A start after the end is refused before anything is asked.
    page->startDate->setDate(QDate(2026, 3, 1));
    // March 1 falls after the end date of February 28.
    QTest::keyClick(page->startDate, Qt::Key_Return);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("开始日期不能晚于结束日期"));
}

TEST_F(AnalysisE2ETest, ADoubleClickListsTheBillsBehindTheRowAndOpensOneReadOnly)
{
    TFbusinessAnalysis *page = open();
    selectView(page, QStringLiteral("商品销售额前20"));
    // LoadList runs again, so the rows follow the newly chosen view.
    page->LoadList();
    ASSERT_EQ(page->ds_DataSet->count(), 1);
    page->showBills(0);
    auto *bills = qobject_cast<TFanalysisBills *>(host.lastPage());
    ASSERT_NE(bills, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(bills->ds_DataSet->count(), 3) << "March's bills of the product, not February's";
    EXPECT_EQ(bills->DBGridEh1->shownText(0, QStringLiteral("单据编号")), QStringLiteral("CG1"));
    // XT1, posted with kind "-1", shows as 销售退货单. The footer is 12 - 4 = 8.
    EXPECT_EQ(bills->DBGridEh1->shownText(2, QStringLiteral("单据类型")), QStringLiteral("销售退货单"));
    EXPECT_EQ(readNumber(bills->DBGridEh1->footerText(QStringLiteral("销售金额"))), 8);

    bills->openBill(2);
    auto *bill = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(bill, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(bill->Edit_PurchaseNum->text(), QStringLiteral("XT1"));
    // A bill opened from the analysis page shows its data with the ok button disabled.
    EXPECT_FALSE(bill->BitBtn_ok->isEnabled());
}

TEST_F(AnalysisE2ETest, ThePrintedPageNamesTheShopThePeriodTheFiltersAndTheTotal)
{
    TFbusinessAnalysis *page = open();
    page->ComboBox_party->setCurrentIndex(page->ComboBox_party->findText(QStringLiteral("客户：乙客户")));
    selectView(page, QStringLiteral("按周"));
    page->LoadList();
    const QString text = page->printDocument()->toPlainText();
    for (const QString &expected : {host.login().enterpriseName, QStringLiteral("经营分析 — 按周"),
                                    QStringLiteral("期间：2026-03-01 至 2026-03-31"), QStringLiteral("客户：乙客户"),
                                    QStringLiteral("2026-03-16 至 2026-03-22"), QStringLiteral("合计")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // A customer's rows carry sales only.
    EXPECT_EQ(footer(page, u"采购金额"), 0);
    // Under the customer filter the purchase bill, which names a supplier, drops out, while sales
    // of 8 remain.
    EXPECT_EQ(footer(page, u"销售金额"), 8);
}

} // namespace

// "导出Excel…" on the grids of a list page, a bill page and a report page, read back through
// the workbook layer: what the grid shows, in its order, numbers as numbers, the footer last.

#include "MasterFixture.h"

#include "bills/BillPage.h"
#include "bills/U_billPurchase.h"
#include "excel/Workbook.h"
#include "masterdata/U_product.h"
#include "stock/BillSummaryPage.h"
#include "stock/U_getAllPurchase.h"
#include "stock/U_getProductChangeList.h"
#include "tables/RecordTable.h"
#include "widgets/GridExport.h"
#include "widgets/RecordGrid.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QJsonObject>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Lets gtest print a `QString` as quoted text in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

class GridExportTest : public MasterTest
{
protected:
    // Replaces the save dialog. It records each proposed file name and returns `chosenPath`, so a
    // test chooses the target by setting `chosenPath`, and an empty `chosenPath` acts as a
    // cancelled dialog.
    void SetUp() override
    {
        GridExport::setFileChooser([this](QWidget *, const QString &, const QString &proposed) {
            proposedNames << proposed;
            return chosenPath;
        });
    }
    // Resets the chooser so no later test writes through this fixture's lambda.
    void TearDown() override { GridExport::setFileChooser(nullptr); }

    /// Exports through the grid's context-menu command and reads the file back.
    excel::Sheet exportAndRead(RecordGrid *grid, const QString &name)
    {
        // Writes into the fixture's temporary directory; the extension in `name` changes between
        // tests, and the file is read back the same way whatever it is.
        chosenPath = dir.filePath(name);
        QAction *action = nullptr;
        // Finds the command by its menu text; if several match, the last one found is used.
        for (QAction *a : grid->view()->actions())
            if (a->text() == QStringLiteral("导出Excel…"))
                action = a;
        EXPECT_NE(action, nullptr);
        // Returns an empty sheet so the caller's assertions fail rather than read a file that was
        // never written.
        if (!action)
            return {};
        EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        action->trigger();
        return excel::Sheet::read(chosenPath);
    }

    // The sheet is 1-based: row 1 holds the titles, and data starts at row 2.
    static QStringList sheetRow(const excel::Sheet &sheet, int row)
    {
        QStringList out;
        for (int c = 1; c <= sheet.columnCount(); ++c)
            out << sheet.cell(row, c);
        return out;
    }

    QTemporaryDir dir;
    QString chosenPath;
    QStringList proposedNames;
};

QJsonObject product(int id, const char *num, const char *name, double buyPrice, int valid = 0)
{
    return {{QStringLiteral("productId"), id},
            {QStringLiteral("productNum"), QString::fromUtf8(num)},
            {QStringLiteral("productName"), QString::fromUtf8(name)},
            {QStringLiteral("productTypeId"), 1},
            {QStringLiteral("productTypeName"), QStringLiteral("默认商品类型")},
            {QStringLiteral("buyPrice"), buyPrice},
            {QStringLiteral("salePrice"), 9},
            {QStringLiteral("barcode"), QStringLiteral("6901234567890")},
            {QStringLiteral("valid"), valid}};
}

} // namespace

TEST_F(GridExportTest, AListPageSortedAsShown)
{
    stub.reply(QStringLiteral("getAllProduct.do"),
               rowsReply({product(1, "0012", "螺丝", 2.5), product(2, "0003", "垫片", 12.5, 1)}));
    TFproduct::bShowForm(host);
    auto *grid = host.lastPage()->findChild<RecordGrid *>();
    ASSERT_NE(grid, nullptr);
    // Sorts by product number so "0003" comes before "0012". The export must follow this shown
    // order, not the order the service sent.
    grid->clickTitle(QStringLiteral("商品编号"), false);
    // Counts the requests so far; the export must make no further service calls.
    const int requests = stub.count();

    for (const char *name : {"商品.xlsx", "商品.xls"}) {
        SCOPED_TRACE(name);
        const excel::Sheet sheet = exportAndRead(grid, QString::fromUtf8(name));
        EXPECT_EQ(stub.count(), requests); // exported from memory, nothing asked again
        const QStringList titles = sheetRow(sheet, 1);
        const int num = int(titles.indexOf(QStringLiteral("商品编号"))) + 1;
        // `shownTitle` gives the header as shown. The price and barcode columns are checked only
        // when they are present in the sheet.
        const int price = int(titles.indexOf(grid->shownTitle(QStringLiteral("建议进价")))) + 1;
        const int barcode = int(titles.indexOf(QStringLiteral("条码"))) + 1;
        ASSERT_GT(num, 0);
        EXPECT_FALSE(titles.contains(QStringLiteral("ProductId")));
        // One title row plus the two products.
        EXPECT_EQ(sheet.rowCount(), 3);
        EXPECT_EQ(sheet.cell(2, num), QStringLiteral("0003")); // sorted as shown, codes stay text
        EXPECT_EQ(sheet.cell(3, num), QStringLiteral("0012"));
        if (price > 0)
            EXPECT_EQ(sheet.cell(2, price), QStringLiteral("12.5"));
        if (barcode > 0)
            EXPECT_EQ(sheet.cell(2, barcode), QStringLiteral("6901234567890"));
    }
    // The proposed file name begins with the page's window title.
    EXPECT_TRUE(proposedNames.first().startsWith(host.lastPage()->windowTitle()));
}

TEST_F(GridExportTest, ABillPageWithItsFooter)
{
    // Bill lines are filled in directly, so this page needs no stubbed reply.
    TFbillPurchase::bShowForm(host, QStringLiteral("1"));
    auto *page = qobject_cast<BillPage *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    // Two picked products, one of each, at their suggested prices.
    const int first = page->lines().appendBlank();
    page->lines().fill(first, {QStringLiteral("40"), QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("2.5"),
                               QStringLiteral("6901234567890"), {}, true});
    const int second = page->lines().appendBlank();
    page->lines().fill(second, {QStringLiteral("41"), QStringLiteral("0002"), QStringLiteral("水"),
                                QStringLiteral("0.1"), {}, {}, true});
    auto *grid = page->findChild<RecordGrid *>();
    ASSERT_NE(grid, nullptr);

    // `shownTable` is what the grid shows: the exported titles must match it, and its first
    // quantity cell must hold a number, not text.
    const excel::OutTable shown = GridExport::shownTable(*grid, QStringLiteral("采购单"));
    const excel::Sheet sheet = exportAndRead(grid, QStringLiteral("采购单.xlsx"));
    const QStringList titles = sheetRow(sheet, 1);
    EXPECT_EQ(titles, shown.titles);
    const int quantity = int(titles.indexOf(QStringLiteral("数量"))) + 1;
    ASSERT_GT(quantity, 0);
    EXPECT_EQ(sheet.cell(2, quantity), QStringLiteral("1"));
    const int num = int(titles.indexOf(grid->shownTitle(QStringLiteral("productNum")))) + 1;
    ASSERT_GT(num, 0);
    EXPECT_EQ(sheet.cell(3, num), QStringLiteral("0002"));
    // The footer is the last row, with the quantity sum.
    const int last = sheet.rowCount();
    // The footer is exported as the last row, and its quantity sum equals the grid's own footer.
    EXPECT_EQ(sheet.cell(last, quantity), QStringLiteral("2"));
    EXPECT_EQ(grid->footerText(QStringLiteral("Quantity")), QStringLiteral("2"));
    EXPECT_FALSE(shown.footer.isEmpty());
    // `OutTable` rows and columns are 0-based, so the sheet's 1-based column is shifted by one.
    ASSERT_TRUE(shown.rows.value(0).value(quantity - 1).number.has_value());
}

TEST_F(GridExportTest, AReportPageWithCaptionsAndHiddenColumns)
{
    const auto bill = [](int id, const char *type, double total) {
        return QJsonObject{{QStringLiteral("purchaseId"), id},
                           {QStringLiteral("purchaseNum"), QStringLiteral("CGRK%1").arg(id)},
                           {QStringLiteral("purchaseDate"), QStringLiteral("2019-06-03 09:05:07")},
                           {QStringLiteral("supplierId"), 4},
                           {QStringLiteral("supplierName"), QStringLiteral("甲公司")},
                           {QStringLiteral("purchaseType"), QString::fromLatin1(type)},
                           {QStringLiteral("totalPrice"), total},
                           {QStringLiteral("warehouseName"), QStringLiteral("一号仓")},
                           {QStringLiteral("userName"), QStringLiteral("李四")},
                           {QStringLiteral("billId"), 88}};
    };
    // Without the cost right the amount column is not shown, and the amount checks below would
    // have nothing to find.
    host.loginContext().costAuthority = 1; // the amounts show only with the cost right
    stub.reply(QStringLiteral("getAllPurchase.do"), rowsReply({bill(1, "1", 120), bill(2, "-1", -30.25)}));
    TFgetAllPurchase::bShowForm(host);
    auto *page = qobject_cast<BillSummaryPage *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    RecordGrid *grid = page->DBGridEh1;
    const excel::Sheet sheet = exportAndRead(grid, QStringLiteral("采购汇总.xls"));
    const QStringList titles = sheetRow(sheet, 1);
    EXPECT_FALSE(titles.contains(QStringLiteral("billId")));
    const int kind = int(titles.indexOf(QStringLiteral("采购类型"))) + 1;
    ASSERT_GT(kind, 0);
    // Purchase types come from the service as codes ("1", "-1"); the sheet must hold the grid's
    // captions for them.
    EXPECT_EQ(sheet.cell(2, kind), QStringLiteral("采购单")); // the caption, not the code
    EXPECT_EQ(sheet.cell(3, kind), QStringLiteral("采购退货单"));
    const int amount = int(titles.indexOf(QStringLiteral("金额"))) + 1;
    ASSERT_GT(amount, 0);
    // Amounts go out as numbers: their value, whatever decimals the grid shows.
    EXPECT_EQ(sheet.cell(2, amount), QStringLiteral("120"));
    // Compared as doubles: the grid may show more decimals than the value needs.
    EXPECT_EQ(sheet.cell(3, amount).toDouble(), grid->shownText(1, QStringLiteral("金额")).toDouble());
    // A footer row is expected only when the grid has one.
    EXPECT_EQ(sheet.rowCount(), 3 + (GridExport::shownTable(*grid, QString()).footer.isEmpty() ? 0 : 1));
}

TEST_F(GridExportTest, TheFileAndItsPropertiesNameShopWarehouseAndPeriodAndMoneyStaysExact)
{
    host.loginContext().enterpriseName = QStringLiteral("砾桥小店");
    stub.reply(QStringLiteral("getProductChangeList.do"),
               rowsReply({QJsonObject{{QStringLiteral("productName"), QStringLiteral("坚果礼盒")},
                                      {QStringLiteral("saleCdPrice"), QStringLiteral("12.34567")},
                                      {QStringLiteral("allSalePrice"), QStringLiteral("100.5")}}}));
    auto *page = new TFgetProductChangeList(host, 3, QStringLiteral("一号仓"), nullptr,
                                            QDateTime(QDate(2019, 3, 31), QTime(9, 5, 7)));
    host.dockPage(page);
    page->LoadList();
    RecordGrid *grid = page->DBGridEh1;

    // The proposed name is the report name, shop, warehouse and period, followed by a timestamp;
    // only the part up to the timestamp is fixed.
    const excel::Sheet sheet = exportAndRead(grid, QStringLiteral("进销存.xlsx"));
    const QString period = page->startDate->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("至") +
                           page->endDate->date().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(proposedNames.constLast().startsWith(QStringLiteral("进销存汇总表_砾桥小店_一号仓_") + period + u'_'))
        << proposedNames.constLast().toStdString();

    // The grid shows the price to four decimals; the workbook keeps what the service sent.
    const QStringList titles = sheetRow(sheet, 1);
    const int price = int(titles.indexOf(grid->shownTitle(QStringLiteral("销售出单价")))) + 1;
    ASSERT_GT(price, 0);
    EXPECT_EQ(grid->shownText(0, QStringLiteral("销售出单价")), QStringLiteral("12.3457"));
    // The grid rounds 12.34567 to 12.3457 for display, but the workbook keeps the service's value,
    // and the column's export format is money.
    EXPECT_EQ(sheet.cell(2, price), QStringLiteral("12.34567"));
    const excel::OutTable shown = GridExport::shownTable(*grid, QString());
    EXPECT_EQ(shown.formats.value(price - 1), excel::OutFormat::Money);

    QProcess unzip;
    // An .xlsx file is a zip archive, so its document properties are read by piping
    // `docProps/core.xml` out through the external `unzip` tool.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), chosenPath, QStringLiteral("docProps/core.xml")});
    // -1 waits with no timeout.
    unzip.waitForFinished(-1);
    const QString core = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(core.contains(QStringLiteral("<dc:title>砾桥小店 进销存汇总表</dc:title>"))) << core.toStdString();
    EXPECT_TRUE(core.contains(QStringLiteral("店铺：砾桥小店　仓库：一号仓　期间：")
                              + page->startDate->date().toString(QStringLiteral("yyyy-MM-dd"))))
        << core.toStdString();
}

// `proposedName` joins the report name, shop, warehouse and period with "_", leaves out empty
// parts, replaces "/" with "_", removes the spaces around "至" and ends with a yyMMdd-hhmmss stamp
// taken from `at`.
TEST(GridExportNames, PartsLeftOutWhenEmptyAndUnsafeCharactersReplaced)
{
    const QDateTime at(QDate(2019, 6, 3), QTime(14, 5, 6));
    const struct
    {
        GridExport::Context context;
        const char16_t *name;
    } cases[] = {
        {{}, u"库存查询_190603-140506"},
        {{QStringLiteral("甲店"), {}, {}}, u"库存查询_甲店_190603-140506"},
        {{QStringLiteral("甲/店"), QStringLiteral("一号仓"), QStringLiteral("2019-06-01 至 2019-06-30")},
         u"库存查询_甲_店_一号仓_2019-06-01至2019-06-30_190603-140506"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GridExport::proposedName(QStringLiteral("库存查询"), c.context, at), QString::fromUtf16(c.name));
}

TEST_F(GridExportTest, ACancelledDialogWritesNothingAndAFailureIsShown)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({product(1, "0012", "螺丝", 2.5)}));
    TFproduct::bShowForm(host);
    auto *grid = host.lastPage()->findChild<RecordGrid *>();
    ASSERT_NE(grid, nullptr);
    // An empty path stands for a cancelled dialog: nothing is written and no message is shown.
    chosenPath.clear();
    GridExport::exportGrid(grid);
    EXPECT_TRUE(messages.isEmpty());

    // A path inside folders that do not exist makes the write fail.
    GridExport::setFileChooser([this](QWidget *, const QString &, const QString &) {
        return dir.filePath(QStringLiteral("no/such/folder/a.xlsx"));
    });
    // Triggers every command on the view; the test expects exactly one error message from all of
    // them.
    for (QAction *a : grid->view()->actions())
        a->trigger();
    EXPECT_EQ(messages.texts(Messages::Kind::Error).size(), 1);
}

// The bulk product import against the real service: a 50-row workbook with new types, a new
// supplier, a duplicate and a bad price; then the purchase bill it makes raises the stock.

#include "LiveServer.h"

#include "UiHelpers.h"
#include "base/NumberText.h"
#include "bills/U_addProductList.h"
#include "bills/U_billPurchase.h"
#include "excel/Workbook.h"
#include "tables/RecordTable.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class ImportE2ETest : public ::testing::Test
{
protected:
    // Every fixture gets a fresh shop through its LiveHost. The seeded product P005 makes workbook
    // row 5 a duplicate, and supplier 甲供应商 makes rows 1–25 name a supplier that already exists.
    void SetUp() override
    {
        host.add(QStringLiteral("addSupplier.do"), {shop(), "supplierNum=S1", "supplierName=甲供应商"});
        host.add(QStringLiteral("addWarehouse.do"), {shop(), "warehouseNum=W1", "warehouseName=一号仓"});
        const QJsonArray types = host.list(QStringLiteral("getAllProductType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        host.add(QStringLiteral("addProduct.do"),
                 {shop(), "productNum=P005", "productName=已有商品",
                  QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt()),
                  "supplierId=0", "buyPrice=1", "salePrice=2"});
        // The file dialog is replaced by a lambda that returns `path` as it stands when the import
        // asks. Each test must therefore set `path` after writing its workbook and before clicking
        // import.
        TFaddProductList::setFileChooser([this](QWidget *, TFaddProductList::FileDialog, const QString &, const QString &) {
            return path;
        });
    }
    // Clears the chooser so that no later test calls a lambda holding this destroyed fixture.
    void TearDown() override { TFaddProductList::setFileChooser(nullptr); }

    QString shop() const { return host.shopLine(); }

    // Searches products by number and keeps only the row whose productNum matches exactly. It
    // returns an empty object when none does.
    QJsonObject productByNum(const QString &num)
    {
        for (const QJsonValue &v : host.list(QStringLiteral("getAllProduct.do"),
                                             {shop(), "supplierId=0", QStringLiteral("data=") + num, "isValid=1", "pageSize=0"}))
            if (v.toObject()["productNum"].toString() == num)
                return v.toObject();
        return {};
    }

    // The product's stock quantity in that warehouse, as text. It returns "none" when the
    // warehouse has no row for the product, so a missing row is told apart from a zero.
    QString stockOf(const QString &num, int warehouseId)
    {
        for (const QJsonValue &v : host.list(QStringLiteral("getAllStock.do"),
                                             {QStringLiteral("warehouseId=%1").arg(warehouseId), "data=", "pageSize=0"}))
            if (v.toObject()["productNum"].toString() == num)
                return jsonValueText(v.toObject()["stockQuantity"]);
        return QStringLiteral("none");
    }

    LiveHost host;
    MessageRecorder messages;
    // Removed together with its workbook when the fixture ends; `path` points into it.
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(ImportE2ETest, FiftyRowsBecomeProductsAndAPurchaseBill)
{
    // Cells go in template order. The ones read back are the number, name, type, barcode (fourth),
    // supplier (fifth), the price read back as 销售推荐价 (ninth) and the quantity that ends up in
    // stock (thirteenth).
    excel::OutTable table;
    table.titles = TFaddProductList::templateTitles();
    for (int n = 1; n <= 50; ++n) {
        // Zero-padded to three digits: n = 7 gives P007, and n = 49 gives P049.
        const QString num = QStringLiteral("P%1").arg(n, 3, 10, QLatin1Char('0'));
        // Row 5 repeats both the number and the name of the seeded product.
        const QString name = n == 5 ? QStringLiteral("已有商品") : QStringLiteral("商品%1").arg(n);
        // Types cycle by n % 3: n = 3 gives 新类型甲, n = 4 gives 新类型乙, and n = 2 gives none, which
        // the import fills with 默认商品类型.
        const QString type = n % 3 == 0 ? QStringLiteral("新类型甲") : n % 3 == 1 ? QStringLiteral("新类型乙") : QString();
        // Rows 1–25 name the existing supplier; rows 26–50 name a new one that the import must
        // create only once.
        const QString supplier = n <= 25 ? QStringLiteral("甲供应商") : QStringLiteral("新供应商乙");
        // The barcode is 6901234567000 + n, so P030 gets 6901234567030. Row 7 carries a
        // non-numeric price. The quantity n % 5 + 1 runs from 1 to 5: P001 gets 2, P005 gets 1 and
        // P049 gets 5.
        table.rows.append({excel::OutCell(num), excel::OutCell(name), excel::OutCell(type),
                           excel::OutCell::num(6901234567000.0 + n), excel::OutCell(supplier), excel::OutCell(),
                           excel::OutCell(), excel::OutCell(QStringLiteral("个")),
                           n == 7 ? excel::OutCell(QStringLiteral("abc")) : excel::OutCell::num(4.5),
                           excel::OutCell::num(2.5), excel::OutCell(), excel::OutCell(),
                           excel::OutCell::num(n % 5 + 1), excel::OutCell::num(2.5)});
    }
    path = dir.filePath(QStringLiteral("进货单.xls"));
    excel::writeTable(path, table);

    TFaddProductList window(host, host.dialogParent());
    window.BitBtn_import->click();
    // One summary message: 49 products added and 1 duplicate left out.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【49】个;重复商品【1】个未添加")}));
    // The duplicate stays in the table, so all 50 rows are there.
    ASSERT_EQ(window.ds_ImpXls2DS->count(), 50);
    const RecordTable &t = *window.ds_ImpXls2DS;
    // Reads a cell by its field title, looking the column up on every call.
    const auto cell = [&t](int row, const char *field) { return t.text(row, t.fieldIndex(QString::fromUtf8(field))); };
    // Row index 4 is the duplicate P005. It is marked as failed with reason 已有的商品, yet it still
    // carries a product id, which the purchase bill below needs for every row.
    EXPECT_EQ(cell(4, "添加结果"), QStringLiteral("0"));
    EXPECT_EQ(cell(4, "问题原因"), QStringLiteral("已有的商品"));
    EXPECT_FALSE(cell(4, "productId").isEmpty());
    // Row index 6 is P007, whose price "abc" becomes 0.
    EXPECT_EQ(cell(6, "销售推荐价"), QStringLiteral("0"));
    // Row index 1 (n = 2) had no type in the workbook.
    EXPECT_EQ(cell(1, "商品类型"), QStringLiteral("默认商品类型"));
    for (int r = 0; r < 50; ++r)
        if (r != 4)
            EXPECT_EQ(cell(r, "问题原因"), QStringLiteral("商品添加成功")) << r;

    // What the service holds: the new types, the new supplier, the products with their ids.
    const QJsonArray types = host.list(QStringLiteral("getAllProductType.do"), {shop(), "data=新类型", "isValid=0", "pageSize=0"});
    // Each new type exists once, although many rows name it.
    EXPECT_EQ(types.size(), 2);
    const QJsonArray suppliers = host.list(QStringLiteral("getAllSupplier.do"), {shop(), "data=新供应商乙", "isValid=0", "pageSize=0"});
    // The new supplier is created once for its 25 rows. Its number is expected to be the current
    // date as yyMMdd followed by 1001.
    ASSERT_EQ(suppliers.size(), 1);
    EXPECT_EQ(jsonValueText(suppliers[0].toObject()["supplierNum"]),
              QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral("1001"));
    // The service stores what the table shows: P007's bad price as 0, P003's new type, and P030's
    // new supplier and its barcode.
    EXPECT_EQ(jsonValueText(productByNum(QStringLiteral("P007"))["salePrice"]), QStringLiteral("0"));
    EXPECT_EQ(jsonValueText(productByNum(QStringLiteral("P003"))["productTypeName"]), QStringLiteral("新类型甲"));
    EXPECT_EQ(jsonValueText(productByNum(QStringLiteral("P030"))["supplierName"]), QStringLiteral("新供应商乙"));
    EXPECT_EQ(jsonValueText(productByNum(QStringLiteral("P030"))["barcode"]), QStringLiteral("6901234567030"));

    // The purchase bill: every row has a quantity and a product id.
    messages.clear();
    // Making the bill first warns that the rows name different suppliers, then opens a purchase
    // bill page on the host.
    window.BitBtn_bill->click();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("注意!有不同供应商的商品。"), QStringLiteral("导入完成")}));
    auto *bill = qobject_cast<TFbillPurchase *>(host.lastPage());
    ASSERT_NE(bill, nullptr);
    // The bill header takes 甲供应商, the supplier of rows 1–25.
    EXPECT_EQ(bill->SearchBox_Name->text(), QStringLiteral("甲供应商"));
    // The payable is the sum of every line written, the last one included.
    EXPECT_EQ(bill->Edit_PayableSum->text(), moneyText(bill->lines().payable()));
    // The warehouse is chosen by typing its name and pressing Return; this must set iWarehouseId
    // to something other than 0.
    bill->SearchBox_Warehouse->setFocus();
    bill->SearchBox_Warehouse->setText(QStringLiteral("一号仓"));
    QTest::keyClick(bill->SearchBox_Warehouse->edit(), Qt::Key_Return);
    const int warehouseId = bill->iWarehouseId;
    ASSERT_NE(warehouseId, 0);
    messages.clear();
    bill->BitBtn_ok->click();
    // Saving shows exactly one information message; on failure, every message is printed joined by
    // '|'.
    ASSERT_EQ(messages.texts(Messages::Kind::Info).size(), 1) << messages.texts().join(u'|').toStdString();
    // Stock must equal each row's quantity n % 5 + 1, with n parsed from the number: P001 gives 2,
    // P005 gives 1 (the stock lands on the seeded product through the duplicate row's id), and
    // P049 gives 5.
    for (const char *num : {"P001", "P005", "P049"}) {
        SCOPED_TRACE(num);
        const int n = QString::fromLatin1(num).mid(1).toInt();
        EXPECT_EQ(stockOf(QString::fromLatin1(num), warehouseId), QString::number(n % 5 + 1))
            << messages.texts().join(u'|').toStdString();
    }
}

// A five-row .xlsx, where the test above used .xls. Every row names the same new type and new
// supplier, and number D1 appears three times: twice with the same name and once with another.
TEST_F(ImportE2ETest, RowsSeeWhatTheRowsBeforeThemAdded)
{
    // Adjacent rows share a new type and a new supplier and repeat a number: the look-ups that
    // run ahead must still see the type and supplier the row before added, and the duplicate
    // must be found as the product of the row before.
    const struct
    {
        const char *num, *name;
    } rows[] = {{"D1", "甲品"}, {"D1", "甲品"}, {"D2", "乙品"}, {"D1", "别名"}, {"D3", "丙品"}};
    excel::OutTable table;
    table.titles = TFaddProductList::templateTitles();
    // Each row has only a number, name, type, supplier and a quantity of 2; the price and barcode
    // cells stay empty.
    for (const auto &r : rows)
        table.rows.append({excel::OutCell(QString::fromUtf8(r.num)), excel::OutCell(QString::fromUtf8(r.name)),
                           excel::OutCell(QStringLiteral("新类型丙")), excel::OutCell(),
                           excel::OutCell(QStringLiteral("新供应商丁")), excel::OutCell(), excel::OutCell(),
                           excel::OutCell(), excel::OutCell(), excel::OutCell(), excel::OutCell(), excel::OutCell(),
                           excel::OutCell::num(2), excel::OutCell()});
    path = dir.filePath(QStringLiteral("重复.xlsx"));
    excel::writeTable(path, table);

    TFaddProductList window(host, host.dialogParent());
    window.BitBtn_import->click();
    // The summary counts both the exact repeat and the clashing row as duplicates: 3 added, 2 not.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【3】个;重复商品【2】个未添加")}));
    const RecordTable &t = *window.ds_ImpXls2DS;
    ASSERT_EQ(t.count(), 5);
    const auto cell = [&t](int row, const char *field) { return t.text(row, t.fieldIndex(QString::fromUtf8(field))); };
    // The id of the first D1, which the exact repeat must reuse.
    const QString firstId = cell(0, "productId");
    EXPECT_FALSE(firstId.isEmpty());
    // For each row: the result flag, the reason, and whether its id is the first D1's. Row 3 has
    // D1's number with another name, so it fails instead of matching.
    const struct
    {
        const char *result, *problem;
        bool idOfFirst;
    } want[] = {{"1", "商品添加成功", true},
                {"0", "已有的商品", true},
                {"1", "商品添加成功", false},
                {"0", "失败请检查编号和名称", false},
                {"1", "商品添加成功", false}};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(r, "添加结果"), QString::fromUtf8(want[r].result));
        EXPECT_EQ(cell(r, "问题原因"), QString::fromUtf8(want[r].problem));
        EXPECT_EQ(cell(r, "productId") == firstId, want[r].idOfFirst);
        // Every row, failed ones included, carries the type and supplier ids that row 0 created.
        EXPECT_EQ(cell(r, "类型id"), cell(0, "类型id"));
        EXPECT_EQ(cell(r, "供应商id"), cell(0, "供应商id"));
    }
    // Those ids refer to created records, not 0.
    EXPECT_NE(cell(0, "类型id"), QStringLiteral("0"));
    EXPECT_NE(cell(0, "供应商id"), QStringLiteral("0"));
    // The service holds one 新类型丙, one 新供应商丁 and three D products: D1, D2 and D3.
    EXPECT_EQ(host.list(QStringLiteral("getAllProductType.do"), {shop(), "data=新类型丙", "isValid=1"}).size(), 1);
    EXPECT_EQ(host.list(QStringLiteral("getAllSupplier.do"), {shop(), "data=新供应商丁", "isValid=1"}).size(), 1);
    EXPECT_EQ(host.list(QStringLiteral("getAllProduct.do"), {shop(), "supplierId=0", "data=D", "isValid=1"}).size(), 3);
}

// The bulk product import against the recording stub: sheet checks, the row algorithm with its
// requests and problem texts, counters, the failure path and the purchase bill it makes.

#include "BillFixture.h"

#include "bills/U_addProductList.h"
#include "bills/U_billPurchase.h"
#include "excel/Workbook.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

using Row = QStringList; // the fourteen template cells of a data row

/// A product row as the import's lookup finds it.
QJsonObject jsonProduct(int id, const QString &num, const QString &name)
{
    // productId is taken only from a row whose number and name both match the sheet row. The 咖啡
    // row in ProblemTextsAndNoCarriedProductId shows that a matching number alone gives no id.
    return QJsonObject{{QStringLiteral("productId"), id},
                       {QStringLiteral("productNum"), num},
                       {QStringLiteral("productName"), name}};
}

// A product-type row. The import keeps productTypeId only when productTypeName equals the sheet's
// type exactly, so 茶叶 does not serve for 茶.
QJsonObject jsonType(int id, const QString &name)
{
    return QJsonObject{{QStringLiteral("productTypeId"), id}, {QStringLiteral("productTypeName"), name}};
}

// A supplier row. On an exact name match, supplierId and supplierNum become the row's 供应商id and
// 供应商编号, as with 甲, 8 and S1 in ARowGoesOutAsTypeSupplierAddAndFind.
QJsonObject jsonSupplier(int id, const QString &num, const QString &name)
{
    return QJsonObject{{QStringLiteral("supplierId"), id},
                       {QStringLiteral("supplierNum"), num},
                       {QStringLiteral("supplierName"), name}};
}

/// A row with a number, a name and a type; other cells by column (1-based) in `more`.
Row row(const QString &num, const QString &name, const QString &typeName = QStringLiteral("饮料"),
        const QList<QPair<int, QString>> &more = {})
{
    // Fourteen empty cells, one for each template title. Tests leave most of them empty to reach
    // the import's defaults.
    Row r(14);
    r[0] = num;
    r[1] = name;
    r[2] = typeName;
    // Columns are 1-based, so {5, 甲} fills r[4], the supplier cell, and {13, 3} fills the quantity
    // cell r[12].
    for (const auto &[column, text] : more)
        r[column - 1] = text;
    return r;
}

// Each test gets a fresh window over a shop where type 饮料 (id 5) and supplier 甲 (id 8, number S1)
// exist. The clock and the file dialog are hooked so that generated numbers and chosen paths
// repeat from run to run.
class AddProductListTest : public BillTest
{
protected:
    void SetUp() override
    {
        BillTest::SetUp();
        // A fixed time makes generated values repeatable. Empty numbers come out as 1906031001,
        // 1906031002 and so on, and the template proposes 砾桥账房商品导入模板190603-090507.
        TFaddProductList::setClock([] { return kNow; });
        // Every dialog request is logged in chooserCalls and answered with chosenPath. An empty
        // chosenPath is how the tests cancel a dialog.
        TFaddProductList::setFileChooser([this](QWidget *, TFaddProductList::FileDialog kind, const QString &folder,
                                                const QString &proposed) {
            chooserCalls.append({kind, folder, proposed});
            return chosenPath;
        });
        // A shop where the type 饮料 and the supplier 甲 exist and every product is accepted.
        stub.reply(QStringLiteral("getAllProductType.do"),
                   rowsReply({jsonType(5, QStringLiteral("饮料")), jsonType(1, QStringLiteral("默认商品类型"))}));
        // reply sets a standing answer for a path. Answers queued later with enqueue are handed
        // out first, in order, before the standing one is used again.
        stub.reply(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(8, QStringLiteral("S1"), QStringLiteral("甲"))}));
        // Every add is accepted unless a test queues something else, so the rows' outcomes depend
        // on the find that follows each add.
        stub.reply(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
        stub.reply(QStringLiteral("addProductType.do"), StubReply::ok(QStringLiteral("添加成功")));
        stub.reply(QStringLiteral("addSupplier.do"), StubReply::ok(QStringLiteral("添加成功")));
        // Built after the replies are set. The window is deleted in TearDown, so grid rows, iOk
        // and b_OpenedXlsFile never carry over from one test to the next.
        window = new TFaddProductList(host, host.dialogParent());
    }

    void TearDown() override
    {
        // The window goes first so that nothing it does on destruction runs after the hooks are
        // cleared.
        delete window;
        // The hooks are static and the chooser lambda captures this. Clearing them keeps a later
        // window from calling into a destroyed fixture.
        TFaddProductList::setFileChooser(nullptr);
        TFaddProductList::setClock(nullptr);
        BillTest::TearDown();
    }

    /// Writes a sheet: the template's titles (or the given first row), then the rows.
    QString sheet(const QList<Row> &rows, const QStringList &titles = TFaddProductList::templateTitles(),
                  const QString &name = QStringLiteral("import.xlsx"))
    {
        // The first row holds titles; each Row becomes one data row of text cells in column order.
        excel::OutTable table;
        table.titles = titles;
        for (const Row &r : rows) {
            QList<excel::OutCell> cells;
            for (const QString &text : r)
                cells.append(excel::OutCell(text));
            table.rows.append(cells);
        }
        // Sheets go in the fixture's temporary directory. Distinct names let one test write
        // several sheets without overwriting one another.
        const QString path = dir.filePath(name);
        excel::writeTable(path, table);
        return path;
    }

    /// Chooses the file in the open dialog (empty: cancels it) and clicks "导入商品档案".
    void import(const QString &path)
    {
        // The path is set before the click because the click opens the hooked dialog right away.
        chosenPath = path;
        // The click returns only when the import has ended. Meanwhile the window keeps processing
        // events, which the timer-driven tests rely on to sample progress and to click 取消.
        window->BitBtn_import->click();
    }

    QString result(int r, const char *field) const
    {
        // Rows of ds_ImpXls2DS are 0-based and follow sheet order. Fields are looked up by their
        // table name, so a result can be checked whatever the grid shows.
        const RecordTable &t = *window->ds_ImpXls2DS;
        return t.text(r, t.fieldIndex(QString::fromUtf8(field)));
    }

    /// The value of one line of a request, by name.
    static QString lineValue(const QStringList &lines, const QString &name)
    {
        // Request bodies are compared as name=value lines. Matching the '=' as well keeps a name
        // from matching a longer one that starts with it.
        for (const QString &line : lines)
            if (line.startsWith(name + QLatin1Char('=')))
                return line.mid(name.size() + 1);
        // The sentinel differs from any real value, so a missing field never passes for an
        // expected empty one, such as the empty salePrice case.
        return QStringLiteral("<none>");
    }

    // One request to the file chooser: whether it opens or saves, the folder it starts in and the
    // file name it proposes.
    struct ChooserCall
    {
        TFaddProductList::FileDialog kind;
        QString folder;
        QString proposed;
    };
    QList<ChooserCall> chooserCalls;
    QString chosenPath;
    // Removed with the fixture, and with it every sheet and template the test wrote.
    QTemporaryDir dir;
    TFaddProductList *window = nullptr;
};

} // namespace

// Each bad sheet draws exactly one warning. It sends no request, leaves the grid empty and marks
// no workbook open.
TEST_F(AddProductListTest, SheetChecksRefuseWithoutARequest)
{
    QList<Row> tooMany;
    // 10,001 data rows, one more than the 10,000 the warning allows.
    for (int i = 0; i < 10001; ++i)
        tooMany.append(row(QStringLiteral("P%1").arg(i), QStringLiteral("品")));
    QStringList wrongTitles = TFaddProductList::templateTitles();
    // Changing only A1 is enough to fail the template check.
    wrongTitles[0] = QStringLiteral("编号");
    const struct
    {
        const char *what;
        QString path;
        QString message;
    } cases[] = {
        {"only the title row", sheet({}, TFaddProductList::templateTitles(), QStringLiteral("a.xlsx")),
         QStringLiteral("该Excel文档工作表没有数据！请确认内容")},
        {"10,001 data rows", sheet(tooMany, TFaddProductList::templateTitles(), QStringLiteral("b.xlsx")),
         QStringLiteral("该Excel文档工作表数据超过10000行！为优化导入速度，请重新整理Excel数据再进行导入！")},
        {"A1 reads 编号", sheet({row(QStringLiteral("P1"), QStringLiteral("茶"))}, wrongTitles, QStringLiteral("c.xls")),
         QStringLiteral("请选择按“标准模板”格式正确编写的Excel文档")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Messages are cleared per case so that the size check counts only this sheet's warning.
        messages.clear();
        import(c.path);
        ASSERT_EQ(messages.entries().size(), 1);
        EXPECT_EQ(messages.entries().first().kind, Messages::Kind::Warning);
        EXPECT_EQ(messages.entries().first().text, c.message);
        // Zero requests shows the sheet checks run before any type or supplier look-up.
        EXPECT_EQ(stub.count(), 0);
        EXPECT_TRUE(window->ds_ImpXls2DS->isEmpty());
        // With no workbook marked open, a later cancelled dialog cannot re-import a refused sheet.
        EXPECT_FALSE(window->b_OpenedXlsFile);
    }
}

TEST_F(AddProductListTest, ARowGoesOutAsTypeSupplierAddAndFind)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(31, QStringLiteral("P1"), QStringLiteral("绿茶"))}));
    import(sheet({row(QStringLiteral(" P1 "), QStringLiteral("绿茶"), QStringLiteral("饮料"),
                      {{4, QStringLiteral("6901234567890")}, {5, QStringLiteral("甲")}, {6, QStringLiteral("500ml")},
                       {7, QStringLiteral("瓶装")}, {8, QStringLiteral("瓶")}, {9, QStringLiteral("3.5")},
                       {10, QStringLiteral("2.1")}, {11, QStringLiteral("杭州")}, {12, QStringLiteral("新品")},
                       {13, QStringLiteral("24")}, {14, QStringLiteral("2")}})}));

    QStringList paths;
    for (const StubRequest &r : stub.requests())
        paths << r.path;
    // For each row, in this order: type look-up, supplier look-up, the add, then a find by number.
    // No addProductType.do or addSupplier.do goes out because 饮料 and 甲 both exist.
    EXPECT_EQ(paths, QStringList({QStringLiteral("getAllProductType.do"), QStringLiteral("getAllSupplier.do"),
                                  QStringLiteral("addProduct.do"), QStringLiteral("getAllProduct.do")}));
    EXPECT_EQ(linesOf(QStringLiteral("getAllProductType.do")).first(),
              QStringList({QStringLiteral("enterpriseId=7"), QStringLiteral("data=饮料")}));
    EXPECT_EQ(linesOf(QStringLiteral("getAllSupplier.do")).first(),
              QStringList({QStringLiteral("enterpriseId=7"), QStringLiteral("data=甲")}));
    // The number is trimmed from " P1 " to P1. Column 9 (3.5) is sent as salePrice and column 10
    // (2.1) as buyPrice. Quantity and cost (columns 13 and 14) are not part of the add.
    EXPECT_EQ(linesOf(QStringLiteral("addProduct.do")).first(),
              QStringList({QStringLiteral("productNum=P1"), QStringLiteral("productName=绿茶"),
                           QStringLiteral("standard=500ml"), QStringLiteral("type=瓶装"), QStringLiteral("unit=瓶"),
                           QStringLiteral("area=杭州"), QStringLiteral("barcode=6901234567890"),
                           QStringLiteral("buyPrice=2.1"), QStringLiteral("salePrice=3.5"),
                           QStringLiteral("supplierId=8"), QStringLiteral("productTypeId=5"),
                           QStringLiteral("comment=新品"), QStringLiteral("enterpriseId=7")}));
    // The find asks by number only, with supplierId=0.
    EXPECT_EQ(linesOf(QStringLiteral("getAllProduct.do")).first(),
              QStringList({QStringLiteral("enterpriseId=7"), QStringLiteral("supplierId=0"), QStringLiteral("data=P1")}));

    ASSERT_EQ(window->ds_ImpXls2DS->count(), 1);
    const struct
    {
        const char *field;
        const char *text;
    } fields[] = {{"添加结果", "1"},     {"productId", "31"},  {"商品编号", "P1"},   {"类型id", "5"},
                  {"供应商id", "8"},     {"供应商编号", "S1"}, {"数量", "24"},       {"成本", "2"},
                  {"问题原因", "商品添加成功"}};
    for (const auto &f : fields) {
        SCOPED_TRACE(f.field);
        EXPECT_EQ(result(0, f.field), QString::fromUtf8(f.text));
    }
    EXPECT_EQ(window->DBGridEh1->shownText(0, QStringLiteral("添加结果")), QStringLiteral("√"));
    // The message says 重复商品 where the status line says 商品; the counts are the same.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【1】个;重复商品【0】个未添加")}));
    EXPECT_EQ(window->sLabel1->text(), QStringLiteral("成功添加商品【1】个;商品【0】个未添加"));
    // The bar's maximum is the data-row count, here 1, and it ends full.
    EXPECT_EQ(window->ProgressBar1->maximum(), 1);
    EXPECT_EQ(window->ProgressBar1->value(), 1);
}

// Traced through the cases: an invalid or negative price becomes 0, a quantity below 1 or
// unreadable becomes 1, and a negative cost becomes 0. Valid text, including 12.50 and 1e1, is
// kept as written, and empty sale price or cost stays empty.
TEST_F(AddProductListTest, PricesAndQuantitiesAreNormalised)
{
    const struct
    {
        const char *salePrice, *buyPrice, *quantity, *cost;
        const char *wantSale, *wantBuy, *wantQuantity, *wantCost;
    } cases[] = {
        {"3.5", "2", "0.5", "-2", "3.5", "2", "1", "0"},
        {"abc", "0", "abc", "", "0", "0", "1", ""},
        {"", "12.50", "3", "1e1", "", "12.50", "3", "1e1"},
        {"-1", "nan", "1", "0", "0", "0", "1", "0"},
    };
    // Every find answers 10002, so each row's problem text names the reply while the add itself
    // still succeeds.
    stub.reply(QStringLiteral("getAllProduct.do"), StubReply::envelope(10002, QStringLiteral("没有找到")));
    QList<Row> rows;
    // Numbers P0 to P3 follow the case index, so row i of the result table is case i.
    for (const auto &c : cases)
        rows.append(row(QStringLiteral("P%1").arg(rows.size()), QStringLiteral("茶"), QStringLiteral("饮料"),
                        {{9, QString::fromUtf8(c.salePrice)}, {10, QString::fromUtf8(c.buyPrice)},
                         {13, QString::fromUtf8(c.quantity)}, {14, QString::fromUtf8(c.cost)}}));
    import(sheet(rows));
    const auto added = linesOf(QStringLiteral("addProduct.do"));
    ASSERT_EQ(added.size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(result(i, "销售推荐价"), QString::fromUtf8(c.wantSale));
        EXPECT_EQ(result(i, "采购推荐价"), QString::fromUtf8(c.wantBuy));
        EXPECT_EQ(result(i, "数量"), QString::fromUtf8(c.wantQuantity));
        EXPECT_EQ(result(i, "成本"), QString::fromUtf8(c.wantCost));
        // The add carries the same normalised prices the grid shows.
        EXPECT_EQ(lineValue(added[i], QStringLiteral("salePrice")), QString::fromUtf8(c.wantSale));
        EXPECT_EQ(lineValue(added[i], QStringLiteral("buyPrice")), QString::fromUtf8(c.wantBuy));
        // A product the lookup cannot find: its problem text names the reply.
        EXPECT_EQ(result(i, "问题原因"), QStringLiteral("商品没有找到"));
    }
}

TEST_F(AddProductListTest, EmptyNumbersAndNamesAreGeneratedFromToday)
{
    // An empty find reply. This test only checks the numbers and names that go out.
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({}));
    import(sheet({row(QString(), QString()), row(QStringLiteral("P9"), QStringLiteral("茶")), row(QString(), QStringLiteral("水"))}));
    const auto added = linesOf(QStringLiteral("addProduct.do"));
    // Three adds: a row with no number is still sent.
    ASSERT_EQ(added.size(), 3);
    // The first empty number takes 1906031001, and an empty name takes the number too.
    EXPECT_EQ(lineValue(added[0], QStringLiteral("productNum")), QStringLiteral("1906031001"));
    EXPECT_EQ(lineValue(added[0], QStringLiteral("productName")), QStringLiteral("1906031001"));
    // P9 uses up no generated number, so the third row gets ...1002 rather than ...1003.
    EXPECT_EQ(lineValue(added[2], QStringLiteral("productNum")), QStringLiteral("1906031002"));
    EXPECT_EQ(lineValue(added[2], QStringLiteral("productName")), QStringLiteral("水"));
    EXPECT_EQ(result(2, "商品编号"), QStringLiteral("1906031002"));
}

// The cases, traced: 10002 on the first look-up leads to addProductType.do and a second look-up. A
// reply holding only 茶叶 also leads to an add, and the re-look-up picks the exact 茶 (13). An empty
// type looks up 默认商品类型. A refused look-up (10006) adds nothing and leaves id 0 with the name kept.
TEST_F(AddProductListTest, TypesAreFoundCreatedOrDefaulted)
{
    const struct
    {
        const char *what;
        QString typeName;
        QList<StubReply> typeReplies; // getAllProductType.do in order
        QList<StubReply> addReplies;  // addProductType.do in order
        QString wantTypeId;
        QString wantTypeName;
        int wantAdds;
        QString wantProblem;
    } cases[] = {
        {"an existing type", QStringLiteral("饮料"), {rowsReply({jsonType(5, QStringLiteral("饮料"))})}, {},
         QStringLiteral("5"), QStringLiteral("饮料"), 0, QStringLiteral("商品添加成功")},
        {"a new type is created, then found", QStringLiteral("零食"),
         {StubReply::envelope(10002, QStringLiteral("没有找到")), rowsReply({jsonType(12, QStringLiteral("零食"))})},
         {StubReply::ok(QStringLiteral("添加成功"))}, QStringLiteral("12"), QStringLiteral("零食"), 1,
         QStringLiteral("商品添加成功")},
        {"only a longer name matches: added once", QStringLiteral("茶"),
         {rowsReply({jsonType(3, QStringLiteral("茶叶"))}), rowsReply({jsonType(3, QStringLiteral("茶叶")), jsonType(13, QStringLiteral("茶"))})},
         {StubReply::ok(QStringLiteral("添加成功"))}, QStringLiteral("13"), QStringLiteral("茶"), 1,
         QStringLiteral("商品添加成功")},
        {"no type: the default type", QString(), {rowsReply({jsonType(1, QStringLiteral("默认商品类型"))})}, {},
         QStringLiteral("1"), QStringLiteral("默认商品类型"), 0, QStringLiteral("商品添加成功")},
        {"no type and no default type", QString(), {rowsReply({})}, {}, QStringLiteral("0"), QString(), 0,
         QStringLiteral("商品添加成功")},
        {"a refused lookup is noted", QStringLiteral("饮料"), {StubReply::envelope(10006, QStringLiteral("没有权限"))},
         {}, QStringLiteral("0"), QStringLiteral("饮料"), 0, QStringLiteral("商品添加成功")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same window imports once per case, so requests are cleared to count only this case's
        // adds and look-ups.
        stub.clearRequests();
        // Queued answers take precedence over the fixture's standing type reply in the order
        // given.
        for (const StubReply &r : c.typeReplies)
            stub.enqueue(QStringLiteral("getAllProductType.do"), r);
        for (const StubReply &r : c.addReplies)
            stub.enqueue(QStringLiteral("addProductType.do"), r);
        stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
        import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"), c.typeName)}));
        EXPECT_EQ(result(0, "类型id"), c.wantTypeId);
        EXPECT_EQ(result(0, "商品类型"), c.wantTypeName);
        EXPECT_EQ(lineValue(linesOf(QStringLiteral("addProduct.do")).value(0), QStringLiteral("productTypeId")),
                  c.wantTypeId);
        EXPECT_EQ(stub.requests(QStringLiteral("addProductType.do")).size(), c.wantAdds);
        if (c.wantAdds)
            EXPECT_EQ(linesOf(QStringLiteral("addProductType.do")).first(),
                      QStringList({QStringLiteral("productTypeName=") + c.typeName, QStringLiteral("enterpriseId=7")}));
        // An empty type cell sends the default type's name as the look-up data.
        if (c.typeName.isEmpty())
            EXPECT_EQ(linesOf(QStringLiteral("getAllProductType.do")).first(),
                      QStringList({QStringLiteral("enterpriseId=7"), QStringLiteral("data=默认商品类型")}));
        // The type outcome never changes the problem text; every case ends with 商品添加成功.
        EXPECT_EQ(result(0, "问题原因"), c.wantProblem);
    }
}

// Unlike types, a supplier reply holding only a longer or shorter name adds nothing: 甲甲 keeps
// supplier id 0.
TEST_F(AddProductListTest, SuppliersAreFoundOrCreatedWithGeneratedNumbers)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶")),
                                                            jsonProduct(41, QStringLiteral("P2"), QStringLiteral("水"))}));
    // 乙 is new: not found, added as 1906031001, then found by that number.
    stub.enqueue(QStringLiteral("getAllSupplier.do"), StubReply::envelope(10003, QStringLiteral("没有找到")));
    // After the add, the supplier is looked up by its generated number, which gives id 21.
    stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(21, QStringLiteral("1906031001"), QStringLiteral("乙"))}));
    // 甲甲 finds only 甲: no supplier, nothing added.
    stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(8, QStringLiteral("S1"), QStringLiteral("甲"))}));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("饮料"), {{5, QStringLiteral("乙")}}),
                  row(QStringLiteral("P2"), QStringLiteral("水"), QStringLiteral("饮料"), {{5, QStringLiteral("甲甲")}})}));
    EXPECT_EQ(linesOf(QStringLiteral("addSupplier.do")),
              QList<QStringList>({{QStringLiteral("supplierNum=1906031001"), QStringLiteral("supplierName=乙"),
                                   QStringLiteral("enterpriseId=7")}}));
    // The second look-up's data is the generated number, not the name 乙.
    EXPECT_EQ(linesOf(QStringLiteral("getAllSupplier.do"))[1],
              QStringList({QStringLiteral("enterpriseId=7"), QStringLiteral("data=1906031001")}));
    EXPECT_EQ(result(0, "供应商id"), QStringLiteral("21"));
    EXPECT_EQ(result(0, "供应商编号"), QStringLiteral("1906031001"));
    EXPECT_EQ(result(1, "供应商id"), QStringLiteral("0"));
    EXPECT_EQ(window->bIntoBill, QStringLiteral("1"));
}

// Each row's productId comes only from its own find. P30 does not match P3, so row 3 gets neither
// 42 nor row 2's value, and its problem stays empty although its add succeeded.
TEST_F(AddProductListTest, ProblemTextsAndNoCarriedProductId)
{
    // Row 1 is found; row 2's number exists under another name; row 3 cannot be found at all.
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(41, QStringLiteral("P2"), QStringLiteral("咖啡"))}));
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(42, QStringLiteral("P30"), QStringLiteral("水"))}));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
    // Rows 1 and 2 take these two answers; row 3's add falls back to the standing ok reply.
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::envelope(10005, QStringLiteral("商品编号已存在: P2")));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶")), row(QStringLiteral("P2"), QStringLiteral("水")),
                  row(QStringLiteral("P3"), QStringLiteral("水"))}));
    const struct
    {
        int row;
        const char *result;
        const char *productId;
        const char *problem;
    } rows[] = {{0, "1", "40", "商品添加成功"}, {1, "0", "", "失败请检查编号和名称"}, {2, "1", "", ""}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(result(r.row, "添加结果"), QString::fromUtf8(r.result));
        EXPECT_EQ(result(r.row, "productId"), QString::fromUtf8(r.productId));
        EXPECT_EQ(result(r.row, "问题原因"), QString::fromUtf8(r.problem));
    }
    EXPECT_EQ(window->DBGridEh1->shownText(1, QStringLiteral("添加结果")), QStringLiteral("X"));
    // Row 3 counts as added, so 2 are added and the refused row 2 counts as 重复.
    EXPECT_EQ(messages.texts().last(), QStringLiteral("成功添加商品【2】个;重复商品【1】个未添加"));
}

// The handler runs while the message is open, which shows the counts reach the status line only
// after the message is answered.
TEST_F(AddProductListTest, TheStatusLineTellsTheCountsOnceTheMessageIsAnswered)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    QStringList statusWhileAsked;
    Messages::setHandler([&](Messages::Kind, const QString &) {
        statusWhileAsked << window->sLabel1->text();
        // Returning true answers the message so the import can go on.
        return true;
    });
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"))}));
    Messages::setHandler(nullptr);
    EXPECT_EQ(statusWhileAsked, QStringList({QStringLiteral("导入商品中请耐心等待。。。。。")}));
    EXPECT_EQ(window->sLabel1->text(), QStringLiteral("成功添加商品【1】个;商品【0】个未添加"));
}

TEST_F(AddProductListTest, ACancelledDialogImportsTheSameSheetAgain)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶")),
                                                            jsonProduct(41, QStringLiteral("P2"), QStringLiteral("水"))}));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶")), row(QStringLiteral("P2"), QStringLiteral("水"))}));
    // iOk counts the rows added in the last import.
    EXPECT_EQ(window->iOk, 2);

    // The service now refuses both numbers as duplicates.
    stub.reply(QStringLiteral("addProduct.do"), StubReply::envelope(10005, QStringLiteral("商品编号已存在")));
    messages.clear();
    import(QString());
    ASSERT_EQ(window->ds_ImpXls2DS->count(), 2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(window->DBGridEh1->shownText(r, QStringLiteral("添加结果")), QStringLiteral("X"));
        EXPECT_EQ(result(r, "问题原因"), QStringLiteral("已有的商品"));
    }
    // Counts start again from zero for each import rather than adding to the earlier 2.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【0】个;重复商品【2】个未添加")}));
}

TEST_F(AddProductListTest, AFailureStopsTheImportAndKeepsTheRowsDone)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
    // A non-JSON reply to the second add stops the whole import, and row 3 is never sent.
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::raw("<html>proxy error</html>", "text/html"));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶")), row(QStringLiteral("P2"), QStringLiteral("水")),
                  row(QStringLiteral("P3"), QStringLiteral("酒"))}));
    // Only the row finished before the failure stays in the grid.
    EXPECT_EQ(window->ds_ImpXls2DS->count(), 1);
    EXPECT_EQ(window->sLabel1->text(), QStringLiteral("导入失败，请检查导入的文件。"));
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    // The failure clears the open-workbook mark and re-enables the import button, as the checks
    // below show.
    EXPECT_FALSE(window->b_OpenedXlsFile);
    ASSERT_EQ(messages.texts(Messages::Kind::Error).size(), 1);
    EXPECT_TRUE(window->BitBtn_import->isEnabled());

    // With no workbook marked open, a cancelled dialog only empties the grid.
    stub.clearRequests();
    import(QString());
    // With no workbook marked open, a cancelled dialog empties the grid and sends nothing.
    EXPECT_TRUE(window->ds_ImpXls2DS->isEmpty());
    EXPECT_EQ(stub.count(), 0);
}

TEST_F(AddProductListTest, AWorkbookThatCannotBeOpenedChangesNothingElse)
{
    // An earlier import whose rows are still in the grid.
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("饮料"), {{13, QStringLiteral("3")}})}));
    ASSERT_EQ(window->ds_ImpXls2DS->count(), 1);
    const QString status = window->sLabel1->text();
    stub.clearRequests();
    messages.clear();
    chooserCalls.clear();

    // A text file with an .xlsx name, which excel cannot open as a workbook.
    QFile text(dir.filePath(QStringLiteral("list.xlsx")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("商品编号,商品名称\n");
    text.close();
    import(text.fileName());
    // One error and no request. The dialog was asked once, as an open dialog.
    EXPECT_EQ(messages.texts(Messages::Kind::Error),
              QStringList({QStringLiteral("打开Excel错误 - 文件不是Excel工作簿（.xlsx 或 .xls）")}));
    EXPECT_FALSE(window->b_OpenedXlsFile);
    EXPECT_EQ(stub.count(), 0);
    ASSERT_EQ(chooserCalls.size(), 1);
    EXPECT_EQ(chooserCalls.first().kind, TFaddProductList::FileDialog::Open);
    // The rows of the earlier import stay, and 生成采购单 still takes them.
    ASSERT_EQ(window->ds_ImpXls2DS->count(), 1);
    EXPECT_EQ(result(0, "商品编号"), QStringLiteral("P1"));
    EXPECT_EQ(window->sLabel1->text(), status);
    // 生成采购单 still works from the earlier rows, whose first four bill cells are productId, number,
    // name and quantity.
    window->BitBtn_bill->click();
    auto *bill = qobject_cast<TFbillPurchase *>(host.lastPage());
    ASSERT_NE(bill, nullptr);
    EXPECT_EQ(line(bill, 0).mid(0, 4),
              QStringList({QStringLiteral("40"), QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("3")}));
}

TEST_F(AddProductListTest, TheTemplateIsAnEmptySheetOfTheFourteenTitles)
{
    // Both extensions give the same one-row sheet of titles.
    for (const char *ext : {"xlsx", "xls"}) {
        SCOPED_TRACE(ext);
        chooserCalls.clear();
        messages.clear();
        chosenPath = dir.filePath(QStringLiteral("模板.") + QString::fromLatin1(ext));
        window->BitBtn_template->click();
        ASSERT_EQ(chooserCalls.size(), 1);
        EXPECT_EQ(chooserCalls.first().kind, TFaddProductList::FileDialog::Save);
        // The proposed name is built from the fixed clock.
        EXPECT_EQ(chooserCalls.first().proposed, QStringLiteral("砾桥账房商品导入模板190603-090507"));
        EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("模板导出成功")}));
        const excel::Sheet sheet = excel::Sheet::read(chosenPath);
        EXPECT_EQ(sheet.name(), QStringLiteral("批量导入"));
        // A single row: the titles with no data.
        EXPECT_EQ(sheet.rowCount(), 1);
        QStringList titles;
        for (int c = 1; c <= sheet.columnCount(); ++c)
            titles << sheet.cell(1, c);
        EXPECT_EQ(titles, TFaddProductList::templateTitles());
    }
    // Cancelling the save dialog writes nothing.
    messages.clear();
    // An empty path cancels the save dialog, which writes nothing and shows no message.
    chosenPath.clear();
    window->BitBtn_template->click();
    EXPECT_TRUE(messages.isEmpty());
}

// Only rows with both a quantity and a productId become bill lines. P2 has no quantity, and P3 has
// no productId because the find returns only P1 and P2.
TEST_F(AddProductListTest, ThePurchaseBillTakesRowsWithQuantityAndProduct)
{
    stub.reply(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(8, QStringLiteral("S1"), QStringLiteral("甲")),
                                                             jsonSupplier(9, QStringLiteral("S2"), QStringLiteral("乙"))}));
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶")),
                                                            jsonProduct(41, QStringLiteral("P2"), QStringLiteral("水"))}));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("饮料"),
                      {{5, QStringLiteral("甲")}, {13, QStringLiteral("3")}, {14, QStringLiteral("2.5")}}),
                  row(QStringLiteral("P2"), QStringLiteral("水"), QStringLiteral("饮料"), {{5, QStringLiteral("乙")}}),
                  row(QStringLiteral("P3"), QStringLiteral("酒"), QStringLiteral("饮料"),
                      {{5, QStringLiteral("乙")}, {13, QStringLiteral("4")}})}));
    messages.clear();
    window->BitBtn_bill->click();
    // Rows with different suppliers (甲 and 乙) draw a warning, yet the bill is still made and the
    // dialog accepted.
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("注意!有不同供应商的商品。"), QStringLiteral("导入完成")}));
    EXPECT_EQ(window->result(), QDialog::Accepted);
    auto *bill = qobject_cast<TFbillPurchase *>(host.lastPage());
    ASSERT_NE(bill, nullptr);
    // The bill takes 8, the supplier of its one line, P1.
    EXPECT_EQ(bill->iSupplierId, 8);
    // Cells are productId, number, name, quantity 3, cost 2.5, amount 7.5 (3 × 2.5), then an empty
    // last cell.
    EXPECT_EQ(line(bill, 0), QStringList({QStringLiteral("40"), QStringLiteral("P1"), QStringLiteral("茶"),
                                          QStringLiteral("3"), QStringLiteral("2.5"), QStringLiteral("7.5"), QString()}));
    EXPECT_EQ(line(bill, 1).value(0), QString()); // only P1 has both a quantity and a product id
}

TEST_F(AddProductListTest, CloseAsksFirst)
{
    window->show();
    // A "no" answer leaves the window open; the same question is asked again on the second click.
    messages.answerNext(false);
    window->BitBtn_close->click();
    EXPECT_TRUE(window->isVisible());
    messages.answerNext(true);
    window->BitBtn_close->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList({QStringLiteral("您确定关闭退出？"), QStringLiteral("您确定关闭退出？")}));
}

// Each add takes 30 ms, and a 5 ms timer samples the bar. A value strictly between 0 and 6 can
// only be seen if the window processes events between rows.
TEST_F(AddProductListTest, TheProgressShowsWhileRowsGoOut)
{
    StubReply slowAdd = StubReply::ok(QStringLiteral("添加成功"));
    slowAdd.delayMs = 30;
    stub.reply(QStringLiteral("addProduct.do"), slowAdd);
    QList<Row> rows;
    for (int i = 1; i <= 6; ++i)
        rows.append(row(QStringLiteral("P%1").arg(i), QStringLiteral("品%1").arg(i)));
    window->show();

    // What an operator would see every few milliseconds while the import runs.
    QList<int> seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { seen.append(window->ProgressBar1->value()); });
    watch.start(5);
    import(sheet(rows));
    watch.stop();

    EXPECT_EQ(window->ProgressBar1->value(), 6);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int v) { return v > 0 && v < 6; }))
        << "the window took no events between the first and the last row";
}

// Queued answers are consumed in request order. The supplier queue reads: 甲 found; 乙 not found, so
// it is added as 1906031001 and found by that number; then row 3 finds 乙 as 21. Row 4 has no
// supplier cell, so it sends no supplier look-up.
TEST_F(AddProductListTest, ARefusedRowInTheMiddleKeepsEveryEffectInRowOrder)
{
    // Row 2 names a new supplier and its product is refused; row 3 repeats row 1's number and
    // the new supplier; row 4 is plain. Look-ups run ahead, yet each add and its find go out in
    // row order and each row sees what the rows before it added.
    stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(8, QStringLiteral("S1"), QStringLiteral("甲"))}));
    stub.enqueue(QStringLiteral("getAllSupplier.do"), StubReply::envelope(10003, QStringLiteral("没有找到")));
    stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(21, QStringLiteral("1906031001"), QStringLiteral("乙"))}));
    stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply({jsonSupplier(21, QStringLiteral("1906031001"), QStringLiteral("乙"))}));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::envelope(10004, QStringLiteral("规格不能超过20个字")));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::envelope(10005, QStringLiteral("商品编号已存在: P1")));
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    stub.enqueue(QStringLiteral("getAllProduct.do"), StubReply::envelope(10002, QStringLiteral("没有找到")));
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(40, QStringLiteral("P1"), QStringLiteral("茶"))}));
    stub.enqueue(QStringLiteral("getAllProduct.do"), rowsReply({jsonProduct(43, QStringLiteral("P3"), QStringLiteral("酒"))}));
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("饮料"), {{5, QStringLiteral("甲")}}),
                  row(QStringLiteral("P2"), QStringLiteral("水"), QStringLiteral("饮料"), {{5, QStringLiteral("乙")}}),
                  row(QStringLiteral("P1"), QStringLiteral("茶"), QStringLiteral("饮料"), {{5, QStringLiteral("乙")}}),
                  row(QStringLiteral("P3"), QStringLiteral("酒"))}));

    // Adds, finds and the supplier's add and look-ups, in the order they reached the service.
    QStringList order;
    for (const StubRequest &r : stub.requests()) {
        // Bodies are form-encoded pairs joined by '&', so splitting gives the name=value lines
        // lineValue reads.
        const QStringList lines = QString::fromUtf8(r.body).split(u'&');
        if (r.path == QLatin1String("addProduct.do"))
            order << QStringLiteral("add ") + lineValue(lines, QStringLiteral("productNum"));
        else if (r.path == QLatin1String("getAllProduct.do"))
            order << QStringLiteral("find ") + lineValue(lines, QStringLiteral("data"));
        else if (r.path == QLatin1String("addSupplier.do"))
            order << QStringLiteral("add supplier");
        else if (r.path == QLatin1String("getAllSupplier.do"))
            order << QStringLiteral("supplier ") + QUrl::fromPercentEncoding(lineValue(lines, QStringLiteral("data")).toUtf8());
    }
    const QStringList wantSuppliers = {
        QStringLiteral("supplier 甲"),  QStringLiteral("supplier 乙"), QStringLiteral("add supplier"),
        QStringLiteral("supplier 1906031001"), QStringLiteral("supplier 乙")};
    QStringList suppliersSeen, adds, finds;
    QList<int> addAt, findAt;
    for (int i = 0; i < order.size(); ++i) {
        const QString &step = order[i];
        // This branch is checked first because "add supplier" would also match the "add " prefix
        // below.
        if (step.startsWith(QLatin1String("supplier")) || step == QLatin1String("add supplier")) {
            suppliersSeen << step;
        } else if (step.startsWith(QLatin1String("add "))) {
            // mid(4) drops "add " and mid(5) drops "find ", leaving the product number.
            adds << step.mid(4);
            addAt << i;
        } else {
            finds << step.mid(5);
            findAt << i;
        }
    }
    EXPECT_EQ(suppliersSeen, wantSuppliers);
    // Row 3's supplier look-up went out only after row 2 had added the supplier.
    EXPECT_LT(order.indexOf(QStringLiteral("add supplier")), order.lastIndexOf(QStringLiteral("supplier 乙")));
    EXPECT_EQ(stub.requests(QStringLiteral("addSupplier.do")).size(), 1);
    const QStringList numbers = {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P1"), QStringLiteral("P3")};
    EXPECT_EQ(adds, numbers);
    EXPECT_EQ(finds, numbers);
    ASSERT_EQ(addAt.size(), 4);
    ASSERT_EQ(findAt.size(), 4);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Each row's add goes out before its find.
        EXPECT_LT(addAt[r], findAt[r]);
        // After a refused add, the look-up is answered before the next row's add goes out.
        if (r == 1 || r == 2) {
            // Rows 1 and 2 were refused, so the next row's add waits for their find to be
            // answered.
            EXPECT_LT(findAt[r], addAt[r + 1]);
        }
    }

    const struct
    {
        int row;
        const char *result, *productId, *supplierId, *problem;
    } rows[] = {{0, "1", "40", "8", "商品添加成功"},
                {1, "0", "", "21", "商品没有找到"},
                {2, "0", "40", "21", "已有的商品"},
                {3, "1", "43", "0", "商品添加成功"}};
    ASSERT_EQ(window->ds_ImpXls2DS->count(), 4);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(result(r.row, "添加结果"), QString::fromUtf8(r.result));
        EXPECT_EQ(result(r.row, "productId"), QString::fromUtf8(r.productId));
        EXPECT_EQ(result(r.row, "供应商id"), QString::fromUtf8(r.supplierId));
        EXPECT_EQ(result(r.row, "问题原因"), QString::fromUtf8(r.problem));
    }
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【2】个;重复商品【2】个未添加")}));
}

TEST_F(AddProductListTest, CancelSendsNoFurtherAddAndReportsTheRowsDone)
{
    // The second add takes a while, so 取消 is clicked while it is on its way.
    StubReply slowAdd = StubReply::ok(QStringLiteral("添加成功"));
    // 300 ms keeps the second add on its way long enough for the 1 ms timer to click 取消.
    slowAdd.delayMs = 300;
    stub.enqueue(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
    stub.enqueue(QStringLiteral("addProduct.do"), slowAdd);
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({}));
    QList<Row> rows;
    for (int i = 1; i <= 8; ++i)
        rows.append(row(QStringLiteral("P%1").arg(i), QStringLiteral("品%1").arg(i)));
    window->show();

    int addsAtCancel = -1;
    bool cancelShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int adds = int(stub.requests(QStringLiteral("addProduct.do")).size());
        // The addsAtCancel guard makes the click happen once, at the first tick where two adds
        // have gone out.
        if (addsAtCancel < 0 && adds >= 2) {
            cancelShown = window->BitBtn_cancel->isVisible() && window->BitBtn_cancel->isEnabled();
            addsAtCancel = adds;
            window->BitBtn_cancel->click();
        }
    });
    watch.start(1);
    import(sheet(rows));
    watch.stop();

    ASSERT_GE(addsAtCancel, 2);
    EXPECT_TRUE(cancelShown);
    // No add went out after 取消.
    EXPECT_EQ(stub.requests(QStringLiteral("addProduct.do")).size(), addsAtCancel);
    // The add on its way when 取消 came finished its row; every row done stays in the grid.
    EXPECT_EQ(window->ds_ImpXls2DS->count(), addsAtCancel);
    EXPECT_EQ(window->iOk, addsAtCancel);
    const QString report = QStringLiteral("导入已取消：前【%1】行已处理，成功添加商品【%1】个;商品【0】个未添加").arg(addsAtCancel);
    EXPECT_EQ(messages.texts(), QStringList({report}));
    EXPECT_EQ(window->sLabel1->text(), report);
    EXPECT_FALSE(window->BitBtn_cancel->isVisible());
    EXPECT_TRUE(window->BitBtn_import->isEnabled());
    // The sheet stays open: a cancelled dialog imports it again from the start.
    EXPECT_TRUE(window->b_OpenedXlsFile);
}

TEST_F(AddProductListTest, OnlyTheCancelButtonTakesInputWhileRowsGoOut)
{
    StubReply slowAdd = StubReply::ok(QStringLiteral("添加成功"));
    slowAdd.delayMs = 300;
    stub.enqueue(QStringLiteral("addProduct.do"), slowAdd);
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({}));
    window->show();

    // Keys for the grid (delete a row, leave with Esc) arrive while the first add waits.
    bool sent = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The second row's add has not gone out yet, so the keys arrive while the first add is
        // waiting.
        if (!sent && stub.requests(QStringLiteral("addProduct.do")).size() == 1) {
            sent = true;
            QTest::keyClick(window->DBGridEh1->view(), Qt::Key_Escape);
            QTest::keyClick(window->DBGridEh1->view(), Qt::Key_Delete);
        }
    });
    watch.start(1);
    import(sheet({row(QStringLiteral("P1"), QStringLiteral("茶")), row(QStringLiteral("P2"), QStringLiteral("水"))}));
    watch.stop();

    EXPECT_TRUE(sent);
    EXPECT_TRUE(window->isVisible());
    // Esc did not close the window and Delete removed no row; both rows were imported.
    EXPECT_EQ(window->ds_ImpXls2DS->count(), 2);
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("成功添加商品【2】个;重复商品【0】个未添加")}));
}

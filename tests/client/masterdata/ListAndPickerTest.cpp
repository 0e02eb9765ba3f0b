/*
 * Drives each master-data list page and picker against a stubbed server, then checks the request
 * lines they send, how they treat reply codes, what they show and what they hand back. Each test
 * registers stub replies per endpoint before opening a page or picker through a TF entry point on
 * the fixture's host, because opening sends the first list request at once. Modal dialogs are
 * answered in advance with onNextModal or onModalSequence. Results are then read back through
 * linesOf, the message log or the grid. Table-driven tests clear recorded requests per case so
 * that request counts stay per case.
 */
#include "MasterFixture.h"

#include "base/NumberText.h"
#include "masterdata/MasterTable.h"
#include "masterdata/U_addProduct.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_queryCustomer.h"
#include "masterdata/U_queryPaytype.h"
#include "masterdata/U_queryProduct.h"
#include "masterdata/U_queryProducttype.h"
#include "masterdata/U_querySupplier.h"
#include "masterdata/U_queryWarehouse.h"
#include "masterdata/U_supplier.h"
#include "masterdata/U_warehouse.h"
#include "widgets/RecordGrid.h"

#include "widgets/SearchBox.h"
#include <QTableView>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using PageOpen = std::function<bool(PageHost &)>;
/// Opens a picker with a search text; returns the choice as "id|name".
using PickerOpen = std::function<bool(PageHost &, const QString &, int &, QString &)>;

// Builds a JSON row from key/value pairs. QJsonObject::insert replaces an existing key, so a key
// given twice keeps its later value.
QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> values)
{
    QJsonObject object;
    for (const auto &[key, value] : values)
        object.insert(key, value);
    return object;
}

// qobject_cast yields nullptr when the last page is not a MasterListPage, so callers can ASSERT_NE
// before using it.
MasterListPage *lastListPage(TestHost &host)
{
    return qobject_cast<MasterListPage *>(host.lastPage());
}

// One master-data kind in the request-line test. Both line lists are compared with QStringList
// equality, so they fix the exact order in which each kind writes its lines, not just which lines
// are sent.
struct KindCase
{
    const char *what;
    PageOpen page;
    // Gives every kind's bShowFind one common signature, so the loop can call any picker the same
    // way.
    PickerOpen picker;
    QString endpoint;
    QStringList listLines;   // after typing " 螺 丝 " and ticking "显示停用"
    QStringList pickerLines; // opened with " 螺 丝 "
};

// Carries no state of its own. The stub, host, messages and modal helpers all come from
// MasterTest.
class ListAndPickerTest : public MasterTest
{
};

TEST_F(ListAndPickerTest, ListPagesAndPickersSendTheirOwnRequestLines)
{
    // The data line expected once " 螺 丝 " has been typed: the leading and trailing spaces are
    // dropped and the inner one is kept, so " 螺 丝 " becomes "螺 丝".
    const QString d = QStringLiteral("data=螺 丝");
    // Picker line orders differ by kind. Product type puts pageSize before isValid, while supplier
    // and customer put isValid before data. Each kind is held to its own order.
    const KindCase cases[] = {
        {"product",
         TFproduct::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             // The product picker has extra outputs in the order id, num, name, buy, sale,
             // barcode, photo. The spare strings take the ones this test ignores, so name still
             // receives the product name.
             QString a, b, c, e, f;
             return TFqueryProduct::bShowFind(h, t, id, a, name, b, c, e, f);
         },
         "getAllProduct.do",
         {"enterpriseId=7", "supplierId=0", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", "supplierId=0", d, "isValid=0", "pageSize=0"}},
        {"product type",
         TFproducttype::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryProducttype::bShowFind(h, t, id, name);
         },
         "getAllProductType.do",
         {"enterpriseId=7", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", d, "pageSize=0", "isValid=0"}},
        {"supplier",
         TFsupplier::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFquerySupplier::bShowFind(h, t, id, name);
         },
         "getAllSupplier.do",
         {"enterpriseId=7", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", "isValid=0", d, "pageSize=0"}},
        {"customer",
         TFcustomer::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryCustomer::bShowFind(h, t, id, name);
         },
         "getAllCustomer.do",
         {"enterpriseId=7", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", "isValid=0", d, "pageSize=0"}},
        {"warehouse",
         TFwarehouse::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryWarehouse::bShowFind(h, t, id, name);
         },
         "getAllWarehouse.do",
         {"enterpriseId=7", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", d, "isValid=0", "pageSize=0"}},
        {"payment account",
         TFpaytype::bShowForm,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryPaytype::bShowFind(h, t, id, name);
         },
         "getAllPayType.do",
         {"enterpriseId=7", d, "isValid=1", "pageSize=0"},
         {"enterpriseId=7", d, "isValid=0", "pageSize=0"}},
    };
    // Every kind runs the same sequence: open the list, search and tick the check box, then open
    // the picker with the same text.
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        // An empty row set is enough here, because only the outgoing requests are checked.
        stub.reply(c.endpoint, rowsReply({}));
        c.page(host);
        MasterListPage *page = lastListPage(host);
        ASSERT_NE(page, nullptr);
        // Made: an empty search and records in use.
        QStringList first = c.listLines;
        // Derives the opening request from listLines by blanking the data line and setting
        // isValid=0. For product this gives enterpriseId=7, supplierId=0, data=, isValid=0,
        // pageSize=0.
        first.replace(first.indexOf(d), QStringLiteral("data="));
        first.replace(first.indexOf(QStringLiteral("isValid=1")), QStringLiteral("isValid=0"));
        // Opening the page sends exactly one list request.
        ASSERT_EQ(linesOf(c.endpoint).size(), 1);
        EXPECT_EQ(linesOf(c.endpoint).last(), first);

        page->Edit_find->setText(QStringLiteral(" 螺 丝 "));
        QTest::keyClick(page->Edit_find, Qt::Key_Return);
        page->CheckBox1->setChecked(true);
        // Three requests by now: the opening load plus two more. The last one must carry both the
        // trimmed search text and isValid=1.
        ASSERT_EQ(linesOf(c.endpoint).size(), 3);
        EXPECT_EQ(linesOf(c.endpoint).last(), c.listLines);

        // Cleared so that the picker's own single request is counted alone.
        stub.clearRequests();
        QString shownText;
        // The picker's search box is read while it is modal. This shows the text is displayed
        // untrimmed even though the request carries the trimmed form.
        onNextModal([&](QWidget *picker) {
            shownText = picker->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
            clickButton(picker, QStringLiteral("BitBtn_close"));
        });
        int id = -1;
        QString name = QStringLiteral("x");
        c.picker(host, QStringLiteral(" 螺 丝 "), id, name);
        EXPECT_EQ(shownText, QStringLiteral(" 螺 丝 "));
        ASSERT_EQ(linesOf(c.endpoint).size(), 1);
        // Pickers send isValid=0 with a search text, unlike the list page once its check box is
        // ticked.
        EXPECT_EQ(linesOf(c.endpoint).last(), c.pickerLines);
        // An empty reply must raise no message of any kind. The joined texts go into the failure
        // output for diagnosis.
        EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(ListAndPickerTest, EachCallerTreatsReplyCodesItsOwnWay)
{
    const PickerOpen productPicker = [](PageHost &h, const QString &t, int &id, QString &name) {
        QString a, b, c, e, f;
        return TFqueryProduct::bShowFind(h, t, id, a, name, b, c, e, f);
    };
    const PickerOpen typePicker = [](PageHost &h, const QString &t, int &id, QString &name) {
        return TFqueryProducttype::bShowFind(h, t, id, name);
    };
    const PickerOpen warehousePicker = [](PageHost &h, const QString &t, int &id, QString &name) {
        return TFqueryWarehouse::bShowFind(h, t, id, name);
    };
    // Each case sets either page or picker and leaves the other as nullptr. The loop chooses the
    // path by whether page is set.
    const struct
    {
        const char *what;
        PageOpen page; // or
        PickerOpen picker;
        QString endpoint;
        int code;
        QStringList messages;
    } cases[] = {
        {"product list, nothing found", TFproduct::bShowForm, nullptr, "getAllProduct.do", 10002, {}},
        {"product list, refused", TFproduct::bShowForm, nullptr, "getAllProduct.do", 10006, {"10006=不行"}},
        {"product picker, nothing found", nullptr, productPicker, "getAllProduct.do", 10002, {}},
        {"product picker, refused", nullptr, productPicker, "getAllProduct.do", 10006, {"不行"}},
        {"product type list, 10002 is shown",
         TFproducttype::bShowForm,
         nullptr,
         "getAllProductType.do",
         10002,
         {"不行"}},
        {"product type picker, 10002 is shown", nullptr, typePicker, "getAllProductType.do", 10002, {"不行"}},
        {"supplier list, 10003 is shown",
         TFsupplier::bShowForm,
         nullptr,
         "getAllSupplier.do",
         10003,
         {"不行"}},
        {"warehouse picker, 10002 is shown", nullptr, warehousePicker, "getAllWarehouse.do", 10002, {"不行"}},
        {"payment account list", TFpaytype::bShowForm, nullptr, "getAllPayType.do", 10005, {"不行"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Every case answers with its code and the text "不行", which the expected messages echo
        // back.
        stub.reply(c.endpoint, StubReply::envelope(c.code, QStringLiteral("不行")));
        // Starts at -1, so a path that never reads the row count fails the final check.
        int rows = -1;
        if (c.page) {
            c.page(host);
            // The list page stays open after bShowForm returns, so its data set can be read
            // afterwards. The picker's data set is read inside its modal handler while the picker
            // is still shown.
            rows = masterRowCount(*lastListPage(host)->ds_DataSet);
        } else {
            onNextModal([&](QWidget *picker) {
                rows = masterRowCount(*static_cast<MasterPicker *>(picker)->ds_DataSet);
                clickButton(picker, QStringLiteral("BitBtn_close"));
            });
            int id = 0;
            QString name;
            c.picker(host, QString(), id, name);
        }
        // Only Info-kind messages are compared, and in order.
        EXPECT_EQ(messages.texts(Messages::Kind::Info), c.messages);
        // No code may leave rows behind, whether the code was shown or not.
        EXPECT_EQ(rows, 0);
    }
}

// Two type rows. Id 5 has valid given as the string "0" and id 8 has valid as the number 1. The
// tests treat the second as the disabled type, so both JSON types must be read as numbers.
QJsonArray typeRows()
{
    return {row({{"productTypeId", 5}, {"productTypeName", "五金"}, {"comment", "螺丝螺母"}, {"valid", "0"}}),
            row({{"productTypeId", 8}, {"productTypeName", "旧货"}, {"comment", ""}, {"valid", 1}})};
}

TEST_F(ListAndPickerTest, ListShowsRowsWithIdentifiersHiddenAndDisabledRowsInRed)
{
    stub.reply(QStringLiteral("getAllProductType.do"), rowsReply(typeRows()));
    TFproducttype::bShowForm(host);
    MasterListPage *page = lastListPage(host);
    ASSERT_EQ(masterRowCount(*page->ds_DataSet), 2);
    // After loading, the first row is current.
    EXPECT_EQ(currentMasterRow(*page->ds_DataSet).text(QStringLiteral("类型名称")), QStringLiteral("五金"));
    // Columns 0 and 3 are hidden while column 1 stays shown.
    EXPECT_TRUE(page->DBGridEh1->view()->isColumnHidden(0));
    EXPECT_FALSE(page->DBGridEh1->view()->isColumnHidden(1));
    EXPECT_TRUE(page->DBGridEh1->view()->isColumnHidden(3));
    // On the list page the name column is 249 wide. The product type picker keeps 152 for the same
    // column.
    EXPECT_EQ(page->DBGridEh1->columnWidth(QStringLiteral("类型名称")), 249);
    EXPECT_FALSE(masterRowIsRed(page->DBGridEh1, 0));
    EXPECT_TRUE(masterRowIsRed(page->DBGridEh1, 1));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("商品类型"));
    EXPECT_EQ(page->Edit_find->placeholderText(), QStringLiteral("输入编号,名称查询"));

    // The placeholder is set per kind: the product page shows none.
    TFproduct::bShowForm(host);
    EXPECT_EQ(lastListPage(host)->Edit_find->placeholderText(), QString());
}

TEST_F(ListAndPickerTest, EditAndCopyDoNothingOnAnEmptyList)
{
    stub.reply(QStringLiteral("getAllSupplier.do"), rowsReply({}));
    TFsupplier::bShowForm(host);
    MasterListPage *page = lastListPage(host);
    // The guard counts every modal dialog that opens while it lives.
    ModalGuard guard;
    page->BitBtn_update->click();
    page->BitBtn_copyadd->click();
    page->editCurrent();
    EXPECT_EQ(guard.seen(), 0);
    // The only request is the opening list load, so neither button nor editCurrent reloads or
    // sends anything on an empty list.
    EXPECT_EQ(stub.count(), 1);
}

TEST_F(ListAndPickerTest, CopyAddRepeatsFromTheSameRowAndReloadsOnceWhenCancelled)
{
    stub.reply(QStringLiteral("getAllProductType.do"), rowsReply(typeRows()));
    stub.reply(QStringLiteral("addProductType.do"), StubReply::ok(QStringLiteral("新增成功")));
    TFproducttype::bShowForm(host);
    MasterListPage *page = lastListPage(host);
    // The text is set without pressing Return. The single reload at the end still carries
    // "data=旧", so the reload reads the box's current text.
    page->Edit_find->setText(QStringLiteral("旧"));
    setMasterCurrentRow(page->DBGridEh1, 1); // the disabled type
    // Cleared after setup so only copy-add traffic is recorded.
    stub.clearRequests();

    QStringList shownNames;
    QList<bool> ticked;
    // Returns a dialog handler bound to one new name; an empty name cancels instead of saving.
    // newName is captured by value because the outer call has returned by the time the handler
    // runs.
    auto round = [&](const QString &newName) {
        return [&, newName](QWidget *dialog) {
            shownNames << dialog->findChild<QLineEdit *>(QStringLiteral("Edit_Name"))->text();
            ticked << dialog->findChild<QCheckBox *>(QStringLiteral("CheckBox_Valid"))->isChecked();
            if (newName.isEmpty()) {
                clickButton(dialog, QStringLiteral("BitBtn_close"));
                return;
            }
            typeInto(dialog, QStringLiteral("Edit_Name"), newName);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
        };
    };
    // A single click leads to three dialogs: two saves, then a cancel. Copy-add keeps reopening
    // the dialog for as long as each save succeeds.
    onModalSequence({round(QStringLiteral("旧货2")), round(QStringLiteral("旧货3")), round(QString())});
    page->BitBtn_copyadd->click();

    // Every dialog shows the source row's name "旧货", not the previously saved name. Each copy
    // starts from the same row.
    EXPECT_EQ(shownNames, (QStringList{"旧货", "旧货", "旧货"}));
    // The disabled row (valid 1) shows CheckBox_Valid ticked every time.
    EXPECT_EQ(ticked, (QList<bool>{true, true, true}));
    const QList<QStringList> adds = linesOf(QStringLiteral("addProductType.do"));
    ASSERT_EQ(adds.size(), 2);
    // The add request carries no id line: only name, comment, enterpriseId and valid, in that
    // order.
    EXPECT_EQ(adds.at(0), (QStringList{"productTypeName=旧货2", "comment=", "enterpriseId=7", "valid=1"}));
    EXPECT_EQ(adds.at(1).first(), QStringLiteral("productTypeName=旧货3"));
    const QList<QStringList> reloads = linesOf(QStringLiteral("getAllProductType.do"));
    // Only one reload for the whole run of two saves and a cancel, not one reload per save.
    ASSERT_EQ(reloads.size(), 1);
    EXPECT_EQ(reloads.first().at(1), QStringLiteral("data=旧"));
}

TEST_F(ListAndPickerTest, EditByButtonOrDoubleClickSendsTheRowAsItWasAndKeepsTheSearch)
{
    stub.reply(QStringLiteral("getAllProductType.do"), rowsReply(typeRows()));
    stub.reply(QStringLiteral("setProductType.do"), StubReply::ok(QStringLiteral("修改成功")));
    TFproducttype::bShowForm(host);
    MasterListPage *page = lastListPage(host);
    page->Edit_find->setText(QStringLiteral("五"));
    // The same edit is driven once by the button and once by double-clicking row 0. Both must
    // behave alike.
    for (const char *how : {"button", "double click"}) {
        SCOPED_TRACE(how);
        stub.clearRequests();
        // Confirms without touching any field.
        onNextModal([](QWidget *dialog) { clickButton(dialog, QStringLiteral("BitBtn_ok")); });
        if (QLatin1String(how) == QLatin1String("button"))
            page->BitBtn_update->click();
        else
            activateMasterRow(page->DBGridEh1, 0);
        ASSERT_EQ(linesOf(QStringLiteral("setProductType.do")).size(), 1);
        // The set request repeats the loaded row. The string "0" from the JSON is sent as valid=0.
        EXPECT_EQ(linesOf(QStringLiteral("setProductType.do")).first(),
                  (QStringList{"productTypeId=5", "productTypeName=五金", "comment=螺丝螺母",
                               "enterpriseId=7", "valid=0"}));
        // Each save reloads once with the search text "五", which was set without Return.
        ASSERT_EQ(linesOf(QStringLiteral("getAllProductType.do")).size(), 1);
        EXPECT_EQ(linesOf(QStringLiteral("getAllProductType.do")).first().at(1), QStringLiteral("data=五"));
    }
}

/// "修改" then "确定" with nothing changed: the set request carries the row exactly. Every
/// field holds a value of its own, so two fields passed in each other's place show.
struct RoundTripCase
{
    const char *what;
    PageOpen page;
    QString listEndpoint;
    QJsonObject row;
    QString setEndpoint;
    QStringList lines;
};

TEST_F(ListAndPickerTest, EditingWithoutChangesSendsTheRowBackExactly)
{
    // Shared fields for supplier and customer, each with a value of its own so that a swap between
    // two fields shows up.
    const QJsonObject party{{"phone", "电话1"},   {"address", "地址2"}, {"person", "联系人3"},
                            {"personPhone", "联系人电话4"}, {"fax", "传真5"}, {"email", "邮箱6"},
                            {"zipCode", "邮编7"}, {"qq", "qq8"},       {"comment", "备注9"},
                            {"valid", 1}};
    // Takes base by value, so each call extends its own copy of party.
    auto with = [](QJsonObject base, std::initializer_list<QPair<QString, QJsonValue>> more) {
        for (const auto &[key, value] : more)
            base.insert(key, value);
        return base;
    };
    // QJsonObject keeps its keys sorted, so this expected order comes from the sender, not from
    // the row. enterpriseId goes last.
    const QStringList partyLines = {"phone=电话1", "address=地址2", "person=联系人3", "personPhone=联系人电话4",
                                    "fax=传真5",   "email=邮箱6",   "zipCode=邮编7",  "qq=qq8",
                                    "comment=备注9", "valid=1",     "enterpriseId=7"};
    // Some fields in the rows are never sent: product type and supplier names, supplierNum, and
    // the payment account's money. Numbers come back in short form, so 12.5 becomes
    // "buyPrice=12.5".
    const RoundTripCase cases[] = {
        {"product",
         TFproduct::bShowForm,
         "getAllProduct.do",
         row({{"productId", 11},
              {"productNum", "编号P"},
              {"productName", "名称N"},
              {"productTypeId", 6},
              {"productTypeName", "类型T"},
              {"supplierId", 4},
              {"supplierNum", "S4"},
              {"supplierName", "供应商S"},
              {"buyPrice", 12.5},
              {"salePrice", 3.25},
              {"standard", "规格G"},
              {"type", "型号X"},
              {"unit", "单位U"},
              {"area", "厂家A"},
              {"barcode", "条码B"},
              {"comment", "备注C"},
              {"smallPhoto", ""},
              {"valid", 0}}),
         "setProduct.do",
         {"productId=11", "productNum=编号P", "productName=名称N", "standard=规格G", "type=型号X", "unit=单位U",
          "area=厂家A", "barcode=条码B", "buyPrice=12.5", "salePrice=3.25", "supplierId=4", "productTypeId=6",
          "smallPhoto=", "comment=备注C", "valid=0", "enterpriseId=7"}},
        {"supplier",
         TFsupplier::bShowForm,
         "getAllSupplier.do",
         with(party, {{"supplierId", 21}, {"supplierNum", "编号S"}, {"supplierName", "名称S"}}),
         "setSupplier.do",
         QStringList{"supplierId=21", "supplierNum=编号S", "supplierName=名称S"} + partyLines},
        {"customer",
         TFcustomer::bShowForm,
         "getAllCustomer.do",
         with(party, {{"customerId", 31}, {"customerNum", "编号C"}, {"customerName", "名称C"}}),
         "setCustomer.do",
         QStringList{"customerId=31", "customerNum=编号C", "customerName=名称C"} + partyLines},
        {"warehouse",
         TFwarehouse::bShowForm,
         "getAllWarehouse.do",
         row({{"warehouseId", 41},
              {"warehouseNum", "编号W"},
              {"warehouseName", "名称W"},
              {"phone", "电话1"},
              {"address", "地址2"},
              {"person", "联系人3"},
              {"personPhone", "联系人电话4"},
              {"fax", "传真5"},
              {"comment", "备注9"},
              {"valid", 1}}),
         "setWarehouse.do",
         {"warehouseId=41", "warehouseNum=编号W", "warehouseName=名称W", "phone=电话1", "address=地址2",
          "person=联系人3", "personPhone=联系人电话4", "fax=传真5", "comment=备注9", "valid=1",
          "enterpriseId=7"}},
        {"payment account",
         TFpaytype::bShowForm,
         "getAllPayType.do",
         row({{"payTypeId", 51},
              {"payTypeName", "名称Y"},
              {"money", 99.5},
              {"payQr", ""},
              {"comment", "备注9"},
              {"valid", 0}}),
         "setPayType.do",
         {"payTypeId=51", "payTypeName=名称Y", "payQr=", "comment=备注9", "valid=0", "enterpriseId=7"}},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        // A single row, so it is the current row that 修改 edits.
        stub.reply(c.listEndpoint, rowsReply({c.row}));
        stub.reply(c.setEndpoint, StubReply::ok(QStringLiteral("修改成功")));
        c.page(host);
        MasterListPage *page = lastListPage(host);
        ASSERT_NE(page, nullptr);
        onNextModal([](QWidget *dialog) { clickButton(dialog, QStringLiteral("BitBtn_ok")); });
        page->BitBtn_update->click();
        const QList<QStringList> sets = linesOf(c.setEndpoint);
        ASSERT_EQ(sets.size(), 1);
        EXPECT_EQ(sets.first(), c.lines);
        // The only message expected is the success text from the set reply.
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("修改成功")});
    }
}

TEST_F(ListAndPickerTest, AfterASaveTheListShowsTheSavedRecordAsTheCurrentRow)
{
    // Builds supplier rows whose number and name derive from the id. For id 9 these are "S9" and
    // "供应商9".
    const auto suppliers = [](std::initializer_list<int> ids) {
        QJsonArray rows;
        for (int id : ids)
            rows.append(row({{"supplierId", id},
                             {"supplierNum", QStringLiteral("S%1").arg(id)},
                             {"supplierName", QStringLiteral("供应商%1").arg(id)},
                             {"valid", 0}}));
        return rows;
    };
    using Act = std::function<void(MasterListPage *)>;
    // Fills number and name and confirms. For 修改 this overwrites the row's values; for 空白新增 it
    // fills the blank dialog.
    const auto saveOnce = [](QPushButton *button) {
        onNextModal([](QWidget *dialog) {
            typeInto(dialog, QStringLiteral("Edit_Num"), QStringLiteral("S9"));
            typeInto(dialog, QStringLiteral("Edit_Name"), QStringLiteral("新供应商"));
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
        });
        button->click();
    };
    // startRow is the row selected before acting. reloaded is what the list gets back after the
    // save, and currentId is the id expected to be current afterwards.
    const struct
    {
        const char *what;
        int startRow;
        Act act;
        QJsonArray reloaded;
        QString currentId;
    } cases[] = {
        {"修改 keeps the record current wherever it lands", 1,
         [&](MasterListPage *p) { saveOnce(p->BitBtn_update); }, suppliers({3, 1, 2}), "2"},
        {"空白新增 makes the new record current", 0, [&](MasterListPage *p) { saveOnce(p->BitBtn_add); },
         suppliers({1, 9, 2, 3}), "9"},
        {"复制新增 makes the last record stored current", 0,
         [](MasterListPage *p) {
             const auto ok = [](QWidget *d) { clickButton(d, QStringLiteral("BitBtn_ok")); };
             onModalSequence({ok, ok, [](QWidget *d) { clickButton(d, QStringLiteral("BitBtn_close")); }});
             p->BitBtn_copyadd->click();
         },
         suppliers({1, 2, 3, 10, 11}), "11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The test relies on the queued reply answering the opening load and the registered reply
        // answering the reload. Only then does startRow refer to {1,2,3}.
        stub.enqueue(QStringLiteral("getAllSupplier.do"), rowsReply(suppliers({1, 2, 3})));
        stub.reply(QStringLiteral("getAllSupplier.do"), rowsReply(c.reloaded));
        stub.reply(QStringLiteral("setSupplier.do"), StubReply::ok(QStringLiteral("修改成功")));
        stub.reply(QStringLiteral("addSupplier.do"), StubReply::ok(QStringLiteral("添加成功")));
        TFsupplier::bShowForm(host);
        MasterListPage *page = lastListPage(host);
        ASSERT_NE(page, nullptr);
        setMasterCurrentRow(page->DBGridEh1, c.startRow);
        c.act(page);
        EXPECT_EQ(currentMasterRow(*page->ds_DataSet).text(QStringLiteral("SupplierId")), c.currentId);
    }
}

TEST_F(ListAndPickerTest, ARowThatHoldsNoNumberOpensNoDialog)
{
    // buyPrice holds "abc", which is not a number. The list still loads, but the failure shows up
    // once the row is opened for editing.
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({row({{"productId", 1},
                                                                   {"productNum", "P1"},
                                                                   {"productTypeId", 2},
                                                                   {"supplierId", 0},
                                                                   {"buyPrice", "abc"},
                                                                   {"salePrice", 1},
                                                                   {"valid", 0}})}));
    TFproduct::bShowForm(host);
    ModalGuard guard;
    lastListPage(host)->BitBtn_update->click();
    EXPECT_EQ(guard.seen(), 0);
    // Exactly one error is logged: the field label "建议进价" followed by the not-a-number text for
    // "abc".
    EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList{QStringLiteral("建议进价") + notANumberMessage(u"abc")});
}

TEST_F(ListAndPickerTest, BlankAddEmptiesTheSearchBoxExceptOnTheWarehousePage)
{
    const struct
    {
        const char *what;
        PageOpen page;
        QString list, add;
        QList<QPair<QString, QString>> typed;
        // The search text expected both in the box and in the reload's data line after a blank
        // add.
        QString searchAfter;
    } cases[] = {
        {"payment account",
         TFpaytype::bShowForm,
         "getAllPayType.do",
         "addPayType.do",
         {{"Edit_Name", "现金"}},
         ""},
        {"warehouse",
         TFwarehouse::bShowForm,
         "getAllWarehouse.do",
         "addWarehouse.do",
         {{"Edit_Num", "W9"}, {"Edit_Name", "新仓"}},
         "仓"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.reply(c.list, rowsReply({}));
        stub.reply(c.add, StubReply::ok(QStringLiteral("ok")));
        c.page(host);
        MasterListPage *page = lastListPage(host);
        // The search is set before clearing requests, so only the save and its reload are counted.
        page->Edit_find->setText(QStringLiteral("仓"));
        stub.clearRequests();
        onNextModal([&](QWidget *dialog) {
            for (const auto &[name, text] : c.typed)
                typeInto(dialog, name, text);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
        });
        page->BitBtn_add->click();
        EXPECT_EQ(page->Edit_find->text(), c.searchAfter);
        ASSERT_EQ(linesOf(c.list).size(), 1);
        // The reload's second line is the data line. It shows that the payment page reloads with
        // "data=" while the warehouse page keeps "data=仓".
        EXPECT_EQ(linesOf(c.list).first().at(1), QStringLiteral("data=") + c.searchAfter);
    }
}

TEST_F(ListAndPickerTest, PickersHandBackTheChoiceOrZeroAndEmptyAfterACancel)
{
    // Two suppliers with ids 3 and 4, so a chosen id shows which row was taken.
    stub.reply(
        QStringLiteral("getAllSupplier.do"),
        rowsReply({row({{"supplierId", 3}, {"supplierNum", "S1"}, {"supplierName", "甲"}, {"valid", 0}}),
                   row({{"supplierId", 4}, {"supplierNum", "S2"}, {"supplierName", "乙"}, {"valid", 0}})}));
    const struct
    {
        const char *how;
        std::function<void(MasterPicker *)> act;
        bool chosen;
        int id;
        QString name;
    } cases[] = {
        {"选择",
         [](MasterPicker *p) {
             setMasterCurrentRow(p->DBGridEh1, 1);
             p->BitBtn_ok->click();
         },
         true, 4, "乙"},
        {"Enter in the grid",
         [](MasterPicker *p) {
             setMasterCurrentRow(p->DBGridEh1, 1);
             QTest::keyClick(p->DBGridEh1->view(), Qt::Key_Return);
         },
         true, 4, "乙"},
        {"double click", [](MasterPicker *p) { activateMasterRow(p->DBGridEh1, 0); }, true, 3, "甲"},
        {"退出", [](MasterPicker *p) { p->BitBtn_close->click(); }, false, 0, ""},
        {"close box", [](MasterPicker *p) { p->reject(); }, false, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        bool gridHasFocus = false;
        onNextModal([&](QWidget *modal) {
            auto *picker = static_cast<MasterPicker *>(modal);
            // Focus is checked as soon as the picker opens, before any action. The grid must
            // already hold it.
            gridHasFocus = picker->focusWidget() == picker->DBGridEh1->view();
            c.act(picker);
        });
        int id = 99;
        QString name = QStringLiteral("之前");
        EXPECT_EQ(TFquerySupplier::bShowFind(host, QString(), id, name), c.chosen);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(gridHasFocus);
    }
}

TEST_F(ListAndPickerTest, TheProductTypePickerHandsBackWhatItWasGivenWhenCancelled)
{
    stub.reply(QStringLiteral("getAllProductType.do"), rowsReply(typeRows()));
    int widths[2] = {};
    onNextModal([&](QWidget *modal) {
        auto *picker = static_cast<MasterPicker *>(modal);
        widths[0] = picker->DBGridEh1->columnWidth(QStringLiteral("类型名称"));
        widths[1] = picker->DBGridEh1->columnWidth(QStringLiteral("备注"));
        picker->BitBtn_close->click();
    });
    // Unlike the supplier picker, cancelling here leaves the caller's id 5 and name untouched.
    int id = 5;
    QString name = QStringLiteral("五金");
    EXPECT_FALSE(TFqueryProducttype::bShowFind(host, QString(), id, name));
    EXPECT_EQ(id, 5);
    EXPECT_EQ(name, QStringLiteral("五金"));
    // It keeps its design widths instead of fitting them.
    EXPECT_EQ(widths[0], 152);
    EXPECT_EQ(widths[1], 249);
}

TEST_F(ListAndPickerTest, TheProductPickerHandsBackSevenValues)
{
    stub.reply(QStringLiteral("getAllProduct.do"), rowsReply({row({{"productId", 21},
                                                                   {"productNum", "P21"},
                                                                   {"productName", "扳手"},
                                                                   {"productTypeId", 1},
                                                                   {"buyPrice", 12.50},
                                                                   {"salePrice", "20"},
                                                                   {"barcode", "690"},
                                                                   {"smallPhoto", "b.png"},
                                                                   {"valid", 0}})}));
    const struct
    {
        bool choose;
        QStringList expected;
    } cases[] = {
        {true, {"21", "P21", "扳手", "12.5", "20", "690", "b.png"}},
        {false, {"0", "", "", "", "", "", ""}},
    };
    for (const auto &c : cases) {
        // Choosing takes the only row, which is current after loading.
        onNextModal([&](QWidget *picker) { clickButton(picker, c.choose ? "BitBtn_ok" : "BitBtn_close"); });
        int id = 7;
        QString num = "x", name = "x", buy = "x", sale = "x", barcode = "x", photo = "x";
        EXPECT_EQ(TFqueryProduct::bShowFind(host, QString(), id, num, name, buy, sale, barcode, photo),
                  c.choose);
        EXPECT_EQ((QStringList{QString::number(id), num, name, buy, sale, barcode, photo}), c.expected);
    }
}

TEST_F(ListAndPickerTest, ChoosingOnAnEmptyListDoesNothing)
{
    stub.reply(QStringLiteral("getAllCustomer.do"), rowsReply({}));
    bool stillOpen = false;
    // OK on an empty list leaves the picker open. It must then be closed explicitly, and bShowFind
    // returns false.
    onNextModal([&](QWidget *picker) {
        clickButton(picker, QStringLiteral("BitBtn_ok"));
        stillOpen = picker->isVisible();
        clickButton(picker, QStringLiteral("BitBtn_close"));
    });
    int id = 0;
    QString name;
    EXPECT_FALSE(TFqueryCustomer::bShowFind(host, QString(), id, name));
    EXPECT_TRUE(stillOpen);
}

TEST_F(ListAndPickerTest, PickerAddFollowsTheKindsRightAndReloads)
{
    const struct
    {
        const char *what;
        // A member pointer, so each case sets a different LoginContext right through .* in the
        // same loop.
        int LoginContext::*right;
        PickerOpen picker;
        QString list, add;
        QList<QPair<QString, QString>> typed;
        QString searchAfter;
    } cases[] = {
        {"warehouse: stock right",
         &LoginContext::stockAuthority,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryWarehouse::bShowFind(h, t, id, name);
         },
         "getAllWarehouse.do",
         "addWarehouse.do",
         {{"Edit_Num", "W1"}, {"Edit_Name", "仓"}},
         ""},
        {"product type: product right, keeps its search text",
         &LoginContext::productAuthority,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryProducttype::bShowFind(h, t, id, name);
         },
         "getAllProductType.do",
         "addProductType.do",
         {{"Edit_Name", "新类"}},
         "类"},
        {"payment account: shop right",
         &LoginContext::enterpriseAuthority,
         [](PageHost &h, const QString &t, int &id, QString &name) {
             return TFqueryPaytype::bShowFind(h, t, id, name);
         },
         "getAllPayType.do",
         "addPayType.do",
         {{"Edit_Name", "现金"}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.reply(c.list, rowsReply({}));
        stub.reply(c.add, StubReply::ok(QStringLiteral("ok")));
        for (int right : {0, 1}) {
            // superUser is cleared so that only the kind's own right decides whether the add
            // button is visible.
            host.loginContext().superUser = 0;
            host.loginContext().*c.right = right;
            // Starts opposite to the expected value, so a handler that never runs fails the check.
            bool visible = !right;
            onNextModal([&](QWidget *picker) {
                visible = picker->findChild<QPushButton *>(QStringLiteral("BitBtn_add"))->isVisible();
                clickButton(picker, QStringLiteral("BitBtn_close"));
            });
            int id = 0;
            QString name;
            c.picker(host, QString(), id, name);
            EXPECT_EQ(visible, right != 0);
        }
        // The right-loop ended with the right set to 1, so the add button is visible for the add
        // run below.
        stub.clearRequests();
        QString searchAfter = QStringLiteral("?");
        // "新增" returns once the dialog has stored the record and the picker has reloaded.
        onModalSequence({[&](QWidget *picker) {
                             clickButton(picker, QStringLiteral("BitBtn_add"));
                             searchAfter =
                                 picker->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
                             clickButton(picker, QStringLiteral("BitBtn_close"));
                         },
                         [&](QWidget *dialog) {
                             for (const auto &[name, text] : c.typed)
                                 typeInto(dialog, name, text);
                             clickButton(dialog, QStringLiteral("BitBtn_ok"));
                         }});
        int id = 0;
        QString name;
        // Opens with the search "类" to see whether the add keeps it.
        c.picker(host, QStringLiteral("类"), id, name);
        EXPECT_EQ(searchAfter, c.searchAfter);
        EXPECT_EQ(linesOf(c.add).size(), 1);
        // Two list requests: the picker's opening load and the reload after the add.
        ASSERT_EQ(linesOf(c.list).size(), 2);
        // The reload carries the search text as it stands after the add: emptied for warehouse and
        // payment account, kept as "类" for product type.
        EXPECT_TRUE(linesOf(c.list).last().contains(QStringLiteral("data=") + c.searchAfter));
    }
}

} // namespace

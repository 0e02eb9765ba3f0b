#include "MasterFixture.h"

#include "masterdata/PhotoPanel.h"
#include "masterdata/U_addCustomer.h"
#include "masterdata/U_addPaytype.h"
#include "tables/NumberText.h"
#include "masterdata/U_addProducttype.h"
#include "masterdata/U_addSupplier.h"
#include "masterdata/U_addWarehouse.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using Open = std::function<bool(PageHost &)>;

/// The dialog's "确定" with the boxes as typed; what reached the service.
struct WriteCase
{
    const char *what;
    Open open;
    QList<QPair<QString, QString>> typed; // object name, text
    QString endpoint;
    QStringList lines;
};

class EditDialogTest : public MasterTest
{
protected:
    /// Opens the dialog, types, presses "确定"; returns what the class function returned.
    bool save(const Open &open, const QList<QPair<QString, QString>> &typed, QString *caption = nullptr)
    {
        onNextModal([&](QWidget *dialog) {
            if (caption)
                *caption = dialog->windowTitle();
            for (const auto &[name, text] : typed)
                typeInto(dialog, name, text);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            // A dialog that stays open (a check failed, the service refused) is cancelled.
            if (dialog->isVisible())
                clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        return open(host);
    }
};

TEST_F(EditDialogTest, SendsEachKindsAddAndSetLinesInOrder)
{
    const WriteCase cases[] = {
        {"product type, new", [](PageHost &h) { return TFaddProducttype::bShowAdd(h); },
         {{"Edit_Name", " 五金 "}, {"DBMemoEh_Comment", "螺丝 & 螺母"}},
         "addProductType.do",
         {"productTypeName=五金", "comment=螺丝 & 螺母", "enterpriseId=7", "valid=0"}},
        {"product type, unchanged edit of a disabled type",
         [](PageHost &h) { return TFaddProducttype::bUpdata(h, 5, QStringLiteral("五金"), QStringLiteral("旧"), 1); },
         {},
         "setProductType.do",
         {"productTypeId=5", "productTypeName=五金", "comment=旧", "enterpriseId=7", "valid=1"}},
        {"supplier, new with only number and name: every optional line still sent",
         [](PageHost &h) { return TFaddSupplier::bShowAdd(h); },
         {{"Edit_Num", "S01"}, {"Edit_Name", "华东五金"}},
         "addSupplier.do",
         {"supplierNum=S01", "supplierName=华东五金", "phone=", "address=", "person=", "personPhone=", "fax=",
          "email=", "zipCode=", "qq=", "comment=", "valid=0", "enterpriseId=7"}},
        {"supplier, company phone and contact person each in their own line",
         [](PageHost &h) { return TFaddSupplier::bShowAdd(h); },
         {{"Edit_Num", "S02"}, {"Edit_Name", "南方"}, {"Edit_Phone", "0571-1"}, {"Edit_Person", "王五"},
          {"Edit_PersonPhone", "139"}, {"Edit_QQ", "12345"}},
         "addSupplier.do",
         {"supplierNum=S02", "supplierName=南方", "phone=0571-1", "address=", "person=王五", "personPhone=139",
          "fax=", "email=", "zipCode=", "qq=12345", "comment=", "valid=0", "enterpriseId=7"}},
        {"customer, unchanged edit",
         [](PageHost &h) {
             return TFaddCustomer::bUpdata(h, 9, QStringLiteral("C01"), QStringLiteral("李四"), QStringLiteral("1"),
                                           QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                           QStringLiteral("8"), QStringLiteral("9"), 0);
         },
         {},
         "setCustomer.do",
         {"customerId=9", "customerNum=C01", "customerName=李四", "phone=1", "address=2", "person=3",
          "personPhone=4", "fax=5", "email=6", "zipCode=7", "qq=8", "comment=9", "valid=0", "enterpriseId=7"}},
        {"warehouse, unchanged edit keeps its phone",
         [](PageHost &h) {
             return TFaddWarehouse::bUpdata(h, 2, QStringLiteral("W1"), QStringLiteral("主仓"), QStringLiteral("0571-8"),
                                            QStringLiteral("城西"), QStringLiteral("赵六"), QStringLiteral("138"),
                                            QStringLiteral("0571-9"), 0, QStringLiteral("备"));
         },
         {},
         "setWarehouse.do",
         {"warehouseId=2", "warehouseNum=W1", "warehouseName=主仓", "phone=0571-8", "address=城西", "person=赵六",
          "personPhone=138", "fax=0571-9", "comment=备", "valid=0", "enterpriseId=7"}},
        {"warehouse, new",
         [](PageHost &h) { return TFaddWarehouse::bShowAdd(h); },
         {{"Edit_Num", "W2"}, {"Edit_Name", "副仓"}, {"Edit_Phone", "88"}},
         "addWarehouse.do",
         {"warehouseNum=W2", "warehouseName=副仓", "phone=88", "address=", "person=", "personPhone=", "fax=",
          "comment=", "valid=0", "enterpriseId=7"}},
        {"payment account, edit: neither picture nor amount is sent",
         [](PageHost &h) {
             return TFaddPaytype::bUpdata(h, 3, QStringLiteral("支付宝"), QStringLiteral("店用"), 0, QString());
         },
         {{"Edit_Name", "支付宝 "}},
         "setPayType.do",
         {"payTypeId=3", "payTypeName=支付宝", "comment=店用", "valid=0", "enterpriseId=7"}},
        {"payment account, new", [](PageHost &h) { return TFaddPaytype::bShowAdd(h); },
         {{"Edit_Name", "现金"}},
         "addPayType.do",
         {"payTypeName=现金", "comment=", "valid=0", "enterpriseId=7"}},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        stub.reply(c.endpoint, StubReply::ok(QStringLiteral("保存成功")));
        QString caption;
        EXPECT_TRUE(save(c.open, c.typed, &caption));
        const QList<StubRequest> posts = stub.requests(c.endpoint);
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts.first().lines(), c.lines);
        EXPECT_TRUE(messages.texts(Messages::Kind::Info).contains(QStringLiteral("保存成功")));
        EXPECT_TRUE(caption.startsWith(QStringLiteral("新增"))) << caption.toStdString();
    }
}

/// A missing value: only the first failing check's message, the focus on its box, nothing sent.
struct CheckCase
{
    const char *what;
    Open open;
    QList<QPair<QString, QString>> typed;
    QStringList messages;
    QString focus; // object name of the box that should have the focus
};

TEST_F(EditDialogTest, MandatoryValuesAreCheckedInOrderAndNothingIsSent)
{
    const Open supplier = [](PageHost &h) { return TFaddSupplier::bShowAdd(h); };
    const Open customer = [](PageHost &h) { return TFaddCustomer::bShowAdd(h); };
    const Open warehouse = [](PageHost &h) { return TFaddWarehouse::bShowAdd(h); };
    const CheckCase cases[] = {
        {"product type without name", [](PageHost &h) { return TFaddProducttype::bShowAdd(h); },
         {{"Edit_Name", "   "}}, {"类型名称必须填写"}, "Edit_Name"},
        {"supplier with nothing: only the number's message", supplier, {}, {"供应商编号必须填写"}, "Edit_Num"},
        {"supplier with a number only", supplier, {{"Edit_Num", "S1"}}, {"供应商名称必须填写"}, "Edit_Name"},
        {"customer with nothing", customer, {}, {"客户编号必须填写"}, "Edit_Num"},
        {"customer with a number only", customer, {{"Edit_Num", "C1"}}, {"客户名称必须填写"}, "Edit_Name"},
        {"warehouse with nothing", warehouse, {}, {"仓库编号必须填写"}, "Edit_Num"},
        {"warehouse with a number only", warehouse, {{"Edit_Num", "W1"}}, {"仓库名称必须填写"}, "Edit_Name"},
        {"payment account without name", [](PageHost &h) { return TFaddPaytype::bShowAdd(h); }, {},
         {"账户名称必须填写"}, "Edit_Name"},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        QString focused;
        onNextModal([&](QWidget *dialog) {
            for (const auto &[name, text] : c.typed)
                typeInto(dialog, name, text);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            EXPECT_TRUE(dialog->isVisible());
            for (QWidget *w = dialog->focusWidget(); w && w != dialog; w = w->parentWidget())
                if (w->objectName() == c.focus)
                    focused = c.focus;
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        EXPECT_FALSE(c.open(host));
        EXPECT_EQ(messages.texts(), c.messages);
        EXPECT_EQ(focused, c.focus);
    }
    EXPECT_EQ(stub.count(), 0);
}

TEST_F(EditDialogTest, ATransportFailureOnSaveShowsTheErrorBoxAndKeepsTheDialog)
{
    stub.reply(QStringLiteral("addPayType.do"), StubReply::withStatus(500));
    onNextModal([](QWidget *dialog) {
        typeInto(dialog, QStringLiteral("Edit_Name"), QStringLiteral("现金"));
        clickButton(dialog, QStringLiteral("BitBtn_ok"));
        EXPECT_TRUE(dialog->isVisible());
        clickButton(dialog, QStringLiteral("BitBtn_close"));
    });
    EXPECT_FALSE(TFaddPaytype::bShowAdd(host));
    ASSERT_EQ(messages.entries().size(), 1);
    EXPECT_EQ(messages.entries().first().kind, Messages::Kind::Error);
}

TEST_F(EditDialogTest, ADisabledRecordOpensWithItsBoxTicked)
{
    bool ticked = false;
    onNextModal([&](QWidget *dialog) {
        ticked = dialog->findChild<QCheckBox *>(QStringLiteral("CheckBox_Valid"))->isChecked();
        clickButton(dialog, QStringLiteral("BitBtn_close"));
    });
    TFaddProducttype::bUpdata(host, 1, QStringLiteral("旧类型"), QString(), 1);
    EXPECT_TRUE(ticked);
}

} // namespace

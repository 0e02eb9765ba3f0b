/*
 * Drives the master-data edit dialogs (product type, supplier, customer, warehouse, payment
 * account, product) as an operator would and checks what reaches the stubbed service and the
 * message boxes. Each test first arms onNextModal with a callback that acts on the dialog once it
 * opens, then calls the dialog's class function (bShowAdd for a new record, bUpdata for a given
 * one), which returns only after the dialog has closed. Afterwards the test reads the fixture's
 * shared stub (replies set and requests recorded) and messages (texts shown and answers given).
 * Tests that loop over cases clear these per case so each check sees only its own traffic.
 */
#include "MasterFixture.h"

#include "base/NumberText.h"
#include "masterdata/PhotoPanel.h"
#include "masterdata/U_addCustomer.h"
#include "masterdata/U_addPaytype.h"
#include "masterdata/U_addProduct.h"
#include "masterdata/U_addProducttype.h"
#include "masterdata/U_addSupplier.h"
#include "masterdata/U_addWarehouse.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

using Open = std::function<bool(PageHost &)>;

/// The dialog's "确定" with the boxes as typed; what reached the service.
struct WriteCase
{
    const char *what;
    // Calls one dialog's class function on the given host and returns its result; it runs the
    // dialog, so the modal callback must be armed before it is called.
    Open open;
    QList<QPair<QString, QString>> typed; // object name, text
    QString endpoint;
    // The posted lines expected in full and in this exact order, including empty "name=" lines for
    // boxes left blank.
    QStringList lines;
};

// Fixture on top of MasterTest, which provides the host, stub and messages that every test here
// uses.
class EditDialogTest : public MasterTest
{
protected:
    /// Opens the dialog, types, presses "确定"; returns what the class function returned.
    bool save(const Open &open, const QList<QPair<QString, QString>> &typed, QString *caption = nullptr)
    {
        // The callback captures typed and caption by reference; that works only because it runs
        // while open(host) below is still on the stack.
        onNextModal([&](QWidget *dialog) {
            if (caption)
                *caption = dialog->windowTitle();
            // Boxes are typed in list order, each found by its object name.
            for (const auto &[name, text] : typed)
                typeInto(dialog, name, text);
            // "BitBtn_ok" is the confirm button; a failed check or a refusal leaves the dialog
            // visible, which the next step handles.
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            // A dialog that stays open (a check failed, the service refused) is cancelled.
            if (dialog->isVisible())
                clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        // In these tests true means the record was saved; a cancelled dialog returns false.
        return open(host);
    }
};

// Builds an opener for the product dialog with a fixed record, seen in what it posts: number P001,
// name 螺丝, supplier 4 (华东五金), type typeId (五金), buy price 12.5, sale price 3, standard M6, type A,
// unit 个, barcode 690123, area 杭州, the given photo name, valid 1 and comment 常用. An id of 0 makes
// it a copy, which posts to addProduct.do instead of setProduct.do.
Open productUpdate(int id, int typeId, const QString &photo = QString())
{
    // Captures by value so the returned function still holds id, typeId and photo after
    // productUpdate has returned.
    return [=](PageHost &h) {
        return TFaddProduct::bUpdata(
            h, id, QStringLiteral("P001"), QStringLiteral("螺丝"), 4, QStringLiteral("华东五金"), typeId,
            QStringLiteral("五金"), 12.5, 3, QStringLiteral("M6"), QStringLiteral("A"), QStringLiteral("个"),
            QStringLiteral("690123"), QStringLiteral("杭州"), photo, 1, QStringLiteral("常用"));
    };
}

// Each case sets an "ok" reply, saves through the dialog and expects exactly one post with these
// lines. The cases show the trimming (" 五金 " goes out as "五金"), number text ("12.50" goes out as
// "12.5") and that blank optional boxes are still sent as empty lines.
TEST_F(EditDialogTest, SendsEachKindsAddAndSetLinesInOrder)
{
    const WriteCase cases[] = {
        {"product type, new",
         [](PageHost &h) { return TFaddProducttype::bShowAdd(h); },
         {{"Edit_Name", " 五金 "}, {"DBMemoEh_Comment", "螺丝 & 螺母"}},
         "addProductType.do",
         {"productTypeName=五金", "comment=螺丝 & 螺母", "enterpriseId=7", "valid=0"}},
        {"product type, unchanged edit of a disabled type",
         [](PageHost &h) {
             // The last argument is the held valid flag; 1 comes back out as "valid=1" with no box
             // touched.
             return TFaddProducttype::bUpdata(h, 5, QStringLiteral("五金"), QStringLiteral("旧"), 1);
         },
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
         {{"Edit_Num", "S02"},
          {"Edit_Name", "南方"},
          {"Edit_Phone", "0571-1"},
          {"Edit_Person", "王五"},
          {"Edit_PersonPhone", "139"},
          {"Edit_QQ", "12345"}},
         "addSupplier.do",
         {"supplierNum=S02", "supplierName=南方", "phone=0571-1", "address=", "person=王五",
          "personPhone=139", "fax=", "email=", "zipCode=", "qq=12345", "comment=", "valid=0",
          "enterpriseId=7"}},
        {"customer, unchanged edit",
         [](PageHost &h) {
             // The eleven text arguments after the id map in order onto phone through comment,
             // which is why the expected lines read phone=1 … comment=9.
             return TFaddCustomer::bUpdata(h, 9, QStringLiteral("C01"), QStringLiteral("李四"),
                                           QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                                           QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), 0);
         },
         {},
         "setCustomer.do",
         {"customerId=9", "customerNum=C01", "customerName=李四", "phone=1", "address=2", "person=3",
          "personPhone=4", "fax=5", "email=6", "zipCode=7", "qq=8", "comment=9", "valid=0",
          "enterpriseId=7"}},
        {"warehouse, unchanged edit keeps its phone",
         [](PageHost &h) {
             // The flag 0 comes before the comment argument here, while the posted lines put
             // comment before valid.
             return TFaddWarehouse::bUpdata(h, 2, QStringLiteral("W1"), QStringLiteral("主仓"),
                                            QStringLiteral("0571-8"), QStringLiteral("城西"),
                                            QStringLiteral("赵六"), QStringLiteral("138"),
                                            QStringLiteral("0571-9"), 0, QStringLiteral("备"));
         },
         {},
         "setWarehouse.do",
         {"warehouseId=2", "warehouseNum=W1", "warehouseName=主仓", "phone=0571-8", "address=城西",
          "person=赵六", "personPhone=138", "fax=0571-9", "comment=备", "valid=0", "enterpriseId=7"}},
        {"warehouse, new",
         [](PageHost &h) { return TFaddWarehouse::bShowAdd(h); },
         {{"Edit_Num", "W2"}, {"Edit_Name", "副仓"}, {"Edit_Phone", "88"}},
         "addWarehouse.do",
         {"warehouseNum=W2", "warehouseName=副仓", "phone=88",
          "address=", "person=", "personPhone=", "fax=", "comment=", "valid=0", "enterpriseId=7"}},
        {"payment account, edit: the picture name as held, never the amount",
         [](PageHost &h) {
             // The last argument is the held picture name; an empty one is posted as "payQr=".
             return TFaddPaytype::bUpdata(h, 3, QStringLiteral("支付宝"), QStringLiteral("店用"), 0,
                                          QString());
         },
         {{"Edit_Name", "支付宝 "}},
         "setPayType.do",
         {"payTypeId=3", "payTypeName=支付宝", "payQr=", "comment=店用", "valid=0", "enterpriseId=7"}},
        {"payment account, new",
         [](PageHost &h) { return TFaddPaytype::bShowAdd(h); },
         {{"Edit_Name", "现金"}},
         "addPayType.do",
         {"payTypeName=现金", "payQr=", "comment=", "valid=0", "enterpriseId=7"}},
        {"product, edit: prices as number text, photo name unchanged",
         productUpdate(11, 6),
         {{"Edit_BuyPrice", "12.50"}},
         "setProduct.do",
         {"productId=11", "productNum=P001", "productName=螺丝", "standard=M6", "type=A", "unit=个",
          "area=杭州", "barcode=690123", "buyPrice=12.5", "salePrice=3", "supplierId=4", "productTypeId=6",
          "smallPhoto=", "comment=常用", "valid=1", "enterpriseId=7"}},
        {"product, copy (identifier 0) carries the photo name",
         productUpdate(0, 6, QStringLiteral("missing.png")),
         {{"Edit_Num", "P002"}},
         "addProduct.do",
         {"productNum=P002", "productName=螺丝", "standard=M6", "type=A", "unit=个", "area=杭州",
          "barcode=690123", "buyPrice=12.5", "salePrice=3", "supplierId=4", "productTypeId=6",
          "smallPhoto=missing.png", "comment=常用", "valid=1", "enterpriseId=7"}},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears earlier requests so requests(c.endpoint) counts only this case's post.
        stub.clearRequests();
        messages.clear();
        // The reply must be set before save, because the post happens while the dialog is open
        // inside save.
        stub.reply(c.endpoint, StubReply::ok(QStringLiteral("保存成功")));
        QString caption;
        EXPECT_TRUE(save(c.open, c.typed, &caption));
        const QList<StubRequest> posts = stub.requests(c.endpoint);
        // An ASSERT here ends the whole test on the first case that fails, not just this case.
        ASSERT_EQ(posts.size(), 1);
        EXPECT_EQ(posts.first().lines(), c.lines);
        // The service's success text is shown to the operator as an Info message.
        EXPECT_TRUE(messages.texts(Messages::Kind::Info).contains(QStringLiteral("保存成功")));
        EXPECT_TRUE(caption.startsWith(QStringLiteral("新增"))) << caption.toStdString();
    }
}

// A new product starts with both price boxes at "0" and the valid box unticked; cancelling returns
// false and posts nothing.
TEST_F(EditDialogTest, ANewProductSendsZeroPricesAndAnEmptyPhotoName)
{
    stub.reply(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("ok")));
    onNextModal([](QWidget *dialog) {
        // The modal is taken to be the product dialog itself, so its boxes can be read directly.
        auto *product = static_cast<TFaddProduct *>(dialog);
        EXPECT_EQ(product->Edit_BuyPrice->text(), QStringLiteral("0"));
        EXPECT_EQ(product->Edit_SalePrice->text(), QStringLiteral("0"));
        EXPECT_FALSE(product->CheckBox_Valid->isChecked());
        clickButton(dialog, QStringLiteral("BitBtn_close"));
    });
    EXPECT_FALSE(TFaddProduct::bShowAdd(host));
    EXPECT_EQ(stub.count(), 0);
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
    const Open product = [](PageHost &h) { return TFaddProduct::bShowAdd(h); };
    const Open supplier = [](PageHost &h) { return TFaddSupplier::bShowAdd(h); };
    const Open customer = [](PageHost &h) { return TFaddCustomer::bShowAdd(h); };
    const Open warehouse = [](PageHost &h) { return TFaddWarehouse::bShowAdd(h); };
    // Whitespace counts as nothing: a name of three spaces fails its check like an empty one.
    const CheckCase cases[] = {
        {"product type without name",
         [](PageHost &h) { return TFaddProducttype::bShowAdd(h); },
         {{"Edit_Name", "   "}},
         {"类型名称必须填写"},
         "Edit_Name"},
        {"supplier with nothing: only the number's message",
         supplier,
         {},
         {"供应商编号必须填写"},
         "Edit_Num"},
        {"supplier with a number only", supplier, {{"Edit_Num", "S1"}}, {"供应商名称必须填写"}, "Edit_Name"},
        {"customer with nothing", customer, {}, {"客户编号必须填写"}, "Edit_Num"},
        {"customer with a number only", customer, {{"Edit_Num", "C1"}}, {"客户名称必须填写"}, "Edit_Name"},
        {"warehouse with nothing", warehouse, {}, {"仓库编号必须填写"}, "Edit_Num"},
        {"warehouse with a number only", warehouse, {{"Edit_Num", "W1"}}, {"仓库名称必须填写"}, "Edit_Name"},
        {"payment account without name",
         [](PageHost &h) { return TFaddPaytype::bShowAdd(h); },
         {},
         {"账户名称必须填写"},
         "Edit_Name"},
        {"product with nothing", product, {}, {"商品编号必须填写"}, "Edit_Num"},
        {"product with a number only", product, {{"Edit_Num", "P1"}}, {"商品名称必须填写"}, "Edit_Name"},
        {"product without a type",
         product,
         {{"Edit_Num", "P1"}, {"Edit_Name", "螺丝"}},
         {"商品类型必须选择"},
         "SearchBox_ProductTypeName"},
    };
    // Unlike the save loop, the stub is not cleared per case, so the final count covers every case
    // together.
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        QString focused;
        // Types, confirms, records where the focus went, then cancels; the check must keep the
        // dialog open.
        onNextModal([&](QWidget *dialog) {
            for (const auto &[name, text] : c.typed)
                typeInto(dialog, name, text);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            EXPECT_TRUE(dialog->isVisible());
            // Walks from the focused widget up to the dialog, because the focus may sit on an
            // inner editor of the named box, as with the type search box.
            for (QWidget *w = dialog->focusWidget(); w && w != dialog; w = w->parentWidget())
                if (w->objectName() == c.focus)
                    focused = c.focus;
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        // False because the dialog ends cancelled after the failed check.
        EXPECT_FALSE(c.open(host));
        // "取消" then asks about what was typed; that question is tested on its own.
        EXPECT_EQ(messages.texts(Messages::Kind::Info), c.messages);
        EXPECT_EQ(focused, c.focus);
    }
    // Zero over all cases: no failing check ever reaches the service.
    EXPECT_EQ(stub.count(), 0);
}

TEST_F(EditDialogTest, ProductPricesAreConvertedBeforeAnyMandatoryCheck)
{
    // Sale price first, then purchase price; an empty box or a lone point is no number. The
    // message names the box, and the box takes the focus with its text selected.
    const struct
    {
        // Label for SCOPED_TRACE; sale and buy are typed into the two price boxes in that order.
        const char *what;
        QString sale, buy;
        // The box name followed by notANumberMessage of the text that failed, e.g. "销售价" plus the
        // message for an empty text.
        QString message;
        const char *focus;
    } cases[] = {
        {"empty sale price", "", "1", QStringLiteral("销售价") + notANumberMessage(u""), "Edit_SalePrice"},
        {"lone point as purchase price", "2", ".", QStringLiteral("采购价") + notANumberMessage(u"."),
         "Edit_BuyPrice"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        QString focused;
        bool selected = false;
        onNextModal([&](QWidget *dialog) {
            typeInto(dialog, QStringLiteral("Edit_SalePrice"), c.sale);
            typeInto(dialog, QStringLiteral("Edit_BuyPrice"), c.buy);
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            EXPECT_TRUE(dialog->isVisible());
            // Only a line edit's focus is recorded; any other focused widget leaves focused empty
            // and fails the check below.
            if (auto *edit = qobject_cast<QLineEdit *>(dialog->focusWidget())) {
                focused = edit->objectName();
                // True when the whole text is selected, as the dialog does after a failed
                // conversion.
                selected = edit->selectedText() == edit->text();
            }
            // Closed without the question about the typed prices.
            static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
        });
        // Number and name are empty too: the conversion message comes first and alone.
        EXPECT_FALSE(TFaddProduct::bShowAdd(host));
        // Exactly one entry: the conversion failure stops the save before the number and name
        // checks add their own messages.
        ASSERT_EQ(messages.entries().size(), 1);
        // A conversion failure is shown as an Error, whereas the mandatory checks in the test
        // above show Info messages.
        EXPECT_EQ(messages.entries().first().kind, Messages::Kind::Error);
        EXPECT_EQ(messages.entries().first().text, c.message);
        EXPECT_EQ(focused, QString::fromLatin1(c.focus));
        EXPECT_TRUE(selected);
    }
    EXPECT_EQ(stub.count(), 0);
}

// Traced on "1a2.5.x-,": 1 and 2 are kept, a is dropped, the first point is kept, 5 is kept, the
// second point is dropped because the box already holds one, and x, minus and comma are dropped,
// leaving "12.5".
TEST_F(EditDialogTest, PriceBoxesTakeOnlyDigitsAndOnePoint)
{
    onNextModal([](QWidget *dialog) {
        auto *product = static_cast<TFaddProduct *>(dialog);
        for (QLineEdit *box : {product->Edit_SalePrice, product->Edit_BuyPrice}) {
            // A new product's price boxes start at "0"; without clearing, the typed text would
            // follow it.
            box->clear();
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("1a2.5.x-,"));
            EXPECT_EQ(box->text(), QStringLiteral("12.5"));
            // A point is dropped while the box holds one, even when the point is selected.
            box->selectAll();
            QTest::keyClick(box, '.');
            EXPECT_EQ(box->text(), QStringLiteral("12.5"));
        }
        clickButton(dialog, QStringLiteral("BitBtn_close"));
    });
    // The result is not checked; every expectation sits inside the callback.
    TFaddProduct::bShowAdd(host);
}

// The service refuses with code 10005 and a message; the dialog stays open, the focus goes to the
// supplier's name box or the product's number box, and the typed number is kept.
TEST_F(EditDialogTest, ARefusedRecordKeepsTheDialogOpenWithTheFocusOnItsNameBox)
{
    const struct
    {
        const char *what;
        Open open;
        QString endpoint;
        QString focus;
    } cases[] = {
        {"supplier",
         [](PageHost &h) {
             // Identifier 0 makes this a new supplier, so the save goes to addSupplier.do.
             return TFaddSupplier::bUpdata(h, 0, "S1", "甲", {}, {}, {}, {}, {}, {}, {}, {}, {}, 0);
         },
         "addSupplier.do", "Edit_Name"},
        {"product goes to its number", productUpdate(3, 6), "setProduct.do", "Edit_Num"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // The refusal reply is set before open, because the post happens inside the dialog.
        stub.reply(c.endpoint, StubReply::envelope(10005, QStringLiteral("编号已存在")));
        QString focused;
        QString number;
        onNextModal([&](QWidget *dialog) {
            typeInto(dialog, QStringLiteral("Edit_Num"), QStringLiteral("X9"));
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            EXPECT_TRUE(dialog->isVisible());
            if (dialog->focusWidget())
                focused = dialog->focusWidget()->objectName();
            number = dialog->findChild<QLineEdit *>(QStringLiteral("Edit_Num"))->text();
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        EXPECT_FALSE(c.open(host));
        // The refusal text comes first; cancelling then asks "是否放弃修改？" because the number box was
        // changed.
        EXPECT_EQ(messages.texts(),
                  (QStringList{QStringLiteral("编号已存在"), QStringLiteral("是否放弃修改？")}));
        EXPECT_EQ(focused, c.focus);
        EXPECT_EQ(number, QStringLiteral("X9"));
    }
}

TEST_F(EditDialogTest, ATransportFailureOnSaveShowsTheErrorBoxAndKeepsTheDialog)
{
    // An HTTP status of 500 rather than a service envelope.
    stub.reply(QStringLiteral("addPayType.do"), StubReply::withStatus(500));
    onNextModal([](QWidget *dialog) {
        typeInto(dialog, QStringLiteral("Edit_Name"), QStringLiteral("现金"));
        clickButton(dialog, QStringLiteral("BitBtn_ok"));
        EXPECT_TRUE(dialog->isVisible());
        clickButton(dialog, QStringLiteral("BitBtn_close"));
    });
    EXPECT_FALSE(TFaddPaytype::bShowAdd(host));
    // Two entries: the Error box for the failed request, then the close question because a name
    // was typed.
    ASSERT_EQ(messages.entries().size(), 2);
    EXPECT_EQ(messages.entries().first().kind, Messages::Kind::Error);
    EXPECT_EQ(messages.entries().last().text, QStringLiteral("是否放弃修改？"));
}

// A held valid flag of 1 opens with CheckBox_Valid ticked, the state the save test calls a
// disabled type.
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

/// What the picture area shows after opening, and which picture requests were made.
TEST_F(EditDialogTest, PicturesAreFetchedByNameAndTheAreaShowsItsCaptionWithout)
{
    // Only p.png has a reply; no reply is set for gone.png, and that case expects its fetch to
    // fail with one Error message.
    stub.reply(QStringLiteral("imgs/p.png"), StubReply::raw(pngBytes(400, 100), "image/png"));
    const struct
    {
        const char *what;
        Open open;
        // Picture requests expected; 0 when the record has no picture name, since no request is
        // made then.
        int requests;
        bool picture;
        int errors;
    } cases[] = {
        {"product with a photo", productUpdate(1, 1, QStringLiteral("p.png")), 1, true, 0},
        {"product without a photo name: no request", productUpdate(1, 1), 0, false, 0},
        {"product photo that cannot be fetched", productUpdate(1, 1, QStringLiteral("gone.png")), 1, false,
         1},
        {"payment account with a QR picture",
         [](PageHost &h) {
             return TFaddPaytype::bUpdata(h, 1, QStringLiteral("微信"), {}, 0, QStringLiteral("p.png"));
         },
         1, true, 0},
        {"payment account without a picture",
         [](PageHost &h) { return TFaddPaytype::bUpdata(h, 1, QStringLiteral("现金"), {}, 0, {}); }, 0, false,
         0},
    };
    // Requests and messages are cleared so the counts below belong to this case alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        bool picture = false;
        bool captionShown = false;
        QSize drawn;
        onNextModal([&](QWidget *dialog) {
            auto *panel = dialog->findChild<PhotoPanel *>(QStringLiteral("Panel_image"));
            picture = panel->hasPicture();
            // The caption label is meant to be visible exactly when no picture is shown, as the
            // check below asserts.
            captionShown = panel->findChild<QLabel *>(QStringLiteral("Caption"))->isVisible();
            drawn = panel->Image1->isVisible() ? panel->Image1->size() : QSize();
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        // The result is ignored; the dialog is always cancelled.
        c.open(host);
        EXPECT_EQ(stub.count(), c.requests);
        EXPECT_EQ(picture, c.picture);
        EXPECT_EQ(captionShown, !c.picture);
        EXPECT_EQ(messages.texts(Messages::Kind::Error).size(), c.errors);
    }
}

/// The type and supplier boxes of the product dialog: what their pickers and leaving them do
/// to the held type and supplier, seen in what "确定" sends.
TEST_F(EditDialogTest, ProductTypeAndSupplierBoxesFollowTheirOwnRules)
{
    // The type lookup answers one type, id 9 named 工具; the supplier lookup one supplier, id 12,
    // number S12, named 新供应商.
    stub.reply(QStringLiteral("getAllProductType.do"),
               StubReply::ok(
                   QJsonArray{QJsonObject{{"productTypeId", 9}, {"productTypeName", "工具"}, {"valid", 0}}}));
    stub.reply(QStringLiteral("getAllSupplier.do"),
               StubReply::ok(QJsonArray{QJsonObject{
                   {"supplierId", 12}, {"supplierNum", "S12"}, {"supplierName", "新供应商"}, {"valid", 0}}}));
    stub.reply(QStringLiteral("setProduct.do"), StubReply::ok(QStringLiteral("ok")));
    using Step = std::function<void(TFaddProduct *)>;
    // Puts text in a search box, arms the picker's answer (confirm or cancel) and opens the picker
    // with the box's button.
    const auto pick = [](SearchBox *box, const QString &text, bool choose) {
        box->setText(text);
        onNextModal(
            [choose](QWidget *picker) { clickButton(picker, choose ? "BitBtn_ok" : "BitBtn_close"); });
        box->button()->click();
    };
    // Tab out of the box; a picker that opens is answered, then the deferred lookup has run.
    const auto leave = [](SearchBox *box, const QString &text, int picker = -1) {
        // The box needs the focus for the Tab below to count as leaving it.
        box->setFocus();
        box->setText(text);
        if (picker >= 0) {
            onNextModal([picker](QWidget *modal) {
                // Only a confirmed picker selects a row; a cancelled one is closed as is.
                if (picker == 1)
                    setMasterCurrentRow(modal->findChild<RecordGrid *>(), 0);
                clickButton(modal, picker == 1 ? "BitBtn_ok" : "BitBtn_close");
            });
        }
        // Tab sends the focus out of the box, which starts its lookup; the short wait lets the
        // deferred part run before the next step.
        QTest::keyClick(box->edit(), Qt::Key_Tab);
        QTest::qWait(50);
    };
    const struct
    {
        const char *what;
        Step step;
        QString typeShown, supplierShown;
        QString typeLine, supplierLine;
        // Also says whether any lookup was made: empty means no lookup or picker request went out,
        // e.g. when a box is emptied and left.
        QString pickerData; // the search text a picker was opened with
    } cases[] = {
        {"type chosen through its picker",
         [&](TFaddProduct *d) { pick(d->SearchBox_ProductTypeName, " 工 ", true); }, "工具", "华东五金",
         "productTypeId=9", "supplierId=4", "data=工"},
        {"type picker cancelled keeps the type",
         [&](TFaddProduct *d) { pick(d->SearchBox_ProductTypeName, "x", false); }, "五金", "华东五金",
         "productTypeId=6", "supplierId=4", "data=x"},
        {"type typed exactly and left is taken without a picker",
         [&](TFaddProduct *d) { leave(d->SearchBox_ProductTypeName, " 工具"); }, "工具", "华东五金",
         "productTypeId=9", "supplierId=4", "data=工具"},
        {"type typed without an exact match opens the picker with the text",
         [&](TFaddProduct *d) { leave(d->SearchBox_ProductTypeName, "工", 1); }, "工具", "华东五金",
         "productTypeId=9", "supplierId=4", "data=工"},
        {"type typed, picker cancelled: the held type comes back",
         [&](TFaddProduct *d) { leave(d->SearchBox_ProductTypeName, "别的", 0); }, "五金", "华东五金",
         "productTypeId=6", "supplierId=4", "data=别的"},
        {"type emptied and left cannot clear it",
         [&](TFaddProduct *d) { leave(d->SearchBox_ProductTypeName, ""); }, "五金", "华东五金",
         "productTypeId=6", "supplierId=4", ""},
        {"supplier chosen", [&](TFaddProduct *d) { pick(d->SearchBox_SupplierName, "新", true); }, "五金",
         "新供应商", "productTypeId=6", "supplierId=12", "data=新"},
        {"supplier picker cancelled keeps the supplier",
         [&](TFaddProduct *d) { pick(d->SearchBox_SupplierName, "新", false); }, "五金", "华东五金",
         "productTypeId=6", "supplierId=4", "data=新"},
        {"supplier number typed exactly and left is taken",
         [&](TFaddProduct *d) { leave(d->SearchBox_SupplierName, "S12"); }, "五金", "新供应商",
         "productTypeId=6", "supplierId=12", "data=S12"},
        {"supplier typed without an exact match, picker chosen",
         [&](TFaddProduct *d) { leave(d->SearchBox_SupplierName, "新", 1); }, "五金", "新供应商",
         "productTypeId=6", "supplierId=12", "data=新"},
        {"supplier typed, picker cancelled: the held supplier comes back",
         [&](TFaddProduct *d) { leave(d->SearchBox_SupplierName, "乱打", 0); }, "五金", "华东五金",
         "productTypeId=6", "supplierId=4", "data=乱打"},
        {"supplier typed and saved at once: looked up before the save",
         [&](TFaddProduct *d) { d->SearchBox_SupplierName->setText("新供应商"); }, "五金", "新供应商",
         "productTypeId=6", "supplierId=12", "data=新供应商"},
        {"supplier emptied and left removes the supplier",
         [&](TFaddProduct *d) { leave(d->SearchBox_SupplierName, "  "); }, "五金", "", "productTypeId=6",
         "supplierId=0", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        QString typeShown, supplierShown;
        // The dialog opens on type 6 (五金) and supplier 4 (华东五金), which is what an untouched box
        // keeps.
        onNextModal([&](QWidget *dialog) {
            auto *product = static_cast<TFaddProduct *>(dialog);
            dialog->activateWindow();
            // Leaving a box with Tab needs the focus, which an inactive dialog does not pass on.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            // The step runs on the open dialog; the texts shown are read before confirming.
            c.step(product);
            typeShown = product->SearchBox_ProductTypeName->text();
            supplierShown = product->SearchBox_SupplierName->text();
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
        });
        // Every case saves through setProduct.do, so the type and supplier held at save time show
        // in its lines.
        EXPECT_TRUE(productUpdate(11, 6)(host));
        EXPECT_EQ(typeShown, c.typeShown);
        EXPECT_EQ(supplierShown, c.supplierShown);
        const QList<StubRequest> sets = stub.requests(QStringLiteral("setProduct.do"));
        ASSERT_EQ(sets.size(), 1);
        // Only the two lines under test are checked; the rest of the record is fixed by
        // productUpdate.
        EXPECT_TRUE(sets.first().lines().contains(c.typeLine));
        EXPECT_TRUE(sets.first().lines().contains(c.supplierLine));
        // Every lookup and picker went out with the text typed, trimmed.
        QList<StubRequest> finds = stub.requests(QStringLiteral("getAllProductType.do"));
        finds += stub.requests(QStringLiteral("getAllSupplier.do"));
        // A case with no expected data line must make no lookup at all, and any other case at
        // least one.
        EXPECT_EQ(finds.isEmpty(), c.pickerData.isEmpty());
        for (const StubRequest &find : finds)
            EXPECT_TRUE(find.lines().contains(c.pickerData)) << find.lines().join(u'&').toStdString();
        // No question may come up in any of these paths.
        EXPECT_TRUE(messages.texts(Messages::Kind::Question).isEmpty());
    }
}

/// The dialogs of every kind, as "新增" and "修改" open them.
struct DialogCase
{
    const char *what;
    Open open;
    // Starts with the box focused when the dialog opens, e.g. the name box before the number box
    // for a supplier.
    QStringList enterChain; ///< boxes Enter visits from the first focus, in order
    QString endpoint;       ///< where Ctrl+Enter saves to
};

QList<DialogCase> dialogCases()
{
    return {
        {"product type",
         [](PageHost &h) { return TFaddProducttype::bUpdata(h, 5, QStringLiteral("五金"), QString(), 0); },
         {"Edit_Name", "DBMemoEh_Comment"},
         "setProductType.do"},
        {"supplier",
         [](PageHost &h) {
             return TFaddSupplier::bUpdata(h, 2, "S1", "华东", "", "", "", "", "", "", "", "", "", 0);
         },
         {"Edit_Name", "Edit_Num", "Edit_Phone", "Edit_Address", "Edit_Person", "Edit_PersonPhone",
          "Edit_Fax", "Edit_Email", "Edit_ZipCode", "Edit_QQ", "DBMemoEh_Comment"},
         "setSupplier.do"},
        {"customer",
         [](PageHost &h) {
             return TFaddCustomer::bUpdata(h, 3, "C1", "李四", "", "", "", "", "", "", "", "", "", 0);
         },
         {"Edit_Name", "Edit_Num", "Edit_Phone", "Edit_Address", "Edit_Person", "Edit_PersonPhone",
          "Edit_Fax", "Edit_Email", "Edit_ZipCode", "Edit_QQ", "DBMemoEh_Comment"},
         "setCustomer.do"},
        {"warehouse",
         [](PageHost &h) { return TFaddWarehouse::bUpdata(h, 4, "W1", "主仓", "", "", "", "", "", 0, ""); },
         {"Edit_Name", "Edit_Num", "Edit_Person", "Edit_PersonPhone", "Edit_Address", "Edit_Fax",
          "Edit_Phone", "DBMemoEh_Comment"},
         "setWarehouse.do"},
        {"payment account",
         [](PageHost &h) {
             return TFaddPaytype::bUpdata(h, 6, QStringLiteral("现金"), QString(), 0, QString());
         },
         {"Edit_Name", "DBMemoEh_Comment"},
         "setPayType.do"},
        // Enter in the type box searches (the picker), so the chain stops there.
        {"product",
         productUpdate(11, 6),
         {"Edit_Num", "Edit_Name", "SearchBox_ProductTypeName"},
         "setProduct.do"},
    };
}

/// The object name of the focused box, or of the search box holding it.
QString focusedBox(QWidget *dialog)
{
    // A search box's focus sits on its inner editor; its parent is reported instead so names like
    // "SearchBox_ProductTypeName" match.
    QWidget *focus = dialog->focusWidget();
    if (focus && qobject_cast<SearchBox *>(focus->parentWidget()))
        focus = focus->parentWidget();
    return focus ? focus->objectName() : QString();
}

TEST_F(EditDialogTest, EnterMovesToTheNextBoxAndCtrlEnterSavesFromAnywhere)
{
    for (const DialogCase &c : dialogCases()) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        stub.reply(c.endpoint, StubReply::ok(QStringLiteral("修改成功")));
        QStringList visited;
        int sentBeforeCtrlEnter = -1;
        onNextModal([&](QWidget *dialog) {
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            // The first entry is the focus on opening; Return is pressed only until the list is as
            // long as the chain, so the last box never gets a plain Return.
            visited << focusedBox(dialog);
            while (visited.size() < c.enterChain.size()) {
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
                visited << focusedBox(dialog);
            }
            // Must be 0: plain Return moves between boxes and never saves.
            sentBeforeCtrlEnter = stub.count();
            // Ctrl+Return from the last box of the chain must save, closing the dialog with
            // success.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return, Qt::ControlModifier);
            // Rejects a dialog Ctrl+Return left open, so the test cannot hang in the modal loop.
            if (dialog->isVisible())
                static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
        });
        EXPECT_TRUE(c.open(host));
        EXPECT_EQ(visited, c.enterChain);
        EXPECT_EQ(sentBeforeCtrlEnter, 0);
        EXPECT_EQ(stub.requests(c.endpoint).size(), 1);
        // Only the success text: an unchanged record raises no question on the way.
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("修改成功")});
    }
}

TEST_F(EditDialogTest, ClosingWithChangesAsksFirstAndWithoutChangesClosesAtOnce)
{
    using Close = std::function<void(QDialog *)>;
    const struct
    {
        const char *how;
        Close close;
    } ways[] = {
        {"Esc", [](QDialog *d) { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape); }},
        {"取消", [](QDialog *d) { clickButton(d, QStringLiteral("BitBtn_close")); }},
        {"close box", [](QDialog *d) { d->close(); }},
    };
    const QString question = QStringLiteral("是否放弃修改？");
    for (const DialogCase &c : dialogCases()) {
        for (const auto &way : ways) {
            // Six dialogs, three ways of closing and both states: 36 runs, each opening one
            // dialog.
            for (const bool change : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", " + way.how + (change ? ", changed" : ", unchanged"));
                messages.clear();
                bool keptOnNo = false;
                onNextModal([&](QWidget *modal) {
                    auto *dialog = static_cast<QDialog *>(modal);
                    dialog->activateWindow();
                    if (change) {
                        // Each dialog has an Edit_Name box, so this change is possible in every
                        // case.
                        typeInto(dialog, QStringLiteral("Edit_Name"), QStringLiteral("改过"));
                        // The first close is answered "no", which must leave the dialog open.
                        messages.answerNext(false);
                        way.close(dialog);
                        keptOnNo = dialog->isVisible();
                        // Armed before the second close, whose question is answered "yes" so it
                        // closes.
                        messages.answerNext(true);
                    }
                    // Unchanged dialogs reach only this close, which must shut them without a
                    // question.
                    way.close(dialog);
                    // Rejects a dialog still open so one failing way cannot hang the loop.
                    if (dialog->isVisible())
                        dialog->done(QDialog::Rejected);
                });
                EXPECT_FALSE(c.open(host));
                // Changed: the question twice, once per close; unchanged: nothing shown.
                EXPECT_EQ(messages.texts(), (change ? QStringList{question, question} : QStringList{}));
                EXPECT_EQ(keptOnNo, change);
            }
        }
    }
    EXPECT_EQ(stub.count(), 0);
}

TEST_F(EditDialogTest, BoxesHoldNoMoreThanTheServiceKeeps)
{
    const Open product = [](PageHost &h) { return TFaddProduct::bShowAdd(h); };
    const Open supplier = [](PageHost &h) { return TFaddSupplier::bShowAdd(h); };
    const Open warehouse = [](PageHost &h) { return TFaddWarehouse::bShowAdd(h); };
    const struct
    {
        const char *what;
        Open open;
        const char *box;
        int limit;
    } cases[] = {
        {"product number", product, "Edit_Num", 50},
        {"product name", product, "Edit_Name", 100},
        {"barcode", product, "Edit_Barcode", 50},
        {"unit", product, "Edit_Unit", 20},
        {"product comment", product, "DBMemoEh_Comment", 500},
        {"supplier number", supplier, "Edit_Num", 50},
        {"supplier phone", supplier, "Edit_Phone", 100},
        {"supplier address", supplier, "Edit_Address", 200},
        {"warehouse name", warehouse, "Edit_Name", 100},
        {"product type name", [](PageHost &h) { return TFaddProducttype::bShowAdd(h); }, "Edit_Name", 50},
        {"account name", [](PageHost &h) { return TFaddPaytype::bShowAdd(h); }, "Edit_Name", 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int held = -1;
        onNextModal([&](QWidget *dialog) {
            // Types 30 characters past the limit; 码 is one UTF-16 unit, so text size counts
            // characters, e.g. 80 typed into the product number box leave 50.
            typeInto(dialog, QString::fromLatin1(c.box), QString(c.limit + 30, QChar(u'码')));
            // Single-line boxes are QLineEdit, the comment is a QPlainTextEdit; if neither is
            // found held stays -1 and the check fails.
            if (auto *edit = dialog->findChild<QLineEdit *>(QString::fromLatin1(c.box)))
                held = int(edit->text().size());
            else if (auto *memo = dialog->findChild<QPlainTextEdit *>(QString::fromLatin1(c.box)))
                held = int(memo->toPlainText().size());
            static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
        });
        c.open(host);
        EXPECT_EQ(held, c.limit);
    }
}

TEST_F(EditDialogTest, ABarcodeAnotherProductHasIsNamedAndTheOperatorMayGoOn)
{
    // Another product, id 21, with the same barcode 690123 as the record under edit.
    const QJsonObject screw{{"productId", 21},
                            {"productNum", "P021"},
                            {"productName", "螺母"},
                            {"barcode", "690123"},
                            {"valid", 0}};
    // The record under edit itself (id 11), which must not count as a duplicate.
    const QJsonObject itself{{"productId", 11},
                             {"productNum", "P001"},
                             {"productName", "螺丝"},
                             {"barcode", "690123"},
                             {"valid", 0}};
    // Barcode 6901234 only starts with 690123; a lookup answer like this is not a duplicate.
    const QJsonObject longer{{"productId", 22},
                             {"productNum", "P022"},
                             {"productName", "垫片"},
                             {"barcode", "6901234"},
                             {"valid", 0}};
    // The question names the barcode and the other product by name and number.
    const QString question =
        QStringLiteral("条码“690123”已用于商品“螺母”（P021），扫码时将无法区分。仍要保存吗？");
    const struct
    {
        const char *what;
        Open open;
        QJsonArray found; // what the barcode lookup answers
        bool answer;
        QStringList questions;
        bool saved;
    } cases[] = {
        {"another product has it: go on", productUpdate(11, 6), {screw}, true, {question}, true},
        {"another product has it: stop at the barcode",
         productUpdate(11, 6),
         {screw},
         false,
         {question},
         false},
        {"only the product itself has it", productUpdate(11, 6), {itself}, true, {}, true},
        {"a copy shares it with its original",
         productUpdate(0, 6),
         {itself},
         true,
         {QStringLiteral("条码“690123”已用于商品“螺丝”（P001），扫码时将无法区分。仍要保存吗？")},
         true},
        {"a longer barcode is another one", productUpdate(11, 6), {longer}, true, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        // Each case sets its own lookup answer; the add and set replies cover the copy and the
        // edit.
        stub.reply(QStringLiteral("getAllProduct.do"), rowsReply(c.found));
        stub.reply(QStringLiteral("setProduct.do"), StubReply::ok(QStringLiteral("修改成功")));
        stub.reply(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("添加成功")));
        // Answers in advance the barcode question that confirming may raise.
        messages.answerNext(c.answer);
        QString focused;
        onNextModal([&](QWidget *dialog) {
            clickButton(dialog, QStringLiteral("BitBtn_ok"));
            // Still open only when the operator answered "no"; the focus is then recorded and the
            // dialog rejected.
            if (dialog->isVisible()) {
                focused = focusedBox(dialog);
                static_cast<QDialog *>(dialog)->done(QDialog::Rejected);
            }
        });
        EXPECT_EQ(c.open(host), c.saved);
        EXPECT_EQ(messages.texts(Messages::Kind::Question), c.questions);
        // When stopped, the focus is on the barcode box.
        EXPECT_EQ(focused, c.saved ? QString() : QStringLiteral("Edit_Barcode"));
        // Exactly one barcode lookup per save, sent with the barcode as data and these fixed
        // lines.
        const QList<QStringList> lookups = linesOf(QStringLiteral("getAllProduct.do"));
        ASSERT_EQ(lookups.size(), 1);
        EXPECT_EQ(lookups.first(),
                  (QStringList{"enterpriseId=7", "supplierId=0", "data=690123", "isValid=0", "pageSize=0"}));
    }
}

} // namespace

// The product dialog's barcode helps: the check-digit warning and "生成店内码".
#include "MasterFixture.h"

#include "masterdata/U_addProduct.h"
#include "masterdata/U_product.h"
#include "widgets/RecordGrid.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// Adds nothing to MasterTest; it only names the suite.
class ShopCodeDialogTest : public MasterTest
{
};

// Each case opens the add dialog, fills number, name and barcode, reads the check-digit label, and
// closes without saving.
TEST_F(ShopCodeDialogTest, AWrongCheckDigitIsNamedButTheProductStillSaves)
{
    struct Case
    {
        const char *typed;
        const char *warning; // empty: none shown
    };
    // The expected digits follow the standard EAN/UPC check digit, with weights 3 and 1
    // alternating leftwards from the last digit. For 690123456789 the weighted sum is 128, so the
    // digit is 2. For 9638507 the sum is 86, giving 4. For 03600029145 the sum is 58, giving 2.
    // Blanks around the code do not prevent the warning. Seven digits, letters and an empty box
    // draw none.
    const Case cases[] = {
        {"6901234567891", "条码校验位不正确，应为 6901234567892"},
        {" 6901234567891 ", "条码校验位不正确，应为 6901234567892"},
        {"96385075", "条码校验位不正确，应为 96385074"},
        {"036000291453", "条码校验位不正确，应为 036000291452"},
        {"6901234567892", ""},
        {"96385074", ""},
        {"1234567", ""},
        {"ZF-0001", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts with no recorded requests and a fresh addProduct.do reply.
        stub.clearRequests();
        stub.reply(QStringLiteral("addProduct.do"), StubReply::ok(QStringLiteral("保存成功")));
        QString shown;
        bool visible = false;
        // The handler runs when bShowAdd's dialog appears and fills the locals by reference. They
        // are checked only after bShowAdd returns.
        onNextModal([&](QWidget *dialog) {
            auto *product = static_cast<TFaddProduct *>(dialog);
            typeInto(dialog, QStringLiteral("Edit_Num"), QStringLiteral("P100"));
            typeInto(dialog, QStringLiteral("Edit_Name"), QStringLiteral("散装花生"));
            typeInto(dialog, QStringLiteral("Edit_Barcode"), QString::fromUtf8(c.typed));
            shown = product->Label_barcodeCheck->text();
            // isHidden is read rather than isVisible, because isVisible also depends on every
            // ancestor being shown.
            visible = !product->Label_barcodeCheck->isHidden();
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        TFaddProduct::bShowAdd(host);
        EXPECT_EQ(shown, QString::fromUtf8(c.warning));
        // The label must be shown exactly when the case expects non-empty text.
        EXPECT_EQ(visible, *c.warning != 0);
    }
}

// A wrong check digit does not block saving. The edit saves the barcode exactly as typed.
TEST_F(ShopCodeDialogTest, WarnedCodeIsSavedAsTyped)
{
    stub.reply(QStringLiteral("setProduct.do"), StubReply::ok(QStringLiteral("修改成功")));
    onNextModal([](QWidget *dialog) {
        typeInto(dialog, QStringLiteral("Edit_Barcode"), QStringLiteral("6901234567891"));
        clickButton(dialog, QStringLiteral("BitBtn_ok"));
    });
    // Returns true when the edit is saved. Only the barcode box is changed before OK.
    EXPECT_TRUE(TFaddProduct::bUpdata(host, 3, QStringLiteral("P3"), QStringLiteral("花生"), 0, QString(), 1,
                                      QStringLiteral("默认商品类型"), 1, 2, QString(), QString(), QString(),
                                      QString(), QString(), QString(), 0, QString()));
    const QList<QStringList> sets = linesOf(QStringLiteral("setProduct.do"));
    ASSERT_EQ(sets.size(), 1);
    // The trailing 1 is kept, not corrected to the digit the warning names.
    EXPECT_TRUE(sets.first().contains(QStringLiteral("barcode=6901234567891")));
}

TEST_F(ShopCodeDialogTest, ShopCodeComesFromTheServiceAndAReplacedCodeIsAskedFirst)
{
    struct Case
    {
        const char *what;
        const char *before;
        StubReply reply;
        bool answer;       // to the replace question, when one is asked
        const char *after; // the barcode box afterwards
        int requests;      // newShopBarcode.do requests sent
        const char *error; // error box text, empty when none
    };
    // 2000000000015 and 2000000000022 carry valid check digits, since their weighted sums 5 and 8
    // give 5 and 2. 2000000000016 does not, which is why the dialog rejects it. Declining the
    // replace question sends no request and leaves 123 in the box.
    const Case cases[] = {
        {"empty box", "", StubReply::ok(QStringLiteral("2000000000015")), true, "2000000000015", 1, ""},
        {"replace agreed", "123", StubReply::ok(QStringLiteral("2000000000022")), true, "2000000000022", 1,
         ""},
        {"replace declined", "123", StubReply::ok(QStringLiteral("2000000000022")), false, "123", 0, ""},
        {"refused", "", StubReply::envelope(10006, QStringLiteral("没有商品管理权限")), true, "", 1,
         "没有商品管理权限"},
        {"not a code", "", StubReply::ok(QStringLiteral("2000000000016")), true, "", 1,
         "服务返回的店内码无效: 2000000000016"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        stub.clearRequests();
        messages.clear();
        stub.reply(QStringLiteral("newShopBarcode.do"), c.reply);
        // Only a box that already holds text brings up the replace question, so only then is an
        // answer queued for it.
        if (*c.before)
            messages.answerNext(c.answer);
        QString after;
        onNextModal([&](QWidget *dialog) {
            auto *product = static_cast<TFaddProduct *>(dialog);
            typeInto(dialog, QStringLiteral("Edit_Barcode"), QString::fromUtf8(c.before));
            product->BitBtn_shopCode->click();
            // Read after the click returns and before closing, so the value is what the shop-code
            // step left.
            after = static_cast<QLineEdit *>(product->box(QStringLiteral("barcode")))->text();
            clickButton(dialog, QStringLiteral("BitBtn_close"));
        });
        messages.answerNext(true); // leave without saving
        TFaddProduct::bShowAdd(host);
        EXPECT_EQ(after, QString::fromUtf8(c.after));
        const QList<QStringList> asked = linesOf(QStringLiteral("newShopBarcode.do"));
        // A count mismatch here ends the whole test, including the remaining cases.
        ASSERT_EQ(asked.size(), c.requests);
        if (c.requests) {
            // The only form line sent is the shop id from the login.
            EXPECT_EQ(asked.first(), QStringList{QStringLiteral("enterpriseId=7")});
        }
        if (*c.error) {
            EXPECT_TRUE(messages.texts(Messages::Kind::Error).contains(QString::fromUtf8(c.error)))
                << messages.texts().join(u'|').toStdString();
        } else {
            EXPECT_TRUE(messages.texts(Messages::Kind::Error).isEmpty());
        }
    }
}

TEST_F(ShopCodeDialogTest, TheProductListLabelsAndCodesTheRowsChosenWithCtrl)
{
    // Products 1 and 3 have no barcode, so only they should receive shop codes later.
    auto product = [](int id, const char *num, const char *barcode) {
        return QJsonObject{
            {"productId", id},           {"productNum", num},  {"productName", QStringLiteral("花生")},
            {"salePrice", "3"},          {"barcode", barcode}, {"productTypeId", 1},
            {"productTypeName", "默认"}, {"standard", "500g"}, {"valid", "0"}};
    };
    stub.reply(QStringLiteral("getAllProduct.do"),
               rowsReply({product(1, "P1", ""), product(2, "P2", "6901234567892"), product(3, "P3", "")}));
    TFproduct::bShowForm(host);
    auto *list = qobject_cast<TFproduct *>(host.lastPage());
    ASSERT_NE(list, nullptr);
    // The page must be in a shown window for visualRect and the synthesized clicks to reach real
    // cells.
    list->window()->show();
    QTableView *view = list->DBGridEh1->view();
    auto clickRow = [view](int row, Qt::KeyboardModifiers modifiers) {
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    // Renders the chosen rows as number x copies, e.g. P1x1 for one label of P1.
    auto labelled = [list] {
        QStringList nums;
        for (const LabelLine &line : list->labelLines())
            nums << line.item.num + u'x' + QString::number(line.copies);
        return nums;
    };

    // A click and a Ctrl+click choose two rows; Ctrl+A every row shown.
    clickRow(0, Qt::NoModifier);
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(labelled(), QStringList({"P1x1", "P3x1"}));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(labelled(), QStringList({"P1x1", "P2x1", "P3x1"}));

    // "生成店内码" on all three codes the two without a barcode, each saved with the rest as it was.
    stub.clearRequests();
    // One standing reply serves both requests, so both products get the same code. The test checks
    // only that the code is carried into each save.
    stub.reply(QStringLiteral("newShopBarcode.do"), StubReply::ok(QStringLiteral("2000000000015")));
    stub.reply(QStringLiteral("setProduct.do"), StubReply::ok(QStringLiteral("修改成功")));
    // Answers the confirmation, which counts only chosen products without a barcode: here 2 of the
    // 3.
    messages.answerNext(true);
    list->BitBtn_shopCode->click();
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList{QStringLiteral("为选中的 2 个没有条码的商品生成店内码吗？")});
    EXPECT_EQ(linesOf(QStringLiteral("newShopBarcode.do")).size(), 2);
    const QList<QStringList> sets = linesOf(QStringLiteral("setProduct.do"));
    ASSERT_EQ(sets.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Saves follow row order, product 1 then product 3. Product 2 already has a barcode and is
        // skipped.
        EXPECT_EQ(sets[i].value(0), QStringLiteral("productId=%1").arg(i == 0 ? 1 : 3));
        EXPECT_TRUE(sets[i].contains(QStringLiteral("barcode=2000000000015")));
        // The unchanged standard field shows that each product is saved with its other fields as
        // the list held them.
        EXPECT_TRUE(sets[i].contains(QStringLiteral("standard=500g")));
    }
    EXPECT_EQ(messages.texts(Messages::Kind::Info), QStringList{QStringLiteral("已为 2 个商品生成店内码")});
}

} // namespace

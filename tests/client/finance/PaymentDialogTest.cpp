/*
 * Drives the TFaddBill dialog for bill kinds 5 to 8 against the fixture's stub host, stub service
 * and message recorder. The tests check captions, bill numbers, the order of checks, the request
 * lines sent, the cancel question, the party and account search boxes, Enter navigation and the
 * amount filter. open builds a dialog and activates it so focus and key clicks act as an
 * operator's would. choose writes a party and an account straight into the dialog's fields without
 * a picker. Pickers and questions are answered by callbacks registered with onNextModal before the
 * action that shows them.
 */
#include "FinanceFixture.h"

#include "finance/FinanceRules.h"
#include "finance/U_addBill.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

class PaymentDialogTest : public FinanceTest
{
protected:
    // Builds the dialog for one kind against the fixture's host and makes it the active window.
    // The caller owns it, so each loop pass destroys its dialog when the pointer leaves scope.
    std::unique_ptr<TFaddBill> open(int kind)
    {
        auto dialog = std::make_unique<TFaddBill>(host, kind);
        activate(dialog.get());
        return dialog;
    }
    /// Sets a box's choice as its picker would.
    static void choose(TFaddBill *dialog, int party, int paytype)
    {
        // Both the id and the box text are set: the ids are what a request sends as partyId and
        // payTypeId, and the text is what the box shows. A zero id clears the name, so the dialog
        // sees no choice.
        dialog->iPartyId = party;
        dialog->sPartyName = party ? QStringLiteral("甲供应商") : QString();
        dialog->SearchBox_Name->setText(dialog->sPartyName);
        dialog->iPayTypeId = paytype;
        dialog->sPayTypeName = paytype ? QStringLiteral("现金") : QString();
        dialog->SearchBox_Paytype->setText(dialog->sPayTypeName);
    }
    static QString labelOf(TFaddBill *dialog, QWidget *box)
    {
        // Matches by Qt's buddy link rather than by object name, so the test reads the caption
        // actually tied to the box; an empty string means no label names that box as its buddy.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->buddy() == box)
                return label->text();
        return QString();
    }
};

TEST_F(PaymentDialogTest, EachKindShowsItsCaptionLabelsNumberAndPicker)
{
    // Each case sets the clock before opening so the bill number can be traced. The number is the
    // kind's prefix, the date, the hour and minute, two-digit seconds and then unpadded
    // milliseconds: 7 ms ends the first number in 067, 250 ms ends the second in 06250, and 45 ms
    // after 07 seconds gives 0745.
    const struct
    {
        int kind;
        QTime at;
        const char *caption, *party, *amount, *number, *picker;
    } cases[] = {
        {5, QTime(14, 5, 6, 7), "供应商-付款单", "供应商", "实付金额", "GYSFK201906031405067", "供应商查询"},
        {5, QTime(14, 5, 6, 250), "供应商-付款单", "供应商", "实付金额", "GYSFK20190603140506250",
         "供应商查询"},
        {6, QTime(12, 0, 0, 0), "供应商-收款单", "供应商", "实收金额", "GYSTK201906031200000", "供应商查询"},
        {7, QTime(9, 5, 7, 45), "客户-收款单", "客户", "实收金额", "KHCK2019060309050745", "客户查询"},
        {8, QTime(23, 59, 59, 999), "客户-付款单", "客户", "实付金额", "KHTK20190603235959999", "客户查询"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        const QDateTime at(QDate(2019, 6, 3), c.at);
        // The clock is replaced for each case, and the date picker is expected to show exactly
        // that moment.
        finance::setClock([at] { return at; });
        auto dialog = open(c.kind);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(labelOf(dialog.get(), dialog->SearchBox_Name), QString::fromUtf8(c.party));
        EXPECT_EQ(labelOf(dialog.get(), dialog->Edit_ActualSum), QString::fromUtf8(c.amount));
        EXPECT_EQ(dialog->Edit_Num->text(), QString::fromLatin1(c.number));
        EXPECT_EQ(dialog->DateTimePicker1->dateTime(), at);
        EXPECT_EQ(dialog->Edit_UserName->text(), QStringLiteral("张三"));
        EXPECT_FALSE(dialog->Edit_UserName->isEnabled());
        EXPECT_FALSE(dialog->CheckBox_Valid->isVisible());
        // Kinds 5 and 6 are supplier bills with party type 1; kinds 7 and 8 are customer bills
        // with party type 2.
        EXPECT_EQ(dialog->iPartyType, c.kind <= 6 ? 1 : 2);
        // isAncestorOf is used because the box's inner edit, not the box itself, takes the focus.
        EXPECT_TRUE(dialog->SearchBox_Name->isAncestorOf(QApplication::focusWidget()));

        QString picker;
        // Text that matches no party makes the search button open the picker. The picker's title
        // shows whether the supplier or the customer list was searched, and it is rejected so the
        // loop can go on.
        dialog->SearchBox_Name->setText(QStringLiteral("无此单位"));
        onNextModal([&picker](QWidget *modal) {
            picker = modal->windowTitle();
            qobject_cast<QDialog *>(modal)->reject();
        });
        dialog->SearchBox_Name->button()->click();
        EXPECT_EQ(picker, QString::fromUtf8(c.picker));
    }
}

TEST_F(PaymentDialogTest, SendsTheLinesInOrderWithTheAmountAsTyped)
{
    // The expected lines fix both field order and values. The amount and the comment lose their
    // outer spaces but keep inner ones (" 付 清 " goes out as "付 清"), and the date is sent without
    // milliseconds.
    const struct
    {
        int kind;
        const char *amount;
        QStringList expected;
    } cases[] = {
        {5,
         " 150.5 ",
         {"billNum=GYSFK201906031405067", "date=2019-06-03 14:05:06", "userId=3", "billType=5", "payTypeId=4",
          "actualSum=150.5", "partyId=5", "partyName=甲供应商", "partyType=1", "comment=付 清",
          "enterpriseId=7"}},
        // An empty amount goes out empty: the service decides.
        {8,
         "",
         {"billNum=KHTK201906031405067", "date=2019-06-03 14:05:06", "userId=3", "billType=8", "payTypeId=4",
          "actualSum=", "partyId=5", "partyName=甲供应商", "partyType=2", "comment=付 清", "enterpriseId=7"}},
    };
    // One standing reply serves both cases; the request log and the recorder are cleared at the
    // top of each pass so counts start from zero.
    stub.reply(QStringLiteral("addBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        stub.clearRequests();
        messages.clear();
        auto dialog = open(c.kind);
        choose(dialog.get(), 5, 4);
        dialog->Edit_ActualSum->setText(QString::fromLatin1(c.amount));
        dialog->Edit_comment->setText(QStringLiteral(" 付 清 "));
        // A success reply shows the service's text as the only message, then accepts and hides the
        // dialog.
        dialog->BitBtn1->click();
        ASSERT_EQ(stub.count(), 1);
        EXPECT_EQ(stub.last().path, QStringLiteral("addBill.do"));
        EXPECT_EQ(stub.last().lines(), c.expected);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("添加成功")});
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(PaymentDialogTest, ChecksThePartyBeforeTheAccountAndSendsNothingUntilBoth)
{
    // The party is checked before the account, so with both missing only the party message
    // appears. Focus goes to whichever box failed.
    const struct
    {
        int party, paytype;
        const char *message, *focus;
    } cases[] = {
        {0, 0, "单位必须选择", "SearchBox_Name"},
        {0, 4, "单位必须选择", "SearchBox_Name"},
        {5, 0, "账户必须选择", "SearchBox_Paytype"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        messages.clear();
        auto dialog = open(5);
        choose(dialog.get(), c.party, c.paytype);
        // Focus is put on the amount first, so the focus check proves the dialog moved it.
        dialog->Edit_ActualSum->setFocus();
        dialog->BitBtn1->click();
        EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)});
        // A failed check makes no request at all, and the dialog stays open for correction.
        EXPECT_EQ(stub.count(), 0);
        EXPECT_TRUE(dialog->isVisible());
        const QWidget *expected = dialog->findChild<QWidget *>(QString::fromLatin1(c.focus));
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(expected->isAncestorOf(QApplication::focusWidget()));
    }
}

TEST_F(PaymentDialogTest, ARefusalKeepsTheDialogAsEnteredWithItsNumber)
{
    // The bill number is fixed when the dialog opens. After a clock change, a transport error and
    // a service refusal, the third attempt must still send the same lines as the second.
    auto dialog = open(6);
    choose(dialog.get(), 5, 4);
    dialog->Edit_ActualSum->setText(QStringLiteral("20"));
    // Later moments must not renumber the bill.
    finance::setClock([] { return QDateTime(QDate(2019, 6, 3), QTime(15, 0, 0, 1)); });
    // A transport failure is shown in the error box; the dialog stays as it was too.
    stub.enqueue(QStringLiteral("addBill.do"), StubReply::withStatus(500));
    dialog->BitBtn1->click();
    // A status-500 reply gives exactly one error-kind message.
    EXPECT_EQ(messages.texts(Messages::Kind::Error).size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    messages.clear();
    // A reply envelope with a nonzero code shows the service's own text as the message.
    stub.enqueue(QStringLiteral("addBill.do"), StubReply::envelope(10005, QStringLiteral("单据编号已存在")));
    dialog->BitBtn1->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("单据编号已存在")});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Edit_Num->text(), QStringLiteral("GYSTK201906031405067"));
    EXPECT_EQ(dialog->SearchBox_Name->text(), QStringLiteral("甲供应商"));
    EXPECT_EQ(dialog->iPayTypeId, 4);
    EXPECT_EQ(dialog->Edit_ActualSum->text(), QStringLiteral("20"));

    stub.enqueue(QStringLiteral("addBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    dialog->BitBtn1->click();
    // The three requests are the failed one, the refused one and the accepted one. Equal lines for
    // requests 1 and 2 show that nothing was renumbered or lost.
    ASSERT_EQ(stub.count(), 3);
    EXPECT_EQ(stub.requests()[1].lines(), stub.requests()[2].lines());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PaymentDialogTest, CancelSendsNothingAndAsksOnlyWhenSomethingWasEntered)
{
    const struct
    {
        const char *what;
        const char *amount;
        bool asks;
    } cases[] = {
        {"untouched", "", false},
        {"an amount typed", "5", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // bShowFind runs the dialog modally and returns whether a bill was saved. The callback
        // types the amount and presses BitBtn2 from inside the modal.
        bool saved = true;
        onNextModal([&c](QWidget *modal) {
            auto *dialog = qobject_cast<TFaddBill *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->Edit_ActualSum->setText(QString::fromLatin1(c.amount));
            dialog->BitBtn2->click();
        });
        saved = TFaddBill::bShowFind(host, 7);
        EXPECT_FALSE(saved);
        EXPECT_EQ(stub.count(), 0);
        // A question is recorded only when an amount was typed; an untouched dialog closes without
        // one.
        EXPECT_EQ(messages.texts(Messages::Kind::Question).size(), c.asks ? 1 : 0);
    }
    EXPECT_FALSE(TFaddBill::bShowFind(host, 4)); // no such kind: nothing opens
}

// The party and account boxes: a search (Enter or the button) or a box left with new text
// takes one exact match at once, otherwise opens the picker with the text; a cancelled picker
// leaves the box as it was; an emptied box drops the choice.
TEST_F(PaymentDialogTest, PartyAndAccountBoxesKeepWhatWasChosenUnlessANewChoiceIsMade)
{
    enum How
    {
        Enter,
        Tab
    };
    enum Picker
    {
        None,   // no picker may open
        Cancel, // the picker opens and is cancelled
        ChooseSecond
    };
    // The expected ids show the fixture's suppliers as 5 and 6 and its accounts as 4 and 9.
    const struct
    {
        const char *what;
        bool account;
        bool startChosen;
        const char *text;
        How how;
        Picker picker;
        int id;
        const char *shown;
    } cases[] = {
        {"exact name on Enter", false, false, "乙供应商", Enter, None, 6, "乙供应商"},
        {"exact number on Enter", false, true, "s2", Enter, None, 6, "乙供应商"},
        {"partial text opens the picker", false, false, "供应商", Enter, ChooseSecond, 6, "乙供应商"},
        {"a cancelled picker keeps the party", false, true, "供应商", Enter, Cancel, 5, "甲供应商"},
        {"text left with Tab is searched", false, true, "供应商", Tab, Cancel, 5, "甲供应商"},
        {"exact text left with Tab is taken", false, true, "乙供应商", Tab, None, 6, "乙供应商"},
        {"an emptied box drops the party", false, true, "", Tab, None, 0, ""},
        {"the chosen name left as it is", false, true, "甲供应商", Tab, None, 5, "甲供应商"},
        {"exact account on Enter", true, false, "银行卡", Enter, None, 9, "银行卡"},
        {"a cancelled account picker keeps the account", true, true, "卡", Enter, Cancel, 4, "现金"},
        {"account text left with Tab is searched", true, false, "卡", Tab, ChooseSecond, 9, "银行卡"},
        {"an emptied account box drops the account", true, true, "", Tab, None, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = open(5);
        SearchBox *box = c.account ? dialog->SearchBox_Paytype : dialog->SearchBox_Name;
        // The references alias the dialog's own fields, so the later checks read what the dialog
        // stored.
        int &id = c.account ? dialog->iPayTypeId : dialog->iPartyId;
        QString &name = c.account ? dialog->sPayTypeName : dialog->sPartyName;
        // A preset choice is written without touching the box text. The setText below then makes
        // the box differ from, or equal, the chosen name, and that difference decides whether
        // leaving the box starts a search.
        if (c.startChosen) {
            id = c.account ? 4 : 5;
            name = c.account ? QStringLiteral("现金") : QStringLiteral("甲供应商");
        }
        box->setFocus();
        box->setText(QString::fromUtf8(c.text));

        int opened = 0;
        QString pickerText;
        std::unique_ptr<ModalGuard> guard;
        // When no picker may open, a ModalGuard counts any modal that appears anyway. Otherwise
        // the callback records the picker's search text and either takes the grid's second row
        // with BitBtn_ok or rejects the picker.
        if (c.picker == None) {
            guard = std::make_unique<ModalGuard>(300);
        } else {
            onNextModal([&, choose = c.picker == ChooseSecond](QWidget *modal) {
                ++opened;
                pickerText = modal->findChild<QLineEdit *>(QStringLiteral("Edit_find"))->text();
                if (choose) {
                    auto *grid = modal->findChild<RecordGrid *>(QStringLiteral("DBGridEh1"));
                    // Row 1 is the second match, so choosing it gives supplier 6 or account 9.
                    setMasterCurrentRow(grid, 1);
                    clickButton(modal, QStringLiteral("BitBtn_ok"));
                } else {
                    qobject_cast<QDialog *>(modal)->reject();
                }
            });
        }
        // Enter searches from inside the edit. Tab leaves the box, which searches only when the
        // text differs from the chosen name, and an emptied box drops the choice.
        QTest::keyClick(box->edit(), c.how == Enter ? Qt::Key_Return : Qt::Key_Tab);
        if (guard) {
            // The short wait lets any queued modal appear before the guard is read.
            QTest::qWait(50);
            EXPECT_EQ(guard->seen(), 0);
        } else {
            EXPECT_EQ(opened, 1);
            // The picker is seeded with the text exactly as it was typed.
            EXPECT_EQ(pickerText, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(name, QString::fromUtf8(c.shown));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
        if (c.how == Enter && c.picker != Cancel) {
            // A choice moves on: the party to the account, the account to the amount.
            QWidget *next =
                c.account ? static_cast<QWidget *>(dialog->Edit_ActualSum) : dialog->SearchBox_Paytype;
            // The dialog's own focus: the window may not be active again yet after a picker.
            EXPECT_TRUE(next == dialog->focusWidget() || next->isAncestorOf(dialog->focusWidget()));
        }
        dialog->hide();
    }
}

TEST_F(PaymentDialogTest, EnterWalksTheBoxesAndCtrlEnterSaves)
{
    stub.reply(QStringLiteral("addBill.do"), StubReply::ok(QStringLiteral("添加成功")));
    auto dialog = open(5);
    const auto focusIn = [&dialog](QWidget *box) {
        QWidget *focus = dialog->focusWidget();
        return focus == box || box->isAncestorOf(focus);
    };
    // Enter moves from each box to the next enabled one, so the whole form can be filled by
    // keyboard.
    dialog->Edit_Num->setFocus();
    QTest::keyClick(dialog->Edit_Num, Qt::Key_Return);
    EXPECT_TRUE(focusIn(dialog->DateTimePicker1));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    // The operator box is disabled and skipped.
    EXPECT_TRUE(focusIn(dialog->SearchBox_Name));
    // Exact names are typed so that Enter takes them without a picker and focus moves on.
    dialog->SearchBox_Name->setText(QStringLiteral("甲供应商"));
    QTest::keyClick(dialog->SearchBox_Name->edit(), Qt::Key_Return);
    EXPECT_TRUE(focusIn(dialog->SearchBox_Paytype));
    dialog->SearchBox_Paytype->setText(QStringLiteral("现金"));
    QTest::keyClick(dialog->SearchBox_Paytype->edit(), Qt::Key_Return);
    EXPECT_TRUE(focusIn(dialog->Edit_ActualSum));
    QTest::keyClicks(dialog->Edit_ActualSum, QStringLiteral("30"));
    // Typing the amount sends nothing; only Ctrl+Enter below saves.
    EXPECT_EQ(stub.requests(QStringLiteral("addBill.do")).size(), 0);
    QTest::keyClick(dialog->Edit_ActualSum, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(stub.requests(QStringLiteral("addBill.do")).size(), 1);
    EXPECT_TRUE(stub.last().lines().contains(QStringLiteral("actualSum=30")));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(PaymentDialogTest, TheAmountBoxTakesDigitsAndOnePoint)
{
    auto dialog = open(7);
    dialog->Edit_ActualSum->setFocus();
    // The filter drops the second point, the letter and the minus sign as they are typed, so
    // "12.5.x-3" leaves "12.53".
    QTest::keyClicks(dialog->Edit_ActualSum, QStringLiteral("12.5.x-3"));
    EXPECT_EQ(dialog->Edit_ActualSum->text(), QStringLiteral("12.53"));
}

} // namespace

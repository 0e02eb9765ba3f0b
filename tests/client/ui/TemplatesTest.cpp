/*
 * Checks the form templates TFmodelAdd, TFmodelQuery, TFmodelMdic, TFmodelBill and TFmodelReport,
 * together with the small widgets they use. It covers the numeric key filters, the search box, the
 * default report date range and the date picker limits. It also covers the close question on bill
 * pages, the names and captions of standard controls, and how dialogs and pages close. Each test
 * builds its widgets itself. Tests that close pages flush deferred deletions before counting what
 * is left, and questions are answered through a MessageRecorder.
 */
#include "UiHelpers.h"
#include "templates/DateRange.h"
#include "templates/U_modelAdd.h"
#include "templates/U_modelBill.h"
#include "templates/U_modelMdic.h"
#include "templates/U_modelQuery.h"
#include "templates/U_modelReport.h"
#include "widgets/KeyFilters.h"
#include "widgets/PageControl.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Types text key by key, also characters QTest has no key code for.
void typeText(QWidget *target, const QString &text)
{
    for (QChar ch : text) {
        // Key_unknown with the character as the event text still reaches the widget's text input,
        // so Chinese or full-width characters can be typed. The events go straight to target,
        // whatever holds the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(target, &release);
    }
}

TEST(KeyFilterTest, ActualSumTakesDigitsAndOneDecimalPointOnly)
{
    TFmodelBill bill;
    QLineEdit *edit = bill.Edit_ActualSum;
    // In 12.5.x the second point and the letter are refused, leaving 12.5.
    QTest::keyClicks(edit, QStringLiteral("12.5.x"));
    EXPECT_EQ(edit->text(), QStringLiteral("12.5"));

    // Two backspaces remove the 5 and the point, leaving 12, so a point would be accepted again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The signs and the comma are refused and only 3 gets through, giving 123.
    QTest::keyClicks(edit, QStringLiteral("-+,3"));
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
    // The full-width ５ is not taken as a digit, so only the point and the 0 are added.
    typeText(edit, QStringLiteral(".0５"));
    EXPECT_EQ(edit->text(), QStringLiteral("123.0"));
}

TEST(KeyFilterTest, DigitFilterDropsTheDecimalPoint)
{
    QLineEdit edit;
    installDigitKeyFilter(&edit);
    // The point and the letter are dropped: 4.2a0 becomes 420.
    QTest::keyClicks(&edit, QStringLiteral("4.2a0"));
    EXPECT_EQ(edit.text(), QStringLiteral("420"));
    // Editing keys still work.
    QTest::keyClick(&edit, Qt::Key_Home);
    // Home then Delete removes the 4, showing that navigation and deletion keys pass the filter.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("20"));
}

TEST(SearchBoxTest, ButtonOrEnterSearchesAndLeavingTheBoxExits)
{
    QWidget window;
    auto *box = new SearchBox(&window);
    auto *next = new QLineEdit(&window);
    window.show();
    // Waits for activation, so setFocus and the later change of focus produce real focus events.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy search(box, &SearchBox::search);
    QSignalSpy exit(box, &SearchBox::exit);

    box->setFocus();
    typeText(box->edit(), QStringLiteral("供应商"));
    QTest::keyClick(box->edit(), Qt::Key_Return);
    box->button()->click();
    // Enter and the button each emit search once, hence two, and neither counts as leaving the
    // box.
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(exit.count(), 0);
    EXPECT_TRUE(box->edit()->hasFocus());

    // Moving focus to another box with a Tab reason emits exit once, and the typed text is kept.
    next->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(exit.count(), 1);
    EXPECT_EQ(box->text(), QStringLiteral("供应商"));
}

TEST(ReportTemplateTest, DefaultRangeIsOneCalendarMonthBackToNow)
{
    // Each row pairs a moment with the expected start date. The start is one calendar month back,
    // clamped to the last day of a shorter month. So 31 March 2026 gives 28 February, 31 March
    // 2024 gives the leap day 29 February, and 10 January 2026 crosses the year into December
    // 2025.
    struct Case
    {
        QDateTime now;
        QDate start;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 31), QTime(9, 30)), QDate(2026, 2, 28)},
        {QDateTime(QDate(2024, 3, 31), QTime(9, 30)), QDate(2024, 2, 29)},
        {QDateTime(QDate(2026, 6, 15), QTime(18, 5)), QDate(2026, 5, 15)},
        {QDateTime(QDate(2026, 1, 10), QTime(0, 0)), QDate(2025, 12, 10)},
        {QDateTime(QDate(2026, 5, 31), QTime(12, 0)), QDate(2026, 4, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        // The constructor takes the moment to count from, so the range does not depend on the real
        // clock; the end is that moment's date.
        TFmodelReport report(nullptr, c.now);
        EXPECT_EQ(report.startDate->date(), c.start);
        EXPECT_EQ(report.endDate->date(), c.now.date());
        // The start shows only the date, in yyyy-MM-dd form.
        EXPECT_EQ(report.startDate->text(), c.start.toString(QStringLiteral("yyyy-MM-dd")));
    }
}

TEST(ReportTemplateTest, PickersAcceptOnly1900To2200)
{
    TFmodelReport report;
    TFmodelBill bill;
    for (QDateTimeEdit *picker : {report.startDate, report.endDate, bill.DateTimePicker}) {
        SCOPED_TRACE(picker->objectName().toStdString());
        EXPECT_EQ(picker->minimumDateTime(), QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
        EXPECT_EQ(picker->maximumDateTime(), QDateTime(QDate(2200, 12, 31), QTime(23, 59, 59)));
        // A value one hour before the minimum is clamped up, so the date reads 1 January 1900.
        picker->setDateTime(QDateTime(QDate(1899, 12, 31), QTime(23, 0)));
        EXPECT_EQ(picker->date(), QDate(1900, 1, 1));
    }
    // The bill picker shows the time down to the second, while the report picker shows only the
    // date.
    EXPECT_EQ(bill.DateTimePicker->displayFormat(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(report.startDate->displayFormat(), QStringLiteral("yyyy-MM-dd"));
}

// A bill page that holds unsaved lines and so asks before closing.
class DirtyBill : public TFmodelBill
{
public:
    // Starts dirty, so closing asks first unless a test clears this flag.
    bool dirty = true;

protected:
    // Returning true makes a close ask the operator first, as the tests below show.
    bool closeNeedsConfirmation() const override { return dirty; }
};

TEST(BillTemplateTest, AnsweringNoToTheCloseQuestionKeepsThePage)
{
    MessageRecorder messages;
    PageControl pages;
    auto *bill = new DirtyBill;
    bill->Edit_Comment->setText(QStringLiteral("第一行备注"));
    pages.addPage(bill);
    // QPointer becomes null once the page is deleted, which tells a kept page from a destroyed
    // one.
    QPointer<DirtyBill> alive = bill;

    // The recorder answers the close question with No, so the page and its typed comment must
    // survive.
    messages.answerNext(false);
    bill->BitBtn_close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(pages.count(), 1);
    EXPECT_EQ(bill->Edit_Comment->text(), QStringLiteral("第一行备注"));
    // Exactly one question was asked, and it carries the fixed close prompt.
    EXPECT_EQ(messages.texts(Messages::Kind::Question), QStringList{QStringLiteral("您确定关闭退出？")});

    // Yes lets the close go on: the page is deleted and its tab removed.
    messages.answerNext(true);
    bill->BitBtn_close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(pages.count(), 0);
}

TEST(BillTemplateTest, APageWithNothingToLoseClosesWithoutAsking)
{
    MessageRecorder messages;
    PageControl pages;
    auto *bill = new DirtyBill;
    // With nothing to lose, no question may be asked, so the recorder must stay empty.
    bill->dirty = false;
    pages.addPage(bill);
    bill->BitBtn_close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST(TemplatesTest, StandardControlsCarryTheirNamesAndCaptions)
{
    TFmodelAdd add;
    TFmodelQuery query;
    TFmodelMdic mdic;
    TFmodelBill bill;
    TFmodelReport report;
    // Each row names a form, the objectName one of its children must carry, and, for buttons, the
    // expected caption.
    struct Case
    {
        QWidget *window;
        const char *name;
        const char *caption; // nullptr: a control without caption
    } cases[] = {
        {&add, "CheckBox_Valid", "停用"},      {&add, "BitBtn_ok", "确定"},
        {&add, "BitBtn_close", "取消"},        {&query, "BitBtn_find", "搜索"},
        {&query, "BitBtn_add", "新增"},        {&query, "BitBtn_ok", "选择"},
        {&query, "BitBtn_close", "退出"},      {&query, "Edit_find", nullptr},
        {&mdic, "BitBtn_find", "搜索"},        {&mdic, "CheckBox1", "显示停用"},
        {&mdic, "BitBtn_add", "空白新增"},     {&mdic, "BitBtn_copyadd", "复制新增"},
        {&mdic, "BitBtn_update", "修改"},      {&mdic, "BitBtn_close", "退出"},
        {&bill, "BitBtn1", "存为草稿"},        {&bill, "BitBtn4", "打印"},
        {&bill, "BitBtn_ok", "提交单据"},      {&bill, "BitBtn_close", "退出"},
        {&bill, "SearchBox_Name", nullptr},    {&bill, "SearchBox_Warehouse", nullptr},
        {&bill, "SearchBox_Paytype", nullptr}, {&bill, "Edit_PurchaseNum", nullptr},
        {&bill, "Edit_UserName", nullptr},     {&bill, "Edit_Comment", nullptr},
        {&bill, "Edit_PayableSum", nullptr},   {&bill, "Edit_BalanceSum", nullptr},
        {&bill, "DateTimePicker", nullptr},    {&report, "startDate", nullptr},
        {&report, "endDate", nullptr},         {&report, "BitBtn_find", "查询"},
        {&report, "BitBtn_close", "退出"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2").arg(c.window->objectName(), c.name).toStdString());
        // findChild searches all descendants by objectName, so a control nested inside layouts is
        // still found.
        auto *control = c.window->findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        if (!c.caption)
            continue;
        // A caption can only be checked on a button; a row that gives a caption for any other
        // widget fails.
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        else
            ADD_FAILURE() << "not a button";
    }
    EXPECT_EQ(mdic.Edit_find->placeholderText(), QStringLiteral("输入编号,名称查询"));
    // The query combo box offers exactly one item, the quick search.
    EXPECT_EQ(query.ComboBox1->count(), 1);
    EXPECT_EQ(query.ComboBox1->currentText(), QStringLiteral("快速查询"));
    EXPECT_TRUE(bill.BitBtn1->isHidden());
    EXPECT_TRUE(bill.BitBtn4->isHidden());
    // Display-only boxes are skipped by Tab.
    for (QWidget *w : std::initializer_list<QWidget *>{bill.Edit_UserName, bill.Edit_PayableSum,
                                                       bill.Edit_BalanceSum, add.CheckBox_Valid})
        EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    // The add and query dialogs open at fixed sizes.
    EXPECT_EQ(add.size(), QSize(500, 500));
    EXPECT_EQ(query.size(), QSize(600, 400));
}

TEST(TemplatesTest, EscapeAndTheCancelButtonCloseDialogsAsCancelled)
{
    enum class Way
    {
        Escape,
        Click,
        EnterOnButton
    };
    // Every way is tried on fresh add and query dialogs, so a dialog left in a bad state does not
    // carry over.
    for (Way way : {Way::Escape, Way::Click, Way::EnterOnButton}) {
        SCOPED_TRACE(int(way));
        TFmodelAdd add;
        TFmodelQuery query;
        for (QDialog *dialog : std::initializer_list<QDialog *>{&add, &query}) {
            // The hook acts on the next modal window once exec() has opened it, closes it the
            // chosen way and checks that it went away.
            onNextModal([way](QWidget *modal) {
                auto *close = modal->findChild<QPushButton *>(QStringLiteral("BitBtn_close"));
                switch (way) {
                case Way::Escape:
                    QTest::keyClick(modal, Qt::Key_Escape);
                    break;
                case Way::Click:
                    close->click();
                    break;
                case Way::EnterOnButton:
                    close->setFocus();
                    QTest::keyClick(close, Qt::Key_Return);
                    break;
                }
                if (modal->isVisible()) { // don't hang the test on a dialog that stayed open
                    ADD_FAILURE() << "the dialog stayed open";
                    // done(2) ends exec() so the test goes on; 2 differs from QDialog::Rejected,
                    // which is 0, so the check below fails as well.
                    static_cast<QDialog *>(modal)->done(2);
                }
            });
            // Every way must end the dialog as Rejected, the result Escape gives.
            EXPECT_EQ(dialog->exec(), QDialog::Rejected);
        }
    }
}

TEST(TemplatesTest, ExitClosesMdicAndReportPages)
{
    PageControl pages;
    auto *mdic = new TFmodelMdic;
    auto *report = new TFmodelReport;
    pages.addPage(mdic);
    pages.addPage(report);
    // Closing report, the later page, and then mdic must leave no page once the deferred deletions
    // have run.
    report->BitBtn_close->click();
    mdic->BitBtn_close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pages.count(), 0);
}

} // namespace

/*
 * Checks guarded, which runs an action and turns any exception into a single error message. It
 * also checks the Messages calls, both against a MessageRecorder and against real message boxes
 * closed through onNextModal.
 */
#include "service/u_Public.h"
#include "widgets/Messages.h"

#include "UiHelpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <stdexcept>

namespace {

// Short helper for the UTF-8 literals below.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(Guard, ShowsEveryFailureInTheErrorBoxAndStopsTheAction)
{
    // Each row holds an action, whether guarded should report completion, and the one error text
    // expected if it does not.
    const struct
    {
        const char *name;
        std::function<void()> action;
        bool completes;
        QString message;
    } cases[] = {
        {"completes", [] {}, true, {}},
        {"service_error", [] { throw ServiceError(u("Connection refused")); }, false, u("Connection refused")},
        {"conversion", [] { throw ServiceError(u("“abc”不是有效的数字")); }, false, u("“abc”不是有效的数字")},
        {"std_exception", [] { throw std::runtime_error("磁盘已满"); }, false, u("磁盘已满")},
        {"unknown", [] { throw 42; }, false, u("发生未知错误，操作已停止")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder messages;
        // guarded returns true only when the action finishes; every throwing row expects false.
        EXPECT_EQ(guarded(nullptr, c.action), c.completes);
        if (c.completes) {
            EXPECT_TRUE(messages.isEmpty());
        } else {
            ASSERT_EQ(messages.entries().size(), 1);
            EXPECT_EQ(messages.entries()[0].kind, Messages::Kind::Error);
            // ServiceError and std::exception show their own text, while a thrown int gets a fixed
            // generic message.
            EXPECT_EQ(messages.entries()[0].text, c.message);
        }
    }
}

TEST(Messages, RealBoxesCarryTheApplicationTitle)
{
    QString title, text;
    // The hook expects the next modal window to be a QMessageBox; it records its title and text
    // and clicks Ok so that guarded can return.
    onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    guarded(nullptr, [] { throw ServiceError(u("HTTP/1.1 500 Internal Server Error")); });
    // The box title must be the application's name.
    EXPECT_EQ(title, u("砾桥账房"));
    EXPECT_EQ(text, u("HTTP/1.1 500 Internal Server Error"));

    // Starting from true lets the check below show that ask really returned false.
    bool answer = true;
    onNextModal([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::No)->click();
    });
    answer = Messages::ask(nullptr, u("确定删除吗？"));
    EXPECT_FALSE(answer);
}

TEST(Messages, RecorderAnswersQuestionsInOrder)
{
    // The recorder's argument is the answer given once the queued answers run out, here false.
    MessageRecorder messages(false);
    messages.answerNext(true);
    EXPECT_TRUE(Messages::ask(nullptr, u("第一问")));
    EXPECT_FALSE(Messages::ask(nullptr, u("第二问"))); // the fallback
    Messages::info(nullptr, u("完成"));
    // Questions and information are recorded in the order they came; filtering by kind keeps the
    // two questions.
    EXPECT_EQ(messages.texts(), (QStringList{u("第一问"), u("第二问"), u("完成")}));
    EXPECT_EQ(messages.texts(Messages::Kind::Question).size(), 2);
}

} // namespace

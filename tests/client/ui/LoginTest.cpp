/*
 * Tests the login dialog against a stub answering loginByUserNum.do. The fixture shares a service
 * client, a login context the dialog fills on success, temporary settings folders and a message
 * recorder. The tests cover remembering the shop and user number in zhangfang.ini without the
 * password, where focus starts, Enter moving between boxes, the exact form body, filling the
 * context and the service token, keeping the old user on failure, and falling back to the user
 * folder when the program folder cannot be written. They also check what bShowForm returns.
 */
#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/U_login.h"
#include "service/u_Public.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

namespace {

const QString kLogin = QStringLiteral("loginByUserNum.do");

class LoginTest : public ::testing::Test
{
protected:
    StubService stub;
    ServiceClient service{stub.baseUrl()};
    LoginContext login;
    TempSettings settings;
    MessageRecorder messages;

    // Sets the boxes directly, so no key handling runs and nothing is sent.
    static void type(TFlogin &window, const QString &ename, const QString &num, const QString &pwd)
    {
        window.Edit_Ename->setText(ename);
        window.Edit_Num->setText(num);
        window.Edit_Pwd->setText(pwd);
    }
};

// Both cancelling and logging in save the shop and number. The window is destroyed in the inner
// block before the ini file is read. The raw file bytes are then searched for the password, and a
// second window must show the saved values.
TEST_F(LoginTest, FirstStartHasEmptyBoxesAndTheBoxesAreRememberedWithoutThePassword)
{
    struct Case
    {
        const char *what;
        bool succeed;
    } cases[] = {{"cancelled with 退出", false}, {"after a successful login", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempSettings fresh;
        stub.reply(kLogin, StubReply::ok(loginPayload(0)));
        {
            TFlogin window(service, login, fresh.folders);
            EXPECT_EQ(window.Edit_Ename->text(), QString());
            EXPECT_EQ(window.Edit_Num->text(), QString());
            type(window, QStringLiteral("演示店铺"), QStringLiteral("12"), QStringLiteral("secret-pw"));
            (c.succeed ? window.Bit_Into : window.Bit_Close)->click();
            EXPECT_EQ(window.result(), c.succeed ? QDialog::Accepted : QDialog::Rejected);
        }
        QSettings ini(fresh.programFile(QStringLiteral("zhangfang.ini")), QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("login/Ename")).toString(), QStringLiteral("演示店铺"));
        EXPECT_EQ(ini.value(QStringLiteral("login/Num")).toString(), QStringLiteral("12"));
        QFile raw(fresh.programFile(QStringLiteral("zhangfang.ini")));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_FALSE(raw.readAll().contains("secret-pw"));

        TFlogin again(service, login, fresh.folders);
        EXPECT_EQ(again.Edit_Ename->text(), QStringLiteral("演示店铺"));
        EXPECT_EQ(again.Edit_Num->text(), QStringLiteral("12"));
    }
}

// Each case saves a LoginMemory first. The window must really be active for focusWidget() to be
// meaningful, so the test waits for that. Focus goes to the first box with nothing remembered: the
// shop box, the number box, or straight to the password.
TEST_F(LoginTest, TheFocusStartsInTheFirstBoxNotRemembered)
{
    struct Case
    {
        const char *what;
        QString ename;
        QString num;
        QLineEdit *TFlogin::*focus;
    } cases[] = {
        {"nothing remembered", QString(), QString(), &TFlogin::Edit_Ename},
        {"shop only", QStringLiteral("演示店铺"), QString(), &TFlogin::Edit_Num},
        {"shop and number: straight to the password", QStringLiteral("演示店铺"), QStringLiteral("1"),
         &TFlogin::Edit_Pwd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempSettings fresh;
        ASSERT_TRUE((LoginMemory{c.ename, c.num}.save(fresh.folders)));
        TFlogin window(service, login, fresh.folders);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), window.*c.focus);
        window.reject();
    }
}

// Return in the password box with no shop name sends nothing, shows an info message, and moves
// focus back to the shop box.
TEST_F(LoginTest, EmptyShopNameSendsNothingAndFocusesTheShopBox)
{
    TFlogin window(service, login, settings.folders);
    type(window, QString(), QStringLiteral("1"), QStringLiteral("pw"));
    window.Edit_Pwd->setFocus();
    QTest::keyClick(window.Edit_Pwd, Qt::Key_Return);

    EXPECT_EQ(stub.count(), 0);
    EXPECT_EQ(messages.texts(Messages::Kind::Info), QStringList{QStringLiteral("请输入店铺名称")});
    EXPECT_EQ(window.focusWidget(), window.Edit_Ename);
    EXPECT_NE(window.result(), QDialog::Accepted);
}

// Return moves the focus from the shop box to the number box to the password box, and only the
// third Return sends the login. The override cursor set while waiting must be restored afterwards.
TEST_F(LoginTest, EnterMovesShopToUserToPasswordThenLogsIn)
{
    stub.reply(kLogin, StubReply::ok(loginPayload(0)));
    TFlogin window(service, login, settings.folders);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    window.Edit_Ename->setFocus();
    QTest::keyClicks(window.Edit_Ename, QStringLiteral("Shop"));
    QTest::keyClick(window.Edit_Ename, Qt::Key_Return);
    EXPECT_EQ(window.focusWidget(), window.Edit_Num);
    EXPECT_EQ(stub.count(), 0);
    QTest::keyClicks(window.Edit_Num, QStringLiteral("1"));
    QTest::keyClick(window.Edit_Num, Qt::Key_Return);
    EXPECT_EQ(window.focusWidget(), window.Edit_Pwd);
    EXPECT_EQ(stub.count(), 0);
    QTest::keyClicks(window.Edit_Pwd, QStringLiteral("pw"));
    QTest::keyClick(window.Edit_Pwd, Qt::Key_Return);
    EXPECT_EQ(stub.count(), 1);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Nothing is trimmed. Spaces become '+' and '=' becomes %3D in the form body, and the target keeps
// its trailing '?'.
TEST_F(LoginTest, TheThreeBoxesAreSentExactlyAsTyped)
{
    stub.reply(kLogin, StubReply::ok(loginPayload(0)));
    TFlogin window(service, login, settings.folders);
    type(window, QStringLiteral("  A shop "), QStringLiteral(" 7"), QStringLiteral("p w="));
    window.Bit_Into->click();

    const StubRequest request = stub.last();
    EXPECT_EQ(request.target, QStringLiteral("/loginByUserNum.do?"));
    EXPECT_EQ(request.body, QByteArray("enterpriseName=++A+shop+&userNum=+7&passWord=p+w%3D"));
}

// The string "1" and the boolean true both become authority 1. The removed email becomes an empty
// string. The token lands both in the context and on the service client, and "pw" displays as two
// asterisks.
TEST_F(LoginTest, SuccessFillsTheContextAndHandsTheTokenToTheGateway)
{
    QJsonObject payload = loginPayload(0, {{QStringLiteral("purchaseAuthority"), QStringLiteral("1")},
                                           {QStringLiteral("saleAuthority"), true},
                                           {QStringLiteral("token"), QStringLiteral("tok-123")}});
    payload.remove(QStringLiteral("email"));
    stub.reply(kLogin, StubReply::ok(payload));
    TFlogin window(service, login, settings.folders);
    type(window, QStringLiteral("演示店铺"), QStringLiteral("1"), QStringLiteral("pw"));
    window.Bit_Into->click();

    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(login.enterpriseId, 7);
    EXPECT_EQ(login.userId, 3);
    EXPECT_EQ(login.userName, QStringLiteral("王会计"));
    EXPECT_EQ(login.purchaseAuthority, 1);
    EXPECT_EQ(login.saleAuthority, 1);
    EXPECT_EQ(login.stockAuthority, 0);
    EXPECT_EQ(login.email, QString());
    EXPECT_EQ(login.token, QStringLiteral("tok-123"));
    EXPECT_EQ(window.Edit_Pwd->displayText(), QStringLiteral("**"));
    EXPECT_EQ(service.token(), QStringLiteral("tok-123"));
}

// Each case resets the context and token so any change would show. A refusal envelope gives one
// info message with the service's text and moves focus to the user-number box. A non-JSON reply or
// an HTTP 500 gives one error message with some text. In every case the boxes, the old user, the
// enterprise and the token stay as they were.
TEST_F(LoginTest, RefusalOrTransportFailureKeepsTheWindowAndTheOldUser)
{
    struct Case
    {
        const char *what;
        StubReply reply;
        Messages::Kind kind;
        QString message;
        bool focusOnUser;
    } cases[] = {
        {"refused by the service", StubReply::envelope(10005, QStringLiteral("店铺名称、用户名或密码错误")),
         Messages::Kind::Info, QStringLiteral("店铺名称、用户名或密码错误"), true},
        {"reply that is no JSON", StubReply::raw("<html>oops</html>", "text/html"), Messages::Kind::Error,
         QString(), false},
        {"HTTP failure", StubReply::withStatus(500), Messages::Kind::Error, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        login = LoginContext{};
        login.userName = QStringLiteral("旧用户");
        login.enterpriseId = 5;
        service.setToken(QStringLiteral("old-token"));
        stub.enqueue(kLogin, c.reply);

        TFlogin window(service, login, settings.folders);
        type(window, QStringLiteral("演示店铺"), QStringLiteral("1"), QStringLiteral("bad"));
        window.Edit_Pwd->setFocus();
        window.Bit_Into->click();

        EXPECT_NE(window.result(), QDialog::Accepted);
        ASSERT_EQ(messages.entries().size(), 1);
        EXPECT_EQ(messages.entries().front().kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messages.entries().front().text, c.message);
        } else {
            EXPECT_FALSE(messages.entries().front().text.isEmpty());
        }
        if (c.focusOnUser) {
            EXPECT_EQ(window.focusWidget(), window.Edit_Num);
        }
        EXPECT_EQ(window.Edit_Ename->text(), QStringLiteral("演示店铺"));
        EXPECT_EQ(window.Edit_Num->text(), QStringLiteral("1"));
        EXPECT_EQ(window.Edit_Pwd->text(), QStringLiteral("bad"));
        EXPECT_EQ(login.userName, QStringLiteral("旧用户"));
        EXPECT_EQ(login.enterpriseId, 5);
        EXPECT_EQ(service.token(), QStringLiteral("old-token"));
    }
}

// With a plain file where the program folder should be, the login still succeeds without any
// message. The remembered shop and number are written to the user folder's ini and read back from
// there by the next window.
TEST_F(LoginTest, UnwritableProgramFolderFallsBackToTheUserFolder)
{
    // A plain file where the program folder should be: nothing can be written there, not even
    // by root.
    TempSettings blocked;
    QDir(blocked.folders.program).removeRecursively();
    QFile blocker(blocked.folders.program);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    stub.reply(kLogin, StubReply::ok(loginPayload(1)));
    {
        TFlogin window(service, login, blocked.folders);
        type(window, QStringLiteral("演示店铺"), QStringLiteral("8"), QStringLiteral("pw"));
        window.Bit_Into->click();
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(messages.isEmpty());
    QSettings ini(blocked.userFile(QStringLiteral("zhangfang.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("login/Num")).toString(), QStringLiteral("8"));

    TFlogin again(service, login, blocked.folders);
    EXPECT_EQ(again.Edit_Ename->text(), QStringLiteral("演示店铺"));
    EXPECT_EQ(again.Edit_Num->text(), QStringLiteral("8"));
}

// bShowForm returns true only when the modal accepts, and the login context then carries superUser
// 1 from loginPayload(1). Escape cancels, so the second call returns false.
TEST_F(LoginTest, ShowFormReturnsTrueOnlyForASuccessfulLogin)
{
    stub.reply(kLogin, StubReply::ok(loginPayload(1)));
    onNextModal([](QWidget *modal) {
        auto *window = qobject_cast<TFlogin *>(modal);
        ASSERT_NE(window, nullptr);
        window->Edit_Ename->setText(QStringLiteral("演示店铺"));
        window->Bit_Into->click();
    });
    EXPECT_TRUE(TFlogin::bShowForm(service, login, nullptr, settings.folders));
    EXPECT_EQ(login.superUser, 1);

    onNextModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_FALSE(TFlogin::bShowForm(service, login, nullptr, settings.folders));
}

} // namespace

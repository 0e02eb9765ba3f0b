/*
 * Tests settings kept in files and the dialog that sets the service address. They cover which
 * service URLs are accepted, the defaults used when stored values are missing or unusable, and
 * which folder an installed or copied program writes to. They also cover per-shop label choices,
 * the server dialog's refusal of bad addresses and CA files, and reaching that dialog from the
 * login window. The developer page tests depend on ZF_DEV_WINDOW, and each test uses its own
 * TempSettings, so no stored file carries over between tests.
 */
#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/U_login.h"
#include "app/U_main.h"
#include "app/U_serverSetting.h"
#include "service/u_Public.h"
#include "widgets/PageControl.h"

#ifdef ZF_DEV_WINDOW
#include "app/U_devTest.h"
#endif

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// check returns an empty problem on success and fills url. Accepted addresses are http or https in
// any case, trimmed of spaces, with a host and a path ending in "/". A missing slash, a longer
// path, another scheme, no scheme, an empty host, user info, a query, or blank text is refused.
TEST(ServiceUrlTest, OnlyAbsoluteHttpAddressesEndingInSlashAreAccepted)
{
    struct Case
    {
        const char *text;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8086/", true},
        {"  https://shop.example.com/zhangfang/  ", true},
        {"HTTP://Example.com/", true},
        {"http://127.0.0.1:8086", false},
        {"http://127.0.0.1:8086/api", false},
        {"ftp://127.0.0.1/", false},
        {"127.0.0.1:8086/", false},
        {"/relative/", false},
        {"http:///", false},
        {"http://user:pw@host/", false},
        {"http://host/?a=1", false},
        {"", false},
        {"   ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QUrl url;
        const QString problem = serviceurl::check(QString::fromLatin1(c.text), &url);
        // On a mismatch, the problem text is printed so the failing reason shows.
        EXPECT_EQ(problem.isEmpty(), c.ok) << problem.toStdString();
        if (c.ok) {
            EXPECT_TRUE(url.toString().endsWith(QLatin1Char('/')));
        }
    }
}

// With no file, or with a stored value that is not a URL, load gives the local default on port
// 8086. A saved address is read back unchanged.
TEST(ServiceUrlTest, MissingOrUnusableStoredUrlGivesTheDefault)
{
    TempSettings settings;
    EXPECT_EQ(serviceurl::load(settings.folders), QUrl(QStringLiteral("http://127.0.0.1:8086/")));
    {
        // The QSettings is scoped so it writes its file when destroyed, before load reads it.
        QSettings ini(settings.programFile(QStringLiteral("service.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("url"), QStringLiteral("not a url"));
    }
    EXPECT_EQ(serviceurl::load(settings.folders), QUrl(QStringLiteral("http://127.0.0.1:8086/")));
    ASSERT_TRUE(serviceurl::save(settings.folders, QUrl(QStringLiteral("http://10.0.0.5:9000/zf/"))));
    EXPECT_EQ(serviceurl::load(settings.folders), QUrl(QStringLiteral("http://10.0.0.5:9000/zf/")));
}

// An installed program's folder is shared by every user: a file there (left by an older version
// run as root) is only the defaults of a user who has none, and every save goes to the user's
// folder, even when the program folder could be written.
TEST(SettingsFoldersTest, AnInstalledProgramWritesOnlyToTheUsersFolder)
{
    TempSettings settings;
    settings.folders.installed = true;
    {
        QSettings ini(settings.programFile(QStringLiteral("zhangfang.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("login/Ename"), QStringLiteral("根用户的店"));
        ini.setValue(QStringLiteral("login/Num"), QStringLiteral("9"));
    }
    const QStringList before = QDir(settings.folders.program).entryList(QDir::Files);
    EXPECT_EQ(LoginMemory::load(settings.folders).ename, QStringLiteral("根用户的店"));

    ASSERT_TRUE((LoginMemory{QStringLiteral("我的小店"), QStringLiteral("1")}.save(settings.folders)));
    ASSERT_TRUE(serviceurl::save(settings.folders, QUrl(QStringLiteral("http://10.0.0.5:8086/"))));
    ASSERT_TRUE(gridwidths::save(settings.folders, QStringLiteral("grid"), {{QStringLiteral("Name"), 120}}));

    EXPECT_EQ(QDir(settings.folders.program).entryList(QDir::Files), before);
    EXPECT_EQ(LoginMemory::load(settings.folders).ename, QStringLiteral("我的小店"));
    EXPECT_EQ(serviceurl::load(settings.folders), QUrl(QStringLiteral("http://10.0.0.5:8086/")));
    EXPECT_EQ(gridwidths::load(settings.folders, QStringLiteral("grid")).value(QStringLiteral("Name")), 120);
    for (const char *file : {"zhangfang.ini", "service.ini", "grids.ini"})
        EXPECT_TRUE(QFile::exists(settings.userFile(QString::fromLatin1(file)))) << file;

    // A copy run from its own writable folder keeps its files beside it.
    TempSettings copy;
    ASSERT_TRUE((LoginMemory{QStringLiteral("我的小店"), QStringLiteral("1")}.save(copy.folders)));
    EXPECT_TRUE(QFile::exists(copy.programFile(QStringLiteral("zhangfang.ini"))));
    EXPECT_FALSE(QFile::exists(copy.userFile(QStringLiteral("zhangfang.ini"))));
}

// An unknown shop gives an empty layout and start 1. Values are kept per shop number, and a
// hand-edited start of "0", "-3" or "abc" is read as 1 while the layout is kept.
TEST(LabelChoiceTest, EachShopKeepsItsOwnLayoutAndStart)
{
    TempSettings settings;
    EXPECT_EQ(labelchoice::load(settings.folders, 7).layout, QString());
    EXPECT_EQ(labelchoice::load(settings.folders, 7).start, 1);
    ASSERT_TRUE(labelchoice::save(settings.folders, 7, {QStringLiteral("a4-3x8"), 5}));
    ASSERT_TRUE(labelchoice::save(settings.folders, 8, {QStringLiteral("40x30"), 1}));
    EXPECT_EQ(labelchoice::load(settings.folders, 7).layout, QStringLiteral("a4-3x8"));
    EXPECT_EQ(labelchoice::load(settings.folders, 7).start, 5);
    EXPECT_EQ(labelchoice::load(settings.folders, 8).layout, QStringLiteral("40x30"));

    // A start edited by hand into nonsense is the first place again.
    for (const char *start : {"0", "-3", "abc"}) {
        SCOPED_TRACE(start);
        // Edits whichever folder save wrote to, since the folders' setup decides that.
        const QString file = QFile::exists(settings.programFile(QStringLiteral("labels.ini")))
                                 ? settings.programFile(QStringLiteral("labels.ini"))
                                 : settings.userFile(QStringLiteral("labels.ini"));
        {
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue(QStringLiteral("shop7/start"), QString::fromLatin1(start));
        }
        EXPECT_EQ(labelchoice::load(settings.folders, 7).start, 1);
        EXPECT_EQ(labelchoice::load(settings.folders, 7).layout, QStringLiteral("a4-3x8"));
    }
}

// Only /usr or a folder under it counts as installed. The ../.. case shows the path is resolved
// before the check, and "/usrlocal" shows the prefix must be a whole path component.
TEST(SettingsFoldersTest, OnlyAProgramUnderUsrIsInstalled)
{
    const struct
    {
        const char *folder;
        bool installed;
    } cases[] = {
        {"/usr/bin", true},          {"/usr/local/bin", true}, {"/usr", true},
        {"/usr/bin/../../home/a/zf", false}, {"/usrlocal/bin", false}, {"/home/a/zhangfang", false},
        {"/opt/zhangfang", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsFolders::isInstalledFolder(QString::fromLatin1(c.folder)), c.installed) << c.folder;
}

// The dialog opens on the loaded default. An address without its final slash gives one info
// message, keeps the dialog open and leaves the service alone. A valid one is accepted, applied to
// the service and saved.
TEST(ServerSettingTest, AWrongAddressKeepsTheDialogAndARightOneIsUsedAndStored)
{
    TempSettings settings;
    MessageRecorder messages;
    ServiceClient service;
    TFserverSetting dialog(service, settings.folders);
    EXPECT_EQ(dialog.Edit_Url->text(), QStringLiteral("http://127.0.0.1:8086/"));

    dialog.Edit_Url->setText(QStringLiteral("http://192.168.1.20:8086"));
    dialog.BitBtn_ok->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.texts(Messages::Kind::Info).size(), 1);
    EXPECT_EQ(service.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:8086/")));

    dialog.Edit_Url->setText(QStringLiteral("http://192.168.1.20:8086/"));
    dialog.BitBtn_ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(service.baseUrl(), QUrl(QStringLiteral("http://192.168.1.20:8086/")));
    EXPECT_EQ(serviceurl::load(settings.folders), QUrl(QStringLiteral("http://192.168.1.20:8086/")));
}

// A missing CA file and one whose PEM block holds no decodable certificate are both refused with a
// message naming the path. The URL, the service's CA file and the stored CA setting all stay
// unchanged.
TEST(ServerSettingTest, ACaFileThatGivesNoCertificateIsRefusedAndNothingChanges)
{
    TempSettings settings;
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.pem")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    junk.close();

    for (const QString &path : {dir.filePath(QStringLiteral("missing.pem")), junk.fileName()}) {
        MessageRecorder messages;
        ServiceClient service;
        TFserverSetting dialog(service, settings.folders);
        dialog.Edit_Url->setText(QStringLiteral("https://192.168.1.20:8086/"));
        dialog.Edit_Ca->setText(path);
        dialog.BitBtn_ok->click();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << path.toStdString();
        ASSERT_EQ(messages.texts(Messages::Kind::Info).size(), 1);
        EXPECT_TRUE(messages.texts(Messages::Kind::Info).first().contains(path));
        EXPECT_EQ(service.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:8086/")));
        EXPECT_TRUE(service.caFile().isEmpty());
        EXPECT_TRUE(serviceca::load(settings.folders).isEmpty());
    }

    // A CA file that breaks later (deleted, replaced) fails every HTTPS call with the reason.
    ServiceClient service(QUrl(QStringLiteral("https://127.0.0.1:1/")));
    service.setCaFile(junk.fileName());
    try {
        service.PostForm(QStringLiteral("loginByUserNum.do?"), {});
        ADD_FAILURE() << "a broken CA file must not fall back to the system's authorities";
    } catch (const ServiceError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("不是CA证书"))) << e.message().toStdString();
    }
}

// The service starts at port 1, where nothing answers. The server button's modal sets the stub's
// address, so the login that follows reaches the stub with exactly one request and no message.
TEST(ServerSettingTest, ReachableFromTheLoginWindowAndUsedByTheNextLogin)
{
    StubService stub;
    TempSettings settings;
    MessageRecorder messages;
    ServiceClient service(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    LoginContext login;
    stub.reply(QStringLiteral("loginByUserNum.do"), StubReply::ok(loginPayload(1)));

    TFlogin window(service, login, settings.folders);
    const QString stubUrl = stub.baseUrl().toString();
    onNextModal([stubUrl](QWidget *modal) {
        auto *dialog = qobject_cast<TFserverSetting *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->Edit_Url->setText(stubUrl);
        dialog->BitBtn_ok->click();
    });
    window.Bit_Server->click();
    window.Edit_Ename->setText(QStringLiteral("演示店铺"));
    window.Bit_Into->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(stub.count(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST(DevTestPageTest, CtrlShiftF12OpensTheDeveloperPageOnlyInDeveloperBuilds)
{
    StubService stub;
    TempSettings settings;
    MessageRecorder messages;
    ServiceClient service(stub.baseUrl());
    LoginContext login;
#ifdef ZF_DEV_WINDOW
    // The page count expected after the shortcut: one page only when the developer page is
    // compiled in.
    const int expected = 1;
#else
    const int expected = 0;
#endif
    TFmain window(service, login, settings.folders);
    window.show();
    window.activateWindow();
    // Key clicks are delivered to the window, so it must be active first or the shortcut check
    // would not be meaningful.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window.pageControl()->count(), expected);
    EXPECT_TRUE(messages.isEmpty());
}

#ifdef ZF_DEV_WINDOW
// Action2 opens the developer page titled "子窗体". Its getAllWarehouse.do button posts a fixed form
// holding the login's enterpriseId of 7, and the raw reply text appears in Memo_reply.
TEST(DevTestPageTest, PostsFixedInputForTheShopAndShowsTheRawReply)
{
    StubService stub;
    TempSettings settings;
    MessageRecorder messages;
    ServiceClient service(stub.baseUrl());
    LoginContext login;
    login.enterpriseId = 7;
    stub.reply(QStringLiteral("getAllWarehouse.do"),
               R"({"returnCode":10001,"data":[{"warehouseName":"主仓库"}]})");

    TFmain window(service, login, settings.folders);
    window.action(QStringLiteral("Action2"))->trigger();
    ASSERT_EQ(window.pageControl()->count(), 1);
    EXPECT_EQ(window.pageControl()->tabText(0), QStringLiteral("子窗体"));
    auto *page = qobject_cast<TFdevTest *>(window.pageControl()->page(0));
    ASSERT_NE(page, nullptr);
    // Buttons are found by caption, so only the one labelled with the endpoint is clicked.
    for (QPushButton *button : page->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("getAllWarehouse.do"))
            button->click();
    EXPECT_EQ(stub.last().body, QByteArray("enterpriseId=7&data=&isValid=0&pageSize=0"));
    EXPECT_TRUE(page->Memo_reply->toPlainText().contains(QStringLiteral("主仓库")));
    EXPECT_TRUE(messages.isEmpty());
}
#endif

} // namespace

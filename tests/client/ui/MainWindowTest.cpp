/*
 * Tests the main window and its tab control against a stub service. They cover which commands and
 * menus a logged-in user sees, how commands open tabs and which tab becomes current when one
 * closes, and how closing the window or switching operator asks before dropping open tabs. They
 * also cover when logout is sent and how dragged grid column widths are remembered per shop and
 * user. The fixture logs in through the real login window, so the main window reads the same
 * LoginContext and ServiceClient that login filled. Tests swap command bodies, the login dialog
 * and the warehouse picker for lambdas, and flush deferred deletes by hand because no event loop
 * runs.
 */
#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/Rights.h"
#include "app/U_login.h"
#include "app/U_main.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "widgets/PageControl.h"
#include "widgets/RecordGrid.h"

#include <gtest/gtest.h>

#include <optional>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// The exact order in which the main window's commands() is expected to list its actions, checked
// in CommandsCarryCaptionAndCategory. Every expected list built from it, or compared with
// visibleCommands, must keep this order.
const QStringList kAllCommands = {"Action_product",
                                  "Action_producttype",
                                  "Action_supplier",
                                  "Action_customer",
                                  "Action_paytype",
                                  "Action_warehouse",
                                  "Action_productList",
                                  "Action_inPurchaseBill",
                                  "Action_OutPurchaseBill",
                                  "Action_addBill5",
                                  "Action_addBill6",
                                  "Action_inSaleBill",
                                  "Action_OutSaleBill",
                                  "Action_addBill7",
                                  "Action_addBill8",
                                  "Action_stocktaking",
                                  "Action_outbox",
                                  "Action_getAllPurchase",
                                  "Action_getAllSale",
                                  "Action_Stock",
                                  "Action_getStockWarning",
                                  "Action_getAllBill",
                                  "Action_getBillByPartyType1",
                                  "Action_getBillByPartyType2",
                                  "Action_getProductChangeList",
                                  "Action_businessAnalysis",
                                  "Action_login",
                                  "Action2"};

// Collects object names in the window's own command order, so an expected list only matches when
// it is written in kAllCommands order.
QStringList visibleCommands(const TFmain &window)
{
    QStringList names;
    for (QAction *command : window.commands())
        if (command->isVisible())
            names << command->objectName();
    return names;
}

// Filters kAllCommands and keeps its order. For example, allBut({"Action2"}) yields the other 27
// names, ending with Action_login.
QStringList allBut(const QStringList &excluded)
{
    QStringList names;
    for (const QString &name : kAllCommands)
        if (!excluded.contains(name))
            names << name;
    return names;
}

// Deletes pages closed with deleteLater, as the event loop would.
void flushDeletes()
{
    // A null receiver makes Qt deliver the pending DeferredDelete events of every object, so pages
    // closed before this line are destroyed once it returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A bare, parentless widget whose window title is its caption. The tab shows that title and
// follows later changes to it, and the page belongs to whatever docks it.
QWidget *page(const QString &caption)
{
    auto *widget = new QWidget;
    widget->setWindowTitle(caption);
    return widget;
}

/// A page whose close event refuses, as a page with unsaved work does when the operator keeps it.
class RefusingPage : public QWidget
{
protected:
    // Ignoring the event makes close() on this page return false, and the page stays docked.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

// Captions in tab index order, for comparing a whole tab row at once.
QStringList tabTexts(const PageControl &pages)
{
    QStringList texts;
    for (int i = 0; i < pages.count(); ++i)
        texts << pages.tabText(i);
    return texts;
}

// A superUser of 1 or -1 shows a command with no right granted. With superUser 0, an empty
// category or one no right governs stays visible, while any other category shows only when its own
// right is set. Each case starts from a fresh LoginContext.
TEST(RightsTest, CommandVisibilityFollowsSuperUserAndTheCategoryRight)
{
    struct Case
    {
        const char *what;
        int superUser;
        // A pointer to member lets one table row set any of the right fields to 1.
        int LoginContext::*granted; // nullptr: no right granted
        const char *category;
        bool visible;
    } cases[] = {
        {"super user, no rights", 1, nullptr, "采购管理", true},
        {"super user flag other than 1", -1, nullptr, "统计查询", true},
        {"no category", 0, nullptr, "", true},
        {"category no right governs", 0, nullptr, "其他", true},
        {"withheld right hides", 0, nullptr, "商品管理", false},
        {"granted right shows", 0, &LoginContext::productAuthority, "商品管理", true},
        {"another right does not help", 0, &LoginContext::productAuthority, "供应商管理", false},
        {"店铺管理 needs enterpriseAuthority", 0, &LoginContext::enterpriseAuthority, "店铺管理", true},
        {"统计查询 needs financeAuthority", 0, &LoginContext::financeAuthority, "统计查询", true},
        {"cost right governs no command", 0, &LoginContext::costAuthority, "库存管理", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoginContext login;
        login.superUser = c.superUser;
        // Only the named right is set; every other right keeps the LoginContext default.
        if (c.granted)
            login.*c.granted = 1;
        EXPECT_EQ(commandVisible(login, QString::fromUtf8(c.category)), c.visible);
    }
}

// Logs in through the login window against the stub, then builds the main window for that user.
class MainWindowTest : public ::testing::Test
{
protected:
    StubService stub;
    // Members are built in declaration order, so stub must be declared above service for its
    // baseUrl to exist here.
    ServiceClient service{stub.baseUrl()};
    LoginContext login;
    TempSettings settings;
    // Records each message box by kind instead of showing it, and supplies the answers queued with
    // answerNext.
    MessageRecorder messages;

    // Queues one reply for loginByUserNum.do, fills the shop name and clicks enter. Once the
    // dialog is accepted, login holds the payload's user for the window built next.
    void loginAs(const QJsonObject &payload)
    {
        stub.enqueue(QStringLiteral("loginByUserNum.do"), StubReply::ok(payload));
        TFlogin window(service, login, settings.folders);
        window.Edit_Ename->setText(QStringLiteral("演示店铺"));
        window.Bit_Into->click();
        ASSERT_EQ(window.result(), QDialog::Accepted);
    }
};

// Each case logs in again and builds a fresh window. The visible commands must match exactly, and
// the menu bar must list only menus that still hold a visible command, followed by help. Action2
// is never visible, even to a super user, and a cost right alone leaves only Action_login.
TEST_F(MainWindowTest, MenusAreCutToTheRightsOfTheLoggedInUser)
{
    struct Case
    {
        const char *what;
        int superUser;
        QJsonObject rights;
        QStringList visible;
        QStringList menus; // empty: all four
    } cases[] = {
        {"super user with every right 0", 1, {}, allBut({"Action2"})},
        {"no rights at all", 0, {}, {"Action_login"}, {"系统"}},
        {"purchase only",
         0,
         {{"purchaseAuthority", 1}},
         {"Action_inPurchaseBill", "Action_OutPurchaseBill", "Action_outbox", "Action_getAllPurchase", "Action_businessAnalysis",
          "Action_login"},
         {"业务录入", "业务查询", "系统"}},
        {"stock only",
         0,
         {{"stockAuthority", 1}},
         {"Action_warehouse", "Action_stocktaking", "Action_Stock", "Action_getStockWarning", "Action_login"},
         {"基本信息", "业务录入", "业务查询", "系统"}},
        {"finance only",
         0,
         {{"financeAuthority", 1}},
         {"Action_addBill5", "Action_addBill6", "Action_addBill7", "Action_addBill8", "Action_outbox", "Action_getAllBill",
          "Action_getBillByPartyType1", "Action_getBillByPartyType2", "Action_getProductChangeList",
          "Action_businessAnalysis", "Action_login"},
         {"业务录入", "业务查询", "系统"}},
        {"cost only: no command follows it", 0, {{"costAuthority", 1}}, {"Action_login"}, {"系统"}},
        {"product, shop and customer",
         0,
         {{"productAuthority", 1}, {"enterpriseAuthority", 1}, {"customerAuthority", 1}},
         {"Action_product", "Action_producttype", "Action_customer", "Action_paytype", "Action_productList",
          "Action_login"},
         {"基本信息", "系统"}},
        {"every right but not super",
         0,
         {{"productAuthority", 1},
          {"supplierAuthority", 1},
          {"customerAuthority", 1},
          {"enterpriseAuthority", 1},
          {"purchaseAuthority", 1},
          {"saleAuthority", 1},
          {"stockAuthority", 1},
          {"financeAuthority", 1}},
         allBut({"Action2"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each iteration's loginAs overwrites the fixture's shared login, so cases do not inherit
        // rights from one another.
        loginAs(loginPayload(c.superUser, c.rights));
        TFmain window(service, login, settings.folders);
        window.show();
        EXPECT_EQ(visibleCommands(window), c.visible);
        // A menu none of whose commands the user may use is hidden too; the guide is everyone's.
        QStringList menus;
        for (QAction *menu : window.menuBar()->actions())
            if (menu->isVisible())
                menus << menu->text();
        // An empty case list stands for all four menus, and help is appended in every case.
        EXPECT_EQ(menus, (c.menus.isEmpty() ? QStringList{"基本信息", "业务录入", "业务查询", "系统"} : c.menus) +
                             QStringList{"帮助"});
    }
}

// Builds the window without logging in. Only the command list, each command's caption and
// "category" property, and the title are checked here. Action_login has an empty category, which
// RightsTest shows is never hidden.
TEST_F(MainWindowTest, CommandsCarryCaptionAndCategory)
{
    TFmain window(service, login, settings.folders);
    QStringList names;
    for (QAction *command : window.commands())
        names << command->objectName();
    EXPECT_EQ(names, kAllCommands);
    EXPECT_EQ(window.action("Action_paytype")->text(), QStringLiteral("收付款账户管理"));
    EXPECT_EQ(window.action("Action_paytype")->property("category").toString(), QStringLiteral("店铺管理"));
    EXPECT_EQ(window.action("Action_addBill8")->text(), QStringLiteral("客户-付款单"));
    EXPECT_EQ(window.action("Action_login")->property("category").toString(), QString());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("砾桥账房"));
}

TEST_F(MainWindowTest, StatusBarShowsShopAndUser)
{
    loginAs(loginPayload(1));
    TFmain window(service, login, settings.folders);
    // Both panel texts come from the payload that loginPayload(1) builds, passed through the login
    // window.
    EXPECT_EQ(window.shopPanel()->text(), QStringLiteral("【店铺】演示店铺/0571-8800"));
    EXPECT_EQ(window.userPanel()->text(), QStringLiteral("【用户】王会计"));
    EXPECT_EQ(window.statusBar()->height(), 25);
}

// Each trigger runs the bound body again, so two triggers give two tabs, and the newest tab (index
// 1) becomes current. Retitling page 0 afterwards renames its tab.
TEST_F(MainWindowTest, EachCommandOpensOneMoreTabWhoseCaptionFollowsThePage)
{
    TFmain window(service, login, settings.folders);
    int made = 0;
    window.setCommand("Action_product", [&] {
        window.dockPage(page(QStringLiteral("商品管理")));
        ++made;
    });
    window.action("Action_product")->trigger();
    window.action("Action_product")->trigger();
    EXPECT_EQ(made, 2);
    ASSERT_EQ(window.pageControl()->count(), 2);
    EXPECT_EQ(window.pageControl()->currentIndex(), 1);

    window.pageControl()->page(0)->setWindowTitle(QStringLiteral("收付款流水 - 供应商甲"));
    EXPECT_EQ(tabTexts(*window.pageControl()),
              (QStringList{QStringLiteral("收付款流水 - 供应商甲"), QStringLiteral("商品管理")}));

    // A command with nothing bound yet opens nothing and says so.
    window.action("Action_getAllSale")->trigger();
    EXPECT_EQ(window.pageControl()->count(), 2);
    EXPECT_EQ(messages.texts(Messages::Kind::Info), QStringList{QStringLiteral("“销售单汇总表”功能尚未开放")});
}

// The control remembers the order in which pages were viewed, and closing the current page returns
// to the one viewed before it. Tracing this test: docking A to D leaves D current; B is then shown
// and closed, giving back D; closing D gives back C, since C was the last still-open page viewed
// before D.
TEST_F(MainWindowTest, ClosingATabReturnsToTheOneTheOperatorCameFrom)
{
    TFmain window(service, login, settings.folders);
    PageControl &pages = *window.pageControl();
    for (const char *caption : {"A", "B", "C", "D"})
        window.dockPage(page(QString::fromLatin1(caption)));
    EXPECT_EQ(pages.currentIndex(), 3);

    // From D to B; closing B goes back to D.
    pages.setCurrentIndex(1);
    QPointer<QWidget> b = pages.page(1);
    // close() on a docked page leads to its deletion only once deferred deletes run, which is why
    // flushDeletes follows before the QPointer check.
    b->close();
    flushDeletes();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(tabTexts(pages), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(pages.tabText(pages.currentIndex()), QStringLiteral("D"));

    // Closing the last tab goes back to C, viewed before D, not to the first tab.
    pages.page(2)->close();
    flushDeletes();
    EXPECT_EQ(tabTexts(pages), (QStringList{"A", "C"}));
    EXPECT_EQ(pages.tabText(pages.currentIndex()), QStringLiteral("C"));
    EXPECT_EQ(pages.currentPage(), pages.page(1));

    // Deleting a page directly, without close(), also removes its tab. With no pages left,
    // currentIndex is -1.
    delete pages.page(0);
    delete pages.page(0);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(pages.currentIndex(), -1);
}

// Nine long captions in a 420-pixel-wide control must fall into at least three rows, with no tab
// past the right edge, and the page area must start below the last row.
TEST(PageControlTest, TabRowsWrapInsteadOfScrolling)
{
    PageControl pages;
    pages.resize(420, 300);
    pages.show();
    for (int i = 0; i < 9; ++i)
        pages.addPage(page(QStringLiteral("供应商对账单 %1").arg(i)));
    // Lets the shown control lay out its tab buttons before their geometry is read.
    QCoreApplication::processEvents();

    QSet<int> rows;
    for (int i = 0; i < pages.count(); ++i) {
        const QRect tab = pages.tabButton(i)->geometry();
        EXPECT_TRUE(tab.right() < pages.width()) << "tab " << i << " runs off the right edge";
        // Tabs in the same row share a y, so the set size counts the rows.
        rows.insert(tab.y());
    }
    EXPECT_GE(rows.size(), 3);
    // The page area starts below the last tab row.
    EXPECT_GE(pages.currentPage()->mapTo(&pages, QPoint(0, 0)).y(), pages.tabButton(8)->geometry().bottom());

    // Clicking a tab activates its page.
    pages.tabButton(2)->click();
    EXPECT_EQ(pages.currentIndex(), 2);
}

// With no tabs open, close succeeds and asks nothing. With tabs open, it asks one question: a "no"
// keeps the window open and makes close() return false, while a "yes" closes it.
TEST_F(MainWindowTest, ClosingTheWindowAsksOnlyWhileTabsAreOpen)
{
    TFmain window(service, login, settings.folders);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(messages.isEmpty());

    window.show();
    window.dockPage(page("A"));
    window.dockPage(page("B"));
    messages.answerNext(false);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList{QStringLiteral("还有窗口未关闭!您确定关闭退出？")});

    messages.answerNext(true);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

// With tabs open, switching operator asks once, quoting the number of open tabs. A "no" keeps
// every tab and shows no login. A "yes" closes each page and then shows the login, unless a page
// refuses, in which case the other pages close and no login is shown. Every stubbed login cancels,
// so the user set by loginAs remains at the end.
TEST_F(MainWindowTest, SwitchingOperatorWithOpenTabsOffersToCloseThemAll)
{
    loginAs(loginPayload(1));
    struct Case
    {
        const char *what;
        int open;
        bool closeAll;
        bool pageRefuses; // one page says no when asked to close
        int loginsShown;
        int left;
    } cases[] = {
        {"two pages, declined", 2, false, false, 0, 2},
        {"three pages, all closed, then the login", 3, true, false, 1, 0},
        {"a page that stays stops the switch", 2, true, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        TFmain window(service, login, settings.folders);
        int loginsShown = 0;
        window.setLoginDialog(
            [&](ServiceClient &, LoginContext &, QWidget *) { return ++loginsShown, false; });
        for (int i = 0; i < c.open; ++i)
            window.dockPage(i == 0 && c.pageRefuses ? new RefusingPage : page("P"));
        messages.answerNext(c.closeAll);
        window.action("Action_login")->trigger();
        // Closed pages are deleted later, so they are flushed before the tab count is read.
        flushDeletes();
        EXPECT_EQ(
            messages.texts(Messages::Kind::Question),
            QStringList{
                QStringLiteral("更换操作员需要关闭全部窗体，还有%1个未关闭，是否全部关闭？").arg(c.open)});
        EXPECT_EQ(loginsShown, c.loginsShown);
        EXPECT_EQ(window.pageControl()->count(), c.left);
    }
    EXPECT_EQ(login.userName, QStringLiteral("王会计"));
}

TEST_F(MainWindowTest, SwitchingOperatorReappliesRightsAndStatusOrKeepsTheOldUserOnCancel)
{
    loginAs(loginPayload(1));
    TFmain window(service, login, settings.folders);
    window.show();
    ASSERT_EQ(visibleCommands(window), allBut({"Action2"}));

    // Cancelled: nothing changes.
    onNextModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    window.action("Action_login")->trigger();
    EXPECT_EQ(visibleCommands(window), allBut({"Action2"}));
    EXPECT_EQ(window.userPanel()->text(), QStringLiteral("【用户】王会计"));

    // A user with fewer rights logs in through the real login window.
    QJsonObject clerk = loginPayload(0, {{"saleAuthority", 1}});
    clerk.insert("userName", QStringLiteral("小李"));
    stub.enqueue(QStringLiteral("loginByUserNum.do"), StubReply::ok(clerk));
    onNextModal([](QWidget *modal) {
        auto *login = qobject_cast<TFlogin *>(modal);
        ASSERT_NE(login, nullptr);
        login->Edit_Ename->setText(QStringLiteral("演示店铺"));
        login->Edit_Num->setText(QStringLiteral("2"));
        login->Bit_Into->click();
    });
    window.action("Action_login")->trigger();
    EXPECT_EQ(visibleCommands(window),
              (QStringList{"Action_inSaleBill", "Action_OutSaleBill", "Action_outbox", "Action_getAllSale",
                           "Action_businessAnalysis", "Action_login"}));
    EXPECT_EQ(window.userPanel()->text(), QStringLiteral("【用户】小李"));
    EXPECT_EQ(login.userName, QStringLiteral("小李"));
    EXPECT_TRUE(messages.isEmpty());
}

// Switching operator ends the old operator's login once the new one is in, with the old token;
// a cancelled switch ends nothing.
TEST_F(MainWindowTest, SwitchingOperatorLogsTheOldLoginOut)
{
    QJsonObject boss = loginPayload(1);
    boss.insert("token", QStringLiteral("old.token"));
    // Runs a cancelled switch and then a completed one. Logout goes out only after a new login
    // succeeds, carrying the old token and the old login's ids even though the dialog has already
    // replaced both. clearRequests keeps each iteration's count to its own requests.
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "new login" : "cancelled");
        loginAs(boss);
        stub.clearRequests();
        stub.enqueue(QStringLiteral("logout.do"), StubReply::ok(QStringLiteral("已退出登录")));
        TFmain window(service, login, settings.folders);
        // Simulates a successful login by writing new ids and a new token into the context and the
        // service, as a real login dialog would.
        window.setLoginDialog([&](ServiceClient &s, LoginContext &l, QWidget *) {
            if (loggedIn) {
                l.userId = 4;
                l.token = QStringLiteral("new.token");
                s.setToken(l.token);
            }
            return loggedIn;
        });
        window.action("Action_login")->trigger();
        const QList<StubRequest> sent = stub.requests(QStringLiteral("logout.do"));
        if (!loggedIn) {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_EQ(service.token(), QStringLiteral("old.token"));
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, QStringLiteral("POST"));
        EXPECT_EQ(sent[0].target, QStringLiteral("/logout.do?"));
        EXPECT_EQ(sent[0].body, QByteArray("enterpriseId=7&userId=3"));
        EXPECT_EQ(sent[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer old.token"));
        EXPECT_EQ(sent[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        // After logout, the service still carries the new token, so logging out must not clear it.
        EXPECT_EQ(service.token(), QStringLiteral("new.token")) << "the new login stays";
        EXPECT_TRUE(messages.isEmpty());
    }
}

// Quitting ends the login; whatever the service does then, the window closes without a word,
// and a service that does not answer holds it up for the quit time-out only.
TEST_F(MainWindowTest, QuittingLogsOutAndNeverAsksWhenThatFails)
{
    // Each case opens a window, quits it and expects the same result: no message, and an emptied
    // token. Whenever a stub reply is queued, exactly one logout request with the quitting token
    // was sent.
    QJsonObject boss = loginPayload(1);
    boss.insert("token", QStringLiteral("tok.quit"));
    const struct
    {
        const char *what;
        std::optional<StubReply> reply; // none: nothing listens
    } cases[] = {
        {"logged out", StubReply::ok(QStringLiteral("已退出登录"))},
        {"already expired", StubReply::envelope(10006, QStringLiteral("登录已过期，请重新登录"))},
        {"refused with another code", StubReply::envelope(10009, QStringLiteral("服务器内部错误，请稍后再试"))},
        {"an older service without the endpoint", StubReply::withStatus(404)},
        {"no answer within the quit time-out", [] {
             StubReply slow = StubReply::ok(QStringLiteral("已退出登录"));
             // Four times the quit time-out, so the reply cannot arrive before the window stops
             // waiting.
             slow.delayMs = TFmain::kQuitTimeoutMs * 4;
             return slow;
         }()},
        {"nothing listens", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loginAs(boss);
        messages.clear();
        stub.clearRequests();
        // Starting a stub and destroying it at once leaves a port on which nothing listens for
        // this case. The service is pointed back at the real stub after the close.
        std::optional<StubService> closed; // a port nothing answers on once its stub is gone
        if (c.reply) {
            stub.enqueue(QStringLiteral("logout.do"), *c.reply);
        } else {
            closed.emplace();
            service.setBaseUrl(closed->baseUrl());
            closed.reset();
        }
        TFmain window(service, login, settings.folders);
        window.show();
        EXPECT_TRUE(window.close());
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(service.token().isEmpty()) << "the token is not kept after quitting";
        service.setBaseUrl(stub.baseUrl());
        // The unreachable port records nothing, so request checks apply only to cases with a
        // queued reply.
        if (!c.reply)
            continue;
        const QList<StubRequest> sent = stub.requests(QStringLiteral("logout.do"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].target, QStringLiteral("/logout.do?"));
        EXPECT_EQ(sent[0].body, QByteArray("enterpriseId=7&userId=3"));
        EXPECT_EQ(sent[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok.quit"));
    }
}

// The picker fills riId and rsName even when it returns false, which shows that a cancelled pick
// never reaches the bound command. Once the picker accepts, only the triggered command runs, with
// the picked values.
TEST_F(MainWindowTest, WarehouseCommandsOpenNothingWhenThePickerIsCancelled)
{
    TFmain window(service, login, settings.folders);
    QList<QPair<int, QString>> opened;
    for (const char *name : {"Action_Stock", "Action_getProductChangeList"})
        window.setWarehouseCommand(name, [&](int riId, const QString &rsName) {
            opened.append({riId, rsName});
        });

    bool choose = false;
    window.setWarehousePicker([&](QWidget *, int &riId, QString &rsName) {
        riId = 4;
        rsName = QStringLiteral("主仓库");
        return choose;
    });
    window.action("Action_Stock")->trigger();
    window.action("Action_getProductChangeList")->trigger();
    EXPECT_TRUE(opened.isEmpty());

    choose = true;
    window.action("Action_Stock")->trigger();
    EXPECT_EQ(opened, (QList<QPair<int, QString>>{{4, QStringLiteral("主仓库")}}));
}

// A ServiceError thrown by a command body is caught by the window and shown as an error box
// carrying exactly its message.
TEST_F(MainWindowTest, ACommandThatFailsShowsTheErrorBoxAndKeepsTheWindow)
{
    TFmain window(service, login, settings.folders);
    window.setCommand("Action_getAllBill", [] { throw ServiceError(QStringLiteral("Connection refused")); });
    window.action("Action_getAllBill")->trigger();
    EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList{QStringLiteral("Connection refused")});
}

// A list page as the pages build theirs: a table and its grid with design widths.
QWidget *gridPage(RecordGrid **grid)
{
    // The table declares widths of 200, but the grid sizes its columns to 90 and 120, and those
    // grid sizes are the defaults the later checks expect.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TFproduct"));
    page->setWindowTitle(QStringLiteral("商品管理"));
    auto *table = new RecordTable({{QStringLiteral("商品编号"), 200}, {QStringLiteral("商品名称"), 200}}, page);
    *grid = new RecordGrid(page);
    (*grid)->setObjectName(QStringLiteral("DBGridEh1"));
    (*grid)->setTable(table);
    (*grid)->setColumns({RecordGrid::Column(QStringLiteral("商品编号")).sized(90),
                         RecordGrid::Column(QStringLiteral("商品名称")).sized(120)});
    (*grid)->resize(600, 300);
    return page;
}

// A width dragged to 200 comes back only for the same shop and user. Another user in the shop, or
// the same user number in another shop, gets the default 120, and the undragged column stays at
// 90. The widths are stored in grids.ini in the program folder.
TEST_F(MainWindowTest, ColumnWidthsTheOperatorDragsComeBackWhenThePageReopensForThatUser)
{
    login.enterpriseId = 3;
    login.userId = 1;
    TFmain window(service, login, settings.folders);
    window.resize(900, 600);
    window.show();
    const auto open = [&] {
        RecordGrid *grid = nullptr;
        window.dockPage(gridPage(&grid));
        return grid;
    };
    const auto closeAll = [&] {
        window.pageControl()->closeAll();
        flushDeletes();
    };
    const QString name = QStringLiteral("商品名称");

    RecordGrid *grid = open();
    QHeaderView *header = grid->view()->horizontalHeader();
    const int logical = grid->table()->fieldIndex(name);
    // A point one pixel inside the section's right edge at mid-height, where a header press starts
    // a resize.
    const QPoint edge(header->sectionViewportPosition(logical) + header->sectionSize(logical) - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    // Synthetic mouse events do not move the edge, so the resize happens between the press and the
    // release, as during a real drag.
    header->resizeSection(logical, 200); // as the header does while the edge is dragged
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(80, 0));
    ASSERT_EQ(grid->columnWidth(name), 200);
    closeAll();

    struct Case
    {
        const char *what;
        int shop;
        int user;
        int width;
    } cases[] = {
        {"the same user reopens the page", 3, 1, 200},
        {"another user of the shop", 3, 2, 120},
        {"the same number in another shop", 4, 1, 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        login.enterpriseId = c.shop;
        login.userId = c.user;
        grid = open();
        EXPECT_EQ(grid->columnWidth(name), c.width);
        EXPECT_EQ(grid->columnWidth(QStringLiteral("商品编号")), 90);
        closeAll();
    }
    EXPECT_TRUE(QFile::exists(settings.programFile(QStringLiteral("grids.ini"))));

    // "恢复默认列宽" forgets the width for the next opening too.
    login.enterpriseId = 3;
    login.userId = 1;
    grid = open();
    // Restoring the defaults resets the column at once and also stops 200 coming back on the next
    // open.
    grid->restoreWidthsAction()->trigger();
    EXPECT_EQ(grid->columnWidth(name), 120);
    closeAll();
    EXPECT_EQ(open()->columnWidth(name), 120);
    closeAll();
}

} // namespace

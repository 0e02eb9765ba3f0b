/*
 * Builds the main window: menus from the kCommands table, a page control that hosts docked pages,
 * and status-bar panels for shop, user, outbox and offline state. Each menu action reaches
 * runCommand by its object name, which looks up a handler bound with setCommand; a name with no
 * handler only shows a message. applyRights sets command visibility from the login and then calls
 * followLogin, which opens or swaps the outbox file for the current shop and user and hands its
 * list copies to the service client. Switching operator and closing the window both end a login
 * through endLogin, using a copy of the client.
 */
#include "app/U_main.h"

#include "app/GuideWindow.h"

#include "app/Rights.h"
#ifdef ZF_DEV_WINDOW
#include "app/U_devTest.h"
#endif
#include "app/U_login.h"
#include "bills/U_outbox.h"
#include "masterdata/MasterCopies.h"
#include "outbox/ListCopies.h"
#include "outbox/Outbox.h"
#include "service/u_Public.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"
#include "widgets/PageControl.h"
#include "widgets/RecordGrid.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>

namespace {

// One row of the menu table. The name becomes the action's object name and is the key runCommand
// and setCommand use; the caption is the visible text; the category is what applyRights passes to
// commandVisible.
struct CommandDef
{
    const char *menu;
    const char *name;
    const char *caption;
    const char *category; // "" for commands no right governs
    // When set, buildMenus adds a separator to the menu just before this item.
    bool separatorBefore;
    // A row with this set is made invisible by applyRights whatever the rights, so its command can
    // only be reached by calling runCommand, such as from the developer shortcut.
    bool menuItemHidden;
};

// The menus and their commands in display order.
const CommandDef kCommands[] = {
    {"基本信息", "Action_product", "商品管理", "商品管理", false, false},
    {"基本信息", "Action_producttype", "商品类型", "商品管理", false, false},
    {"基本信息", "Action_supplier", "供应商管理", "供应商管理", true, false},
    {"基本信息", "Action_customer", "客户管理", "客户管理", false, false},
    {"基本信息", "Action_paytype", "收付款账户管理", "店铺管理", true, false},
    {"基本信息", "Action_warehouse", "仓库管理", "库存管理", false, false},
    {"基本信息", "Action_productList", "批量添加商品", "商品管理", false, false},
    {"业务录入", "Action_inPurchaseBill", "采购单", "采购管理", false, false},
    {"业务录入", "Action_OutPurchaseBill", "采购退货单", "采购管理", false, false},
    {"业务录入", "Action_addBill5", "供应商-付款单", "统计查询", false, false},
    {"业务录入", "Action_addBill6", "供应商-收款单", "统计查询", false, false},
    {"业务录入", "Action_inSaleBill", "销售单", "销售管理", true, false},
    {"业务录入", "Action_OutSaleBill", "销售退货单", "销售管理", false, false},
    {"业务录入", "Action_addBill7", "客户-收款单", "统计查询", false, false},
    {"业务录入", "Action_addBill8", "客户-付款单", "统计查询", false, false},
    {"业务录入", "Action_stocktaking", "库存盘点", "库存管理", true, false},
    {"业务录入", "Action_outbox", "待发送单据", kBillEntryCategory, true, false},
    {"业务查询", "Action_getAllPurchase", "采购单汇总表", "采购管理", false, false},
    {"业务查询", "Action_getAllSale", "销售单汇总表", "销售管理", false, false},
    {"业务查询", "Action_Stock", "库存查询", "库存管理", true, false},
    {"业务查询", "Action_getStockWarning", "库存预警", "库存管理", false, false},
    {"业务查询", "Action_getAllBill", "收付款流水", "统计查询", true, false},
    {"业务查询", "Action_getBillByPartyType1", "供应商对账单", "统计查询", false, false},
    {"业务查询", "Action_getBillByPartyType2", "客户对账单", "统计查询", false, false},
    {"业务查询", "Action_getProductChangeList", "进销存汇总表", "统计查询", false, false},
    {"业务查询", "Action_businessAnalysis", "经营分析", "经营分析", true, false},
    {"系统", "Action_login", "更换操作员", "", false, false},
    {"系统", "Action2", "子窗体", "", false, true},
};

// Dynamic property names: buildMenus stores each row's category and hidden flag on its action, and
// applyRights reads them back.
const char kCategoryProperty[] = "category";
const char kHiddenItemProperty[] = "menuItemHidden";

} // namespace

TFmain::TFmain(ServiceClient &service, LoginContext &login, const SettingsFolders &folders, QWidget *parent)
    : QMainWindow(parent), m_service(service), m_login(login), m_pages(new PageControl(this)),
      m_shopPanel(new QLabel(this)), m_userPanel(new QLabel(this)), m_outboxPanel(new QLabel(this)),
      m_offlinePanel(new QLabel(this)),
      m_folders(folders)
{
    setObjectName(QStringLiteral("TFmain"));
    setWindowTitle(QStringLiteral("砾桥账房"));
    // Every export from a docked page names the shop.
    GridExport::setContext(this, [this] { return GridExport::Context{m_login.enterpriseName, {}, {}}; });
    // The default dialog for switchOperator. folders is captured by value, and setLoginDialog can
    // replace the whole function.
    m_loginDialog = [folders](ServiceClient &s, LoginContext &l, QWidget *p) {
        return TFlogin::bShowForm(s, l, p, folders);
    };

    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_pages->setEmptyText(QStringLiteral("从上方菜单打开要办理的业务"));
    setCentralWidget(m_pages);
    // The menus must exist before applyRights runs, because it walks m_commands and the menu bar.
    // Adding 帮助 afterwards makes it the last menu.
    buildMenus();
    // The guide, at the section about the page in use.
    auto *guide = new QAction(QStringLiteral("使用说明"), this);
    guide->setObjectName(QStringLiteral("Action_guide"));
    guide->setShortcut(QKeySequence(Qt::Key_F1));
    guide->setShortcutContext(Qt::ApplicationShortcut);
    // With ApplicationShortcut, F1 opens the guide from any window of the application, not just
    // this one.
    connect(guide, &QAction::triggered, this, [this] { guarded(this, [this] { showGuide(); }); });
    menuBar()->addMenu(QStringLiteral("帮助"))->addAction(guide);

    statusBar()->setFixedHeight(25);
    m_shopPanel->setObjectName(QStringLiteral("StatusShop"));
    m_userPanel->setObjectName(QStringLiteral("StatusUser"));
    m_shopPanel->setFixedWidth(250);
    m_userPanel->setFixedWidth(250);
    statusBar()->addWidget(m_shopPanel);
    statusBar()->addWidget(m_userPanel);
    m_outboxPanel->setObjectName(QStringLiteral("StatusOutbox"));
    m_outboxPanel->setTextFormat(Qt::RichText);
    m_outboxPanel->setCursor(Qt::PointingHandCursor);
    // Stays hidden until showOutbox finds waiting or refused bills.
    m_outboxPanel->hide();
    statusBar()->addWidget(m_outboxPanel);
    m_offlinePanel->setObjectName(QStringLiteral("StatusOffline"));
    m_offlinePanel->setStyleSheet(QStringLiteral("color:#b05000"));
    m_offlinePanel->hide();
    statusBar()->addWidget(m_offlinePanel);
    // showOutbox wraps the whole panel text in one link, so any click on it emits linkActivated
    // and opens the outbox through the usual command path.
    connect(m_outboxPanel, &QLabel::linkActivated, this, [this] { runCommand(QStringLiteral("Action_outbox")); });

    // Only these bindings are made here; every other command stays unbound until setCommand is
    // called for it.
    setCommand(QStringLiteral("Action_login"), [this] { switchOperator(); });
    setCommand(QStringLiteral("Action_outbox"), [this] { TFoutbox::bShowForm(*this); });
#ifdef ZF_DEV_WINDOW
    setCommand(QStringLiteral("Action2"), [this] { TFdevTest::bShowForm(*this); });
    // The developer page has no visible menu item; this key reaches it in developer builds.
    auto *devKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F12")), this);
    connect(devKey, &QShortcut::activated, this, [this] { runCommand(QStringLiteral("Action2")); });
#endif

    // Client area of 1280 × 720 under the menu bar, centred on the desktop.
    resize(1280, 720 + menuBar()->sizeHint().height());
    // screen() can be null, and then the window keeps its default position. Otherwise the window
    // is moved by the gap between the desktop centre and its frame centre.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    // Sets the menus and panels for the login already in place; showEvent calls it once more on
    // the first show.
    applyRights();
}

TFmain::~TFmain()
{
    // The service client outlives the window; it must not keep a pointer into the closed file.
    closeOutbox();
}

// A row whose menu text differs from the row before starts a new menu, so kCommands must keep each
// menu's rows together. For example, the first seven rows go into 基本信息, and the eighth starts
// 业务录入.
void TFmain::buildMenus()
{
    QMenu *menu = nullptr;
    QString menuTitle;
    for (const CommandDef &def : kCommands) {
        const QString title = QString::fromUtf8(def.menu);
        if (!menu || title != menuTitle) {
            menu = menuBar()->addMenu(title);
            menuTitle = title;
        }
        if (def.separatorBefore)
            menu->addSeparator();
        auto *action = new QAction(QString::fromUtf8(def.caption), this);
        const QString name = QString::fromLatin1(def.name);
        action->setObjectName(name);
        // Rows in 系统 store an empty category here.
        action->setProperty(kCategoryProperty, QString::fromUtf8(def.category));
        action->setProperty(kHiddenItemProperty, def.menuItemHidden);
        connect(action, &QAction::triggered, this, [this, name] { runCommand(name); });
        menu->addAction(action);
        // m_commands keeps table order; action() and applyRights search it.
        m_commands.append(action);
    }
}

// A linear search by object name that returns the first match.
QAction *TFmain::action(const QString &name) const
{
    for (QAction *command : m_commands)
        if (command->objectName() == name)
            return command;
    return nullptr;
}

void TFmain::setCommand(const QString &name, std::function<void()> handler)
{
    // QHash::insert overwrites any earlier handler for the same name.
    m_handlers.insert(name, std::move(handler));
}

void TFmain::setWarehouseCommand(const QString &name, std::function<void(int, const QString &)> open)
{
    setCommand(name, [this, open = std::move(open)] {
        // Defaults are passed in case the picker leaves them untouched. open runs only when a
        // picker is installed and returns true.
        int riId = 0;
        QString rsName;
        if (m_pickWarehouse && m_pickWarehouse(this, riId, rsName))
            open(riId, rsName);
    });
}

// An unknown name and a binding holding an empty std::function are treated alike: both only show
// the not-open-yet message.
void TFmain::runCommand(const QString &name)
{
    const auto handler = m_handlers.constFind(name);
    if (handler == m_handlers.constEnd() || !*handler) {
        // A command whose page is not built yet says so rather than doing nothing.
        const QAction *command = action(name);
        // Falls back to the raw name when no action has that name.
        Messages::info(this, QStringLiteral("“%1”功能尚未开放").arg(command ? command->text() : name));
        return;
    }
    // Copied: the handler may rebind commands while it runs.
    const std::function<void()> run = *handler;
    guarded(this, run);
}

// Returns null, after a message listing the candidate locations, when no guide file is found.
// Otherwise the guide window is a child of the main window and is shown before it jumps to a
// section.
GuideWindow *TFmain::showGuide()
{
    const QString file = GuideWindow::findGuide();
    if (file.isEmpty()) {
        Messages::info(this, QStringLiteral("找不到使用说明（%1）").arg(GuideWindow::candidates().join(QStringLiteral("、"))));
        return nullptr;
    }
    auto *window = new GuideWindow(file, this);
    window->show();
    // An empty section leaves the guide at its start.
    const QString section = GuideWindow::sectionFor(m_pages->currentPage());
    if (!section.isEmpty())
        window->showSection(section);
    return window;
}

// Width storage is attached to the grids before the page joins the page control and takes focus.
void TFmain::dockPage(QWidget *page)
{
    rememberGridWidths(page);
    m_pages->addPage(page);
    page->setFocus();
}

void TFmain::rememberGridWidths(QWidget *page)
{
    // Per shop, user and page; twin pages of one class (a bill and its return) differ by title.
    const QString pageKey = QStringLiteral("%1-%2/%3 %4")
                                .arg(m_login.enterpriseId)
                                .arg(m_login.userId)
                                .arg(page->objectName(), page->windowTitle());
    // For example, shop 12, user 3, a page with object name TFsale and title 销售单, and grid Grid1
    // give the key "12-3/TFsale 销售单/Grid1". Any backslash in the key becomes an underscore.
    for (RecordGrid *grid : page->findChildren<RecordGrid *>()) {
        QString key = pageKey + u'/' + grid->objectName();
        key.replace(u'\\', u'_');
        // The load and save callbacks capture copies of folders and key and not the window.
        const SettingsFolders folders = m_folders;
        grid->rememberWidths({[folders, key] { return gridwidths::load(folders, key); },
                              [folders, key](const QHash<QString, int> &widths) {
                                  // A folder that cannot be written loses only the widths.
                                  gridwidths::save(folders, key, widths);
                              }});
    }
}

void TFmain::applyRights()
{
    for (QAction *command : m_commands) {
        const bool hiddenItem = command->property(kHiddenItemProperty).toBool();
        command->setVisible(!hiddenItem &&
                            commandVisible(m_login, command->property(kCategoryProperty).toString()));
    }
    // A menu with nothing the user may use is hidden with its items.
    for (QAction *menuAction : menuBar()->actions()) {
        const QMenu *menu = menuAction->menu();
        if (!menu)
            continue;
        const QList<QAction *> items = menu->actions();
        // Separators do not count, so a menu left with only separators and hidden items is hidden.
        // The 帮助 menu's guide action is not in m_commands, so it stays visible.
        menuAction->setVisible(std::any_of(items.cbegin(), items.cend(), [](const QAction *item) {
            return !item->isSeparator() && item->isVisible();
        }));
    }
    m_shopPanel->setText(
        QStringLiteral("【店铺】%1/%2").arg(m_login.enterpriseName, m_login.enterprisePhone));
    m_userPanel->setText(QStringLiteral("【用户】") + m_login.userName);
    // Runs last, so the outbox and panels follow the login that was just applied.
    followLogin();
}

void TFmain::followLogin()
{
    // With no shop logged in (enterpriseId 0) the path is empty, so any open outbox is closed and
    // none is opened.
    const QString path = m_login.enterpriseId == 0 ? QString() : OutboxStore::fileFor(m_login.enterpriseId, m_login.userId);
    // Keeps the outbox when the shop and user are unchanged; for another shop or user, the old one
    // is closed first.
    if (m_outbox && m_outbox->store().path() != path)
        closeOutbox();
    // Opened at every login: a file left by this shop and user's earlier session sends its
    // bills now, and the lists the pickers need offline are copied into it.
    if (!m_outbox && !path.isEmpty())
        guarded(this, [&] { openOutbox(path); });
    if (m_outbox) {
        // The list copies are renewed and sending resumed only when an outbox is open.
        renewListCopies(m_service, m_login.enterpriseId);
        m_outbox->resumeAfterLogin();
    }
    showOutbox();
    showOffline();
}

// Opens the outbox lazily for the current login and returns null while no shop is logged in. This
// call is not wrapped in guarded, unlike the one in followLogin.
Outbox *TFmain::outbox()
{
    if (!m_outbox && m_login.enterpriseId != 0)
        openOutbox(OutboxStore::fileFor(m_login.enterpriseId, m_login.userId));
    return m_outbox.get();
}

void TFmain::openOutbox(const QString &path)
{
    // The outbox comes first, because ListCopies is built on its store. The service client gets
    // only a raw pointer to the copies, and closeOutbox takes that pointer back.
    m_outbox = std::make_unique<Outbox>(path, m_service);
    connect(m_outbox.get(), &Outbox::changed, this, &TFmain::showOutbox);
    m_copies = std::make_unique<ListCopies>(m_outbox->store());
    m_copies->setOnOfflineChanged([this] { showOffline(); });
    m_service.setReplyCopies(m_copies.get());
}

void TFmain::closeOutbox()
{
    // The service's pointer is cleared only when it still points at these copies. The copies are
    // reset before the outbox whose store they were built on.
    if (m_service.replyCopies() == m_copies.get())
        m_service.setReplyCopies(nullptr);
    m_copies.reset();
    m_outbox.reset();
    // With m_copies gone, showOffline finds no notice and hides the offline panel.
    showOffline();
}

void TFmain::showOffline()
{
    const QString notice = m_copies ? ListCopies::notice(m_copies->offlineSince()) : QString();
    m_offlinePanel->setText(notice);
    m_offlinePanel->setVisible(!notice.isEmpty());
}

void TFmain::showOutbox()
{
    // For example, 3 waiting bills with a last attempt at 14:05:09 and 1 refused bill give "待发送 3
    // 张（最后尝试 14:05:09）", then an ideographic space, then "退回 1 张" in red. With both counts at 0
    // the panel is hidden.
    const int waiting = m_outbox ? m_outbox->store().waitingCount() : 0;
    const int refused = m_outbox ? m_outbox->store().refusedCount() : 0;
    QStringList parts;
    if (waiting > 0) {
        const QDateTime last = m_outbox->store().lastAttempt();
        parts << (last.isValid() ? QStringLiteral("待发送 %1 张（最后尝试 %2）").arg(waiting).arg(last.toString(QStringLiteral("HH:mm:ss")))
                                 : QStringLiteral("待发送 %1 张").arg(waiting));
    }
    if (refused > 0)
        parts << QStringLiteral("<span style=\"color:#d00000\">退回 %1 张</span>").arg(refused);
    m_outboxPanel->setVisible(!parts.isEmpty());
    // The link style keeps the text looking plain; the href only serves to make clicks emit
    // linkActivated.
    m_outboxPanel->setText(QStringLiteral("<a href=\"outbox\" style=\"color:black; text-decoration:none\">%1</a>")
                               .arg(parts.join(QStringLiteral("　"))));
}

void TFmain::switchOperator()
{
    // If the operator declines, or any page refuses to close, nothing else happens. Pages that did
    // close stay closed.
    if (const int open = m_pages->count(); open > 0) {
        // The pages belong to the old operator: offered to close them all, each asking as it would.
        if (!Messages::ask(
                this,
                QStringLiteral("更换操作员需要关闭全部窗体，还有%1个未关闭，是否全部关闭？").arg(open)) ||
            !m_pages->closeAll())
            return;
    }
    // The old login and token are saved before the dialog, because a successful login overwrites
    // m_login and the service's token.
    const LoginContext before = m_login;
    const QString oldToken = m_service.token();
    // A cancelled login leaves the old operator logged in, and the rights are not re-applied.
    if (!m_loginDialog || !m_loginDialog(m_service, m_login, this))
        return;
    applyRights();
    // The old operator's login ends; the new one is already in place, so a failure only ends up
    // in the log, and the old token runs out on its own.
    ServiceClient old = m_service;
    old.setToken(oldToken);
    endLogin(old, before);
}

void TFmain::endLogin(const ServiceClient &service, const LoginContext &login)
{
    // logOut returns an error text; an empty text means the logout succeeded.
    if (const QString failure = logOut(service, login); !failure.isEmpty())
        qWarning("zhangfang: logout failed: %s", qUtf8Printable(failure));
}

void TFmain::showEvent(QShowEvent *event)
{
    // m_shown makes the rights re-apply only on the first show, not on later ones.
    if (!m_shown) {
        m_shown = true;
        applyRights();
    }
    QMainWindow::showEvent(event);
}

void TFmain::closeEvent(QCloseEvent *event)
{
    // Two confirmations run in turn: unsent bills first, then open pages. Declining either ignores
    // the event, and the window stays open with the login intact.
    if (const int waiting = m_outbox ? m_outbox->store().waitingCount() : 0; waiting > 0
        && !Messages::ask(this, QStringLiteral("还有 %1 张单据未发送，退出后下次登录时继续发送。确定退出？").arg(waiting))) {
        event->ignore();
        return;
    }
    if (m_pages->count() > 0 && !Messages::ask(this, QStringLiteral("还有窗口未关闭!您确定关闭退出？"))) {
        event->ignore();
        return;
    }
    event->accept();
    // Quitting ends the login, but never holds the operator up for long nor asks anything.
    ServiceClient quick = m_service;
    quick.setTimeoutMs(kQuitTimeoutMs);
    endLogin(quick, m_login);
    // The token is cleared after the logout so the client no longer carries the ended login.
    m_service.setToken(QString());
}

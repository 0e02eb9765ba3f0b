#pragma once

#include "app/AppSettings.h"
#include "templates/PageHost.h"

#include <QHash>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class GuideWindow;
class ListCopies;
class Outbox;
class PageControl;
class QAction;
class QLabel;

/// The main window: the four menus of commands cut to the user's rights, every page docked as
/// a tab of one page control, the shop and user in the status bar, and switching operator.
class TFmain : public QMainWindow, public PageHost
{
    Q_OBJECT
public:
    TFmain(ServiceClient &service, LoginContext &login,
           const SettingsFolders &folders = SettingsFolders::standard(), QWidget *parent = nullptr);
    ~TFmain() override;

    ServiceClient &service() override { return m_service; }
    const LoginContext &login() const override { return m_login; }
    void dockPage(QWidget *page) override;
    QWidget *dialogParent() override { return this; }
    /// The outbox of the logged-in shop and user, opened on first use.
    Outbox *outbox() override;

    PageControl *pageControl() const { return m_pages; }

    /// The command by its name (`Action_product`, …); nullptr for an unknown name.
    QAction *action(const QString &name) const;
    /// Opens the user guide at the section about the current page (帮助 → 使用说明, F1).
    GuideWindow *showGuide();
    /// Every command in menu order.
    const QList<QAction *> &commands() const { return m_commands; }

    /// Binds a command to what it opens, replacing an earlier binding. The handler runs under
    /// the error guard. A command without a binding says in a message that it is not open yet.
    void setCommand(const QString &name, std::function<void()> handler);

    /// Chooses a warehouse before "库存查询" and "进销存汇总表" open their pages. Returns false
    /// when the operator cancelled; without a picker installed it returns false.
    using WarehousePicker = std::function<bool(QWidget *parent, int &riId, QString &rsName)>;
    void setWarehousePicker(WarehousePicker picker) { m_pickWarehouse = std::move(picker); }
    /// Binds a command that first asks for a warehouse and opens nothing when that is cancelled.
    void setWarehouseCommand(const QString &name, std::function<void(int riId, const QString &rsName)> open);

    /// Shows the login window for switching operator; replaceable for tests.
    using LoginDialog = std::function<bool(ServiceClient &, LoginContext &, QWidget *parent)>;
    void setLoginDialog(LoginDialog dialog) { m_loginDialog = std::move(dialog); }

    /// Shows and hides commands for the current user (a menu with no command left is hidden
    /// too) and fills the status bar.
    void applyRights();
    /// "更换操作员": with pages open, offers to close them all first (and stops if one stays);
    /// a successful login re-applies the rights and ends the old operator's login at the service.
    void switchOperator();

    /// How long quitting waits for the service to end the login.
    static constexpr int kQuitTimeoutMs = 1500;

    QLabel *shopPanel() const { return m_shopPanel; }
    QLabel *userPanel() const { return m_userPanel; }
    /// "待发送 N 张" and "退回 N 张"; hidden while the outbox is empty. A click opens 待发送单据.
    QLabel *outboxPanel() const { return m_outboxPanel; }
    /// "离线：资料为 HH:mm 的副本" while lists are answered from the kept copies; hidden otherwise.
    QLabel *offlinePanel() const { return m_offlinePanel; }

protected:
    void showEvent(QShowEvent *event) override;
    /// Once the operator agrees to quit, ends the login at the service (waiting kQuitTimeoutMs at most).
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    /// Opens the outbox of the login now in place (closing another's) and resumes its sending.
    void followLogin();
    void openOutbox(const QString &path);
    void showOutbox();
    void showOffline();
    /// Closes the outbox and the list copies kept in its file.
    void closeOutbox();
    void runCommand(const QString &name);
    /// Gives every grid of a page being docked the widths the operator set there before.
    void rememberGridWidths(QWidget *page);
    /// Ends `login` at the service; a failure is logged, never shown.
    static void endLogin(const ServiceClient &service, const LoginContext &login);

    ServiceClient &m_service;
    LoginContext &m_login;
    PageControl *m_pages;
    QLabel *m_shopPanel;
    QLabel *m_userPanel;
    QLabel *m_outboxPanel;
    QLabel *m_offlinePanel;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<ListCopies> m_copies;
    QList<QAction *> m_commands;
    QHash<QString, std::function<void()>> m_handlers;
    WarehousePicker m_pickWarehouse;
    LoginDialog m_loginDialog;
    bool m_shown = false;
    SettingsFolders m_folders;
};

#pragma once

#include "app/AppSettings.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class ServiceClient;
struct LoginContext;

/// The login window: shop name, user number and password over the background picture. A
/// successful login fills the LoginContext and hands the service's token to the gateway; the
/// shop name and user number typed are remembered in "zhangfang.ini" when the window goes.
class TFlogin : public QDialog
{
    Q_OBJECT
public:
    /// Shows the login window modally and returns true exactly when the login succeeded. On
    /// cancel the context and the gateway are left as they were.
    static bool bShowForm(ServiceClient &service, LoginContext &login, QWidget *parent = nullptr,
                          const SettingsFolders &folders = SettingsFolders::standard());

    TFlogin(ServiceClient &service, LoginContext &login, const SettingsFolders &folders,
            QWidget *parent = nullptr);
    ~TFlogin() override;

    QLabel *Label1;
    QLineEdit *Edit_Ename;
    QLabel *Label2;
    QLineEdit *Edit_Num;
    QLabel *Label3;
    QLineEdit *Edit_Pwd;
    QPushButton *Bit_Into;
    QPushButton *Bit_Close;
    /// Opens "服务器设置".
    QPushButton *Bit_Server;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void login();
    void loginWithBusyCursor();

    ServiceClient &m_service;
    LoginContext &m_login;
    SettingsFolders m_folders;
};

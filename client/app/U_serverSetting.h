#pragma once

#include "app/AppSettings.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class ServiceClient;

/// "服务器设置": views and changes the service base URL and the CA certificate file trusted
/// for HTTPS. Valid values are stored in "service.ini" and used by the gateway at once.
class TFserverSetting : public QDialog
{
    Q_OBJECT
public:
    /// Shows the dialog modally; true when a new URL was accepted.
    static bool bShowForm(QWidget *parent, ServiceClient &service, const SettingsFolders &folders);

    TFserverSetting(ServiceClient &service, const SettingsFolders &folders, QWidget *parent = nullptr);

    QLineEdit *Edit_Url;
    QLineEdit *Edit_Ca;
    QPushButton *BitBtn_ca;
    QPushButton *BitBtn_default;
    QPushButton *BitBtn_ok;
    QPushButton *BitBtn_close;

private:
    void save();
    void browseCa();

    ServiceClient &m_service;
    SettingsFolders m_folders;
};

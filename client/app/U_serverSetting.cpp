/*
 * A dialog for the service base URL and the CA certificate file. The fields start from the service
 * client's current values. 确定, or Enter in either field, runs save. save checks the URL, then
 * reads the CA file, and only when both pass does it apply them to the client, store them in the
 * settings folders and accept. 恢复默认 only refills the URL field; nothing changes until save
 * succeeds.
 */
#include "app/U_serverSetting.h"

#include "service/u_Public.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool TFserverSetting::bShowForm(QWidget *parent, ServiceClient &service, const SettingsFolders &folders)
{
    TFserverSetting dialog(service, folders, parent);
    // True only when save accepts the dialog; 取消 or the close button rejects it.
    return dialog.exec() == QDialog::Accepted;
}

TFserverSetting::TFserverSetting(ServiceClient &service, const SettingsFolders &folders, QWidget *parent)
    : QDialog(parent), m_service(service), m_folders(folders)
{
    setObjectName(QStringLiteral("TFserverSetting"));
    setWindowTitle(QStringLiteral("服务器设置"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(460);

    Edit_Url = new QLineEdit(service.baseUrl().toString(), this);
    Edit_Url->setObjectName(QStringLiteral("Edit_Url"));
    Edit_Ca = new QLineEdit(service.caFile(), this);
    Edit_Ca->setObjectName(QStringLiteral("Edit_Ca"));
    Edit_Ca->setPlaceholderText(QStringLiteral("不填则只信任系统的证书"));
    BitBtn_ca = templateparts::button(this, QStringLiteral("BitBtn_ca"), QStringLiteral("浏览…"));
    auto *hint = new QLabel(QStringLiteral("账房服务的地址，以 http:// 或 https:// 开头，以 / 结尾。"
                                           "服务器使用自己签发的 HTTPS 证书时，在“CA证书”中选择该证书文件。"),
                            this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setWordWrap(true);

    BitBtn_default =
        templateparts::button(this, QStringLiteral("BitBtn_default"), QStringLiteral("恢复默认"));
    BitBtn_ok = templateparts::button(this, QStringLiteral("BitBtn_ok"), QStringLiteral("确定"));
    BitBtn_close = templateparts::button(this, QStringLiteral("BitBtn_close"), QStringLiteral("取消"));
    connect(BitBtn_default, &QPushButton::clicked, this,
            [this] { Edit_Url->setText(serviceurl::defaultUrl().toString()); });
    connect(BitBtn_ok, &QPushButton::clicked, this, &TFserverSetting::save);
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn_ca, &QPushButton::clicked, this, &TFserverSetting::browseCa);
    // Enter in either field saves, the same as 确定.
    connect(Edit_Url, &QLineEdit::returnPressed, this, &TFserverSetting::save);
    connect(Edit_Ca, &QLineEdit::returnPressed, this, &TFserverSetting::save);

    auto *row = new QGridLayout;
    row->addWidget(templateparts::label(this, QStringLiteral("服务地址"), Edit_Url), 0, 0);
    row->addWidget(Edit_Url, 0, 1, 1, 2);
    row->addWidget(templateparts::label(this, QStringLiteral("CA证书"), Edit_Ca), 1, 0);
    row->addWidget(Edit_Ca, 1, 1);
    row->addWidget(BitBtn_ca, 1, 2);
    row->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn_default);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn_ok);
    buttons->addWidget(BitBtn_close);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(row);
    layout->addWidget(hint);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    Edit_Url->setFocus();
}

void TFserverSetting::save()
{
    QUrl url;
    const QString problem = serviceurl::check(Edit_Url->text(), &url);
    // On a bad URL the message names the problem, focus returns to the URL field and the dialog
    // stays open. The CA file is not checked then.
    if (!problem.isEmpty()) {
        Messages::info(this, problem);
        Edit_Url->setFocus();
        return;
    }
    const QString ca = Edit_Ca->text().trimmed();
    QList<QSslCertificate> certificates;
    const QString caProblem = ServiceClient::readCaFile(ca, &certificates);
    // A CA problem likewise keeps the dialog open with focus on the CA field; neither value has
    // been applied yet.
    if (!caProblem.isEmpty()) {
        Messages::info(this, caProblem);
        Edit_Ca->setFocus();
        return;
    }
    // The new settings serve this run even when they cannot be stored for the next one.
    m_service.setBaseUrl(url);
    m_service.setCaFile(ca);
    // The URL is stored first. Because of the short-circuit ||, the CA path is stored only if the
    // URL save succeeded. Either way, the dialog accepts after the message.
    if (!serviceurl::save(m_folders, url) || !serviceca::save(m_folders, ca))
        Messages::error(this, QStringLiteral("服务器设置无法保存，本次运行仍使用新设置。"));
    accept();
}

void TFserverSetting::browseCa()
{
    // The file dialog starts from the path already in the field. Cancelling returns an empty path,
    // which leaves the field unchanged.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择CA证书文件"), Edit_Ca->text(),
                                                      QStringLiteral("证书文件 (*.pem *.crt *.cer *.der);;所有文件 (*)"));
    if (!path.isEmpty())
        Edit_Ca->setText(path);
    Edit_Ca->setFocus();
}

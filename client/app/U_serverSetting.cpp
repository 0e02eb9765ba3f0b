#include "app/U_serverSetting.h"

#include "service/u_Public.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool TFserverSetting::bShowForm(QWidget *parent, ServiceClient &service, const SettingsFolders &folders)
{
    TFserverSetting dialog(service, folders, parent);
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
    auto *hint = new QLabel(QStringLiteral("账房服务的地址，以 http:// 或 https:// 开头，以 / 结尾。"), this);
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
    connect(Edit_Url, &QLineEdit::returnPressed, this, &TFserverSetting::save);

    auto *row = new QHBoxLayout;
    row->addWidget(templateparts::label(this, QStringLiteral("服务地址"), Edit_Url));
    row->addWidget(Edit_Url, 1);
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
    if (!problem.isEmpty()) {
        Messages::info(this, problem);
        Edit_Url->setFocus();
        return;
    }
    // The new address serves this run even when it cannot be stored for the next one.
    m_service.setBaseUrl(url);
    if (!serviceurl::save(m_folders, url))
        Messages::error(this, QStringLiteral("服务器设置无法保存，本次运行仍使用新地址。"));
    accept();
}

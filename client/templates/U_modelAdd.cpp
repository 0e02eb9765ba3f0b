#include "templates/U_modelAdd.h"

#include "templates/TemplateParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TFmodelAdd::TFmodelAdd(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFmodelAdd"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(500, 500);

    Panel_top = templateparts::panel(this, QStringLiteral("Panel_top"), 40);
    CheckBox_Valid = templateparts::leftCaptionCheckBox(Panel_top, QStringLiteral("CheckBox_Valid"),
                                                        QStringLiteral("停用"));
    // Not a tab stop: the operator reaches it with the mouse only.
    CheckBox_Valid->setFocusPolicy(Qt::ClickFocus);
    auto *top = new QHBoxLayout(Panel_top);
    top->setContentsMargins(12, 0, 12, 0);
    top->addStretch(1);
    top->addWidget(CheckBox_Valid);

    Panel_client = new QFrame(this);
    Panel_client->setObjectName(QStringLiteral("Panel_client"));

    Panel_bottom = templateparts::panel(this, QStringLiteral("Panel_bottom"), 40);
    BitBtn_ok = templateparts::button(Panel_bottom, QStringLiteral("BitBtn_ok"), QStringLiteral("确定"));
    BitBtn_close =
        templateparts::button(Panel_bottom, QStringLiteral("BitBtn_close"), QStringLiteral("取消"));
    auto *bottom = new QHBoxLayout(Panel_bottom);
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn_ok);
    bottom->addWidget(BitBtn_close);
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::reject);

    templateparts::stackPanels(this, {Panel_top, Panel_client, Panel_bottom}, Panel_client);
}

/*
 * Base dialog for add forms, with a top panel holding the check box, a free Panel_client for
 * derived content and a bottom bar with OK and cancel buttons. The cancel button, Esc and closing
 * the window go through reject(), which asks before discarding changes. Ctrl+Enter clicks the OK
 * button, and plain Enter in a one-line box moves focus on to the next control that is not a
 * button.
 */
#include "templates/U_modelAdd.h"

#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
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
    connect(BitBtn_close, &QPushButton::clicked, this, &TFmodelAdd::reject);
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *save = new QShortcut(keys, this);
        // Ctrl with Return or keypad Enter clicks the OK button, so its handlers run as for a
        // mouse click.
        connect(save, &QShortcut::activated, BitBtn_ok, &QPushButton::click);
    }

    templateparts::stackPanels(this, {Panel_top, Panel_client, Panel_bottom}, Panel_client);
}

void TFmodelAdd::reject()
{
    // hasChanges() decides whether to ask; a negative answer keeps the dialog open.
    if (hasChanges() && !Messages::ask(this, QStringLiteral("是否放弃修改？")))
        return;
    QDialog::reject();
}

void TFmodelAdd::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad flag is masked out so keypad Enter counts as plain Enter.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A one-line box passes Enter on to its window: there it means "next box", as at login.
    if (enter && modifiers == Qt::NoModifier && qobject_cast<QLineEdit *>(focusWidget())) {
        // Buttons on the way (a picture's "选择图片…") are reached with Tab; Enter goes box to box.
        const QWidget *start = focusWidget();
        // Focus moves on while it lands on buttons; the loop stops on wrapping back to the
        // starting box or after 100 steps, so a dialog of only buttons cannot loop forever.
        for (int step = 0; step < 100; ++step) {
            focusNextChild();
            if (focusWidget() == start || !qobject_cast<QAbstractButton *>(focusWidget()))
                break;
        }
        return;
    }
    // Other keys, Esc included, go to QDialog, which turns Esc into reject().
    QDialog::keyPressEvent(event);
}

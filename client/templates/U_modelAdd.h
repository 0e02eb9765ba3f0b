#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QPushButton;

/// Template of the modal edit dialogs: a top strip with the "停用" box at its right, the
/// dialog's own fields in Panel_client, and "确定"/"取消" at the bottom. Derived dialogs lay
/// their fields into Panel_client and connect BitBtn_ok to their save.
///
/// Keyboard: Enter in a one-line box moves to the next box, Ctrl+Enter presses "确定" from
/// anywhere. Esc, "取消" and the close box ask "是否放弃修改？" while hasChanges() holds.
class TFmodelAdd : public QDialog
{
    Q_OBJECT
public:
    explicit TFmodelAdd(QWidget *parent = nullptr);

    QFrame *Panel_top;
    QCheckBox *CheckBox_Valid;
    QFrame *Panel_client;
    QFrame *Panel_bottom;
    QPushButton *BitBtn_ok;
    QPushButton *BitBtn_close;

    /// Closes as cancelled, after the operator agreed to lose the changes if there are any.
    void reject() override;

protected:
    /// Whether closing without saving would lose something the operator typed or chose.
    virtual bool hasChanges() const { return false; }
    void keyPressEvent(QKeyEvent *event) override;
};

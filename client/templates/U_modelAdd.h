#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QPushButton;

/// Template of the modal edit dialogs: a top strip with the "停用" box at its right, the
/// dialog's own fields in Panel_client, and "确定"/"取消" at the bottom. Derived dialogs lay
/// their fields into Panel_client and connect BitBtn_ok to their save.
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
};

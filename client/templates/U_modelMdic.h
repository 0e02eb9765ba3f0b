#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

/// Template of the list pages docked as tabs: quick search with "显示停用", the page's grid,
/// and "空白新增"/"复制新增"/"修改" with "退出" at the right edge, which closes the page.
class TFmodelMdic : public QWidget
{
    Q_OBJECT
public:
    explicit TFmodelMdic(QWidget *parent = nullptr);

    QComboBox *ComboBox1;
    QLineEdit *Edit_find;
    QPushButton *BitBtn_find;
    QCheckBox *CheckBox1;
    QPushButton *BitBtn_add;
    QPushButton *BitBtn_copyadd;
    QPushButton *BitBtn_update;
    QPushButton *BitBtn_close;

protected:
    /// Puts the derived window's grid into the middle area, in the tab order after the
    /// search row.
    void placeGrid(QWidget *grid);

private:
    QVBoxLayout *m_gridLayout;
};

#pragma once

#include <QDialog>

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

/// Template of the pickers: quick-search row, the picker's grid, and "新增"/"选择"/"退出".
/// Derived pickers place their grid with placeGrid() and connect the buttons.
class TFmodelQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TFmodelQuery(QWidget *parent = nullptr);

    QComboBox *ComboBox1;
    QLineEdit *Edit_find;
    QPushButton *BitBtn_find;
    QPushButton *BitBtn_add;
    QPushButton *BitBtn_ok;
    QPushButton *BitBtn_close;

protected:
    /// Puts the derived window's grid into the middle area, in the tab order after the
    /// search row.
    void placeGrid(QWidget *grid);
    void showEvent(QShowEvent *event) override;

private:
    QVBoxLayout *m_gridLayout;
};

#pragma once

#include <QWidget>

class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SearchBox;

/// Template of the bill entry pages docked as tabs: the header (party, operator, date, bill
/// number, warehouse, remark), the lines grid of the derived page, the totals (payment account,
/// payable, actual and balance sums) and "提交单据"/"退出".
class TFmodelBill : public QWidget
{
    Q_OBJECT
public:
    explicit TFmodelBill(QWidget *parent = nullptr);

    SearchBox *SearchBox_Name;
    QLineEdit *Edit_UserName;
    QDateTimeEdit *DateTimePicker;
    QLineEdit *Edit_PurchaseNum;
    SearchBox *SearchBox_Warehouse;
    QLineEdit *Edit_Comment;
    SearchBox *SearchBox_Paytype;
    QLineEdit *Edit_PayableSum;
    QLineEdit *Edit_ActualSum;
    QLineEdit *Edit_BalanceSum;
    QPushButton *BitBtn1;
    QPushButton *BitBtn4;
    QPushButton *BitBtn_ok;
    QPushButton *BitBtn_close;

    /// The closing confirmation: asks "您确定关闭退出？" and returns true for Yes.
    bool bConfirmClose();

protected:
    /// Whether closing the page now must be confirmed first. The template never asks; a bill
    /// page asks while it holds unsaved lines.
    virtual bool closeNeedsConfirmation() const { return false; }

    /// Puts the derived page's lines grid into the middle area, in the tab order between the
    /// header and the totals.
    void placeGrid(QWidget *grid);

    void closeEvent(QCloseEvent *event) override;

private:
    QVBoxLayout *m_gridLayout;
};

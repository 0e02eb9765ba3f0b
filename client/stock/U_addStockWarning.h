#pragma once

#include "templates/U_modelAdd.h"

class PageHost;
class QCheckBox;
class QLineEdit;

/// The stock-warning dialog ("库存预警"): one stock record's safety-stock limits and warning
/// switch, stored with setStockWarning.do. The limits go out exactly as typed.
class TFaddStockWarning : public TFmodelAdd
{
    Q_OBJECT
public:
    explicit TFaddStockWarning(PageHost &host, QWidget *parent = nullptr);

    /// Shows the record and waits; true when the service accepted a change.
    static bool bShowFind(PageHost &host, const QString &rsNum, const QString &rsName,
                          const QString &rsWarehouseName, const QString &rsTockQuantity,
                          const QString &rsCostPrice, const QString &rsStockId, const QString &rsMaxSafeStock,
                          const QString &rsMinSafeStock, const QString &rsStockWarning, QWidget *parent = nullptr);

    /// "修改": checks the limits and stores them; closes with OK once the service accepts.
    void save();

    QString sStockId;
    QString sMaxSafeStock;
    QString sMinSafeStock;
    QString sStockWarning;

    QLineEdit *Edit_Num;
    QLineEdit *Edit_Name;
    QLineEdit *Edit_Warehouse;
    QLineEdit *Edit_Quantity;
    QLineEdit *Edit_CostPrice;
    QCheckBox *CheckBox_Warning;
    QLineEdit *Edit_MinSafeStock;
    QLineEdit *Edit_MaxSafeStock;

private:
    void showSwitch(bool on);

    PageHost &m_host;
};

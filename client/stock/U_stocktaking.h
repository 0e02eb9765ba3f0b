#pragma once

#include "tables/StocktakingSheet.h"

#include <QHash>
#include <QJsonObject>
#include <QWidget>

class PageHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

/// The stocktaking page ("库存盘点"): the stock of one warehouse with its book quantities, where
/// the operator types or scans what is counted; each difference shows at once and "保存" stores
/// the count after a confirmation. Products without stock in the warehouse join on a scan.
class TFstocktaking : public QWidget
{
    Q_OBJECT
public:
    enum Column
    {
        ColNum = 0,
        ColName,
        ColUnit,
        ColBook,
        ColCounted,
        ColDifference,
        ColumnCount
    };

    TFstocktaking(PageHost &host, int warehouseId, const QString &warehouseName, QWidget *parent = nullptr);

    /// Docks a new page of the warehouse and loads its stock. Always true.
    static bool bShowForm(PageHost &host, int id, const QString &name);

    /// Reads the warehouse's stock and the shop's products again; the counts start empty.
    void LoadList();
    /// "选择仓库": a chosen warehouse replaces the page's after a question when counts would be lost.
    void chooseWarehouse();
    /// A scan or a typed number: that product's row becomes current and its count grows by 1.
    void scan();
    /// "保存": stores the count after the confirmation; the page then starts over.
    void save();

    int iWarehouseId = 0;
    QString sWarehouseName;
    StocktakingSheet sheet;
    QLabel *Label_warehouse;
    QLineEdit *Edit_scan;
    QCheckBox *CheckBox_diff;
    QPushButton *BitBtn_warehouse;
    QPushButton *BitBtn_save;
    QTableWidget *Grid;

protected:
    /// Closing with counts not saved asks first; No keeps the page.
    void closeEvent(QCloseEvent *event) override;

private:
    void showRows();
    void showRow(int row);
    void applyFilter();
    void cellWritten(int row, int column);

    PageHost &m_host;
    QHash<QString, QJsonObject> m_products; ///< the shop's products by id, for units and scans
    bool m_filling = false;
};

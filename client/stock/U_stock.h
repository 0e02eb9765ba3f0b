#pragma once

#include "templates/U_modelMdic.h"

class PageHost;
class RecordGrid;
class RecordTable;

/// The stock page ("库存查询"): the stock records of one warehouse, or in warning mode
/// ("库存预警查询") the records of the whole shop that the service reports under the warning.
/// The mode is fixed at creation.
class TFstock : public TFmodelMdic
{
    Q_OBJECT
public:
    /// howToDo "1": stock of the warehouse; "0": the warning list.
    TFstock(PageHost &host, const QString &howToDo, int warehouseId, const QString &warehouseName,
            QWidget *parent = nullptr);
    ~TFstock() override;

    /// Docks a new stock page of the warehouse and loads it. Always true.
    static bool bShowForm(PageHost &host, int id, const QString &name);
    /// Docks a new warning-list page and loads it. Always true.
    static bool bShowFormStockWarning(PageHost &host);

    /// Reloads the rows of the page's mode.
    void LoadList();
    /// "选择仓库": a chosen warehouse becomes the page's and is loaded; a cancel keeps all.
    void chooseWarehouse();
    /// "库存预警": the warning dialog for the current row; reloads after a stored change.
    void editWarning();
    /// A double click: the movements of the current row's product in its warehouse.
    void showMovements();

    QString bHowToDo;
    int iWarehouseId = 0;
    QString sWarehouseName;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

private:
    bool stockMode() const { return bHowToDo == QLatin1String("1"); }

    PageHost &m_host;
};

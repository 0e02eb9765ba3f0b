#pragma once

#include "templates/U_modelReport.h"

class PageHost;
class ReportChart;
class RecordGrid;
class RecordTable;

/// The stock movements of one product in one warehouse over a date range ("库存序时表"), in
/// the service's order, with the stock before and after each movement.
class TFgetAllStockRecord : public TFmodelReport
{
    Q_OBJECT
public:
    TFgetAllStockRecord(PageHost &host, const QString &productId, const QString &warehouseId,
                        QWidget *parent = nullptr, const QDateTime &now = QDateTime::currentDateTime());
    ~TFgetAllStockRecord() override;

    /// Docks a new page for the product in the warehouse (identifiers as text) and loads it.
    static bool bShowForm(PageHost &host, const QString &rsproductId, const QString &rswarehouseId);

    /// Reloads the movements of the dates now set.
    void LoadList();

    QString sProductId;
    QString sWarehouseId;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    /// The picture of the rows, above the grid; hidden until "图表" is pressed.
    ReportChart *m_chart;

private:
    PageHost &m_host;
};

#pragma once

#include "templates/U_modelReport.h"

class PageHost;
class ReportChart;
class RecordGrid;
class RecordTable;

/// The purchase–sale–stock summary of one warehouse over a date range ("进销存汇总表"): one row
/// per product as the service computes it, with the column totals in the footer "合计".
class TFgetProductChangeList : public TFmodelReport
{
    Q_OBJECT
public:
    TFgetProductChangeList(PageHost &host, int warehouseId, const QString &warehouseName,
                           QWidget *parent = nullptr, const QDateTime &now = QDateTime::currentDateTime());
    ~TFgetProductChangeList() override;

    /// Docks a new summary of the warehouse and loads it. Always true.
    static bool bShowForm(PageHost &host, int rid, const QString &rname);

    /// Reloads the rows of the dates now set, drops the service's own total rows and fits
    /// every column.
    void LoadList();

    int iWarehouseId = 0;
    QString sWarehouseName;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    /// The picture of the rows, above the grid; hidden until "图表" is pressed.
    ReportChart *m_chart;

private:
    PageHost &m_host;
};

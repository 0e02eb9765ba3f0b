#pragma once

#include "templates/U_modelQuery.h"

class PageHost;
class RecordGrid;
class RecordTable;

/// Picker of a product from the stock of one warehouse ("商品查询"), opened by the sale page
/// once its warehouse is chosen. Hands back the product, not the stock record.
class TFqueryStock : public TFmodelQuery
{
    Q_OBJECT
public:
    TFqueryStock(PageHost &host, int warehouseId, QWidget *parent = nullptr);
    ~TFqueryStock() override;

    /// Shows the stock of the warehouse filtered by rsText and waits; true when a row was
    /// chosen. The outputs receive the row's product id, number, name, suggested prices and
    /// photo name; after a cancel 0 and empty texts.
    static bool bShowFind(PageHost &host, const QString &rsText, int riWarehouseId, int &riId, QString &rsNum,
                          QString &rsName, QString &rsBuyPrice, QString &rsSalePrice, QString &rsSmallPhoto,
                          QWidget *parent = nullptr);

    /// Forgets the window size the operator gave the picker (tests).
    static void forgetSize();

    /// Refills the list: the warehouse's stock matching the search box.
    void LoadList();
    /// Takes the current row and closes as accepted; nothing on an empty list.
    void choose();

    QString sField;
    int iWarehouseId = 0;
    int iProductId = 0;
    QString sProductNum;
    QString sProductName;
    QString sBuyPrice;
    QString sSalePrice;
    QString sSmallPhoto;

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    PageHost &m_host;
    bool m_loaded = false;
    QSize m_openedSize;
};

#pragma once

#include "bills/BillPage.h"

/// The purchase bill page: purchase bills and returns, and a stored one read-only.
class TFbillPurchase : public BillPage
{
    Q_OBJECT
public:
    explicit TFbillPurchase(PageHost &host, QWidget *parent = nullptr);

    /// Entry mode for kind "1" (采购单) or "-1" (采购退货单), docked as a new tab.
    static bool bShowForm(PageHost &host, const QString &purchaseType);
    /// View mode of a stored purchase bill, from its summary row.
    static bool bShowFormPurchaseDetail(PageHost &host, const StoredBill &bill);
    static bool bShowFormPurchaseDetailById(PageHost &host, const QString &purchaseId,
                                            const QString &purchaseNum, const QString &purchaseDate,
                                            const QString &supplierName, const QString &purchaseType,
                                            const QString &totalPrice, const QString &warehouseName,
                                            const QString &userName, const QString &billId,
                                            const QString &comment);
    /// Entry mode for kind "1" prefilled from the bulk import's result table. Always true.
    static bool bShowFormProductList(PageHost &host, const RecordTable &rDataSet);

    /// Fills the page from an import result table: the first row with a supplier fixes it,
    /// every row with a quantity and a product becomes a line.
    void fillFromProductList(const RecordTable &rDataSet);

    int &iSupplierId;
    QString &sSupplierName;
    QString &sPurchaseType;
    QString &sPurchaseNum;
    QString &sPurchaseDate;

protected:
    bool findParty(const QString &text, int &id, QString &name) override;
    const MasterKind &partyKind() const override;

private:
    PageHost &m_pageHost;
};

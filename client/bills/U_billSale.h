#pragma once

#include "bills/BillPage.h"

/// The sale bill page: sale bills and returns, and a stored one read-only. Differs from the
/// purchase page in its party (customer), its prices (suggested sale price), the stock picker
/// once a warehouse is chosen, an emptied amount being recomputed, and lines without a product
/// going when the grid is left.
class TFbillSale : public BillPage
{
    Q_OBJECT
public:
    explicit TFbillSale(PageHost &host, QWidget *parent = nullptr);

    /// Entry mode for kind "1" (销售单) or "-1" (销售退货单), docked as a new tab.
    static bool bShowForm(PageHost &host, const QString &saleType);
    /// View mode of a stored sale bill, from its summary row.
    static bool bShowFormSaleDetail(PageHost &host, const StoredBill &bill);
    static bool bShowFormSaleDetailById(PageHost &host, const QString &saleId, const QString &saleNum,
                                        const QString &saleDate, const QString &customerName,
                                        const QString &saleType, const QString &totalPrice,
                                        const QString &warehouseName, const QString &userName,
                                        const QString &billId, const QString &comment);

    int &iCustomerId;
    QString &sCustomerName;
    QString &sSaleType;
    QString &sSaleNum;
    QString &sSaleDate;

protected:
    bool findParty(const QString &text, int &id, QString &name) override;
    const MasterKind &partyKind() const override;

private:
    PageHost &m_pageHost;
};

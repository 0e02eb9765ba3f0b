/*
 * The sale side of the shared bill page: the constructor binds customer- and sale-named references
 * to BillPage's generic party and bill fields, and the overrides make customer the party kind and
 * the customer finder its search. The static openers create a page, open it in entry mode or
 * stored view mode, and return true without checking either step. The ById variant packs its ten
 * strings into a StoredBill in the order they are given.
 */
#include "bills/U_billSale.h"

#include "masterdata/U_customer.h"
#include "masterdata/U_queryCustomer.h"
#include "templates/PageHost.h"

TFbillSale::TFbillSale(PageHost &host, QWidget *parent)
    : BillPage(host, BillSide::sale(), parent), iCustomerId(iPartyId), sCustomerName(sPartyName),
      sSaleType(sBillType), sSaleNum(sBillNum), sSaleDate(sBillDate), m_pageHost(host)
{
}

bool TFbillSale::findParty(const QString &text, int &id, QString &name)
{
    // The finder dialog takes the host's dialog parent, not this page.
    return TFqueryCustomer::bShowFind(m_pageHost, text, id, name, m_pageHost.dialogParent());
}

const MasterKind &TFbillSale::partyKind() const
{
    return TFcustomer::kind();
}

bool TFbillSale::bShowForm(PageHost &host, const QString &saleType)
{
    auto *page = new TFbillSale(host);
    page->openEntry(saleType);
    return true;
}

bool TFbillSale::bShowFormSaleDetail(PageHost &host, const StoredBill &bill)
{
    auto *page = new TFbillSale(host);
    page->openView(bill);
    return true;
}

bool TFbillSale::bShowFormSaleDetailById(PageHost &host, const QString &saleId, const QString &saleNum,
                                         const QString &saleDate, const QString &customerName,
                                         const QString &saleType, const QString &totalPrice,
                                         const QString &warehouseName, const QString &userName,
                                         const QString &billId, const QString &comment)
{
    return bShowFormSaleDetail(host, {saleId, saleNum, saleDate, customerName, saleType, totalPrice,
                                      warehouseName, userName, billId, comment});
}

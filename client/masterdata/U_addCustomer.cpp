/*
 * Entry points for the customer edit dialog, each building a TFaddCustomer on the stack for one
 * run. bShowAdd opens it empty through runAdd. bUpdata passes the given customer's values to
 * runParty and returns what that run returns.
 */
#include "masterdata/U_addCustomer.h"

bool TFaddCustomer::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddCustomer dialog(host, parent);
    return dialog.runAdd();
}

bool TFaddCustomer::bUpdata(PageHost &host, int riCustomerId, const QString &rsCustomerNum,
                            const QString &rsCustomerName, const QString &rsPhone, const QString &rsAddress,
                            const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                            const QString &rsEmail, const QString &rsZipCode, const QString &rsQQ,
                            const QString &rsComment, int riValid, QWidget *parent)
{
    TFaddCustomer dialog(host, parent);
    return dialog.runParty(riCustomerId, rsCustomerNum, rsCustomerName, rsPhone, rsAddress, rsPerson,
                           rsPersonPhone, rsFax, rsEmail, rsZipCode, rsQQ, rsComment, riValid);
}

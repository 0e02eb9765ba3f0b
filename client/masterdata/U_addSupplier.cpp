/*
 * Entry points of the supplier dialog. Each builds a dialog on the stack for a single run, either
 * empty through runAdd or filled through runParty with every passed field and the valid flag, and
 * returns the result of that run.
 */
#include "masterdata/U_addSupplier.h"

bool TFaddSupplier::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddSupplier dialog(host, parent);
    return dialog.runAdd();
}

bool TFaddSupplier::bUpdata(PageHost &host, int riSupplierId, const QString &rsSupplierNum,
                            const QString &rsSupplierName, const QString &rsPhone, const QString &rsAddress,
                            const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                            const QString &rsEmail, const QString &rsZipCode, const QString &rsQQ,
                            const QString &rsComment, int riValid, QWidget *parent)
{
    TFaddSupplier dialog(host, parent);
    // Here the remark comes before the valid flag, the reverse of the warehouse entry point, so
    // the two call shapes are not interchangeable.
    return dialog.runParty(riSupplierId, rsSupplierNum, rsSupplierName, rsPhone, rsAddress, rsPerson,
                           rsPersonPhone, rsFax, rsEmail, rsZipCode, rsQQ, rsComment, riValid);
}

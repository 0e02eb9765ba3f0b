/*
 * Runs the customer picker, built from TFcustomer::kind(), until it closes, then copies its choice
 * to the caller.
 */
#include "masterdata/U_queryCustomer.h"

#include "masterdata/U_customer.h"

TFqueryCustomer::TFqueryCustomer(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFcustomer::kind(), parent)
{
}

bool TFqueryCustomer::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                                QWidget *parent)
{
    TFqueryCustomer picker(host, parent);
    const bool chosen = picker.runFind(rsText);
    // Both outputs are written even when nothing was chosen.
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return chosen;
}

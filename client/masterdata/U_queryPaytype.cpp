/*
 * Runs the payment account picker, built from TFpaytype::kind(), until it closes, then copies its
 * choice to the caller.
 */
#include "masterdata/U_queryPaytype.h"

#include "masterdata/U_paytype.h"

TFqueryPaytype::TFqueryPaytype(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFpaytype::kind(), parent)
{
}

bool TFqueryPaytype::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                               QWidget *parent)
{
    TFqueryPaytype picker(host, parent);
    const bool chosen = picker.runFind(rsText);
    // Written even after a cancel.
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return chosen;
}

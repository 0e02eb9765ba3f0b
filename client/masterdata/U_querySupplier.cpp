/*
 * Runs the supplier picker, built from TFsupplier::kind(), until it closes, then copies its choice
 * to the caller.
 */
#include "masterdata/U_querySupplier.h"

#include "masterdata/U_supplier.h"

TFquerySupplier::TFquerySupplier(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFsupplier::kind(), parent)
{
}

bool TFquerySupplier::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                                QWidget *parent)
{
    TFquerySupplier picker(host, parent);
    const bool chosen = picker.runFind(rsText);
    // Both outputs are written even when nothing was chosen.
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return chosen;
}

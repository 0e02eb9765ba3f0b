/*
 * Runs the warehouse picker, built from TFwarehouse::kind(), until it closes, then copies its
 * choice to the caller.
 */
#include "masterdata/U_queryWarehouse.h"

#include "masterdata/U_warehouse.h"

TFqueryWarehouse::TFqueryWarehouse(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFwarehouse::kind(), parent)
{
}

bool TFqueryWarehouse::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                                 QWidget *parent)
{
    TFqueryWarehouse picker(host, parent);
    const bool chosen = picker.runFind(rsText);
    // Both outputs are written even when nothing was chosen.
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return chosen;
}

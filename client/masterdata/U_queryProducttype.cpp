/*
 * Runs the product type picker, built from TFproducttype::kind(), starting from the caller's
 * current type.
 */
#include "masterdata/U_queryProducttype.h"

#include "masterdata/U_producttype.h"

TFqueryProducttype::TFqueryProducttype(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFproducttype::kind(), parent)
{
}

bool TFqueryProducttype::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsName,
                                   QWidget *parent)
{
    TFqueryProducttype picker(host, parent);
    // Must come before runFind, which waits until the picker closes, so the start values are in
    // place when it opens.
    picker.setStartChoice(riId, rsName);
    const bool chosen = picker.runFind(rsText);
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return chosen;
}

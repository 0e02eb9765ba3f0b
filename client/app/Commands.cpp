#include "app/Commands.h"

#include "app/U_main.h"

void installCommands(TFmain &main)
{
    // Pages docked as tabs are bound with
    //     main.setCommand("Action_product", [&main] { TFproduct::bShowForm(main); });
    // and modal windows the same way with main.dialogParent() as their parent.

    // "库存查询" and "进销存汇总表" ask for a warehouse first (install the picker with
    // main.setWarehousePicker); a cancelled picker opens nothing:
    //     main.setWarehouseCommand("Action_Stock", [&main](int riId, const QString &rsName) { … });
    (void)main;
}

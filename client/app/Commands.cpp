#include "app/Commands.h"

#include "app/U_main.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_queryWarehouse.h"
#include "masterdata/U_supplier.h"
#include "masterdata/U_warehouse.h"

void installCommands(TFmain &main)
{
    // Pages docked as tabs are bound with
    //     main.setCommand("Action_product", [&main] { TFproduct::bShowForm(main); });
    // and modal windows the same way with main.dialogParent() as their parent.

    // "基本信息"
    main.setCommand(QStringLiteral("Action_product"), [&main] { TFproduct::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_producttype"), [&main] { TFproducttype::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_supplier"), [&main] { TFsupplier::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_customer"), [&main] { TFcustomer::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_paytype"), [&main] { TFpaytype::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_warehouse"), [&main] { TFwarehouse::bShowForm(main); });

    // "库存查询" and "进销存汇总表" ask for a warehouse first; a cancelled picker opens nothing.
    main.setWarehousePicker([&main](QWidget *parent, int &riId, QString &rsName) {
        return TFqueryWarehouse::bShowFind(main, QString(), riId, rsName, parent);
    });
    // Their pages bind here with
    //     main.setWarehouseCommand("Action_Stock", [&main](int riId, const QString &rsName) { … });
    // until then the chosen warehouse opens nothing.
    main.setWarehouseCommand(QStringLiteral("Action_Stock"), [](int, const QString &) {});
    main.setWarehouseCommand(QStringLiteral("Action_getProductChangeList"), [](int, const QString &) {});
}

/*
 * Wires the main window's named commands to the pages and dialogs they open, each as a lambda
 * handed to TFmain. Plain commands open their page directly. The bill commands pass a fixed
 * string, and the payment and statement commands pass a fixed number. Warehouse commands take the
 * id and name that a shared picker fills in, so the picker is set alongside them. Every lambda
 * holds main by reference, so none may run once main is gone.
 */
#include "app/Commands.h"

#include "app/U_main.h"
#include "bills/U_addProductList.h"
#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "finance/U_addBill.h"
#include "finance/U_getAllBill.h"
#include "finance/U_getBillByPartyType.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_queryWarehouse.h"
#include "masterdata/U_supplier.h"
#include "masterdata/U_warehouse.h"
#include "stock/U_getAllPurchase.h"
#include "stock/U_getAllSale.h"
#include "stock/U_getProductChangeList.h"
#include "stock/U_stock.h"
#include "stock/U_stocktaking.h"
#include "stock/U_businessAnalysis.h"

// The payment loop binds four commands, Action_addBill5 to Action_addBill8. kind is captured by
// value, so each lambda keeps its own number: Action_addBill6 calls bShowFind(main, 6,
// main.dialogParent()). Capturing kind by reference would leave every lambda reading a loop
// variable that no longer exists.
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
    main.setCommand(QStringLiteral("Action_productList"), [&main] { TFaddProductList::bShowForm(main); });

    // "业务录入": the bill pages, one tab per command use.
    main.setCommand(QStringLiteral("Action_inPurchaseBill"),
                    [&main] { TFbillPurchase::bShowForm(main, QStringLiteral("1")); });
    // Same purchase page as the line above, opened with "-1" instead of "1".
    main.setCommand(QStringLiteral("Action_OutPurchaseBill"),
                    [&main] { TFbillPurchase::bShowForm(main, QStringLiteral("-1")); });
    main.setCommand(QStringLiteral("Action_inSaleBill"), [&main] { TFbillSale::bShowForm(main, QStringLiteral("1")); });
    main.setCommand(QStringLiteral("Action_OutSaleBill"),
                    [&main] { TFbillSale::bShowForm(main, QStringLiteral("-1")); });

    // Payments and receipts: the one payment dialog, by kind.
    for (int kind = 5; kind <= 8; ++kind)
        main.setCommand(QStringLiteral("Action_addBill%1").arg(kind),
                        [&main, kind] { TFaddBill::bShowFind(main, kind, main.dialogParent()); });
    // "业务查询": the cash flow and the two statements.
    main.setCommand(QStringLiteral("Action_getAllBill"), [&main] { TFgetAllBill::bShowForm(main); });
    // The two statements share one class and differ only by the number passed, 1 here and 2 below.
    main.setCommand(QStringLiteral("Action_getBillByPartyType1"),
                    [&main] { TFgetBillByPartyType::bShowFind(main, 1); });
    main.setCommand(QStringLiteral("Action_getBillByPartyType2"),
                    [&main] { TFgetBillByPartyType::bShowFind(main, 2); });

    // "库存查询" and "进销存汇总表" ask for a warehouse first; a cancelled picker opens nothing.
    main.setWarehousePicker([&main](QWidget *parent, int &riId, QString &rsName) {
        // The empty string and the caller's parent go straight to the warehouse dialog, and its
        // bool result is returned as the picker's answer; riId and rsName are passed by reference
        // for it to fill.
        return TFqueryWarehouse::bShowFind(main, QString(), riId, rsName, parent);
    });
    // Warehouse commands receive the id and name from the picker and pass both on unchanged to the
    // page's bShowForm.
    main.setWarehouseCommand(QStringLiteral("Action_Stock"),
                             [&main](int riId, const QString &rsName) { TFstock::bShowForm(main, riId, rsName); });
    main.setWarehouseCommand(QStringLiteral("Action_getProductChangeList"), [&main](int riId, const QString &rsName) {
        TFgetProductChangeList::bShowForm(main, riId, rsName);
    });
    // "业务录入": the stocktaking of the chosen warehouse.
    main.setWarehouseCommand(QStringLiteral("Action_stocktaking"), [&main](int riId, const QString &rsName) {
        TFstocktaking::bShowForm(main, riId, rsName);
    });

    // "业务查询": the warning list and the bill summaries.
    main.setCommand(QStringLiteral("Action_getStockWarning"), [&main] { TFstock::bShowFormStockWarning(main); });
    // Unlike the stock page opened above, the warning list takes no warehouse, so it is bound as a
    // plain command.
    main.setCommand(QStringLiteral("Action_getAllPurchase"), [&main] { TFgetAllPurchase::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_getAllSale"), [&main] { TFgetAllSale::bShowForm(main); });
    main.setCommand(QStringLiteral("Action_businessAnalysis"), [&main] { TFbusinessAnalysis::bShowForm(main); });
}

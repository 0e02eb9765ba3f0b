/*
 * Describes the purchase summary to the shared bill-summary page: the service endpoint, the filter
 * key with its three choices, its own columns, the captions of bill kinds "1" and "-1", the column
 * widths, that "金额" needs the cost right, and how a row's bill opens. kind() builds this once, and
 * every page built by bShowForm shares it.
 */
#include "stock/U_getAllPurchase.h"

#include "bills/U_billPurchase.h"

const BillSummaryKind &TFgetAllPurchase::kind()
{
    // Built on the first call by an immediately invoked lambda, then returned as the same
    // instance. It is static, so it can hold nothing of a particular host or login.
    static const BillSummaryKind k = [] {
        BillSummaryKind k;
        k.objectName = QStringLiteral("TFgetAllPurchase");
        k.caption = QStringLiteral("采购单汇总表");
        k.endpoint = QStringLiteral("getAllPurchase.do?");
        k.filterKey = QStringLiteral("purchaseType");
        k.filterTexts = {QStringLiteral("查询全部"), QStringLiteral("查询采购"), QStringLiteral("查询采购退货")};
        k.ownColumns = {{QStringLiteral("purchaseId"), QStringLiteral("purchaseId")},
                        {QStringLiteral("采购编号"), QStringLiteral("purchaseNum")},
                        {QStringLiteral("采购日期"), QStringLiteral("purchaseDate")},
                        {QStringLiteral("supplierId"), QStringLiteral("supplierId")},
                        {QStringLiteral("供应商名称"), QStringLiteral("supplierName")},
                        {QStringLiteral("采购类型"), QStringLiteral("purchaseType")}};
        k.kindCaptions = {{QStringLiteral("1"), QStringLiteral("采购单")},
                          {QStringLiteral("-1"), QStringLiteral("采购退货单")}};
        // Thirteen widths, six more than the columns listed here.
        k.widths = {54, 160, 173, 168, 145, 128, 95, 123, 120, 103, 88, 83, 105};
        k.amountNeedsCostRight = true;
        // Reads v[0] to v[9] unchecked, so the row values passed in must hold at least ten
        // entries, in the order the purchase detail page takes them.
        k.openBill = [](PageHost &host, const QStringList &v) {
            TFbillPurchase::bShowFormPurchaseDetailById(host, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                        v[9]);
        };
        return k;
    }();
    return k;
}

bool TFgetAllPurchase::bShowForm(PageHost &host)
{
    return dockNew(host, new TFgetAllPurchase(host));
}

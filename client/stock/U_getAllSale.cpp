/*
 * Describes the sale summary to the shared bill-summary page: the endpoint, the "saleType" filter
 * with three choices, its own columns, the captions of kinds "1" and "-1", the widths, and how a
 * row's bill opens. Unlike the purchase summary it leaves "金额" unrestricted. kind() builds this
 * once for every page that bShowForm docks.
 */
#include "stock/U_getAllSale.h"

#include "bills/U_billSale.h"

const BillSummaryKind &TFgetAllSale::kind()
{
    // Built on the first call and then shared, so it cannot hold anything of one page or login.
    static const BillSummaryKind k = [] {
        BillSummaryKind k;
        k.objectName = QStringLiteral("TFgetAllSale");
        k.caption = QStringLiteral("销售单汇总表");
        k.endpoint = QStringLiteral("getAllSale.do?");
        k.filterKey = QStringLiteral("saleType");
        k.filterTexts = {QStringLiteral("查询全部"), QStringLiteral("查询销售"), QStringLiteral("查询销售退货")};
        k.ownColumns = {{QStringLiteral("saleId"), QStringLiteral("saleId")},
                        {QStringLiteral("销售编号"), QStringLiteral("saleNum")},
                        {QStringLiteral("销售日期"), QStringLiteral("saleDate")},
                        {QStringLiteral("customerID"), QStringLiteral("customerID")},
                        {QStringLiteral("客户名称"), QStringLiteral("customerName")},
                        {QStringLiteral("销售类型"), QStringLiteral("saleType")}};
        k.kindCaptions = {{QStringLiteral("1"), QStringLiteral("销售单")},
                          {QStringLiteral("-1"), QStringLiteral("销售退货单")}};
        k.widths = {83, 151, 178, 127, 161, 108, 98, 89, 89, 89, 105, 87, 116};
        // Indexes v[0] to v[9] unchecked, so at least ten values must come in, in the sale detail
        // page's order.
        k.openBill = [](PageHost &host, const QStringList &v) {
            TFbillSale::bShowFormSaleDetailById(host, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        };
        return k;
    }();
    return k;
}

bool TFgetAllSale::bShowForm(PageHost &host)
{
    return dockNew(host, new TFgetAllSale(host));
}

/*
 * Finds a stored bill by its number through the summary endpoint and opens it read-only. Kinds 1–2
 * use the purchase family's endpoint, filter key and reply keys, and kinds 3–4 use the sale
 * family's. The summary is queried with filter code 0 and the number as search text. The reply
 * rows are then scanned for an exact number match, and the ten fields of that row fill a
 * StoredBill for the family's detail view.
 */
#include "stock/OpenBill.h"

#include "bills/U_billPurchase.h"
#include "bills/U_billSale.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The summary's reply keys of one family, in the order of StoredBill.
struct Family
{
    const char *endpoint, *filterKey;
    // Key 1 is the bill number that the rows are compared against; the other keys are read only to
    // fill the StoredBill.
    const char *keys[10];
};

const Family kPurchase = {"getAllPurchase.do?", "purchaseType",
                          {"purchaseId", "purchaseNum", "purchaseDate", "supplierName", "purchaseType", "totalPrice",
                           "warehouseName", "userName", "billId", "comment"}};
const Family kSale = {"getAllSale.do?", "saleType",
                      {"saleId", "saleNum", "saleDate", "customerName", "saleType", "totalPrice", "warehouseName",
                       "userName", "billId", "comment"}};

} // namespace

void openBillByNumber(PageHost &host, QWidget *page, int kind, const QString &number)
{
    // Unknown kinds and blank numbers are turned away before anything is sent.
    if (kind < 1 || kind > 4 || number.trimmed().isEmpty()) {
        Messages::info(page, QStringLiteral("这一行不是采购或销售单据，没有商品明细可查看"));
        return;
    }
    const Family &family = kind <= 2 ? kPurchase : kSale;
    // ServiceError from PostForm or parse is not caught here; it goes to the caller.
    const ServiceReply reply = ServiceReply::parse(host.service().PostForm(
        QString::fromLatin1(family.endpoint),
        {QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
         QString::fromLatin1(family.filterKey) + QStringLiteral("=0"), QStringLiteral("data=") + number.trimmed(),
         QStringLiteral("pageSize=0")}));
    // A refusal shows only the data text, without the code.
    if (!reply.ok()) {
        Messages::error(page, reply.message(MessageForm::DataAlone));
        return;
    }
    // The search matches parts of numbers: only the bill with exactly this number is it.
    for (const QJsonValue &row : reply.payload().toArray()) {
        const QJsonObject o = row.toObject();
        // jsonValueText turns numeric ids into digits, so the number compares as text.
        const auto field = [&o, &family](int i) { return jsonValueText(o.value(QLatin1String(family.keys[i]))); };
        if (field(1) != number.trimmed())
            continue;
        // The ten fields go into the StoredBill in the Family key order.
        const StoredBill bill{field(0), field(1), field(2), field(3), field(4),
                              field(5), field(6), field(7), field(8), field(9)};
        if (kind <= 2)
            TFbillPurchase::bShowFormPurchaseDetail(host, bill);
        else
            TFbillSale::bShowFormSaleDetail(host, bill);
        return;
    }
    // Reached when no row carries exactly this number, including when the reply has no rows.
    Messages::error(page, QStringLiteral("找不到单据 %1").arg(number.trimmed()));
}

/*
 * Renews the client's copies of the lists that the pickers and the scanner read. It posts each
 * kind's picker request with empty search text, then one stock request per warehouse. Every
 * request goes through a local helper that turns a ServiceError into an empty reply, so one failed
 * list does not stop the others. Only the warehouse reply is read, and only to learn which
 * warehouses to ask stock for.
 */
#include "masterdata/MasterCopies.h"

#include "masterdata/MasterLines.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_supplier.h"
#include "masterdata/U_warehouse.h"
#include "service/u_Public.h"

#include <QJsonArray>
#include <QJsonObject>

void renewListCopies(const ServiceClient &service, int enterpriseId)
{
    // The empty "data" line makes each picker request ask without search text; the picker patterns
    // decide which other lines are sent.
    const MasterValues whole{{QStringLiteral("enterpriseId"), QString::number(enterpriseId)},
                             {QStringLiteral("data"), QString()}};
    const auto ask = [&](const QString &endpoint, const QStringList &lines) -> QString {
        try {
            return service.PostForm(endpoint, lines);
        } catch (const ServiceError &) {
            return QString();
        }
    };
    for (const MasterKind *kind : {&TFproduct::kind(), &TFproducttype::kind(), &TFsupplier::kind(),
                                   &TFcustomer::kind(), &TFpaytype::kind()})
        ask(kind->listEndpoint, masterLines(kind->pickerLines, whole));

    const MasterKind &warehouses = TFwarehouse::kind();
    const QString reply = ask(warehouses.listEndpoint, masterLines(warehouses.pickerLines, whole));
    QJsonArray rows;
    try {
        const ServiceReply parsed = ServiceReply::parseLean(reply);
        // A reply that cannot be parsed ends the renewal after the kinds' lists, and a reply that
        // is not ok leaves rows empty, so in either case no stock is asked.
        if (parsed.ok())
            rows = parsed.payload().toArray();
    } catch (const ServiceError &) {
        return;
    }
    // As the sale page's scanner asks for a warehouse's stock.
    for (const QJsonValue &row : rows)
        ask(QStringLiteral("getAllStock.do?"),
            {QStringLiteral("warehouseId=") + jsonValueText(row.toObject().value(QStringLiteral("warehouseId"))),
             QStringLiteral("data="), QStringLiteral("pageSize=0")});
}

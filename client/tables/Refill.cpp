#include "tables/Refill.h"

#include "tables/RecordTable.h"
#include "tables/ReplyRows.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

namespace {

void fillRows(RecordTable &table, const QJsonArray &rows, const RefillRequest &request)
{
    struct Target
    {
        QByteArray key; // JSON keys are ASCII; Latin-1 lookups skip a conversion per cell
        int field;
    };
    std::vector<Target> targets;
    targets.reserve(request.mapping.size());
    for (const FieldMap &map : request.mapping) {
        const int field = table.fieldIndex(map.field);
        if (field < 0)
            throw ServiceError(QStringLiteral("没有字段“%1”").arg(map.field));
        targets.push_back({map.jsonKey.toLatin1(), field});
    }
    table.reserve(int(rows.size()));
    for (const QJsonValue &element : rows) {
        const QJsonObject row = element.toObject();
        table.append();
        for (const Target &target : targets)
            table.setField(target.field, jsonValueText(row.value(QLatin1StringView(target.key))));
        if (request.computeFields)
            request.computeFields(table);
        table.post();
    }
}

} // namespace

RefillResult fillFromReply(RecordTable &table, const QString &replyText, const RefillRequest &request)
{
    RefillResult result;
    try {
        // The service's own list replies are read in one pass; anything else the general way.
        if (table.isEmpty()) {
            table.beginBulk();
            const bool streamed = streamListReply(table, replyText, request);
            table.cancel(); // the last row's pending texts point into the reply
            table.endBulk();
            if (streamed) {
                result.returnCode = 10001;
                table.first();
                return result;
            }
            if (!table.isEmpty())
                table.clear();
        }
        const ServiceReply reply = ServiceReply::parseLean(replyText);
        result.returnCode = reply.returnCode;
        if (reply.ok()) {
            // A success with empty data is an empty list.
            if (reply.hasInlineData() || !reply.dataText.trimmed().isEmpty()) {
                const QJsonValue payload = reply.payload();
                if (!payload.isArray())
                    throw ServiceError(QStringLiteral("服务返回的数据不是列表"));
                table.beginBulk();
                fillRows(table, payload.toArray(), request);
                table.endBulk();
            }
        } else if (!reply.isSilent(request.silentCode)) {
            result.message = reply.message(request.form);
        }
    } catch (...) {
        table.cancel();
        table.endBulk();
        table.clear();
        throw;
    }
    table.first();
    return result;
}

RefillResult refillTable(const ServiceClient &client, RecordTable &table, const RefillRequest &request)
{
    table.open();
    table.clear();
    // Sent after the table is emptied: a failed request leaves it empty, not stale.
    const QString replyText = client.PostForm(request.endpoint, request.lines);
    return fillFromReply(table, replyText, request);
}

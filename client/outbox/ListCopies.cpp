/*
 * Keeps whole-list replies in the OutboxStore and answers list calls from them when the service is
 * out of reach, filtering a copy locally by the call's search text. keep() and answer() also track
 * offlineSince and report its changes through the callback.
 */
#include "outbox/ListCopies.h"

#include "outbox/OutboxStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QLatin1StringView kSearchLine("data=");

// Drops one trailing '?', so "getAllStock.do?" and "getAllStock.do" name the same list.
QString endpointName(const QString &endpoint)
{
    return endpoint.endsWith(u'?') ? endpoint.chopped(1) : endpoint;
}

} // namespace

ListCopies::ListCopies(OutboxStore &store) : m_store(store) {}

bool ListCopies::isCopied(const QString &endpoint)
{
    static const QStringList lists = {
        QStringLiteral("getAllProduct.do"),  QStringLiteral("getAllProductType.do"), QStringLiteral("getAllSupplier.do"),
        QStringLiteral("getAllCustomer.do"), QStringLiteral("getAllWarehouse.do"),   QStringLiteral("getAllPayType.do"),
        QStringLiteral("getAllStock.do"),
    };
    return lists.contains(endpointName(endpoint));
}

QString ListCopies::keyOf(const QString &endpoint, const QStringList &lines)
{
    // Example: "getAllStock.do?" with lines {"pageSize=0", "data=ab", "enterpriseId=3"} gives
    // "getAllStock.do|enterpriseId=3&pageSize=0". Sorting makes the key ignore line order, and
    // leaving out the search lets every search share the whole list's copy.
    QStringList kept;
    for (const QString &line : lines)
        if (!line.startsWith(kSearchLine))
            kept << line;
    std::sort(kept.begin(), kept.end());
    return endpointName(endpoint) + u'|' + kept.join(u'&');
}

QString ListCopies::searchOf(const QStringList &lines)
{
    for (const QString &line : lines)
        if (line.startsWith(kSearchLine))
            return line.mid(kSearchLine.size()).trimmed();
    return QString();
}

QString ListCopies::filtered(const QString &body, const QString &search)
{
    // A body that fails to parse throws here; answer() turns that into no answer.
    const QJsonValue rows = ServiceReply::parseLean(body).payload();
    QJsonArray found;
    for (const QJsonValue &row : rows.toArray()) {
        const QJsonObject record = row.toObject();
        // Each field is turned to text and compared. An empty search keeps every row, and a row
        // that is not an object reads as empty, so it matches only an empty search.
        const bool matches = search.isEmpty() || std::any_of(record.begin(), record.end(), [&](const QJsonValue &v) {
                                 return jsonValueText(v).contains(search, Qt::CaseInsensitive);
                             });
        if (matches)
            found.append(record);
    }
    const QJsonObject reply{{QStringLiteral("returnCode"), 10001}, {QStringLiteral("data"), found}};
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QString ListCopies::notice(const QDateTime &copyAt)
{
    return copyAt.isValid() ? QStringLiteral("离线：资料为 %1 的副本").arg(copyAt.toString(QStringLiteral("HH:mm")))
                            : QString();
}

void ListCopies::keep(const QString &endpoint, const QStringList &lines, const QString &replyText)
{
    if (!isCopied(endpoint))
        return;
    // A copied list reaching keep() means the service answered, so the offline state is cleared
    // first, even for a searched call that is not stored.
    setOfflineSince(QDateTime());
    if (!searchOf(lines).isEmpty())
        return;
    try {
        const ServiceReply reply = ServiceReply::parseLean(replyText);
        if (!reply.ok() || !reply.payload().isArray())
            return;
    } catch (const ServiceError &) {
        return; // not a list: nothing to keep
    }
    m_store.saveCopy(keyOf(endpoint, lines), replyText, m_clock ? m_clock() : QDateTime::currentDateTime());
}

std::optional<QString> ListCopies::answer(const QString &endpoint, const QStringList &lines)
{
    if (!isCopied(endpoint))
        return std::nullopt;
    const std::optional<OfflineCopy> copy = m_store.copy(keyOf(endpoint, lines));
    if (!copy)
        return std::nullopt;
    QString reply;
    try {
        reply = filtered(copy->body, searchOf(lines));
    } catch (const ServiceError &) {
        return std::nullopt;
    }
    // Marked only once a reply exists, using the copy's own save time.
    setOfflineSince(copy->savedAt);
    return reply;
}

void ListCopies::setOfflineSince(const QDateTime &at)
{
    // Equal times return early, so the callback runs once per change rather than once per answered
    // call.
    if (at == m_offlineCopyAt)
        return;
    m_offlineCopyAt = at;
    if (m_onOfflineChanged)
        m_onOfflineChanged();
}

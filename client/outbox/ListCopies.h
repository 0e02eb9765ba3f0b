#pragma once

#include "service/u_Public.h"

#include <QDateTime>

#include <functional>

class OutboxStore;

/// The last whole reply of each list the pickers and the scanner read (products, product
/// types, suppliers, customers, warehouses, accounts, and the stock of each warehouse), kept in
/// the shop and user's outbox file. While the service cannot be reached, a call for such a list
/// is answered from its copy, searched here the way the service searches: any field containing
/// the search text, letters in either case.
///
/// A copy is keyed by the endpoint and the call's lines other than the search text, and only a
/// call without search text (the whole list) renews it.
class ListCopies : public ReplyCopies
{
public:
    explicit ListCopies(OutboxStore &store);

    void keep(const QString &endpoint, const QStringList &lines, const QString &replyText) override;
    std::optional<QString> answer(const QString &endpoint, const QStringList &lines) override;

    /// When the copy the last list call was answered from was saved; invalid once a list call
    /// reaches the service again.
    QDateTime offlineSince() const { return m_offlineCopyAt; }
    /// Called whenever offlineSince() changes.
    void setOnOfflineChanged(std::function<void()> callback) { m_onOfflineChanged = std::move(callback); }

    /// The clock of saved copies; tests fix it. nullptr: the real one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    /// True for the lists that are kept.
    static bool isCopied(const QString &endpoint);
    /// The key of a call's copy: the endpoint and its lines except the search text, sorted.
    static QString keyOf(const QString &endpoint, const QStringList &lines);
    /// The search text of a call's lines ("data=…"), trimmed.
    static QString searchOf(const QStringList &lines);
    /// A success reply holding the rows of the list reply `body` that match `search`.
    static QString filtered(const QString &body, const QString &search);

    /// What the offline notice says: "离线：资料为 HH:mm 的副本", empty when online.
    static QString notice(const QDateTime &copyAt);

private:
    void setOfflineSince(const QDateTime &at);

    OutboxStore &m_store;
    QDateTime m_offlineCopyAt;
    std::function<void()> m_onOfflineChanged;
    std::function<QDateTime()> m_clock;
};

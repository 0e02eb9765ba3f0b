#pragma once

#include "outbox/OutboxStore.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class ServiceClient;

/// The bills of one shop and user that could not reach the service, and their sender. Bills
/// go out in the order they were entered, one at a time: a success (also "单据已保存", the
/// service recognising a bill it already holds) removes the entry; a refusal by a rule marks it
/// 退回 and the next one follows; an expired login stops sending until resumeAfterLogin(); a
/// network failure waits a growing pause (kFirstPauseMs doubling up to kMaxPauseMs) and tries
/// the same entry again.
class Outbox : public QObject
{
    Q_OBJECT
public:
    /// Opens the file at `path`; calls go through `service` with its login at the time.
    Outbox(const QString &path, ServiceClient &service, QObject *parent = nullptr);
    ~Outbox() override;

    OutboxStore &store() { return *m_store; }
    const OutboxStore &store() const { return *m_store; }

    /// Stores the bill durably, then has the sender try it after the current pause; returns
    /// the number of bills waiting.
    int queue(const OutboxEntry &entry);

    /// Sends what waits now, in order, until the network fails or nothing waits. Also after an
    /// expired login: the operator asked for it.
    void sendNow();
    /// What the timer does: one pass, with the pause as it has grown.
    void trySending();
    /// Starts (or restarts after a login) the background sending.
    void resumeAfterLogin();
    bool waitingForLogin() const { return m_waitingForLogin; }
    /// The pause before the next try after a network failure.
    int pauseMs() const { return m_pauseMs; }
    bool scheduled() const { return m_timer.isActive(); }
    /// The pause the sender waits before its next try, while scheduled().
    int retryInMs() const { return m_timer.interval(); }

    /// Deletes an entry (the operator decided).
    void remove(qint64 id);

    static constexpr int kFirstPauseMs = 5000;
    static constexpr int kMaxPauseMs = 60000;
    /// Reply codes the sender tells apart.
    static constexpr int kExpiredLoginCode = 10006;
    static constexpr int kInternalCode = 10009;

    /// The clock of attempts; tests fix it. nullptr: the real one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    /// The entries or their states changed.
    void changed();

private:
    void schedule(int ms);
    QDateTime now() const;

    std::unique_ptr<OutboxStore> m_store;
    ServiceClient &m_service;
    QTimer m_timer;
    int m_pauseMs = kFirstPauseMs;
    bool m_waitingForLogin = false;
    bool m_sending = false;
    std::function<QDateTime()> m_clock;
};

#include "outbox/Outbox.h"

#include "service/u_Public.h"

#include <algorithm>
#include <optional>

namespace {
// While a page's call waits for its reply, the sender keeps out of that call's event loop.
constexpr int kBusyRetryMs = 300;
} // namespace

Outbox::Outbox(const QString &path, ServiceClient &service, QObject *parent)
    : QObject(parent), m_store(std::make_unique<OutboxStore>(path)), m_service(service)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Outbox::trySending);
}

Outbox::~Outbox() = default;

QDateTime Outbox::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void Outbox::schedule(int ms)
{
    m_timer.start(ms);
}

int Outbox::queue(const OutboxEntry &entry)
{
    m_store->add(entry);
    emit changed();
    if (!m_waitingForLogin && !m_timer.isActive())
        schedule(m_pauseMs);
    return m_store->waitingCount();
}

void Outbox::sendNow()
{
    m_waitingForLogin = false;
    m_pauseMs = kFirstPauseMs;
    trySending();
}

void Outbox::resumeAfterLogin()
{
    m_waitingForLogin = false;
    m_pauseMs = kFirstPauseMs;
    if (m_store->waitingCount() > 0)
        schedule(0);
}

void Outbox::remove(qint64 id)
{
    m_store->remove(id);
    emit changed();
}

void Outbox::trySending()
{
    if (m_sending || m_waitingForLogin)
        return;
    if (ServiceClient::callInFlight()) {
        schedule(kBusyRetryMs);
        return;
    }
    m_sending = true;
    m_timer.stop();
    bool networkFailed = false;
    // One connection for the whole run of bills; it goes when the run ends.
    std::optional<ServiceClient::Batch> batch;
    while (auto entry = m_store->nextWaiting()) {
        if (!batch)
            batch.emplace(m_service, ServiceClient::Batch::Connections::KeptAlive);
        QString message;
        try {
            const ServiceReply reply = ServiceReply::parse(m_service.PostForm(entry->endpoint, entry->lines));
            message = reply.message(MessageForm::DataAlone);
            if (reply.ok()) {
                m_store->removeSent(entry->id);
            } else if (reply.returnCode == kExpiredLoginCode) {
                m_store->noteAttempt(entry->id, message, now());
                m_waitingForLogin = true;
            } else if (reply.returnCode == kInternalCode) {
                // The service failed or was busy: the same bill again after a pause.
                m_store->noteAttempt(entry->id, message, now());
                networkFailed = true;
            } else {
                m_store->markRefused(entry->id, message, now());
            }
        } catch (const ServiceError &e) {
            // No answer, a broken one or no trusted peer: the bill stays first in line.
            m_store->noteAttempt(entry->id, e.message(), now());
            networkFailed = true;
        }
        emit changed();
        if (networkFailed || m_waitingForLogin)
            break;
        m_pauseMs = kFirstPauseMs;
    }
    m_sending = false;
    if (networkFailed) {
        schedule(m_pauseMs);
        m_pauseMs = std::min(m_pauseMs * 2, kMaxPauseMs);
    }
}

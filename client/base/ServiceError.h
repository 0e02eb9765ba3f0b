#pragma once

#include <QString>

#include <stdexcept>

/// A transport failure, an unreadable reply or a conversion failure; the message is shown as it is.
class ServiceError : public std::runtime_error
{
public:
    /// Whether the service could have seen the request and answered it.
    enum class Reach {
        Other,       ///< the service answered, or the failure is not the network's (TLS, a reply unreadable)
        Unreachable, ///< refused, unreachable, timed out or cut off: sending again later may succeed
    };

    explicit ServiceError(const QString &message, Reach reach = Reach::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_reach(reach)
    {
    }
    const QString &message() const { return m_message; }
    /// True when the network failed between the client and the service: the request may not
    /// have arrived, or its reply was lost on the way.
    bool unreachable() const { return m_reach == Reach::Unreachable; }

private:
    QString m_message;
    Reach m_reach;
};

#pragma once

#include <QString>

#include <stdexcept>

/// A transport failure, an unreadable reply or a conversion failure; the message is shown as it is.
class ServiceError : public std::runtime_error
{
public:
    explicit ServiceError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

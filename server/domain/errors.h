#pragma once

#include <stdexcept>
#include <string>

namespace zf {

/// Typed failures of the domain layer. The HTTP layer maps each kind to one reply code;
/// the message is the operator-facing Chinese text.
class DomainError : public std::runtime_error
{
public:
    enum class Kind {
        BadInput,     ///< missing, malformed or out-of-range parameter
        Refused,      ///< a rule refuses it: duplicate, unknown or foreign record
        Unauthorized, ///< not logged in, expired, or lacking the right
        Busy,         ///< the service is at a bound it keeps; the caller may try again shortly
        /// Not a failure: the request repeats a write already stored, so nothing is written
        /// again and the caller is told it succeeded.
        AlreadyStored,
    };
    DomainError(Kind kind, const std::string &message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

/// A rejected value as an error message quotes it: at most its first 50 characters, then "…",
/// so a reply never echoes back a megabyte a client sent.
inline std::string excerpt(const std::string &value)
{
    constexpr std::size_t kMaxCharacters = 50;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && ++characters > kMaxCharacters)
            return value.substr(0, i) + "…";
    }
    return value;
}

inline DomainError badInput(const std::string &message)
{
    return DomainError(DomainError::Kind::BadInput, message);
}
inline DomainError refused(const std::string &message)
{
    return DomainError(DomainError::Kind::Refused, message);
}
inline DomainError unauthorized(const std::string &message)
{
    return DomainError(DomainError::Kind::Unauthorized, message);
}
/// The one wording of a repeated bill's answer.
inline constexpr const char *kAlreadyStoredMessage = "单据已保存";
inline DomainError alreadyStored()
{
    return DomainError(DomainError::Kind::AlreadyStored, kAlreadyStoredMessage);
}
/// The one wording of "busy" in replies.
inline constexpr const char *kBusyMessage = "服务繁忙，请稍后再试";
inline DomainError busy()
{
    return DomainError(DomainError::Kind::Busy, kBusyMessage);
}

} // namespace zf

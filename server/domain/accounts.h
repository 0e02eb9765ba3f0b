#pragma once

#include "domain/check_gate.h"
#include "domain/rights.h"
#include "store/account_repository.h"
#include "store/database.h"

#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace zf {

/// The one message for every failed login, so shop names and user numbers can't be probed.
inline constexpr const char *kLoginFailed = "店铺名称、用户名或密码错误";

/// Settings of password hashing and tokens.
struct AccountsConfig
{
    unsigned long long opsLimit = 0;  ///< Argon2id passes; 0 = libsodium's interactive default
    std::size_t memLimit = 0;         ///< Argon2id memory in bytes; 0 = interactive default
    long long tokenLifetime = 12 * 3600; ///< seconds
    int maxFailures = 5;              ///< failed logins per shop and user within the window…
    long long failureWindow = 600;    ///< …that lock the pair for the same number of seconds
    std::function<long long()> clock; ///< seconds since the epoch; the system clock when empty
    /// Password checks running at once (each holds memLimit of memory): per client address…
    int maxChecksPerAddress = 2;
    int maxChecks = 4;                ///< …and in all
    long long checkWaitMs = 1500;     ///< how long a login waits for a free place before "busy"
    int maxCheckWaiters = 32;         ///< logins waiting at most; more are told "busy" at once
    /// Runs inside each password check with the client's address, while it holds its place.
    std::function<void(const std::string &peer)> duringCheck;
};

/// Who is asking, as established from a token.
struct Principal
{
    long long shopId = 0;
    long long userId = 0;
    bool superUser = false;
    std::set<Right> rights;
    bool has(Right right) const { return superUser || rights.count(right) > 0; }
    std::string tokenId;       ///< names the token for revocation; empty without a token
    long long tokenExpiresAt = 0;
};

/// A successful login: the user, the shop and a fresh token.
struct LoginResult
{
    User user;
    Shop shop;
    std::string token;
};

struct NewUser
{
    std::string shopName;
    std::string num;
    std::string name;
    std::string password;
    bool superUser = false;
    std::set<Right> rights;
};

/// Shops, users, passwords (Argon2id), the login with its lock-out, and signed tokens.
class Accounts
{
public:
    Accounts(Database &db, AccountsConfig config);

    /// Creates a shop together with its product type "默认商品类型". Refuses a duplicate name.
    long long createShop(const std::string &name, const std::string &phone, const std::string &address = {});
    long long createUser(const NewUser &user);
    void setPassword(const std::string &shopName, const std::string &num, const std::string &password);
    void setDisabled(const std::string &shopName, const std::string &num, bool disabled);

    /// Checks the credentials exactly as sent; throws DomainError Refused with kLoginFailed.
    /// A field longer than kMaxLoginField characters fails at once, without hashing or records.
    /// Password checks are bounded per client address `peer` and in all; a login that finds no
    /// place within the wait throws DomainError Busy (and counts as an attempt).
    LoginResult login(const std::string &shopName, const std::string &num, const std::string &password,
                      const std::string &peer = {});

    /// Checks signature, expiry, and that the user is still enabled, not revoked since, and the
    /// token not logged out. Throws DomainError Unauthorized.
    Principal authenticate(Database::Lease &lease, const std::string &token);

    /// Ends the token `who` came with, for every process sharing the database, and forgets
    /// logged-out tokens that have expired anyway. Nothing to do without a token.
    void logout(Database::Lease &lease, const Principal &who);

    /// A signed token for the user expiring at `expiresAt` (seconds since the epoch).
    std::string issueToken(const User &user, long long expiresAt);

    long long now() const;
    std::string hashPassword(const std::string &password) const;
    /// How many password hashes logins have checked since start (each is deliberately slow).
    long long passwordChecks() const { return m_passwordChecks; }

    static constexpr std::size_t kMaxLoginField = 200;

private:
    std::string secret(Database::Lease &lease);
    std::string mac(const std::string &secret, const std::string &payload) const;
    bool admitAttempt(const std::string &shopName, const std::string &num);
    void lockAfterFailures(const std::string &shopName, const std::string &num);
    User requireUser(AccountRepository &repo, const std::string &shopName, const std::string &num);

    Database &m_db;
    AccountsConfig m_config;
    std::mutex m_mutex;
    std::string m_secret; ///< cached raw key, read once from the database
    std::string m_dummyHash;
    CheckGate m_checks;
    std::atomic<long long> m_passwordChecks{0};
};

/// Calls sodium_init once; throws if libsodium can't start.
void ensureSodium();

} // namespace zf

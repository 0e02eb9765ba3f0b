#pragma once

#include "domain/rights.h"
#include "store/database.h"

#include <optional>
#include <set>
#include <string>

namespace zf {

struct Shop
{
    long long id = 0;
    std::string name;
    std::string phone;
    std::string address;
};

struct User
{
    long long id = 0;
    long long shopId = 0;
    std::string num;
    std::string name;
    std::string passwordHash;
    std::string phone;
    std::string email;
    std::string address;
    std::string fax;
    bool superUser = false;
    std::set<Right> rights;
    bool disabled = false;
    long long tokenGeneration = 0; ///< bumped to revoke every token issued before
};

/// Shops, users, the token secret, logged-out tokens and the login lock-out bookkeeping.
class AccountRepository
{
public:
    explicit AccountRepository(Database::Lease &lease) : m_lease(lease) {}

    std::optional<Shop> shopByName(const std::string &name);
    std::optional<Shop> shopById(long long id);
    long long insertShop(const Shop &shop);

    std::optional<User> userByNum(long long shopId, const std::string &num);
    std::optional<User> userById(long long shopId, long long id);
    long long insertUser(const User &user);
    /// Replaces the hash and revokes the user's tokens.
    void setPasswordHash(long long shopId, long long userId, const std::string &hash);
    /// Enables or disables the user and revokes the user's tokens.
    void setDisabled(long long shopId, long long userId, bool disabled);

    std::string tokenSecretHex();

    long long lockedUntil(const std::string &shopName, const std::string &userNum);
    /// Like lockedUntil, but first makes the pair's row and holds it until the transaction
    /// ends, so that concurrent logins for one pair take their turns.
    long long holdPair(const std::string &shopName, const std::string &userNum);
    void lock(const std::string &shopName, const std::string &userNum, long long until);
    void addFailure(const std::string &shopName, const std::string &userNum, long long at);
    int failuresSince(const std::string &shopName, const std::string &userNum, long long since);
    void clearFailures(const std::string &shopName, const std::string &userNum);

    /// Logged-out tokens by their id, kept until the token would have expired anyway.
    bool isLoggedOut(const std::string &tokenId);
    void addLogout(const std::string &tokenId, long long expiresAt);
    /// Forgets logged-out tokens whose expiry is at or before `now`: those fail on expiry.
    void forgetLogoutsExpiredBy(long long now);

private:
    /// The user `condition` finds, its placeholders bound to the shop and then to `num` or `id`.
    std::optional<User> userWhere(const std::string &condition, long long shopId, const std::string *num,
                                  const long long *id);

    Database::Lease &m_lease;
};

} // namespace zf

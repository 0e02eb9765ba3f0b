/*
 * Reads and writes shops, users, the token secret, login lock-out rows and logged-out token ids
 * through the session of the lease it was given, so each call runs in whatever transaction that
 * lease holds. Ids and flags are selected as text and parsed here. Password and enablement changes
 * bump the user's token generation in the same statement that changes them. holdPair makes and
 * holds one lock-out row per shop name and user number, which lock later overwrites.
 */
#include "store/account_repository.h"

#include <soci/soci.h>

namespace zf {

namespace {

// Only the first row is used; an empty result gives nullopt. Column 0 is the id cast to text by
// the query and parsed back with stoll.
std::optional<Shop> readShop(soci::rowset<soci::row> rs)
{
    for (const soci::row &row : rs) {
        Shop shop;
        shop.id = std::stoll(row.get<std::string>(0));
        shop.name = row.get<std::string>(1);
        shop.phone = row.get<std::string>(2);
        shop.address = row.get<std::string>(3);
        return shop;
    }
    return std::nullopt;
}

// The column order here fixes the indices the reader in userWhere uses, from 0 for id to 12 for
// token_generation. The text ends in WHERE, so a condition is appended directly.
const char *kUserColumns = "SELECT CAST(id AS TEXT), CAST(enterprise_id AS TEXT), user_num, user_name,"
                           " password_hash, phone, email, address, fax, CAST(super_user AS TEXT), rights,"
                           " CAST(valid AS TEXT), CAST(token_generation AS TEXT) FROM users WHERE ";

} // namespace

std::optional<Shop> AccountRepository::shopByName(const std::string &name)
{
    return readShop((m_lease.session().prepare
                         << "SELECT CAST(id AS TEXT), name, phone, address FROM enterprises WHERE name = :n",
                     soci::use(name)));
}

std::optional<Shop> AccountRepository::shopById(long long id)
{
    return readShop((m_lease.session().prepare
                         << "SELECT CAST(id AS TEXT), name, phone, address FROM enterprises WHERE id = :id",
                     soci::use(id)));
}

long long AccountRepository::insertShop(const Shop &shop)
{
    long long id = 0;
    // RETURNING id hands the new key back in the same statement, read into id.
    m_lease.session() << "INSERT INTO enterprises (name, phone, address) VALUES (:n, :p, :a) RETURNING id",
        soci::use(shop.name), soci::use(shop.phone), soci::use(shop.address), soci::into(id);
    return id;
}

// The condition's placeholders are bound by position: the shop first, then the number when num is
// given. When num is null, id is dereferenced instead, so one of the two must be given.
std::optional<User> AccountRepository::userWhere(const std::string &condition, long long shopId,
                                                 const std::string *num, const long long *id)
{
    soci::session &sql = m_lease.session();
    auto read = [](soci::rowset<soci::row> rs) -> std::optional<User> {
        for (const soci::row &row : rs) {
            User u;
            u.id = std::stoll(row.get<std::string>(0));
            u.shopId = std::stoll(row.get<std::string>(1));
            u.num = row.get<std::string>(2);
            u.name = row.get<std::string>(3);
            u.passwordHash = row.get<std::string>(4);
            u.phone = row.get<std::string>(5);
            u.email = row.get<std::string>(6);
            u.address = row.get<std::string>(7);
            u.fax = row.get<std::string>(8);
            // Flags come back as text: any value other than "0" counts as set, so "1" gives true.
            u.superUser = row.get<std::string>(9) != "0";
            u.rights = rightsFromText(row.get<std::string>(10));
            // The valid column holds 1 for a disabled user, as insertUser and setDisabled write
            // it.
            u.disabled = row.get<std::string>(11) != "0";
            u.tokenGeneration = std::stoll(row.get<std::string>(12));
            return u;
        }
        return std::nullopt;
    };
    if (num)
        return read((sql.prepare << kUserColumns + condition, soci::use(shopId), soci::use(*num)));
    return read((sql.prepare << kUserColumns + condition, soci::use(shopId), soci::use(*id)));
}

std::optional<User> AccountRepository::userByNum(long long shopId, const std::string &num)
{
    return userWhere("enterprise_id = :shop AND user_num = :num", shopId, &num, nullptr);
}

std::optional<User> AccountRepository::userById(long long shopId, long long id)
{
    return userWhere("enterprise_id = :shop AND id = :id", shopId, nullptr, &id);
}

long long AccountRepository::insertUser(const User &u)
{
    long long id = 0;
    // Booleans are bound as 0 or 1, matching the != "0" test on reading.
    int superUser = u.superUser ? 1 : 0;
    int disabled = u.disabled ? 1 : 0;
    std::string rights = rightsToText(u.rights);
    m_lease.session() << "INSERT INTO users (enterprise_id, user_num, user_name, password_hash, phone, email,"
                         " address, fax, super_user, rights, valid)"
                         " VALUES (:shop, :num, :name, :hash, :phone, :email, :address, :fax, :su, :rights,"
                         " :valid) RETURNING id",
        soci::use(u.shopId), soci::use(u.num), soci::use(u.name), soci::use(u.passwordHash), soci::use(u.phone),
        soci::use(u.email), soci::use(u.address), soci::use(u.fax), soci::use(superUser), soci::use(rights),
        soci::use(disabled), soci::into(id);
    return id;
}

void AccountRepository::setPasswordHash(long long shopId, long long userId, const std::string &hash)
{
    // The increment happens in SQL, so two updates in a row raise the generation by two without
    // reading it first. The enterprise_id test means a user id from another shop changes no row.
    m_lease.session() << "UPDATE users SET password_hash = :h, token_generation = token_generation + 1"
                         " WHERE id = :id AND enterprise_id = :shop",
        soci::use(hash), soci::use(userId), soci::use(shopId);
}

void AccountRepository::setDisabled(long long shopId, long long userId, bool disabled)
{
    // 1 means disabled, the value userWhere turns back into disabled.
    int valid = disabled ? 1 : 0;
    m_lease.session() << "UPDATE users SET valid = :v, token_generation = token_generation + 1"
                         " WHERE id = :id AND enterprise_id = :shop",
        soci::use(valid), soci::use(userId), soci::use(shopId);
}

std::string AccountRepository::tokenSecretHex()
{
    std::string secret;
    // Reads the single secret row, the one with id 1.
    m_lease.session() << "SELECT secret FROM server_secret WHERE id = 1", soci::into(secret);
    return secret;
}

long long AccountRepository::lockedUntil(const std::string &shopName, const std::string &userNum)
{
    long long until = 0;
    // The indicator lets a NULL locked_until be read without an error. A NULL and a missing row
    // both give 0, so a pair never locked returns 0.
    soci::indicator ind = soci::i_ok;
    m_lease.session() << "SELECT locked_until FROM login_locks WHERE shop_name = :s AND user_num = :u",
        soci::use(shopName), soci::use(userNum), soci::into(until, ind);
    return m_lease.session().got_data() && ind == soci::i_ok ? until : 0;
}

long long AccountRepository::holdPair(const std::string &shopName, const std::string &userNum)
{
    soci::session &sql = m_lease.session();
    // The row is created with locked_until 0 if absent and kept as it is if present. This way the
    // select below always has a row to hold with FOR UPDATE, even on a pair's first login.
    sql << "INSERT INTO login_locks (shop_name, user_num, locked_until) VALUES (:s, :u, 0)"
           " ON CONFLICT (shop_name, user_num) DO NOTHING",
        soci::use(shopName), soci::use(userNum);
    // SQLite's write transaction already excludes every other writer.
    const char *lock = m_lease.engine() == Engine::PostgreSQL ? " FOR UPDATE" : "";
    long long until = 0;
    // Returns the stored time, which is 0 for a row just created above.
    sql << std::string("SELECT locked_until FROM login_locks WHERE shop_name = :s AND user_num = :u") + lock,
        soci::use(shopName), soci::use(userNum), soci::into(until);
    return until;
}

void AccountRepository::lock(const std::string &shopName, const std::string &userNum, long long until)
{
    // A new pair gets a row, and an existing pair has its time replaced by until.
    m_lease.session() << "INSERT INTO login_locks (shop_name, user_num, locked_until) VALUES (:s, :u, :t)"
                         " ON CONFLICT (shop_name, user_num) DO UPDATE SET locked_until = excluded.locked_until",
        soci::use(shopName), soci::use(userNum), soci::use(until);
}

void AccountRepository::addFailure(const std::string &shopName, const std::string &userNum, long long at)
{
    m_lease.session() << "INSERT INTO login_failures (shop_name, user_num, failed_at) VALUES (:s, :u, :t)",
        soci::use(shopName), soci::use(userNum), soci::use(at);
}

int AccountRepository::failuresSince(const std::string &shopName, const std::string &userNum, long long since)
{
    long long count = 0;
    // Counts only failures strictly after since; one recorded exactly at since is not counted.
    m_lease.session() << "SELECT COUNT(*) FROM login_failures"
                         " WHERE shop_name = :s AND user_num = :u AND failed_at > :t",
        soci::use(shopName), soci::use(userNum), soci::use(since), soci::into(count);
    // COUNT(*) is read as 64 bits and narrowed to int for the caller.
    return static_cast<int>(count);
}

void AccountRepository::clearFailures(const std::string &shopName, const std::string &userNum)
{
    m_lease.session() << "DELETE FROM login_failures WHERE shop_name = :s AND user_num = :u",
        soci::use(shopName), soci::use(userNum);
}

bool AccountRepository::isLoggedOut(const std::string &tokenId)
{
    long long n = 0;
    m_lease.session() << "SELECT COUNT(*) FROM logged_out_tokens WHERE token_id = :t", soci::use(tokenId),
        soci::into(n);
    return n > 0;
}

void AccountRepository::addLogout(const std::string &tokenId, long long expiresAt)
{
    // A repeated logout of the same token keeps the first expires_at and raises no error.
    m_lease.session() << "INSERT INTO logged_out_tokens (token_id, expires_at) VALUES (:t, :e)"
                         " ON CONFLICT (token_id) DO NOTHING",
        soci::use(tokenId), soci::use(expiresAt);
}

void AccountRepository::forgetLogoutsExpiredBy(long long now)
{
    m_lease.session() << "DELETE FROM logged_out_tokens WHERE expires_at <= :t", soci::use(now);
}

} // namespace zf

/*
 * Implements the server's accounts: creating shops and users inside database transactions,
 * Argon2id password hashing through libsodium, a login that records failures and locks a
 * shop-and-user pair, and signed tokens checked against the database on each request. A login runs
 * admitAttempt, a lookup, a password check bounded by the CheckGate, and then either
 * lockAfterFailures or clearing the failures and issueToken. The token key and the dummy hash are
 * both filled lazily under m_mutex.
 */
#include "domain/accounts.h"

#include "domain/errors.h"
#include "domain/kinds.h"
#include "store/record_repository.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace zf {

namespace {

const char *kDefaultProductType = "默认商品类型";

// Keeps empty parts: "a..b" gives three parts and an empty text gives one empty part, so the part
// counts authenticate tests are exact.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "中a" is four bytes but two
// characters.
std::size_t characters(const std::string &utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Digits only, with no sign or spaces. At most 18 digits keeps the value below 10^18, so the
// result cannot overflow long long.
bool parseCount(const std::string &text, long long &out)
{
    if (text.empty() || text.size() > 18)
        return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

CheckGate::Limits checkLimits(const AccountsConfig &c)
{
    // At least one check per address and in all; the wait and the waiter count are never negative.
    return {std::max(1, c.maxChecksPerAddress), std::max(1, c.maxChecks),
            std::chrono::milliseconds(std::max(0LL, c.checkWaitMs)), std::max(0, c.maxCheckWaiters)};
}

// The revocation name of a token: a digest, so the database holds nothing that signs in.
std::string tokenIdOf(const std::string &token)
{
    // A 16-byte BLAKE2b digest, written as 32 hex characters.
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()), token.size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace

void ensureSodium()
{
    // sodium_init returns 1 when libsodium is already initialised; only a negative result is a
    // failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

Accounts::Accounts(Database &db, AccountsConfig config)
    : m_db(db), m_config(std::move(config)), m_checks(checkLimits(m_config))
{
    ensureSodium();
    // A limit of 0 means libsodium's interactive cost.
    if (m_config.opsLimit == 0)
        m_config.opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (m_config.memLimit == 0)
        m_config.memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

long long Accounts::now() const
{
    if (m_config.clock)
        return m_config.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Accounts::hashPassword(const std::string &password) const
{
    char out[crypto_pwhash_STRBYTES];
    // The hash string records its own algorithm and limits, so hashes stored under older limits
    // still verify.
    if (crypto_pwhash_str(out, password.data(), password.size(), m_config.opsLimit, m_config.memLimit) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

long long Accounts::createShop(const std::string &name, const std::string &phone, const std::string &address)
{
    if (name.empty())
        throw badInput("店铺名称不能为空");
    if (characters(name) > kMaxLoginField)
        throw badInput("店铺名称过长");
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    long long id = 0;
    // The name check, the shop and its default product type commit together, or nothing is
    // written.
    Database::inTransaction(lease, [&] {
        if (repo.shopByName(name))
            throw refused("店铺名称已存在: " + name);
        id = repo.insertShop({0, name, phone, address});
        RecordRepository(lease, kindByName("ProductType")).insert(id, {{"0", kDefaultProductType, "", "0"}});
    });
    return id;
}

User Accounts::requireUser(AccountRepository &repo, const std::string &shopName, const std::string &num)
{
    auto shop = repo.shopByName(shopName);
    if (!shop)
        throw refused("店铺不存在: " + shopName);
    auto user = repo.userByNum(shop->id, num);
    if (!user)
        throw refused("用户不存在: " + num);
    return *user;
}

long long Accounts::createUser(const NewUser &u)
{
    if (u.num.empty() || u.name.empty())
        throw badInput("用户编号和姓名不能为空");
    if (u.password.empty())
        throw badInput("密码不能为空");
    if (characters(u.num) > kMaxLoginField || characters(u.password) > kMaxLoginField)
        throw badInput("用户编号或密码过长");
    // Hashing before the lease is taken keeps the slow hash out of the transaction.
    std::string hash = hashPassword(u.password);
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    long long id = 0;
    Database::inTransaction(lease, [&] {
        auto shop = repo.shopByName(u.shopName);
        if (!shop)
            throw refused("店铺不存在: " + u.shopName);
        if (repo.userByNum(shop->id, u.num))
            throw refused("用户编号已存在: " + u.num);
        User user;
        user.shopId = shop->id;
        user.num = u.num;
        user.name = u.name;
        user.passwordHash = hash;
        user.superUser = u.superUser;
        user.rights = u.rights;
        id = repo.insertUser(user);
    });
    return id;
}

void Accounts::setPassword(const std::string &shopName, const std::string &num, const std::string &password)
{
    if (password.empty())
        throw badInput("密码不能为空");
    if (characters(password) > kMaxLoginField)
        throw badInput("密码过长");
    std::string hash = hashPassword(password);
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    Database::inTransaction(lease, [&] {
        // requireUser throws refused, which abandons the transaction.
        const User user = requireUser(repo, shopName, num);
        repo.setPasswordHash(user.shopId, user.id, hash);
    });
}

void Accounts::setDisabled(const std::string &shopName, const std::string &num, bool disabled)
{
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    Database::inTransaction(lease, [&] {
        const User user = requireUser(repo, shopName, num);
        repo.setDisabled(user.shopId, user.id, disabled);
    });
}

// An attempt counts as a failure from the moment it is admitted, before its slow hash, so
// concurrent attempts for one pair cannot all slip in before the first failure is written.
bool Accounts::admitAttempt(const std::string &shopName, const std::string &num)
{
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    const long long t = now();
    bool admitted = false;
    Database::inTransaction(lease, [&] {
        // While the pair is held past now, the attempt is refused without recording another
        // failure.
        if (repo.holdPair(shopName, num) > t)
            return;
        repo.addFailure(shopName, num, t);
        // Counts this attempt too. With maxFailures 5 and five failures already in the window, the
        // sixth attempt is itself refused and locks the pair for failureWindow seconds.
        if (repo.failuresSince(shopName, num, t - m_config.failureWindow) > m_config.maxFailures) {
            repo.lock(shopName, num, t + m_config.failureWindow);
            repo.clearFailures(shopName, num);
            return;
        }
        admitted = true;
    });
    return admitted;
}

void Accounts::lockAfterFailures(const std::string &shopName, const std::string &num)
{
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    const long long t = now();
    Database::inTransaction(lease, [&] {
        // admitAttempt already counted this attempt, so reaching maxFailures locks the pair right
        // after the failure that hits the count.
        if (repo.failuresSince(shopName, num, t - m_config.failureWindow) >= m_config.maxFailures) {
            repo.lock(shopName, num, t + m_config.failureWindow);
            repo.clearFailures(shopName, num);
        }
    });
}

LoginResult Accounts::login(const std::string &shopName, const std::string &num, const std::string &password,
                            const std::string &peer)
{
    // No shop, user or password is this long: fail before any query, hash or record.
    for (const std::string *field : {&shopName, &num, &password})
        if (characters(*field) > kMaxLoginField)
            throw refused(kLoginFailed);
    // A locked pair gets the same message as a wrong password.
    if (!admitAttempt(shopName, num))
        throw refused(kLoginFailed);
    std::optional<Shop> shop;
    std::optional<User> user;
    {
        // The lease ends with this block, before the slow hash check.
        Database::Lease lease(m_db);
        AccountRepository repo(lease);
        shop = repo.shopByName(shopName);
        if (shop)
            user = repo.userByNum(shop->id, num);
    }
    bool ok = false;
    {
        // Each check holds memLimit bytes for its time: bounded per address and in all.
        std::optional<CheckGate::Pass> place = m_checks.enter(peer);
        // An empty result means no place came free within the wait; the attempt was already
        // recorded as a failure.
        if (!place)
            throw busy();
        ++m_passwordChecks;
        if (m_config.duringCheck)
            m_config.duringCheck(peer);
        // A missing user costs the same hash check as a wrong password, so timing tells nothing.
        std::string hash;
        if (user) {
            hash = user->passwordHash;
        } else {
            std::lock_guard lock(m_mutex);
            if (m_dummyHash.empty())
                m_dummyHash = hashPassword("not a password");
            hash = m_dummyHash;
        }
        ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    }
    // A disabled user also fails only after the full check, and every such failure feeds the
    // lock-out count.
    if (!ok || !user || user->disabled) {
        lockAfterFailures(shopName, num);
        throw refused(kLoginFailed);
    }
    {
        Database::Lease lease(m_db);
        // A successful login wipes the pair's recorded failures, including the one admitAttempt
        // wrote for it.
        AccountRepository(lease).clearFailures(shopName, num);
    }
    return {*user, *shop, issueToken(*user, now() + m_config.tokenLifetime)};
}

std::string Accounts::secret(Database::Lease &lease)
{
    std::lock_guard lock(m_mutex);
    if (m_secret.empty()) {
        std::string hex = AccountRepository(lease).tokenSecretHex();
        // The stored hex must decode to exactly crypto_auth_KEYBYTES bytes; anything else is
        // treated as damage.
        std::string raw(crypto_auth_KEYBYTES, '\0');
        std::size_t len = 0;
        if (sodium_hex2bin(reinterpret_cast<unsigned char *>(raw.data()), raw.size(), hex.data(), hex.size(),
                           nullptr, &len, nullptr) != 0 ||
            len != crypto_auth_KEYBYTES)
            throw std::runtime_error("the token secret in the database is damaged");
        m_secret = raw;
    }
    return m_secret;
}

std::string Accounts::mac(const std::string &key, const std::string &payload) const
{
    unsigned char out[crypto_auth_BYTES];
    crypto_auth(out, reinterpret_cast<const unsigned char *>(payload.data()), payload.size(),
                reinterpret_cast<const unsigned char *>(key.data()));
    char hex[crypto_auth_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

std::string Accounts::issueToken(const User &user, long long expiresAt)
{
    Database::Lease lease(m_db);
    // The nonce tells apart two logins of one user in one second, so each can log out alone.
    unsigned char nonce[8];
    randombytes_buf(nonce, sizeof nonce);
    char nonceHex[sizeof nonce * 2 + 1];
    sodium_bin2hex(nonceHex, sizeof nonceHex, nonce, sizeof nonce);
    // Payload layout: v2.shopId.userId.generation.expiresAt.nonce, with the nonce as 16 hex
    // characters.
    const std::string payload = "v2." + std::to_string(user.shopId) + "." + std::to_string(user.id) + "." +
                                std::to_string(user.tokenGeneration) + "." + std::to_string(expiresAt) + "." +
                                nonceHex;
    // The hex MAC is appended after one more dot, so authenticate recovers the payload as
    // everything before the last dot.
    return payload + "." + mac(secret(lease), payload);
}

Principal Accounts::authenticate(Database::Lease &lease, const std::string &token)
{
    const char *kInvalid = "未登录或登录已失效，请重新登录";
    std::vector<std::string> parts = split(token, '.');
    long long shopId, userId, generation, expiresAt;
    // v1 tokens (no nonce) are still taken until they expire; v2 adds the nonce.
    const bool v1 = parts.size() == 6 && parts[0] == "v1";
    const bool v2 = parts.size() == 7 && parts[0] == "v2" && parts[5].size() == 16;
    // Short-circuiting means parts[1] to parts[4] are read only once the count is known to be 6 or
    // 7.
    if ((!v1 && !v2) || !parseCount(parts[1], shopId) || !parseCount(parts[2], userId) ||
        !parseCount(parts[3], generation) || !parseCount(parts[4], expiresAt) ||
        parts.back().size() != crypto_auth_BYTES * 2)
        throw unauthorized(kInvalid);
    unsigned char sig[crypto_auth_BYTES];
    std::size_t len = 0;
    if (sodium_hex2bin(sig, sizeof sig, parts.back().data(), parts.back().size(), nullptr, &len, nullptr) != 0 ||
        len != sizeof sig)
        throw unauthorized(kInvalid);
    // Rebuilds exactly the signed text by cutting off the last dot and the MAC after it.
    const std::string payload = token.substr(0, token.size() - parts.back().size() - 1);
    const std::string key = secret(lease);
    // crypto_auth_verify compares in constant time, and it runs before any field of the token is
    // trusted.
    if (crypto_auth_verify(sig, reinterpret_cast<const unsigned char *>(payload.data()), payload.size(),
                           reinterpret_cast<const unsigned char *>(key.data())) != 0)
        throw unauthorized(kInvalid);
    if (expiresAt <= now())
        throw unauthorized("登录已过期，请重新登录");
    AccountRepository repo(lease);
    auto user = repo.userById(shopId, userId);
    // A generation differing from the user's current one rejects every token issued before that
    // change.
    if (!user || user->shopId != shopId || user->tokenGeneration != generation)
        throw unauthorized(kInvalid);
    if (user->disabled)
        throw unauthorized("用户已停用");
    // The revocation name comes from the whole token, so each login's token is logged out
    // separately.
    const std::string id = tokenIdOf(token);
    if (repo.isLoggedOut(id))
        throw unauthorized("已退出登录，请重新登录");
    return {shopId, userId, user->superUser, user->rights, id, expiresAt};
}

void Accounts::logout(Database::Lease &lease, const Principal &who)
{
    if (who.tokenId.empty())
        return;
    AccountRepository repo(lease);
    const long long t = now();
    Database::inTransaction(lease, [&] {
        // Expired entries can go, because an expired token already fails the expiry check before
        // the logout lookup.
        repo.forgetLogoutsExpiredBy(t);
        repo.addLogout(who.tokenId, who.tokenExpiresAt);
    });
}

} // namespace zf

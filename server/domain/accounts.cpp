#include "domain/accounts.h"

#include "domain/errors.h"
#include "domain/kinds.h"
#include "store/record_repository.h"

#include <sodium.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace zf {

namespace {

const char *kDefaultProductType = "默认商品类型";

std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::size_t characters(const std::string &utf8)
{
    std::size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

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

} // namespace

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

Accounts::Accounts(Database &db, AccountsConfig config) : m_db(db), m_config(std::move(config))
{
    ensureSodium();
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
    Database::inTransaction(lease, [&] { repo.setPasswordHash(requireUser(repo, shopName, num).id, hash); });
}

void Accounts::setDisabled(const std::string &shopName, const std::string &num, bool disabled)
{
    Database::Lease lease(m_db);
    AccountRepository repo(lease);
    Database::inTransaction(lease, [&] { repo.setDisabled(requireUser(repo, shopName, num).id, disabled); });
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
        if (repo.holdPair(shopName, num) > t)
            return;
        repo.addFailure(shopName, num, t);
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
        if (repo.failuresSince(shopName, num, t - m_config.failureWindow) >= m_config.maxFailures) {
            repo.lock(shopName, num, t + m_config.failureWindow);
            repo.clearFailures(shopName, num);
        }
    });
}

LoginResult Accounts::login(const std::string &shopName, const std::string &num, const std::string &password)
{
    // No shop, user or password is this long: fail before any query, hash or record.
    for (const std::string *field : {&shopName, &num, &password})
        if (characters(*field) > kMaxLoginField)
            throw refused(kLoginFailed);
    if (!admitAttempt(shopName, num))
        throw refused(kLoginFailed);
    std::optional<Shop> shop;
    std::optional<User> user;
    {
        Database::Lease lease(m_db);
        AccountRepository repo(lease);
        shop = repo.shopByName(shopName);
        if (shop)
            user = repo.userByNum(shop->id, num);
    }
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
    ++m_passwordChecks;
    bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    if (!ok || !user || user->disabled) {
        lockAfterFailures(shopName, num);
        throw refused(kLoginFailed);
    }
    {
        Database::Lease lease(m_db);
        AccountRepository(lease).clearFailures(shopName, num);
    }
    return {*user, *shop, issueToken(*user, now() + m_config.tokenLifetime)};
}

std::string Accounts::secret(Database::Lease &lease)
{
    std::lock_guard lock(m_mutex);
    if (m_secret.empty()) {
        std::string hex = AccountRepository(lease).tokenSecretHex();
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
    const std::string payload = "v1." + std::to_string(user.shopId) + "." + std::to_string(user.id) + "." +
                                std::to_string(user.tokenGeneration) + "." + std::to_string(expiresAt);
    return payload + "." + mac(secret(lease), payload);
}

Principal Accounts::authenticate(Database::Lease &lease, const std::string &token)
{
    const char *kInvalid = "未登录或登录已失效，请重新登录";
    std::vector<std::string> parts = split(token, '.');
    long long shopId, userId, generation, expiresAt;
    if (parts.size() != 6 || parts[0] != "v1" || !parseCount(parts[1], shopId) || !parseCount(parts[2], userId) ||
        !parseCount(parts[3], generation) || !parseCount(parts[4], expiresAt) ||
        parts[5].size() != crypto_auth_BYTES * 2)
        throw unauthorized(kInvalid);
    unsigned char sig[crypto_auth_BYTES];
    std::size_t len = 0;
    if (sodium_hex2bin(sig, sizeof sig, parts[5].data(), parts[5].size(), nullptr, &len, nullptr) != 0 ||
        len != sizeof sig)
        throw unauthorized(kInvalid);
    const std::string payload = token.substr(0, token.size() - parts[5].size() - 1);
    const std::string key = secret(lease);
    if (crypto_auth_verify(sig, reinterpret_cast<const unsigned char *>(payload.data()), payload.size(),
                           reinterpret_cast<const unsigned char *>(key.data())) != 0)
        throw unauthorized(kInvalid);
    if (expiresAt <= now())
        throw unauthorized("登录已过期，请重新登录");
    auto user = AccountRepository(lease).userById(userId);
    if (!user || user->shopId != shopId || user->tokenGeneration != generation)
        throw unauthorized(kInvalid);
    if (user->disabled)
        throw unauthorized("用户已停用");
    return {shopId, userId, user->superUser, user->rights};
}

} // namespace zf

// Login, tokens and who may call what.
#include "server_env.h"

#include "domain/errors.h"
#include "store/account_repository.h"

#include <soci/soci.h>

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zf::test {
namespace {

using LoginTest = ShopTest;

// Form lines for loginByUserNum.do.
Lines loginLines(const std::string &shop, const std::string &num, const std::string &password)
{
    return {{"enterpriseName", shop}, {"userNum", num}, {"passWord", password}};
}

/// A second service process on the test database: its own sessions and accounts, as another
/// `serve` sharing the database has; its password checks cheap and bounded as `tune` sets.
struct OtherProcess
{
    // Opens its own pool of poolSize connections on the shared database's URL. The password-hash
    // limits are set to libsodium's minimum before tune runs, so a test can still change them or
    // set the bounds on checks.
    explicit OtherProcess(std::size_t poolSize, const std::function<void(AccountsConfig &)> &tune = {})
        : db(ServerEnv::get().db().url(), poolSize)
    {
        ServiceConfig config;
        config.accounts.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
        config.accounts.memLimit = crypto_pwhash_MEMLIMIT_MIN;
        if (tune)
            tune(config.accounts);
        service = makeService(db, config);
    }
    Answer post(const std::string &endpoint, const Lines &lines, const std::string &token = {},
                const std::string &peer = {})
    {
        // The reply is wrapped as an Answer with HTTP status 200, and its text must parse as JSON.
        Reply r = service->handleForm(endpoint, encodeLines(lines), token, peer);
        return {200, r.code, nlohmann::json::parse(r.data), r.data, {}};
    }
    Database db;
    std::unique_ptr<Service> service;
};

/// Counts password checks inside the check, per client address and in all.
struct CheckCounter
{
    std::mutex mutex;
    std::condition_variable changed;
    // running counts the checks in progress per address and peak the most seen at once. total and
    // peakTotal do the same over all addresses.
    std::map<std::string, int> running, peak;
    int total = 0, peakTotal = 0;

    void enter(const std::string &peer)
    {
        std::lock_guard lock(mutex);
        // Updates the peaks under the lock and wakes every waiter so each can test its condition
        // again.
        peak[peer] = std::max(peak[peer], ++running[peer]);
        peakTotal = std::max(peakTotal, ++total);
        changed.notify_all();
    }
    void leave(const std::string &peer)
    {
        std::lock_guard lock(mutex);
        --running[peer];
        --total;
        changed.notify_all();
    }
    /// Waits until `done` holds; the limit only keeps a broken build from hanging the run.
    template <class Done> bool waitFor(Done done)
    {
        std::unique_lock lock(mutex);
        // Returns whether done held, which is false only if the twenty seconds ran out first.
        return changed.wait_for(lock, std::chrono::seconds(20), done);
    }
};

TEST_F(LoginTest, ReplyCarriesEveryLoginContextKeyAndRightsAsIntegers)
{
    // User "2" of the fixture shop is the clerk.
    Answer a = env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "2"}, {"passWord", kPassword}});
    ASSERT_EQ(a.code, 10001) << a.body;
    ASSERT_TRUE(a.data.is_object());
    const nlohmann::json &d = a.data;
    for (const char *key : {"address", "email", "enterpriseAddress", "enterpriseName", "enterprisePhone", "fax",
                            "phone", "userName", "userNum"}) {
        SCOPED_TRACE(key);
        // Each key must be present and must be a string, even an empty one.
        EXPECT_TRUE(d.contains(key) && d[key].is_string());
    }
    EXPECT_EQ(d["enterpriseId"], shopId);
    EXPECT_EQ(d["enterpriseName"], shopName);
    EXPECT_EQ(d["enterprisePhone"], "0571-1234567");
    EXPECT_EQ(d["userNum"], "2");
    EXPECT_EQ(d["userName"], "店员");
    EXPECT_TRUE(d["userId"].is_number_integer());
    EXPECT_EQ(d["superUser"], 0);
    EXPECT_EQ(d["valid"], 0);
    // The clerk holds only the purchase and sale rights, each sent as the integer 0 or 1.
    const std::pair<const char *, int> rights[] = {
        {"purchaseAuthority", 1}, {"saleAuthority", 1},  {"productAuthority", 0},    {"supplierAuthority", 0},
        {"customerAuthority", 0}, {"stockAuthority", 0}, {"enterpriseAuthority", 0}, {"financeAuthority", 0},
        {"costAuthority", 0},
    };
    for (auto [key, value] : rights) {
        SCOPED_TRACE(key);
        EXPECT_EQ(d[key], value);
    }
    EXPECT_TRUE(d["token"].is_string());

    // A super user holds every right, and is told so.
    Answer boss = env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}});
    ASSERT_EQ(boss.code, 10001) << boss.body;
    EXPECT_EQ(boss.data["superUser"], 1);
    for (auto [key, value] : rights) {
        SCOPED_TRACE(std::string("super user ") + key);
        EXPECT_EQ(boss.data[key], 1);
    }
}

TEST_F(LoginTest, EveryWrongInputGetsTheSameMessage)
{
    // User "3" exists with the right password but is disabled, for the last case.
    env().service().accounts().createUser({shopName, "3", "离职", kPassword, false, {}});
    env().service().accounts().setDisabled(shopName, "3", true);
    const Lines cases[] = {
        {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", "wrong"}},
        {{"enterpriseName", shopName}, {"userNum", "9"}, {"passWord", kPassword}},
        {{"enterpriseName", "没有这个店"}, {"userNum", "1"}, {"passWord", kPassword}},
        {{"enterpriseName", " " + shopName}, {"userNum", "1"}, {"passWord", kPassword}}, // sent as typed
        {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", std::string(kPassword) + " "}},
        {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", ""}},
        {{"enterpriseName", shopName}, {"userNum", "3"}, {"passWord", kPassword}}, // disabled user
    };
    // Every case gets the same code and the same message, so a reply never tells which field was
    // wrong.
    for (const Lines &lines : cases) {
        SCOPED_TRACE(encodeLines(lines));
        Answer a = env().post("loginByUserNum.do", lines);
        EXPECT_EQ(a.code, 10005);
        EXPECT_EQ(a.data, "店铺名称、用户名或密码错误");
    }
}

TEST_F(LoginTest, FiveFailuresLockThePairForTenMinutes)
{
    // A frozen clock lets the test step exactly to the lock's edges.
    env().freezeClock();
    const Lines wrong = {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", "guess"}};
    const Lines right = {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(env().post("loginByUserNum.do", wrong).code, 10005);
    Answer locked = env().post("loginByUserNum.do", right);
    EXPECT_EQ(locked.code, 10005);
    EXPECT_EQ(locked.data, "店铺名称、用户名或密码错误");
    // The clerk of the same shop is not affected.
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "2"}, {"passWord", kPassword}}).code,
              10001);
    // The lock's last second still refuses; the next one lets the pair in.
    env().advanceClock(599);
    EXPECT_EQ(env().post("loginByUserNum.do", right).code, 10005) << "last second of the lock";
    env().advanceClock(1);
    EXPECT_EQ(env().post("loginByUserNum.do", right).code, 10001) << "the lock has ended";
    // Later logins of the pair still succeed.
    env().advanceClock(601);
    EXPECT_EQ(env().post("loginByUserNum.do", right).code, 10001);
}

TEST_F(LoginTest, FailuresBelowTheLimitDoNotLock)
{
    const Lines wrong = {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", "guess"}};
    // Four wrong passwords, one fewer than the lock needs.
    for (int i = 0; i < 4; ++i)
        env().post("loginByUserNum.do", wrong);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10001);
}

// Each attempt is recorded before its password is checked, so 64 wrong logins at once for one
// user run the slow hash at most five times, and the pair ends up locked.
TEST_F(LoginTest, TheLockOutCannotBeRaced)
{
    // Calls Accounts directly, so the 64 logins run at once in threads.
    Accounts &accounts = env().service().accounts();
    const long long before = accounts.passwordChecks();
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&, i] {
            try {
                // Each thread sends a different wrong password.
                accounts.login(shopName, "1", "guess " + std::to_string(i));
            } catch (const DomainError &e) {
                if (e.kind() == DomainError::Kind::Refused && std::string(e.what()) == kLoginFailed)
                    ++refusals;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(refusals.load(), 64);
    // At most five hashes ran, because attempts after the fifth recorded failure were refused by
    // the lock without a check.
    EXPECT_LE(accounts.passwordChecks() - before, 5);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10005)
        << "locked";
}

// Sixteen failed logins at once from four addresses: never more than two checks of one address
// and four in all hold Argon2id's memory at once; the others wait for a place and are then
// checked, none turned away while the wait lasts.
TEST_F(LoginTest, PasswordChecksAtOnceAreBoundedPerAddressAndInAll)
{
    CheckCounter counter;
    // Sixteen logins at once run against a pool of 18 connections.
    OtherProcess other(18, [&](AccountsConfig &c) {
        c.maxChecksPerAddress = 2;
        c.maxChecks = 4;
        // The wait is a minute, far longer than the hook holds a check, so waiting logins are
        // expected to be checked rather than turned away.
        c.checkWaitMs = 60'000;
        // duringCheck runs inside each password check and is given the client address.
        c.duringCheck = [&](const std::string &peer) {
            counter.enter(peer);
            // The first checks stay until the gate has been full once, so the bound is reached.
            counter.waitFor([&] { return counter.peakTotal >= 4; });
            counter.leave(peer);
        };
    });
    std::vector<int> codes(16);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            // Threads i, i+4, i+8 and i+12 share one address, giving four logins per address.
            const std::string peer = "10.0.0." + std::to_string(i % 4);
            // User numbers that do not exist still cost a password check, as the count of 16 below
            // requires.
            codes[i] = other.post("loginByUserNum.do", loginLines(shopName, "ghost " + std::to_string(i), "guess"), {},
                                  peer)
                           .code;
        });
    for (std::thread &t : threads)
        t.join();
    for (int code : codes)
        EXPECT_EQ(code, 10005) << "checked after waiting";
    EXPECT_EQ(other.service->accounts().passwordChecks(), 16);
    // The gate was full once, and it never held more than four.
    EXPECT_EQ(counter.peakTotal, 4);
    for (const auto &[peer, peak] : counter.peak) {
        SCOPED_TRACE(peer);
        EXPECT_LE(peak, 2);
    }
}

// With every place taken and no wait allowed, a login is told "busy" at once, without a check:
// by its own address's bound, or by the bound in all; once a place is free it is checked again.
TEST_F(LoginTest, LoginsBeyondTheBoundAreToldBusy)
{
    CheckCounter counter;
    std::mutex releaseMutex;
    std::condition_variable releaseChanged;
    bool released = false;
    // With checkWaitMs at 0, a login that finds no free place is not kept waiting.
    OtherProcess other(10, [&](AccountsConfig &c) {
        c.maxChecksPerAddress = 2;
        c.maxChecks = 4;
        c.checkWaitMs = 0;
        c.duringCheck = [&](const std::string &peer) {
            counter.enter(peer);
            std::unique_lock lock(releaseMutex);
            // Each check holds its place until released is set or twenty seconds pass.
            releaseChanged.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            lock.unlock();
            counter.leave(peer);
        };
    });
    std::vector<std::thread> holders;
    std::atomic<int> held{0};
    // Two correct clerk logins from each of two addresses fill both of those per-address bounds
    // and also the bound in all.
    for (const char *peer : {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2"})
        holders.emplace_back([&, peer] {
            if (other.post("loginByUserNum.do", loginLines(shopName, "2", kPassword), {}, peer).code == 10001)
                ++held;
        });
    // Waits until all four are inside their checks before the refused cases run.
    ASSERT_TRUE(counter.waitFor([&] { return counter.total == 4; }));

    const std::pair<const char *, const char *> cases[] = {
        {"third check of one address", "10.0.0.1"},
        {"fifth check in all", "10.0.0.3"},
    };
    for (auto [what, peer] : cases) {
        SCOPED_TRACE(what);
        Answer a = other.post("loginByUserNum.do", loginLines(shopName, "1", kPassword), {}, peer);
        // Both cases must get 10009 and its message, and passwordChecks staying at 4 below shows
        // that neither ran a check.
        EXPECT_EQ(a.code, 10009);
        EXPECT_EQ(a.data, "服务繁忙，请稍后再试");
    }
    EXPECT_EQ(counter.peakTotal, 4);
    EXPECT_EQ(other.service->accounts().passwordChecks(), 4);
    {
        std::lock_guard lock(releaseMutex);
        released = true;
    }
    // Frees the four held checks, which then complete as successful logins.
    releaseChanged.notify_all();
    for (std::thread &t : holders)
        t.join();
    EXPECT_EQ(held.load(), 4);
    // With places free again, the address that was refused for the bound in all is checked and
    // logged in.
    EXPECT_EQ(other.post("loginByUserNum.do", loginLines(shopName, "1", kPassword), {}, "10.0.0.3").code, 10001);
}

// The ten minutes run from the failure that locked the pair, not from the first of the five.
TEST_F(LoginTest, TheLockRunsTenMinutesFromTheFailureThatLockedIt)
{
    // With the clock frozen, the failures fall at 0, 100, 200, 300 and 400 s.
    env().freezeClock();
    const Lines wrong = loginLines(shopName, "1", "guess"), right = loginLines(shopName, "1", kPassword);
    EXPECT_EQ(env().post("loginByUserNum.do", wrong).code, 10005);
    for (int i = 0; i < 4; ++i) {
        env().advanceClock(100);
        EXPECT_EQ(env().post("loginByUserNum.do", wrong).code, 10005);
    }
    // Locked 400 s after the first failure, so until 1,000 s after it.
    const std::pair<long long, int> steps[] = {
        {200, 10005}, // 10 minutes after the first failure
        {399, 10005}, // the lock's last second
        {1, 10001},
    };
    // The steps add up, reaching 600 s, 999 s and then 1,000 s after the first failure.
    for (auto [advance, code] : steps) {
        env().advanceClock(advance);
        SCOPED_TRACE("advanced " + std::to_string(advance));
        EXPECT_EQ(env().post("loginByUserNum.do", right).code, code);
    }
}

// Fields no shop, user or password has the length of fail before any work: no password
// hash runs and no failure is recorded, however large they are.
TEST_F(LoginTest, OverlongFieldsFailAtOnce)
{
    // over is 201 characters, one more than the longest field that is checked. overChinese is 134
    // characters, 67 single-byte and 67 three-byte, which is 268 bytes.
    const std::string over(201, 'x'), overChinese = std::string(67, 'x') + [] {
        std::string s;
        for (int i = 0; i < 67; ++i)
            s += "店";
        return s;
    }(); // 134 characters in 268 bytes: within bounds
    struct Case
    {
        const char *what;
        Lines lines;
        bool hashed;
    } cases[] = {
        {"shop name of 201 characters", {{"enterpriseName", over}, {"userNum", "1"}, {"passWord", kPassword}}, false},
        {"user number of 201 characters", {{"enterpriseName", shopName}, {"userNum", over}, {"passWord", kPassword}}, false},
        {"password of 201 characters", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", over}}, false},
        {"shop name of 7 MB", {{"enterpriseName", std::string(7 << 20, 'n')}, {"userNum", "1"}, {"passWord", "p"}}, false},
        {"password of 200 characters is checked", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", std::string(200, 'x')}},
         true},
        {"characters, not bytes", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", overChinese}}, true},
    };
    auto failures = [&] {
        Database::Lease lease(env().db());
        long long n = 0;
        // Counts every recorded login failure in the table.
        lease.session() << "SELECT COUNT(*) FROM login_failures", soci::into(n);
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long long checksBefore = env().service().accounts().passwordChecks(), failuresBefore = failures();
        Answer a = env().post("loginByUserNum.do", c.lines);
        EXPECT_EQ(a.code, 10005);
        EXPECT_EQ(a.data, "店铺名称、用户名或密码错误");
        // Only the cases within the bounds run a hash and record a failure.
        EXPECT_EQ(env().service().accounts().passwordChecks() - checksBefore, c.hashed ? 1 : 0);
        EXPECT_EQ(failures() - failuresBefore, c.hashed ? 1 : 0);
    }
    // The two recorded failures are below five, so the user is not locked.
    EXPECT_FALSE(login(shopName, "1", kPassword).empty());
}

using AccessTest = ShopTest;

// Resolves a token to its principal through the shared environment, using its own lease.
Principal principalOf(const std::string &token)
{
    Database::Lease lease(ServerEnv::get().db());
    return ServerEnv::get().service().accounts().authenticate(lease, token);
}

TEST_F(AccessTest, RequestsWithoutAValidTokenAreRefused)
{
    Database::Lease lease(env().db());
    User user = *AccountRepository(lease).userByNum(shopId, "1");
    Accounts &accounts = env().service().accounts();
    // This token expired one second before now.
    std::string expired = accounts.issueToken(user, accounts.now() - 1);
    std::string tampered = token;
    tampered[3] = tampered[3] == '9' ? '8' : '9'; // another shop id, same signature
    std::string badSignature = token;
    // Changes the last character, which lies in the signature.
    badSignature.back() = badSignature.back() == '0' ? '1' : '0';
    User forged = user;
    forged.tokenGeneration += 1; // as if signed for a later generation

    const std::pair<const char *, std::string> cases[] = {
        {"no token", ""},
        {"garbage", "abc"},
        {"expired", expired},
        {"tampered payload", tampered},
        {"bad signature", badSignature},
        {"revoked generation", accounts.issueToken(forged, accounts.now() + 60)},
    };
    for (const auto &[what, t] : cases) {
        SCOPED_TRACE(what);
        Answer a = env().post("getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}, {"pageSize", "0"}}, t);
        // Every invalid token gets 10006 and a string message.
        EXPECT_EQ(a.code, 10006);
        EXPECT_TRUE(a.data.is_string());
    }

    // A token is good up to the second before its expiry and refused from that second on.
    env().freezeClock();
    // With the clock frozen, an expiry one second ahead is accepted and an expiry at now is
    // refused.
    const std::pair<long long, int> edges[] = {{1, 10001}, {0, 10006}};
    for (auto [left, code] : edges) {
        SCOPED_TRACE("seconds left " + std::to_string(left));
        const std::string t = accounts.issueToken(user, accounts.now() + left);
        EXPECT_EQ(env().post("getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}, t).code, code);
    }
}

TEST_F(AccessTest, DisablingOrNewPasswordEndsExistingLogins)
{
    const Lines list = {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}, {"pageSize", "0"}};
    EXPECT_EQ(env().post("getAllWarehouse.do", list, clerkToken).code, 10001);
    // Disabling the clerk refuses the clerk's existing token at once.
    env().service().accounts().setDisabled(shopName, "2", true);
    EXPECT_EQ(env().post("getAllWarehouse.do", list, clerkToken).code, 10006);
    env().service().accounts().setDisabled(shopName, "2", false);
    EXPECT_EQ(env().post("getAllWarehouse.do", list, clerkToken).code, 10006) << "revoked, not just paused";

    EXPECT_EQ(env().post("getAllWarehouse.do", list, token).code, 10001);
    // A new password ends the owner's token, and the old password no longer logs in.
    env().service().accounts().setPassword(shopName, "1", "new password");
    EXPECT_EQ(env().post("getAllWarehouse.do", list, token).code, 10006);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10005);
    EXPECT_FALSE(login(shopName, "1", "new password").empty());
}

// A token that logged out is refused at once on every endpoint, by this process and by another
// sharing the database; other logins of the same user go on.
TEST_F(AccessTest, ALoggedOutTokenIsRefusedEverywhere)
{
    // Two logins of the same user give two tokens, and only the first is logged out.
    const std::string first = login(shopName, "1", kPassword), second = login(shopName, "1", kPassword);
    const Lines me = {{"enterpriseId", id()}, {"userId", std::to_string(principalOf(first).userId)}};
    Answer out = env().post("logout.do", me, first);
    EXPECT_EQ(out.code, 10001) << out.body;
    EXPECT_EQ(out.data, "已退出登录");

    // Another service process on the same database, with its own sessions, must refuse the token
    // too.
    OtherProcess other(2);
    const struct
    {
        const char *endpoint;
        Lines lines;
    } endpoints[] = {
        {"getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}},
        {"getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}, {"isValid", "0"}}},
        {"addProductType.do", {{"productTypeName", "饮料"}, {"enterpriseId", id()}}},
        {"logout.do", me},
    };
    for (const auto &e : endpoints) {
        SCOPED_TRACE(e.endpoint);
        Answer here = env().post(e.endpoint, e.lines, first);
        EXPECT_EQ(here.code, 10006);
        // Every endpoint, logout.do included, refuses a logged-out token with the same message.
        EXPECT_EQ(here.data, "已退出登录，请重新登录");
        EXPECT_EQ(other.post(e.endpoint, e.lines, first).code, 10006) << "another process";
    }
    EXPECT_EQ(env().post("getAllCustomer.do", endpoints[0].lines, second).code, 10001) << "the user's other login";
    EXPECT_EQ(env().post("getAllCustomer.do", endpoints[0].lines, token).code, 10001) << "the fixture's login";

    // Logged out through the other process: refused here at once.
    EXPECT_EQ(env().post("getAllCustomer.do", endpoints[0].lines, clerkToken).code, 10001);
    const Lines clerk = {{"enterpriseId", id()}, {"userId", std::to_string(principalOf(clerkToken).userId)}};
    // The clerk logs out through the other process, and this process refuses the token at its next
    // request.
    EXPECT_EQ(other.post("logout.do", clerk, clerkToken).code, 10001);
    EXPECT_EQ(env().post("getAllCustomer.do", endpoints[0].lines, clerkToken).code, 10006);
}

// logout.do ends only the caller's own token: another user's id, another shop or no user id
// leaves it valid.
TEST_F(AccessTest, LogoutChecksTheShopAndUserItNames)
{
    // otherShop() gives a second shop's id, which the fixture's token does not belong to.
    auto [otherId, otherToken] = otherShop();
    const std::string userId = std::to_string(principalOf(token).userId);
    const std::string clerkId = std::to_string(principalOf(clerkToken).userId);
    const struct
    {
        const char *what;
        Lines lines;
        int code;
    } cases[] = {
        {"another user's id", {{"enterpriseId", id()}, {"userId", clerkId}}, 10006},
        {"another shop", {{"enterpriseId", std::to_string(otherId)}, {"userId", userId}}, 10006},
        {"no user id", {{"enterpriseId", id()}}, 10004},
        {"no shop id", {{"userId", userId}}, 10004},
    };
    // After each refused logout, the token still works.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(env().post("logout.do", c.lines, token).code, c.code);
        EXPECT_EQ(env().post("getAllWarehouse.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}, token).code,
                  10001);
    }
    EXPECT_EQ(env().post("logout.do", {{"enterpriseId", id()}, {"userId", userId}}).code, 10006) << "no token";
}

// What logouts keep is forgotten once the tokens have expired, which expiry refuses anyway.
TEST_F(AccessTest, LogoutsOfExpiredTokensAreForgotten)
{
    const Principal me = principalOf(token);
    const Lines lines = {{"enterpriseId", id()}, {"userId", std::to_string(me.userId)}};
    ASSERT_EQ(env().post("logout.do", lines, token).code, 10001);
    // Counts the kept logouts for one token id.
    auto kept = [&](const std::string &tokenId) {
        Database::Lease lease(env().db());
        long long n = 0;
        lease.session() << "SELECT COUNT(*) FROM logged_out_tokens WHERE token_id = :t", soci::use(tokenId),
            soci::into(n);
        return n;
    };
    EXPECT_EQ(kept(me.tokenId), 1);

    // Moves the clock to the old token's expiry.
    env().advanceClock(me.tokenExpiresAt - env().service().accounts().now());
    const std::string later = login(shopName, "1", kPassword);
    // A logout at that time drops the kept entries of expired tokens, the old token's among them.
    ASSERT_EQ(env().post("logout.do", lines, later).code, 10001);
    EXPECT_EQ(kept(me.tokenId), 0) << "expired: forgotten";
    long long expiredLeft = -1;
    const long long now = env().service().accounts().now();
    Database::Lease lease(env().db());
    lease.session() << "SELECT COUNT(*) FROM logged_out_tokens WHERE expires_at <= :t", soci::use(now),
        soci::into(expiredLeft);
    // No kept entry at or past its expiry remains.
    EXPECT_EQ(expiredLeft, 0);
    // The new token, just logged out, is refused.
    EXPECT_EQ(env().post("getAllWarehouse.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}}, later).code,
              10006);
}

TEST_F(AccessTest, ShopAndRightsAreCheckedPerEndpoint)
{
    // otherId is a shop the fixture's token does not belong to.
    auto [otherId, otherToken] = otherShop();
    struct Case
    {
        const char *what;
        const char *endpoint;
        Lines lines;
        bool clerk;
        int code;
    } cases[] = {
        {"another shop's id", "getAllProduct.do",
         {{"enterpriseId", std::to_string(otherId)}, {"supplierId", "0"}, {"data", ""}, {"isValid", "0"}, {"pageSize", "0"}},
         false, 10006},
        {"no shop id", "getAllSupplier.do", {{"data", ""}, {"isValid", "0"}}, false, 10004},
        {"malformed shop id", "getAllSupplier.do", {{"enterpriseId", "1x"}, {"data", ""}}, false, 10004},
        {"clerk reads products", "getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}}, true, 10002},
        {"clerk reads accounts", "getAllPayType.do", {{"enterpriseId", id()}, {"data", ""}}, true, 10001},
        {"clerk adds a product type", "addProductType.do", {{"productTypeName", "饮料"}, {"enterpriseId", id()}}, true, 10006},
        {"clerk adds a supplier", "addSupplier.do", {{"supplierNum", "S1"}, {"supplierName", "甲"}, {"enterpriseId", id()}},
         true, 10006},
        {"clerk adds a customer", "addCustomer.do", {{"customerNum", "C1"}, {"customerName", "乙"}, {"enterpriseId", id()}},
         true, 10006},
        {"clerk adds an account", "addPayType.do", {{"payTypeName", "现金"}, {"enterpriseId", id()}}, true, 10006},
        {"clerk adds a warehouse", "addWarehouse.do", {{"warehouseNum", "W1"}, {"warehouseName", "仓"}, {"enterpriseId", id()}},
         true, 10006},
    };
    // Clerk cases use the clerk's token, which holds only the purchase and sale rights.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = env().post(c.endpoint, c.lines, c.clerk ? clerkToken : token);
        EXPECT_EQ(a.code, c.code) << a.body;
    }
    Answer refused = env().post("addProductType.do", {{"productTypeName", "饮料"}, {"enterpriseId", id()}}, clerkToken);
    // A refused right is checked for its message as well as its code.
    EXPECT_EQ(refused.data, "没有商品管理权限");
}

} // namespace
} // namespace zf::test

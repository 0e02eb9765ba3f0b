// Login, tokens and who may call what.
#include "server_env.h"

#include "domain/errors.h"
#include "store/account_repository.h"

#include <soci/soci.h>

#include <atomic>
#include <thread>

namespace zf::test {
namespace {

using LoginTest = ShopTest;

TEST_F(LoginTest, ReplyCarriesEveryLoginContextKeyAndRightsAsIntegers)
{
    Answer a = env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "2"}, {"passWord", kPassword}});
    ASSERT_EQ(a.code, 10001) << a.body;
    ASSERT_TRUE(a.data.is_object());
    const nlohmann::json &d = a.data;
    for (const char *key : {"address", "email", "enterpriseAddress", "enterpriseName", "enterprisePhone", "fax",
                            "phone", "userName", "userNum"}) {
        SCOPED_TRACE(key);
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
    for (const Lines &lines : cases) {
        SCOPED_TRACE(encodeLines(lines));
        Answer a = env().post("loginByUserNum.do", lines);
        EXPECT_EQ(a.code, 10005);
        EXPECT_EQ(a.data, "店铺名称、用户名或密码错误");
    }
}

TEST_F(LoginTest, FiveFailuresLockThePairForTenMinutes)
{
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
    env().advanceClock(601);
    EXPECT_EQ(env().post("loginByUserNum.do", right).code, 10001);
}

TEST_F(LoginTest, FailuresBelowTheLimitDoNotLock)
{
    const Lines wrong = {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", "guess"}};
    for (int i = 0; i < 4; ++i)
        env().post("loginByUserNum.do", wrong);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10001);
}

// Each attempt is recorded before its password is checked, so 64 wrong logins at once for one
// user run the slow hash at most five times, and the pair ends up locked.
TEST_F(LoginTest, TheLockOutCannotBeRaced)
{
    Accounts &accounts = env().service().accounts();
    const long long before = accounts.passwordChecks();
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 64; ++i)
        threads.emplace_back([&, i] {
            try {
                accounts.login(shopName, "1", "guess " + std::to_string(i));
            } catch (const DomainError &e) {
                if (e.kind() == DomainError::Kind::Refused && std::string(e.what()) == kLoginFailed)
                    ++refusals;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(refusals.load(), 64);
    EXPECT_LE(accounts.passwordChecks() - before, 5);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10005)
        << "locked";
}

// Fields no shop, user or password has the length of fail before any work: no password
// hash runs and no failure is recorded, however large they are.
TEST_F(LoginTest, OverlongFieldsFailAtOnce)
{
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
        lease.session() << "SELECT COUNT(*) FROM login_failures", soci::into(n);
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long long checksBefore = env().service().accounts().passwordChecks(), failuresBefore = failures();
        Answer a = env().post("loginByUserNum.do", c.lines);
        EXPECT_EQ(a.code, 10005);
        EXPECT_EQ(a.data, "店铺名称、用户名或密码错误");
        EXPECT_EQ(env().service().accounts().passwordChecks() - checksBefore, c.hashed ? 1 : 0);
        EXPECT_EQ(failures() - failuresBefore, c.hashed ? 1 : 0);
    }
    EXPECT_FALSE(login(shopName, "1", kPassword).empty());
}

using AccessTest = ShopTest;

TEST_F(AccessTest, RequestsWithoutAValidTokenAreRefused)
{
    Database::Lease lease(env().db());
    User user = *AccountRepository(lease).userByNum(shopId, "1");
    Accounts &accounts = env().service().accounts();
    std::string expired = accounts.issueToken(user, accounts.now() - 1);
    std::string tampered = token;
    tampered[3] = tampered[3] == '9' ? '8' : '9'; // another shop id, same signature
    std::string badSignature = token;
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
        EXPECT_EQ(a.code, 10006);
        EXPECT_TRUE(a.data.is_string());
    }

    // A token is good up to the second before its expiry and refused from that second on.
    env().freezeClock();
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
    env().service().accounts().setDisabled(shopName, "2", true);
    EXPECT_EQ(env().post("getAllWarehouse.do", list, clerkToken).code, 10006);
    env().service().accounts().setDisabled(shopName, "2", false);
    EXPECT_EQ(env().post("getAllWarehouse.do", list, clerkToken).code, 10006) << "revoked, not just paused";

    EXPECT_EQ(env().post("getAllWarehouse.do", list, token).code, 10001);
    env().service().accounts().setPassword(shopName, "1", "new password");
    EXPECT_EQ(env().post("getAllWarehouse.do", list, token).code, 10006);
    EXPECT_EQ(env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}}).code,
              10005);
    EXPECT_FALSE(login(shopName, "1", "new password").empty());
}

TEST_F(AccessTest, ShopAndRightsAreCheckedPerEndpoint)
{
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = env().post(c.endpoint, c.lines, c.clerk ? clerkToken : token);
        EXPECT_EQ(a.code, c.code) << a.body;
    }
    Answer refused = env().post("addProductType.do", {{"productTypeName", "饮料"}, {"enterpriseId", id()}}, clerkToken);
    EXPECT_EQ(refused.data, "没有商品管理权限");
}

} // namespace
} // namespace zf::test

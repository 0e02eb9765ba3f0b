/*
 * Brings up one served instance of the service for the whole test run and gives tests an HTTP
 * client onto it. main reads --db=, calls ServerEnv::get().setUp before RUN_ALL_TESTS and tearDown
 * after. Each request helper opens a fresh httplib client on the loopback port and turns the reply
 * into an Answer. The service's clock is a lambda over the environment's atomics, so tests can
 * shift or freeze time while server threads read it. ShopTest gives each test a uniquely named
 * shop with two logged-in users.
 */
#include "server_env.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iostream>

namespace zf::test {

std::string encodeLines(const Lines &lines)
{
    // Only forwards; the encoding rule itself lives in encodeForm.
    return encodeForm(lines);
}

ServerEnv &ServerEnv::get()
{
    // A function-local static, built on the first call, so main and every test share the same
    // server.
    static ServerEnv env;
    return env;
}

void ServerEnv::setUp(const std::string &engine)
{
    ServedOptions options;
    options.engine = engine;
    options.folderPrefix = "zf-server-test-";
    options.poolSize = 6;
    options.threads = 4;
    options.servePictures = true;
    // Returns the frozen second while m_frozenAt is nonzero, otherwise the current epoch second,
    // plus the accumulated offset. For example, frozen at 1000 with 60 advanced gives 1060 until
    // thawed. Atomics because server threads call this while tests change it.
    options.clock = [this] {
        const long long frozen = m_frozenAt.load();
        return (frozen ? frozen
                       : std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()) +
               m_clockOffset.load();
    };
    m_served = std::make_unique<ServedService>(options);
    // On PostgreSQL the tests get a pool of their own through harnessUrl; on SQLite m_testDb stays
    // null and db() falls back to the service's database.
    if (m_served->db().engine() == Engine::PostgreSQL)
        m_testDb = std::make_unique<Database>(harnessUrl(m_served->db().url()), 6);
    m_images = m_served->picturesFolder();
    // Leaves one file inside the pictures folder and one in its parent, outside it.
    std::ofstream(m_images + "/photo.png", std::ios::binary) << "\x89PNG test picture";
    std::ofstream(m_served->folder() + "/secret.txt") << "outside the images folder";
}

void ServerEnv::tearDown()
{
    // The tests' pool is released first, while the served service and its database still exist.
    m_testDb.reset();
    if (m_served)
        m_served->stop();
    m_served.reset();
}

namespace {
Answer toAnswer(const httplib::Result &res)
{
    Answer a;
    // A transport failure such as a refused connection or a timeout throws with httplib's error
    // text instead of yielding status 0.
    if (!res)
        throw std::runtime_error("no HTTP reply: " + httplib::to_string(res.error()));
    a.status = res->status;
    a.body = res->body;
    a.contentType = res->get_header_value("Content-Type");
    // rfind at position 0 is a prefix test, so "application/json; charset=utf-8" also matches.
    // Only a 200 JSON reply is decoded; otherwise code stays 0 and data null. at() throws if
    // returnCode or data is absent.
    if (a.status == 200 && a.contentType.rfind("application/json", 0) == 0) {
        nlohmann::json j = nlohmann::json::parse(a.body);
        a.code = j.at("returnCode").get<int>();
        a.data = j.at("data");
    }
    return a;
}
} // namespace

Answer ServerEnv::postRaw(const std::string &path, const std::string &body, const std::string &token)
{
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
    // An empty token sends no Authorization header; this is how a test calls without logging in.
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    return toAnswer(client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded"));
}

Answer ServerEnv::post(const std::string &endpoint, const Lines &lines, const std::string &token)
{
    // The client's path form: the endpoint name followed by "?".
    return postRaw("/" + endpoint + "?", encodeLines(lines), token);
}

Answer ServerEnv::getRaw(const std::string &path, const std::string &token)
{
    httplib::Client client("127.0.0.1", port());
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    return toAnswer(client.Get(path.c_str(), headers));
}

std::string ShopTest::login(const std::string &shop, const std::string &num, const std::string &password)
{
    Answer a = env().post("loginByUserNum.do", {{"enterpriseName", shop}, {"userNum", num}, {"passWord", password}});
    if (a.code != 10001)
        throw std::runtime_error("login failed: " + a.body);
    return a.data.at("token").get<std::string>();
}

namespace {
std::string uniqueShopName()
{
    static std::atomic<int> counter{0};
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name plus a process-wide counter keeps names distinct across tests and across
    // repeated calls within one. Outside a test, info is null and "shop" is used.
    return std::string("测试店铺 ") + (info ? info->name() : "shop") + " " + std::to_string(++counter);
}
} // namespace

void ServerEnv::freezeClock()
{
    m_frozenAt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
}

void ShopTest::SetUp()
{
    // A freeze from an earlier test is dropped, but the clock offset is kept, so advanced time
    // accumulates over the run.
    env().thawClock();
    shopName = uniqueShopName();
    Accounts &accounts = env().service().accounts();
    shopId = accounts.createShop(shopName, "0571-1234567", "测试地址");
    accounts.createUser({shopName, "1", "店长", kPassword, true, {}});
    accounts.createUser({shopName, "2", "店员", kPassword, false, {Right::Purchase, Right::Sale}});
    token = login(shopName, "1", kPassword);
    clerkToken = login(shopName, "2", kPassword);
}

std::pair<long long, std::string> ShopTest::otherShop()
{
    std::string name = uniqueShopName() + " 其他";
    Accounts &accounts = env().service().accounts();
    long long other = accounts.createShop(name, "", "");
    accounts.createUser({name, "1", "别人", kPassword, true, {}});
    return {other, login(name, "1", kPassword)};
}

} // namespace zf::test

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string engine = "sqlite";
    // Scans what InitGoogleTest left; the last --db= wins, e.g. "--db=postgresql" gives
    // "postgresql".
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--db=", 0) == 0)
            engine = arg.substr(5);
    }
    try {
        zf::test::ServerEnv::get().setUp(engine);
    } catch (const std::exception &e) {
        std::cerr << "server test environment (" << engine << ") could not start: " << e.what() << std::endl;
        return 1;
    }
    // Teardown runs even when tests failed; a teardown error turns the exit code into 1.
    int rc = RUN_ALL_TESTS();
    try {
        zf::test::ServerEnv::get().tearDown();
    } catch (const std::exception &e) {
        std::cerr << "server test environment teardown failed: " << e.what() << std::endl;
        rc = 1;
    }
    return rc;
}

#include "server_env.h"

#include <httplib.h>
#include <soci/soci.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace zf::test {

std::string encodeLines(const Lines &lines)
{
    auto encode = [](const std::string &text) {
        static const char *hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto &[name, value] : lines) {
        if (!body.empty())
            body += '&';
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

ServerEnv &ServerEnv::get()
{
    static ServerEnv env;
    return env;
}

namespace {

std::string randomSuffix()
{
    std::random_device rd;
    return std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
}

// The URL with its database name replaced.
std::string withDatabase(const std::string &url, const std::string &name)
{
    std::size_t scheme = url.find("://");
    std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::size_t query = url.find('?');
    std::string tail = query == std::string::npos ? "" : url.substr(query);
    std::string head = slash == std::string::npos ? url.substr(0, query) : url.substr(0, slash);
    return head + "/" + name + tail;
}

} // namespace

void ServerEnv::setUp(const std::string &engine)
{
    m_tempDir = (std::filesystem::temp_directory_path() / ("zf-server-test-" + randomSuffix())).string();
    std::filesystem::create_directories(m_tempDir);
    m_images = m_tempDir + "/imgs";
    std::filesystem::create_directories(m_images);
    std::ofstream(m_images + "/photo.png", std::ios::binary) << "\x89PNG test picture";
    std::ofstream(m_tempDir + "/secret.txt") << "outside the images folder";

    DatabaseUrl url;
    if (engine == "sqlite") {
        url = DatabaseUrl::parse("sqlite:" + m_tempDir + "/test.db");
    } else if (engine == "postgresql") {
        const char *base = std::getenv("ZF_TEST_PG_URL");
        if (!base || !*base)
            throw std::runtime_error("ZF_TEST_PG_URL is not set: the PostgreSQL run needs a server (./zf test starts one)");
        m_pgAdminUrl = base;
        m_pgDatabase = "zf_t_" + randomSuffix();
        {
            Database admin(DatabaseUrl::parse(m_pgAdminUrl), 1);
            Database::Lease lease(admin);
            lease.session() << "CREATE DATABASE " + m_pgDatabase; // name made here, not from input
        }
        url = DatabaseUrl::parse(withDatabase(m_pgAdminUrl, m_pgDatabase));
    } else {
        throw std::runtime_error("unknown --db=" + engine);
    }

    m_db = std::make_unique<Database>(url, 6);
    m_db->migrate();
    ServiceConfig config;
    // The cheapest Argon2id settings keep the many logins of the suite fast.
    config.accounts.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    config.accounts.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    config.accounts.clock = [this] {
        const long long frozen = m_frozenAt.load();
        return (frozen ? frozen
                       : std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()) +
               m_clockOffset.load();
    };
    m_service = makeService(*m_db, config);
    HttpConfig http;
    http.port = 0;
    http.imagesDir = m_images;
    http.threads = 4;
    http.logRequests = false;
    m_http = std::make_unique<HttpServer>(*m_service, http);
    m_port = m_http->start();
}

void ServerEnv::tearDown()
{
    if (m_http)
        m_http->stop();
    m_http.reset();
    m_service.reset();
    m_db.reset();
    if (!m_pgDatabase.empty()) {
        Database admin(DatabaseUrl::parse(m_pgAdminUrl), 1);
        Database::Lease lease(admin);
        lease.session() << "DROP DATABASE IF EXISTS " + m_pgDatabase;
    }
    std::error_code ec;
    std::filesystem::remove_all(m_tempDir, ec);
}

namespace {
Answer toAnswer(const httplib::Result &res)
{
    Answer a;
    if (!res)
        throw std::runtime_error("no HTTP reply: " + httplib::to_string(res.error()));
    a.status = res->status;
    a.body = res->body;
    a.contentType = res->get_header_value("Content-Type");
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
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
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
    httplib::Client client("127.0.0.1", m_port);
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
    int rc = RUN_ALL_TESTS();
    try {
        zf::test::ServerEnv::get().tearDown();
    } catch (const std::exception &e) {
        std::cerr << "server test environment teardown failed: " << e.what() << std::endl;
        rc = 1;
    }
    return rc;
}

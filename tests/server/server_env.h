#pragma once

#include "harness/served_service.h"
#include "http/http_server.h"
#include "http/service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zf::test {

/// Request lines in the order a caller sends them.
using Lines = std::vector<std::pair<std::string, std::string>>;

/// Encodes lines as the desktop client does: unreserved bytes as they are, blank as "+",
/// everything else %XX with uppercase hex.
std::string encodeLines(const Lines &lines);

struct Answer
{
    int status = 0;
    int code = 0;
    nlohmann::json data;
    std::string body;
    std::string contentType;
};

/// The server under test: one database (SQLite file or a fresh PostgreSQL database), the
/// service and an HTTP server on an ephemeral loopback port, shared by the whole run.
class ServerEnv
{
public:
    static ServerEnv &get();

    /// The service's database through sessions of the tests' own (on PostgreSQL named apart
    /// from the service's, see harnessUrl).
    Database &db() { return m_testDb ? *m_testDb : m_served->db(); }
    Service &service() { return m_served->service(); }
    int port() const { return m_served->port(); }
    const std::string &imagesDir() const { return m_images; }
    /// Moves the service's clock forward (login lock-out, token expiry).
    void advanceClock(long long seconds) { m_clockOffset += seconds; }
    /// Stops the service's clock where it is, so a test can stand on an exact second; it only
    /// moves by advanceClock until thawClock (every ShopTest starts thawed).
    void freezeClock();
    void thawClock() { m_frozenAt = 0; }

    Answer post(const std::string &endpoint, const Lines &lines, const std::string &token = {});
    Answer postRaw(const std::string &path, const std::string &body, const std::string &token = {});
    Answer getRaw(const std::string &path, const std::string &token = {});

    void setUp(const std::string &engine);
    void tearDown();

private:
    std::unique_ptr<ServedService> m_served;
    std::unique_ptr<Database> m_testDb;
    std::string m_images;
    std::atomic<long long> m_clockOffset{0};
    std::atomic<long long> m_frozenAt{0}; ///< 0 while the clock runs
};

/// A fresh shop per test: a super user "1", a clerk "2" with purchase and sale rights,
/// both logged in. Tests in one run never see each other's records.
class ShopTest : public ::testing::Test
{
protected:
    void SetUp() override;

    Answer post(const std::string &endpoint, Lines lines) { return env().post(endpoint, lines, token); }
    static ServerEnv &env() { return ServerEnv::get(); }
    std::string id() const { return std::to_string(shopId); }
    /// Creates another shop with its own super user; returns {shop id, token}.
    std::pair<long long, std::string> otherShop();
    std::string login(const std::string &shop, const std::string &num, const std::string &password);

    std::string shopName;
    long long shopId = 0;
    std::string token;      ///< super user
    std::string clerkToken; ///< purchase + sale only
    static constexpr const char *kPassword = "pass word 1";
};

} // namespace zf::test

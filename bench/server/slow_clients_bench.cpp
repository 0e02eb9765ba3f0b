// A normal client's login and product list while 200 connections from the same address
// send their headers a byte every two seconds: the slow ones hold no worker, so the normal
// requests answer as fast as without them.
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "harness/served_service.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace zf {
namespace {

constexpr int kSlowClients = 200;

/// Connections that each send a request head one byte at a time, reconnecting when the
/// server drops them for being too slow.
class Tricklers
{
public:
    explicit Tricklers(int port) : m_port(port)
    {
        for (int i = 0; i < kSlowClients; ++i)
            m_fds.push_back(open());
        m_thread = std::thread([this] { run(); });
    }
    ~Tricklers()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
    }

private:
    int open() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const char head[] = "POST /getAllProduct.do HTTP/1.1\r\nX-Slow: ";
        ::send(fd, head, sizeof head - 1, MSG_NOSIGNAL);
        return fd;
    }
    void run()
    {
        while (!m_stop) {
            for (int &fd : m_fds)
                if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
                    ::close(fd);
                    fd = open();
                }
            for (int i = 0; i < 20 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int m_port;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// The server as `serve` runs it (8 workers, production password hashing) on a SQLite file.
class Served
{
public:
    static Served &get()
    {
        static Served served;
        return served;
    }

    httplib::Result post(const std::string &path, const std::string &body, const std::string &token = {})
    {
        httplib::Client client("127.0.0.1", m_served->port());
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        return client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    }

    std::string shop, token;
    std::unique_ptr<Tricklers> slow;

private:
    Served()
    {
        ServedOptions options;
        options.folderPrefix = "zf-slow-";
        options.poolSize = 9;
        options.threads = 8;
        options.cheapPasswordHashing = false;
        m_served = std::make_unique<ServedService>(options);
        Accounts &accounts = m_served->service().accounts();
        const long long shopId = accounts.createShop("slow", "");
        accounts.createUser({"slow", "1", "店长", "bench password", true, {}});
        shop = std::to_string(shopId);
        {
            Database::Lease lease(m_served->db());
            const std::string type = MasterData::list(lease, kindByName("ProductType"), shopId, {})[0].values[0];
            for (int i = 0; i < 200; ++i)
                MasterData::add(lease, kindByName("Product"), shopId,
                                {{"productNum", "P" + std::to_string(1000 + i)}, {"productName", "商品"}, {"productTypeId", type}});
        }
        token = accounts.login("slow", "1", "bench password").token;
        slow = std::make_unique<Tricklers>(m_served->port());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ~Served() { slow.reset(); }

    std::unique_ptr<ServedService> m_served;
};

void BM_LoginWith200SlowClients(benchmark::State &state)
{
    Served &s = Served::get();
    for (auto _ : state) {
        auto res = s.post("/loginByUserNum.do?", "enterpriseName=slow&userNum=1&passWord=bench+password");
        if (!res || res->body.find("\"returnCode\":10001") == std::string::npos)
            state.SkipWithError("login failed");
    }
}
BENCHMARK(BM_LoginWith200SlowClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ProductListWith200SlowClients(benchmark::State &state)
{
    Served &s = Served::get();
    const std::string body = "enterpriseId=" + s.shop + "&supplierId=0&data=&isValid=1&pageSize=0";
    for (auto _ : state) {
        auto res = s.post("/getAllProduct.do?", body, s.token);
        if (!res || res->body.find("\"returnCode\":10001") == std::string::npos)
            state.SkipWithError("product list failed");
    }
}
BENCHMARK(BM_ProductListWith200SlowClients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace zf

BENCHMARK_MAIN();

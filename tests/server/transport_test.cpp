// The HTTP transport against broken and hostile clients: a request runs only when it has
// fully arrived within its limits; everything else runs nothing and ends the connection.
#include "books_fixture.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace zf::test {
namespace {

/// A plain TCP client that sends exactly the bytes it is given.
class RawClient
{
public:
    // Connects to the loopback on the given port and throws when the connection is refused. The
    // stopping test uses that throw to see that no new connection is taken.
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
    }
    // Closing the socket is how a test walks away from a connection, as when the budget test
    // resets its holder.
    ~RawClient() { ::close(m_fd); }

    /// False once the server has closed or reset the connection.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process. Partial sends continue from where they
            // stopped.
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Half-closes the connection: the server reads end of input while the reply can still be
    // received.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }

    /// Everything the server sends until it closes, or until `waitMs` pass without a byte.
    std::string receiveAll(int waitMs = 5000)
    {
        std::string out;
        char buffer[4096];
        // Each poll waits waitMs afresh, so the total can run longer while bytes keep coming. A
        // silent wait, an error or the server's close ends the loop.
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                break;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    /// True when the server closed the connection (within `waitMs`).
    bool closedByServer(int waitMs = 5000)
    {
        // Drains anything left first. A non-blocking recv then gives 0 on an orderly close or
        // fails with ECONNRESET on a reset. A connection still open fails with another errno and
        // counts as not closed.
        receiveAll(waitMs);
        char c;
        return ::recv(m_fd, &c, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
    }

private:
    int m_fd = -1;
};

// Builds the head of a POST with an empty query string. framing must end in "\r\n", and the final
// "\r\n" closes the head, so the body follows directly.
std::string postHead(const std::string &endpoint, const std::string &token, const std::string &framing)
{
    return "POST /" + endpoint + "? HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + framing + "\r\n";
}

// Encodes body as chunks of at most piece bytes with hex sizes. 10 bytes in pieces of 7 give
// "7\r\n...\r\n3\r\n...\r\n0\r\n\r\n"; an empty body gives only the closing "0" chunk.
std::string chunked(const std::string &body, std::size_t piece)
{
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Returns the number after "HTTP/1.1 ", or 0 when the reply is empty or starts otherwise. The
// cases use 0 to mean no reply at all.
int statusOf(const std::string &reply)
{
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

using TransportTest = BooksTest;

TEST_F(TransportTest, ARequestRunsOnlyWhenItsWholeBodyArrivedWithinTheLimits)
{
    userId();
    // A second server on the same service with a short read deadline, for the stalled case.
    HttpConfig quick;
    // Port 0 lets the system pick a free port, which start returns. The 300 ms deadline ends the
    // stalled case quickly.
    quick.port = 0;
    quick.threads = 2;
    quick.logRequests = false;
    quick.requestTimeoutMs = 300;
    HttpServer quickServer(env().service(), quick);
    const int quickPort = quickServer.start();

    // Builds a cash payment of 1000 to the supplier. Once stored, the cash balance reads -1000, so
    // a balance of 0 shows the request did not run.
    auto payment = [&](const std::string &num) {
        return encodeLines({{"billNum", num}, {"date", "2026-03-06 09:00:00"}, {"userId", userId()}, {"billType", "5"},
                            {"payTypeId", cash}, {"actualSum", "1000"}, {"partyId", supplier}, {"partyName", "名称"},
                            {"partyType", "1"}, {"comment", ""}, {"enterpriseId", id()}});
    };
    struct Case
    {
        const char *what;
        std::function<std::string(const std::string &body)> bytes; ///< what the client sends
        bool stall;        ///< keep the connection open without sending more
        int status;        ///< the reply's status; 0: no reply at all
    } cases[] = {
        {"body cut short, client closes",
         [&](const std::string &body) {
             // Declares the full length but sends two bytes less.
             return postHead("addBill.do", token, "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                    body.substr(0, body.size() - 2);
         },
         false, 0},
        {"body cut short, client stalls: the connection times out",
         [&](const std::string &body) {
             return postHead("addBill.do", token, "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                    body.substr(0, body.size() - 2);
         },
         true, 0},
        {"Content-Length over the limit, refused before the client sends its body",
         [&](const std::string &) {
             // Only the head goes out, so the limit must be judged from the declared 9,000,000
             // bytes and answered instead of a 100 Continue.
             return postHead("addBill.do", token, "Content-Length: 9000000\r\nExpect: 100-continue\r\n");
         },
         true, 413},
        {"Content-Length over the limit, body sent: refused once it has come",
         [&](const std::string &body) {
             // The real body is padded with 'a' up to the declared 9,000,000 bytes.
             return postHead("addBill.do", token, "Content-Length: 9000000\r\n") + body + std::string(9000000 - body.size(), 'a');
         },
         false, 413},
        {"chunked body over the limit, then a second request on the connection",
         [&](const std::string &body) {
             // Sends over 9 MiB in 64 KiB chunks, then a whole valid request for the same bill.
             // The connection must close after the 413, so the second request never runs and cash
             // stays 0.
             return postHead("addBill.do", token, "Transfer-Encoding: chunked\r\n") +
                    chunked(body + "&padding=" + std::string(9 * 1024 * 1024, 'a'), 65536) +
                    postHead("addBill.do", token, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
         },
         false, 413},
        {"chunk size that is not hex",
         [&](const std::string &body) {
             // "zz" cannot be read as a hex chunk size.
             return postHead("addBill.do", token, "Transfer-Encoding: chunked\r\n") + "zz\r\n" + body + "\r\n0\r\n\r\n";
         },
         false, 400},
        {"chunked body that ends early",
         [&](const std::string &body) {
             // Sends the first 40 bytes of a chunked stream in 7-byte pieces, so the stream stops
             // inside a chunk before the client closes.
             return postHead("addBill.do", token, "Transfer-Encoding: chunked\r\n") + chunked(body, 7).substr(0, 40);
         },
         false, 0},
        {"Content-Length and chunked together",
         [&](const std::string &body) {
             // Both framings at once must be refused rather than one of them chosen.
             return postHead("addBill.do", token, "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
                    chunked(body, 100);
         },
         false, 400},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh bill number, FK-CUT1 upward.
        const std::string num = "FK-CUT" + std::to_string(++n);
        // Stalled cases go to the quick server so its deadline ends them. The others half-close so
        // the server sees end of input.
        RawClient client(c.stall ? quickPort : env().port());
        client.send(c.bytes(payment(num)));
        if (!c.stall)
            client.finishSending();
        const std::string reply = client.receiveAll();
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        EXPECT_EQ(reply.find("returnCode"), std::string::npos) << "no envelope, least of all a success";
        EXPECT_TRUE(client.closedByServer());
        EXPECT_EQ(moneyOf(cash), "0") << "nothing was stored";
    }
    // The number was never taken: the whole request, sent again, is stored once.
    Answer again = env().postRaw("/addBill.do?", payment("FK-CUT1"), token);
    EXPECT_EQ(again.code, 10001) << again.body;
    EXPECT_EQ(moneyOf(cash), "-1000");
    quickServer.stop();
}

TEST_F(TransportTest, HeadersBeyondTheirLimitsGet431AndRunNothing)
{
    auto supplierBody = [&](const std::string &num) {
        return encodeLines({{"supplierNum", num}, {"supplierName", "供应商"}, {"enterpriseId", id()}});
    };
    auto manyHeaders = [](int count, std::size_t valueSize) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "X-Filler-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
        return out;
    };
    // The cases set the limits at 100 header lines and about 8 KiB of head. Forty 200-byte fillers
    // come to 10 × 213 + 30 × 214 = 8550 bytes, over 8 KiB while well under the line limit.
    struct Case
    {
        const char *what;
        std::string extraHeaders;
        int status;
    } cases[] = {
        {"95 more header lines: 100 in all", manyHeaders(95, 10), 200},
        {"96 more header lines: 101 in all", manyHeaders(96, 10), 431},
        {"one header of 9000 bytes", manyHeaders(1, 9000), 431},
        {"8 KiB in 40 lines", manyHeaders(40, 200), 431},
        {"a flood of 200,000 header lines", manyHeaders(200000, 4), 431},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string num = "S-H" + std::to_string(++n);
        const std::string body = supplierBody(num);
        RawClient client(env().port());
        // The head has 5 lines of its own: Host, Authorization, Content-Type, Content-Length, Connection.
        client.send(postHead("addSupplier.do", token,
                             c.extraHeaders + "Content-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n") +
                    body);
        const std::string reply = client.receiveAll();
        EXPECT_EQ(statusOf(reply), c.status) << reply.substr(0, 200);
        // Each case has its own supplier number, so the list shows whether this very request was
        // stored. It must answer success only when the request got 200.
        Answer list = post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", num}, {"isValid", "1"}});
        EXPECT_EQ(list.code == 10001, c.status == 200) << list.body;
    }
}

// Connections that never finish their request hold no worker: with ten times as many of them
// as workers, whole requests are still served. (The figures under load are a benchmark's.)
TEST_F(TransportTest, StalledConnectionsHoldNoWorker)
{
    HttpConfig config;
    config.port = 0;
    config.threads = 2;
    config.logRequests = false;
    // The 120 s deadline keeps the stalled connections open for the whole test, so no timeout
    // frees the two workers.
    config.requestTimeoutMs = 120000;
    HttpServer server(env().service(), config);
    const int port = server.start();
    std::vector<std::unique_ptr<RawClient>> stalled;
    // Opens twenty stalled connections on two workers. Odd ones stop inside a header line; even
    // ones send a whole head declaring 100 bytes, then only the 13 of "enterpriseId=".
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(std::make_unique<RawClient>(port));
        stalled.back()->send(i % 2 ? "POST /getAllProduct.do HTTP/1.1\r\nX-Slow: a"
                                   : postHead("getAllProduct.do", token, "Content-Length: 100\r\n") + "enterpriseId=");
    }
    httplib::Client client("127.0.0.1", port);
    // Each login must come back within 5 s despite the stalled connections.
    client.set_read_timeout(5, 0);
    for (int i = 0; i < 3; ++i) {
        auto res = client.Post("/loginByUserNum.do?", encodeLines({{"enterpriseName", shopName}, {"userNum", "1"},
                                                                   {"passWord", kPassword}}),
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_NE(res->body.find("\"returnCode\":10001"), std::string::npos) << res->body;
    }
    server.stop();
}

TEST_F(TransportTest, HealthAnswersWithoutATokenAndNothingElseIsOpen)
{
    HttpConfig config;
    config.port = 0;
    config.threads = 1;
    config.logRequests = false;
    // With this prefix, health is served at /zf/health, and the near misses below must give 404.
    config.prefix = "/zf/";
    HttpServer server(env().service(), config);
    const int port = server.start();
    httplib::Client client("127.0.0.1", port);
    // Sent with no Authorization header.
    const auto health = client.Get("/zf/health");
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, R"({"returnCode":10001,"data":"ok"})");
    for (const char *path : {"/health", "/zf/health/", "/zf/healthz", "/zf/health.do"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    server.stop();
}

// HTTPS with a shop's own self-signed certificate: a client that trusts it logs in; one that
// does not gets nothing, and one that speaks plain HTTP is told to use HTTPS.
TEST_F(TransportTest, ServesHttpsWithTheGivenCertificate)
{
    // The directory is named by process id, so concurrent runs keep their files apart.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zf-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    HttpConfig config;
    config.port = 0;
    config.threads = 2;
    config.logRequests = false;
    config.tlsCert = cert;
    config.tlsKey = key;
    HttpServer server(env().service(), config);
    const int port = server.start();
    const std::string login = encodeLines({{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}});

    httplib::SSLClient trusting("127.0.0.1", port);
    // Trusts the generated certificate as its own authority, so verification succeeds.
    trusting.set_ca_cert_path(cert.c_str());
    trusting.enable_server_certificate_verification(true);
    auto ok = trusting.Post("/loginByUserNum.do?", login, "application/x-www-form-urlencoded");
    ASSERT_TRUE(ok) << httplib::to_string(ok.error());
    EXPECT_NE(ok->body.find("\"returnCode\":10001"), std::string::npos) << ok->body;

    httplib::SSLClient untrusting("127.0.0.1", port);
    untrusting.enable_server_certificate_verification(true); // the system's authorities only
    // The handshake fails, so Post gives an empty result.
    EXPECT_FALSE(untrusting.Post("/loginByUserNum.do?", login, "application/x-www-form-urlencoded"));

    // Plain HTTP on the TLS port must get a readable 400, not a dropped connection.
    RawClient plain(port);
    plain.send("POST /loginByUserNum.do HTTP/1.1\r\nContent-Length: " + std::to_string(login.size()) + "\r\n\r\n" +
               login);
    const std::string told = plain.receiveAll(2000);
    EXPECT_EQ(statusOf(told), 400) << told;
    EXPECT_NE(told.find("HTTPS"), std::string::npos) << "a plain request is told to use HTTPS";
    EXPECT_EQ(told.find("returnCode"), std::string::npos);

    // TLS 1.2 only with ephemeral key exchange and AEAD ciphers; TLS 1.3.
    struct Suite
    {
        const char *flags;
        bool accepted;
    } suites[] = {
        {"-tls1_3", true},
        {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
        {"-tls1_2 -cipher AES128-GCM-SHA256", false},  // static RSA key exchange
        {"-tls1_2 -cipher AES128-SHA", false},         // static RSA, CBC with SHA-1
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false}, // CBC with SHA-1
        {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false},
    };
    for (const Suite &suite : suites) {
        SCOPED_TRACE(suite.flags);
        // s_client exits 0 when the handshake with the given version and cipher succeeds. Input
        // from /dev/null makes it quit right after.
        const std::string probe = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + suite.flags +
                                  " </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(probe.c_str()) == 0, suite.accepted);
    }
    server.stop();

    // A key that is not one, and a key of another certificate, are refused at start, naming the files.
    const std::string otherKey = (dir / "other.pem").string();
    // Makes a fresh key that belongs to no certificate, for the mismatch case.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + otherKey +
                           " 2>/dev/null").c_str()),
              0);
    // The certificate file given as key is not a key and must be named in the error. A key from
    // another pair must be reported as not matching.
    struct Broken
    {
        std::string key;
        std::string says;
    } broken[] = {{cert, "TLS私钥文件 " + cert}, {otherKey, "不匹配"}};
    for (const Broken &b : broken) {
        SCOPED_TRACE(b.says);
        HttpConfig wrong = config;
        wrong.tlsKey = b.key;
        try {
            // The key is checked when the server is built, so the constructor must throw.
            HttpServer refused(env().service(), wrong);
            ADD_FAILURE() << "started with a key that does not fit";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(TransportTest, WarnsWhenServingPlainHttpBeyondTheLoopback)
{
    // Plain HTTP bound to the loopback stays quiet; bound to all interfaces, it must warn on
    // stderr.
    for (const auto &[host, warns] : {std::pair{"127.0.0.1", false}, std::pair{"0.0.0.0", true}}) {
        SCOPED_TRACE(host);
        HttpConfig config;
        config.host = host;
        config.port = 0;
        config.threads = 1;
        config.logRequests = false;
        HttpServer server(env().service(), config);
        ::testing::internal::CaptureStderr();
        // Only what start writes is captured.
        server.start();
        const std::string err = ::testing::internal::GetCapturedStderr();
        server.stop();
        EXPECT_EQ(err.find("未加密") != std::string::npos, warns) << err;
    }
}

// Bodies held in memory share one budget: a request whose body would pass it is answered
// busy and closed, before login, and the share of a client that goes away is free again.
TEST_F(TransportTest, BodiesBeyondTheSharedBudgetAreAnsweredBusy)
{
    HttpConfig config;
    config.port = 0;
    config.threads = 2;
    config.logRequests = false;
    // Sets 16 MiB shared by all bodies held in memory.
    config.bodyBudget = 16 * 1024 * 1024;
    HttpServer server(env().service(), config);
    const int port = server.start();
    const std::string body = encodeLines({{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}});
    const std::string whole =
        postHead("getAllSupplier.do", token, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;

    // Two unfinished bodies of 8 MB each, one declared and one chunked, hold the whole budget.
    auto holder = std::make_unique<RawClient>(port);
    // Declares 8 MiB with no token and gets 100 Continue, so the size is taken before any login. A
    // little of the body follows.
    holder->send(postHead("addSupplier.do", "", "Content-Length: 8388608\r\nExpect: 100-continue\r\n"));
    ASSERT_EQ(statusOf(holder->receiveAll(1000)), 100);
    holder->send("enterpriseId=" + std::string(1000, 'x'));
    RawClient chunkedHolder(port);
    // Sends 8 MiB less 64 bytes of body in 64 KiB chunks, with the encoded stream cut at that same
    // length. The last chunk is never finished and the stream never ends.
    chunkedHolder.send(postHead("addSupplier.do", "", "Transfer-Encoding: chunked\r\n") +
                       chunked(std::string(8 * 1024 * 1024 - 64, 'x'), 65536).substr(0, 8 * 1024 * 1024 - 64));

    std::string refused;
    // Retries for up to about 5 s, since the chunked holder's bytes may still be arriving when the
    // first late request comes. A 503 must also close the connection.
    for (int attempt = 0; attempt < 50 && statusOf(refused) != 503; ++attempt) {
        RawClient late(port);
        late.send(whole);
        refused = late.receiveAll(2000);
        if (statusOf(refused) != 503)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        else
            EXPECT_TRUE(late.closedByServer());
    }
    EXPECT_EQ(statusOf(refused), 503) << refused.substr(0, 200);
    EXPECT_NE(refused.find(R"({"returnCode":10009,"data":"服务繁忙，请稍后再试"})"), std::string::npos) << refused;

    // Closing the declared holder must return its 8 MiB. The chunked holder stays open, so the
    // small request fits only once that share is released.
    holder.reset();
    Answer after;
    // Tries up to 50 times, 100 ms apart, since the server may notice the close a little later.
    for (int attempt = 0; attempt < 50 && after.code != 10001; ++attempt) {
        httplib::Client client("127.0.0.1", port);
        auto res = client.Post("/getAllSupplier.do?", {{"Authorization", "Bearer " + token}}, body,
                               "application/x-www-form-urlencoded");
        after.code = res && res->status == 200 && res->body.find("\"returnCode\":10001") != std::string::npos ? 10001 : 0;
        if (after.code != 10001)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(after.code, 10001) << "the budget is free again once its holder went away";
    server.stop();
}

// Stopping finishes what was taken: a request already arriving is served, with the connection
// told to close, while new connections are no longer taken.
TEST_F(TransportTest, StoppingLetsRequestsUnderWayFinish)
{
    HttpConfig config;
    config.port = 0;
    // One worker, so the request under way is the only one it can serve.
    config.threads = 1;
    config.logRequests = false;
    HttpServer server(env().service(), config);
    const int port = server.start();
    const std::string body = encodeLines({{"supplierNum", "S-DRAIN"}, {"supplierName", "收尾"}, {"enterpriseId", id()}});
    RawClient client(port);
    // Sends the head with Expect, then 10 bytes of body after the 100 Continue. The request is
    // under way but incomplete when stop is called.
    client.send(postHead("addSupplier.do", token,
                         "Content-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n"));
    ASSERT_EQ(statusOf(client.receiveAll(1000)), 100);
    client.send(body.substr(0, 10));

    // stop runs on its own thread because it may wait for the request under way. It is joined only
    // after the reply has come.
    std::thread stopper([&] { server.stop(); });
    bool refusedNew = false;
    // Tries a new connection about every 20 ms, up to 100 times, until connect is refused.
    for (int attempt = 0; attempt < 100 && !refusedNew; ++attempt) {
        try {
            RawClient probe(port);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } catch (const std::runtime_error &) {
            refusedNew = true;
        }
    }
    EXPECT_TRUE(refusedNew) << "a stopping server takes no new connection";
    // The rest of the body arrives only after new connections are refused, and the request must
    // still complete.
    client.send(body.substr(10));
    const std::string reply = client.receiveAll();
    stopper.join();
    EXPECT_EQ(statusOf(reply), 200) << reply;
    EXPECT_NE(reply.find("\"returnCode\":10001"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    // The supplier is then looked up through the fixture's own server.
    Answer list = post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", "S-DRAIN"}, {"isValid", "1"}});
    EXPECT_EQ(list.code, 10001) << list.body;
}

} // namespace
} // namespace zf::test

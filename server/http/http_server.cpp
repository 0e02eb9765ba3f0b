#include "http/http_server.h"

#include "http/request_reader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveMaxRequests = 100;
constexpr std::size_t kReadChunk = 64 * 1024;
// Replies below this go out in one write; longer ones are sent from where they were written.
constexpr std::size_t kJoinedReply = 64 * 1024;

void logLine(const std::string &what, int code, Clock::time_point started)
{
    static std::mutex mutex;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lock(mutex);
    std::cerr << stamp << ' ' << what << ' ' << code << ' ' << ms << "ms\n";
}

std::string contentTypeOf(const std::string &name)
{
    std::string ext = std::filesystem::path(name).extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".gif")
        return "image/gif";
    if (ext == ".bmp")
        return "image/bmp";
    return "application/octet-stream";
}

const char *reasonOf(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Internal Server Error";
    }
}

std::string bearerOf(const HttpRequest &req)
{
    // The scheme is case-insensitive (RFC 7235) and blanks separate it from the token.
    const std::string header = req.header("authorization");
    constexpr std::string_view scheme = "bearer";
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ')
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i])
            return {};
    const std::size_t token = header.find_first_not_of(' ', scheme.size());
    return token == std::string::npos ? std::string() : header.substr(token);
}

// %XX escapes of a request path; nothing when one is broken.
std::optional<std::string> decodedPath(std::string_view path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            out += path[i];
            continue;
        }
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

bool isEndpointName(std::string_view name)
{
    if (name.size() <= 3 || name.substr(name.size() - 3) != ".do")
        return false;
    for (char c : name.substr(0, name.size() - 3))
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

struct Response
{
    int status = 404;
    std::string contentType;
    std::string lead; ///< sent before the body: the envelope's opening around an endpoint's data
    std::string body;
    std::string_view tail; ///< sent after the body
    std::size_t length() const { return lead.size() + body.size() + tail.size(); }
};

} // namespace

bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

struct HttpServer::Impl
{
    struct Connection
    {
        int fd = -1;
        std::string peer;
        SSL *ssl = nullptr;
        bool wantWrite = false; ///< TLS needs the socket writable before it can read on
        bool draining = false;  ///< refused: what still arrives is read and dropped, then it closes
        std::size_t drained = 0;
        RequestReader reader;
        std::string pending; ///< bytes after the request being served
        HttpRequest request;
        Clock::time_point deadline;
        int served = 0;
    };
    using ConnectionPtr = std::unique_ptr<Connection>;

    Impl(Service &service, HttpConfig config) : service(service), config(std::move(config)) {}

    Service &service;
    HttpConfig config;
    SSL_CTX *tls = nullptr;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::thread loopThread;

    std::vector<ConnectionPtr> reading; ///< owned by the loop thread
    std::mutex mutex;                   ///< guards the members below
    std::condition_variable jobReady;
    std::deque<ConnectionPtr> jobs;
    std::vector<ConnectionPtr> returned; ///< kept-alive connections back from the workers
    std::map<std::string, int> perAddress;
    int open = 0;
    std::vector<std::thread> workers;

    HttpLimits limits() const { return {}; }

    void wake()
    {
        const char b = 1;
        [[maybe_unused]] auto n = ::write(wakeWrite, &b, 1);
    }

    // ---- bytes in and out ----

    /// > 0 bytes read, 0 closed, -1 would block, -2 failed.
    long receive(Connection &c, char *buffer, std::size_t size)
    {
        if (c.ssl) {
            ERR_clear_error();
            const int n = SSL_read(c.ssl, buffer, static_cast<int>(size));
            if (n > 0)
                return n;
            const int e = SSL_get_error(c.ssl, n);
            c.wantWrite = e == SSL_ERROR_WANT_WRITE;
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                return -1;
            return e == SSL_ERROR_ZERO_RETURN ? 0 : -2;
        }
        const ssize_t n = ::recv(c.fd, buffer, size, 0);
        if (n >= 0)
            return n;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
    }

    /// Writes all of `data` before `deadline`; false when the peer fails or is too slow.
    /// `more` says further parts of the same reply follow, so the kernel may join them.
    bool sendAll(Connection &c, std::string_view data, Clock::time_point deadline, bool more = false)
    {
        while (!data.empty()) {
            short waitFor = POLLOUT;
            if (c.ssl) {
                ERR_clear_error();
                const int n = SSL_write(c.ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                const int e = SSL_get_error(c.ssl, n);
                if (e == SSL_ERROR_WANT_READ)
                    waitFor = POLLIN;
                else if (e != SSL_ERROR_WANT_WRITE)
                    return false;
            } else {
                const ssize_t n = ::send(c.fd, data.data(), data.size(), MSG_NOSIGNAL | (more ? MSG_MORE : 0));
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{c.fd, waitFor, 0};
            if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    static std::string head(int status, const std::string &contentType, std::size_t length, bool keepAlive)
    {
        std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\n";
        if (!contentType.empty())
            out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + std::to_string(length) + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        return out;
    }

    /// A refusal from the reading side: status only, then the connection ends. Nothing ran.
    /// The rest of what the client sends is read and dropped for a moment, so that the
    /// refusal reaches a client still sending its body instead of a reset.
    ConnectionPtr refuse(ConnectionPtr c, int status)
    {
        if (!sendAll(*c, head(status, "", 0, false), Clock::now() + std::chrono::milliseconds(200))) {
            close(std::move(c));
            return nullptr;
        }
        if (c->ssl)
            SSL_shutdown(c->ssl);
        ::shutdown(c->fd, SHUT_WR);
        c->draining = true;
        c->wantWrite = false;
        c->deadline = Clock::now() + std::chrono::seconds(2);
        return c;
    }

    /// Drops what a refused client still sends; the connection back until it is done.
    ConnectionPtr drain(ConnectionPtr c)
    {
        constexpr std::size_t kMaxDrained = 16 * 1024 * 1024;
        char buffer[kReadChunk];
        for (;;) {
            const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return c;
            c->drained += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n <= 0 || c->drained > kMaxDrained) {
                close(std::move(c));
                return nullptr;
            }
        }
    }

    void close(ConnectionPtr c)
    {
        if (c->ssl) {
            SSL_shutdown(c->ssl);
            SSL_free(c->ssl);
        }
        ::close(c->fd);
        std::lock_guard lock(mutex);
        --open;
        if (--perAddress[c->peer] <= 0)
            perAddress.erase(c->peer);
    }

    // ---- the reading loop ----

    void accept()
    {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            char text[INET6_ADDRSTRLEN] = "";
            if (addr.ss_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&addr)->sin_addr, text, sizeof text);
            else if (addr.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_addr, text, sizeof text);
            {
                std::lock_guard lock(mutex);
                if (open >= config.maxConnections || perAddress[text] >= config.maxConnectionsPerAddress) {
                    if (perAddress[text] == 0)
                        perAddress.erase(text);
                    ::close(fd);
                    continue;
                }
                ++open;
                ++perAddress[text];
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->peer = text;
            c->reader = RequestReader(limits());
            c->deadline = Clock::now() + std::chrono::milliseconds(config.requestTimeoutMs);
            if (tls) {
                c->ssl = SSL_new(tls);
                if (!c->ssl) {
                    close(std::move(c));
                    continue;
                }
                SSL_set_fd(c->ssl, fd);
                SSL_set_accept_state(c->ssl);
            }
            reading.push_back(std::move(c));
        }
    }

    /// Feeds bytes to the connection's reader. Returns the connection while it is still
    /// being read; a complete request goes to the workers, a broken one is refused.
    ConnectionPtr feed(ConnectionPtr c, std::string_view data)
    {
        while (!data.empty()) {
            const bool started = c->reader.inRequest();
            std::size_t used = 0;
            const RequestReader::State state = c->reader.feed(data, used);
            data.remove_prefix(used);
            if (!started && c->reader.inRequest())
                c->deadline = Clock::now() + std::chrono::milliseconds(config.requestTimeoutMs);
            if (c->reader.takeExpectContinue() &&
                !sendAll(*c, "HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + std::chrono::milliseconds(200))) {
                close(std::move(c));
                return nullptr;
            }
            if (state == RequestReader::State::Failed) {
                const int status = c->reader.failureStatus();
                return refuse(std::move(c), status);
            }
            if (state == RequestReader::State::Complete) {
                c->request = c->reader.take();
                c->pending.assign(data);
                {
                    std::lock_guard lock(mutex);
                    jobs.push_back(std::move(c));
                }
                jobReady.notify_one();
                return nullptr;
            }
        }
        return c;
    }

    /// Reads what has arrived; the connection back while it is still being read.
    ConnectionPtr readFrom(ConnectionPtr c)
    {
        if (c->draining)
            return drain(std::move(c));
        char buffer[kReadChunk];
        for (;;) {
            const long n = receive(*c, buffer, sizeof buffer);
            if (n == -1)
                return c;
            if (n <= 0) {
                // Closed or failed before a whole request arrived: nothing runs.
                close(std::move(c));
                return nullptr;
            }
            c = feed(std::move(c), std::string_view(buffer, static_cast<std::size_t>(n)));
            if (!c || c->draining)
                return c;
        }
    }

    void loop()
    {
        std::vector<pollfd> fds;
        char drain[256];
        while (!stopping) {
            std::vector<ConnectionPtr> back;
            {
                std::lock_guard lock(mutex);
                back.swap(returned);
            }
            for (ConnectionPtr &c : back) {
                c->deadline = Clock::now() + std::chrono::milliseconds(config.idleTimeoutMs);
                const std::string pending = std::move(c->pending);
                c->pending.clear();
                // Pipelined bytes first, then whatever TLS holds decrypted already.
                if ((c = feed(std::move(c), pending)) && (c = readFrom(std::move(c))))
                    reading.push_back(std::move(c));
            }

            fds.clear();
            fds.push_back({wakeRead, POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const ConnectionPtr &c : reading) {
                fds.push_back({c->fd, static_cast<short>(POLLIN | (c->wantWrite ? POLLOUT : 0)), 0});
                next = std::min(next, c->deadline);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait) + 1)) < 0 &&
                errno != EINTR)
                break;
            if (fds[0].revents)
                while (::read(wakeRead, drain, sizeof drain) > 0) {
                }
            const auto now = Clock::now();
            std::vector<ConnectionPtr> still;
            still.reserve(reading.size());
            for (std::size_t i = 0; i < reading.size(); ++i) {
                ConnectionPtr c = std::move(reading[i]);
                if (fds[i + 2].revents)
                    c = readFrom(std::move(c));
                if (c && now >= c->deadline) {
                    // Too slow: a half-read request is refused, an idle connection just closed.
                    if (c->reader.inRequest() && !c->draining)
                        c = refuse(std::move(c), 408);
                    else
                        close(std::move(c));
                }
                if (c)
                    still.push_back(std::move(c));
            }
            reading.swap(still);
            if (fds[1].revents)
                accept();
        }
        for (ConnectionPtr &c : reading)
            close(std::move(c));
        reading.clear();
    }

    // ---- the workers ----

    Response respond(const HttpRequest &req)
    {
        Response res;
        const auto started = Clock::now();
        const std::string_view target = req.target;
        const auto path = decodedPath(target.substr(0, target.find('?')));
        if (!path || path->compare(0, config.prefix.size(), config.prefix) != 0)
            return res;
        const std::string rest = path->substr(config.prefix.size());
        const bool log = config.logRequests;
        if (req.method == "POST" && isEndpointName(rest)) {
            if (!service.hasRoute(rest)) {
                if (log)
                    logLine(rest, 404, started);
                return res;
            }
            Reply reply = service.handleForm(rest, req.body, bearerOf(req));
            res.status = 200;
            res.contentType = "application/json; charset=utf-8";
            // The data of a list runs to megabytes: it is sent from where the handler wrote it.
            res.lead = "{\"returnCode\":" + std::to_string(reply.code) + ",\"data\":";
            res.body = std::move(reply.data);
            res.tail = "}";
            if (log)
                logLine(rest, reply.code, started);
            return res;
        }
        if (req.method == "GET" && rest == "health") {
            // For start scripts and monitors: the service is up and answering.
            res.status = 200;
            res.contentType = "application/json; charset=utf-8";
            res.body = R"({"returnCode":10001,"data":"ok"})";
            return res;
        }
        if (req.method == "GET" && rest.rfind("imgs/", 0) == 0) {
            const std::string name = rest.substr(5);
            if (!config.imagesDir.empty() && !name.empty() && safeFileName(name) &&
                service.pictureVisible(name, bearerOf(req))) {
                const std::string file = (std::filesystem::path(config.imagesDir) / name).string();
                struct stat st{};
                // Only regular files of the folder itself: no links out of it.
                if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    std::ifstream in(file, std::ios::binary);
                    std::ostringstream data;
                    data << in.rdbuf();
                    if (in) {
                        res.status = 200;
                        res.contentType = contentTypeOf(name);
                        res.body = data.str();
                    }
                }
            }
            if (log)
                logLine("imgs", res.status, started);
        }
        return res;
    }

    void work()
    {
        for (;;) {
            ConnectionPtr c;
            {
                std::unique_lock lock(mutex);
                jobReady.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty())
                    return;
                c = std::move(jobs.front());
                jobs.pop_front();
            }
            Response res;
            try {
                res = respond(c->request);
            } catch (const std::exception &e) {
                std::cerr << "zhangfang-server: request failed: " << e.what() << std::endl;
                res = Response{};
                res.status = 500;
            }
            const bool keepAlive = res.status < 500 && c->request.keepAlive() &&
                                   ++c->served < kKeepAliveMaxRequests && !stopping;
            c->request = {};
            const auto deadline = Clock::now() + std::chrono::milliseconds(config.writeTimeoutMs);
            std::string out = head(res.status, res.contentType, res.length(), keepAlive) + res.lead;
            bool sent;
            if (res.body.size() < kJoinedReply) {
                out += res.body;
                out += res.tail;
                sent = sendAll(*c, out, deadline);
            } else {
                sent = sendAll(*c, out, deadline, true) && sendAll(*c, res.body, deadline, !res.tail.empty()) &&
                       sendAll(*c, res.tail, deadline);
            }
            if (!sent || !keepAlive) {
                close(std::move(c));
                continue;
            }
            {
                std::lock_guard lock(mutex);
                returned.push_back(std::move(c));
            }
            wake();
        }
    }

    // ---- start and stop ----

    int bind()
    {
        std::string host = config.host;
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo *found = nullptr;
        const std::string port = std::to_string(config.port);
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("无法监听 " + config.host + ":" + port);
        for (addrinfo *a = found; a && listener < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0)
                listener = fd;
            else
                ::close(fd);
        }
        ::freeaddrinfo(found);
        if (listener < 0)
            throw std::runtime_error("无法监听 " + config.host + ":" + port);
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const int bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                                           : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        wakeRead = pipeFds[0];
        wakeWrite = pipeFds[1];
        for (int i = 0; i < config.threads; ++i)
            workers.emplace_back([this] { work(); });
        return bound;
    }

    void shutDown()
    {
        stopping = true;
        jobReady.notify_all();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
        for (ConnectionPtr &c : jobs)
            close(std::move(c));
        jobs.clear();
        for (ConnectionPtr &c : returned)
            close(std::move(c));
        returned.clear();
        if (listener >= 0)
            ::close(listener);
        listener = -1;
    }
};

HttpServer::HttpServer(Service &service, HttpConfig config)
    : m_impl(std::make_unique<Impl>(service, std::move(config)))
{
    HttpConfig &c = m_impl->config;
    if (c.prefix.empty() || c.prefix.front() != '/')
        c.prefix.insert(0, "/");
    if (c.prefix.back() != '/')
        c.prefix += '/';
    if (c.threads < 1)
        c.threads = 1;
    service.setPictureFolder(c.imagesDir);
    if (service.config().compatOpenAccess && !isLoopback(c.host))
        throw std::runtime_error("--compat-open-access 只能在本机回环地址上使用");
    // A peer that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Lists of megabytes are written and freed on every request. Freed memory is kept for the
    // next one instead of going back to the kernel to be faulted in again page by page.
    static std::once_flag heapTuned;
    std::call_once(heapTuned, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
    if (!c.tlsCert.empty() || !c.tlsKey.empty()) {
        if (c.tlsCert.empty() || c.tlsKey.empty())
            throw std::runtime_error("--tls-cert 与 --tls-key 必须同时给出");
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx)
            throw std::runtime_error("无法初始化TLS");
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        if (SSL_CTX_use_certificate_chain_file(ctx, c.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, c.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("无法读取TLS证书或私钥");
        }
        m_impl->tls = ctx;
    }
}

HttpServer::~HttpServer()
{
    stop();
    for (int fd : {m_impl->wakeRead, m_impl->wakeWrite})
        if (fd >= 0)
            ::close(fd);
    if (m_impl->tls)
        SSL_CTX_free(m_impl->tls);
}

namespace {
void warnWithoutTls(const HttpConfig &config)
{
    if (config.tlsCert.empty() && !isLoopback(config.host))
        std::cerr << "zhangfang-server: 警告: 在 " << config.host
                  << " 上以未加密的HTTP提供服务，密码和登录凭据将以明文经过网络；请使用 --tls-cert/--tls-key，"
                     "或置于提供HTTPS的反向代理之后\n";
}
} // namespace

int HttpServer::start()
{
    warnWithoutTls(m_impl->config);
    const int port = m_impl->bind();
    m_impl->loopThread = std::thread([this] {
        m_impl->loop();
        m_impl->shutDown();
    });
    return port;
}

void HttpServer::run()
{
    warnWithoutTls(m_impl->config);
    m_impl->bind();
    m_impl->loop();
    m_impl->shutDown();
}

void HttpServer::stop()
{
    m_impl->stopping = true;
    if (m_impl->wakeWrite >= 0)
        m_impl->wake();
    if (m_impl->loopThread.joinable())
        m_impl->loopThread.join();
}

} // namespace zf

/*
 * Serves the service's endpoints over HTTP or HTTPS with libmicrohttpd, which runs the connections
 * on one to four event threads while a pool of worker threads runs the handlers. Each request
 * becomes a Request, kept as the connection's state. begin checks its head, receive gathers the
 * body within a per-request limit and a budget shared by all bodies, and onRequest then answers it
 * directly, runs a quick route on the event thread, or queues it and suspends the connection until
 * a worker resumes it. With TLS, a TlsDoor owns the listening socket and hands the library only
 * connections whose first byte opens a handshake. stop drains in-flight requests before the
 * library and workers end.
 */
#include "http/http_server.h"

#include "domain/errors.h"
#include "domain/masterdata.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zf {

namespace {

using Clock = std::chrono::steady_clock;

// Longest accepted request target in bytes, measured on the raw URL before any escape is decoded;
// longer ones get 414.
constexpr std::size_t kMaxRequestLine = 8192;
// Checked in begin against the total countHeader builds, in which each line counts as key, ": ",
// value and CRLF.
constexpr std::size_t kMaxHeaderBytes = 8192; ///< all header lines together
constexpr std::size_t kMaxHeaderLines = 100;
// Per-connection memory handed to the library as its connection memory limit.
constexpr std::size_t kConnectionMemory = 64 * 1024;
// Block size the library asks Payload::read to fill when sending an endpoint reply.
constexpr std::size_t kReplyBlock = 64 * 1024;
/// What a refused client may still send before its connection is closed without a reply.
constexpr std::size_t kMaxDropped = 16 * 1024 * 1024;
constexpr const char *kJson = "application/json; charset=utf-8";
/// The envelope of "busy", answered outside any endpoint.
const std::string kBusy = std::string(R"({"returnCode":10009,"data":")") + kBusyMessage + "\"}";
// The fixed reply of GET <prefix>health, answered without touching the service or a worker.
constexpr std::string_view kHealthy = R"({"returnCode":10001,"data":"ok"})";
/// The endpoint that decodes pictures: it runs on at most half the threads.
constexpr std::string_view kPictureUpload = "uploadPicture.do";

// Writes one access line to stderr: UTC time, what was asked, the reply code and the elapsed
// milliseconds. The static mutex keeps lines from several event and worker threads from
// interleaving.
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

// Picks the picture's Content-Type from its extension, lower-cased first, so "A.PNG" and "a.png"
// both give image/png; an unknown extension gives application/octet-stream.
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

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string header(MHD_Connection *c, const char *name)
{
    const char *value = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return value ? std::string(value) : std::string();
}

// Gives the token of an "Authorization: Bearer <token>" header, or empty. For "Bearer   abc" the
// scheme matches, the seventh character is a blank, and the first non-blank from there starts
// "abc"; "Bearerabc" and "Bearer " both give empty.
std::string bearerOf(MHD_Connection *c)
{
    // The scheme is case-insensitive (RFC 7235) and blanks separate it from the token.
    const std::string value = header(c, MHD_HTTP_HEADER_AUTHORIZATION);
    constexpr std::string_view scheme = "bearer";
    // The size check makes value[scheme.size()] a valid index before it is read.
    if (value.size() <= scheme.size() || value[scheme.size()] != ' ' ||
        !equalsNoCase(std::string_view(value).substr(0, scheme.size()), scheme))
        return {};
    const std::size_t token = value.find_first_not_of(' ', scheme.size());
    return token == std::string::npos ? std::string() : value.substr(token);
}

// Text form of the client's IPv4 or IPv6 address; empty when the library gives none or the family
// is another one.
std::string peerOf(MHD_Connection *c)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "";
    if (info && info->client_addr) {
        const sockaddr *addr = info->client_addr;
        if (addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(addr)->sin_addr, text, sizeof text);
        else if (addr->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_addr, text, sizeof text);
    }
    return text;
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
        // An escape needs two hex digits after the '%': "a%2" and "a%zz" give nullopt, which begin
        // turns into 404.
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
            return std::nullopt;
        // The two digits were checked above, so stoi cannot throw; "%41" appends 'A'.
        out += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// Accepts only one or more ASCII letters followed by ".do", so "list.do" passes while ".do",
// "a/b.do" and "x1.do" do not; any slash or dot in the name keeps it off the endpoint path.
bool isEndpointName(std::string_view name)
{
    if (name.size() <= 3 || name.substr(name.size() - 3) != ".do")
        return false;
    for (char c : name.substr(0, name.size() - 3))
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Reads a whole file as bytes; a file that can't be opened or read throws with `what` and the path
// in the message.
std::string readFile(const std::string &path, const char *what)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    // A stream that never opened fails here too, because reading its rdbuf sets failbit on `in`.
    if (!in)
        throw std::runtime_error(std::string("无法读取") + what + " " + path);
    return data.str();
}

/// Refuses a certificate and key that GnuTLS can't read or that do not belong together,
/// saying which file is at fault.
void checkCertificateAndKey(const HttpConfig &c, const std::string &certPem, const std::string &keyPem)
{
    // The datums point into the strings without copying; GnuTLS only reads them, and the strings
    // outlive every call below.
    gnutls_datum_t cert{reinterpret_cast<unsigned char *>(const_cast<char *>(certPem.data())),
                        static_cast<unsigned>(certPem.size())};
    gnutls_datum_t key{reinterpret_cast<unsigned char *>(const_cast<char *>(keyPem.data())),
                       static_cast<unsigned>(keyPem.size())};
    gnutls_x509_crt_t crt = nullptr;
    gnutls_x509_crt_init(&crt);
    // The certificate and the key are first imported alone, so a broken file is named before the
    // pair is tried together.
    const int certRc = gnutls_x509_crt_import(crt, &cert, GNUTLS_X509_FMT_PEM);
    gnutls_x509_crt_deinit(crt);
    if (certRc < 0)
        throw std::runtime_error("TLS证书文件 " + c.tlsCert + " 不是有效的PEM证书（" + gnutls_strerror(certRc) + "）");
    gnutls_x509_privkey_t pk = nullptr;
    gnutls_x509_privkey_init(&pk);
    // No password is given, so an encrypted key fails here.
    const int keyRc = gnutls_x509_privkey_import2(pk, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
    gnutls_x509_privkey_deinit(pk);
    if (keyRc < 0)
        throw std::runtime_error("TLS私钥文件 " + c.tlsKey + " 不是有效的无口令PEM私钥（" + gnutls_strerror(keyRc) +
                                 "）");
    gnutls_certificate_credentials_t creds = nullptr;
    gnutls_certificate_allocate_credentials(&creds);
    // Loading both into credentials is what detects a key that doesn't match the certificate; the
    // credentials are freed at once because the library is given the PEM text itself.
    const int pairRc = gnutls_certificate_set_x509_key_mem(creds, &cert, &key, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(creds);
    if (pairRc == GNUTLS_E_CERTIFICATE_KEY_MISMATCH)
        throw std::runtime_error("TLS证书 " + c.tlsCert + " 与私钥 " + c.tlsKey + " 不匹配");
    if (pairRc < 0)
        throw std::runtime_error("无法使用TLS证书 " + c.tlsCert + " 与私钥 " + c.tlsKey + "（" +
                                 gnutls_strerror(pairRc) + "）");
    // The priority string is parsed once here so a bad one stops start-up with a clear message
    // rather than inside the library.
    gnutls_priority_t priorities = nullptr;
    const char *at = nullptr;
    if (gnutls_priority_init(&priorities, c.tlsPriorities.c_str(), &at) < 0)
        throw std::runtime_error("TLS优先级字符串无效: " + c.tlsPriorities);
    gnutls_priority_deinit(priorities);
}

/// An endpoint's reply: the envelope's opening, the data as the handler wrote it, and the
/// closing brace, sent in blocks without being joined into one string.
struct Payload
{
    std::string lead;
    std::string body;
    std::string_view tail = "}";
    // Total length announced to the library, which uses it as the reply's Content-Length.
    std::uint64_t size() const { return lead.size() + body.size() + tail.size(); }

    // Copies from absolute offset `pos` as if lead, body and tail were one string. With lead 20,
    // body 100, tail 1, pos 50 and max 64: the lead is skipped (pos becomes 30), then 64 bytes
    // come from body offset 30 and the loop stops at max. A pos at or past the end writes nothing
    // and reports end of stream.
    static ssize_t read(void *cls, std::uint64_t pos, char *buf, std::size_t max)
    {
        const auto *p = static_cast<const Payload *>(cls);
        std::size_t written = 0;
        for (std::string_view part : {std::string_view(p->lead), std::string_view(p->body), p->tail}) {
            if (pos >= part.size()) {
                pos -= part.size();
                continue;
            }
            const std::size_t n = std::min<std::size_t>(part.size() - pos, max - written);
            std::memcpy(buf + written, part.data() + pos, n);
            written += n;
            pos = 0;
            if (written == max)
                break;
        }
        // An empty result only happens once pos reaches size(), so end of stream is never
        // signalled early.
        return written > 0 ? static_cast<ssize_t>(written) : MHD_CONTENT_READER_END_OF_STREAM;
    }
    // Called by the library when it drops the response, which owns the Payload from creation on.
    static void free(void *cls) { delete static_cast<Payload *>(cls); }
};

/// The listening socket of HTTPS. A connection goes to the library once its first byte shows a
/// TLS handshake; one that starts in plain HTTP is told to use HTTPS and closed, instead of
/// failing a handshake without a word.
class TlsDoor
{
public:
    // Takes ownership of `listener`; the config is held by reference and must outlive the door.
    // The wake pipe lets close interrupt epoll_wait at once.
    TlsDoor(int listener, const HttpConfig &config) : m_listener(listener), m_config(config)
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        int pipeFds[2];
        if (m_epoll < 0 || ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("无法初始化HTTPS监听");
        m_wakeRead = pipeFds[0];
        m_wakeWrite = pipeFds[1];
        watch(m_listener);
        watch(m_wakeRead);
    }
    // close stops the thread first, so the pending map and descriptors are no longer touched while
    // they are closed here.
    ~TlsDoor()
    {
        close();
        for (auto &[fd, pending] : m_pending)
            ::close(fd);
        for (int fd : {m_epoll, m_wakeRead, m_wakeWrite})
            ::close(fd);
    }

    // Must be called after the daemon exists, since the loop hands connections straight to it.
    void start(MHD_Daemon *daemon)
    {
        m_daemon = daemon;
        m_thread = std::thread([this] { loop(); });
    }
    /// Takes no new connection; what waits for its first byte is closed.
    void close()
    {
        // Only a started door has a thread; the byte written to the pipe wakes epoll_wait so the
        // loop sees m_stopping without waiting out its 250 ms timeout.
        if (m_thread.joinable()) {
            m_stopping = true;
            const char b = 1;
            [[maybe_unused]] auto n = ::write(m_wakeWrite, &b, 1);
            m_thread.join();
        }
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
    }

private:
    // A connection accepted but not yet classified: its address is kept to pass to the library,
    // and its peer text keys the per-address count.
    struct Pending
    {
        sockaddr_storage addr{};
        socklen_t length = 0;
        std::string peer;
        // Set from requestTimeoutMs at accept; the loop closes the connection once it passes with
        // no first byte.
        Clock::time_point deadline;
    };

    void watch(int fd)
    {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    }

    // Removes the descriptor from epoll and from the pending counts, but leaves closing it to the
    // caller, since firstByte may hand it to the library instead.
    void drop(int fd)
    {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        auto it = m_pending.find(fd);
        if (it != m_pending.end()) {
            // The per-address entry is erased when its count reaches zero so the map only holds
            // addresses with waiting connections.
            if (--m_perAddress[it->second.peer] <= 0)
                m_perAddress.erase(it->second.peer);
            m_pending.erase(it);
        }
    }

    // Accepts until the non-blocking listener has no more connections, so one readiness event
    // drains the whole backlog.
    void accept()
    {
        for (;;) {
            Pending p;
            p.length = sizeof p.addr;
            const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&p.addr), &p.length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            char text[INET6_ADDRSTRLEN] = "";
            if (p.addr.ss_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&p.addr)->sin_addr, text, sizeof text);
            else if (p.addr.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&p.addr)->sin6_addr, text, sizeof text);
            p.peer = text;
            // Over the total or per-address limit the connection is closed at once with no reply;
            // these limits are the same ones given to the library.
            if (static_cast<int>(m_pending.size()) >= m_config.maxConnections ||
                m_perAddress[p.peer] >= m_config.maxConnectionsPerAddress) {
                ::close(fd);
                continue;
            }
            ++m_perAddress[p.peer];
            p.deadline = Clock::now() + std::chrono::milliseconds(m_config.requestTimeoutMs);
            m_pending.emplace(fd, std::move(p));
            watch(fd);
        }
    }

    // Decides from the first byte alone what to do with a connection, then forgets it either way.
    void firstByte(int fd)
    {
        unsigned char first = 0;
        // MSG_PEEK leaves the byte in the socket so the library's TLS handshake still reads it.
        const ssize_t n = ::recv(fd, &first, 1, MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Copied before drop, which erases the map entry that holds the address.
        Pending p = m_pending.at(fd);
        drop(fd);
        if (n == 1 && first == 0x16) { // a TLS handshake record
            MHD_add_connection(m_daemon, fd, reinterpret_cast<sockaddr *>(&p.addr), p.length);
            return;
        }
        // Any other first byte is taken as plain HTTP and answered with 400; a closed peer (n ==
        // 0) or a read error is just closed.
        if (n == 1) {
            // What the client sent is read first, so that closing does not reset the reply.
            char buffer[16384];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            static constexpr std::string_view text = "此端口只接受HTTPS连接，请使用 https:// 开头的服务地址\n";
            const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                      "Content-Length: " + std::to_string(text.size()) +
                                      "\r\nConnection: close\r\n\r\n" + std::string(text);
            [[maybe_unused]] auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
        }
        ::close(fd);
    }

    // Runs on the door's own thread: accepts, classifies first bytes, and sweeps deadlines. The
    // 250 ms wait bounds how late an expired connection is closed.
    void loop()
    {
        epoll_event events[64];
        while (!m_stopping) {
            const int n = ::epoll_wait(m_epoll, events, 64, 250);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_listener)
                    accept();
                else if (fd != m_wakeRead && m_pending.count(fd))
                    firstByte(fd);
            }
            const auto now = Clock::now();
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                const int fd = it->first;
                // The iterator moves on before drop can erase the entry it points at.
                ++it;
                if (now >= m_pending.at(fd).deadline) {
                    drop(fd);
                    ::close(fd);
                }
            }
        }
    }

    int m_listener;
    const HttpConfig &m_config;
    MHD_Daemon *m_daemon = nullptr;
    int m_epoll = -1, m_wakeRead = -1, m_wakeWrite = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::map<int, Pending> m_pending; ///< connections whose first byte has not come yet
    std::map<std::string, int> m_perAddress;
};

} // namespace

// Event threads from the worker count: a quarter, at least 1 and at most 4; 2 workers give 1, 8
// give 2, 32 give 4.
int eventThreadsFor(int threads)
{
    return std::clamp(threads / 4, 1, 4);
}

// Matches "localhost", IPv6 "::1" with or without brackets, and any host text starting with
// "127.".
bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// Holds all server state; the library's static callbacks reach it through their cls pointer.
struct HttpServer::Impl
{
    /// One request from its head to its end, kept as the connection's state by the library.
    struct Request
    {
        // Endpoint is a POST to a known route; Picture a GET under imgs/; Health the liveness
        // check; NotFound any other path, answered 404 once the request has arrived.
        enum class Kind { Endpoint, Picture, Health, NotFound };
        Kind kind = Kind::Endpoint;
        MHD_Connection *connection = nullptr;
        std::string name; ///< endpoint name, or the picture's file name
        std::string bearer;
        std::string peer;
        std::string body;
        // Matches the body's reserved capacity, not its length; it is what release gives back to
        // bodyBytes.
        std::size_t charged = 0; ///< bytes of `body`'s buffer counted in the shared budget
        bool queued = false;     ///< handed to the threads; the connection is suspended
        bool answered = false;   ///< a response is queued
        bool bodyExpected = false;   ///< the head announced a body
        bool waitsToSend = false;    ///< "Expect: 100-continue": nothing is sent before it is asked for
        bool bodyStarted = false;
        std::uint64_t declared = 0;  ///< Content-Length, when given
        int refusal = 0;             ///< the status to answer once what still arrives has been dropped
        std::string_view refusalBody;
        std::size_t dropped = 0;
        std::atomic<bool> done{false};
        Reply reply;
        int pictureFd = -1;
        std::uint64_t pictureSize = 0;
        Clock::time_point started = Clock::now();
    };

    // The quick-route map gets all its keys here with a zero average, so each quick route starts
    // out answered on the event thread.
    Impl(Service &service, HttpConfig config) : service(service), config(std::move(config))
    {
        for (const std::string &name : service.quickRoutes())
            quick.try_emplace(name, 0);
    }

    Service &service;
    HttpConfig config;
    std::string certPem, keyPem;
    MHD_Daemon *daemon = nullptr;
    std::unique_ptr<TlsDoor> door; ///< HTTPS only
    int boundPort = 0;

    /// Quick routes and how long each has lately taken (microseconds, a moving average). The
    /// keys are fixed at start; the values are read and written by every thread.
    std::unordered_map<std::string, std::atomic<std::uint32_t>> quick;

    // Shared by every connection; charge keeps it at or below config.bodyBudget.
    std::atomic<std::size_t> bodyBytes{0}; ///< all request bodies held at once
    // Once set, every reply carries "Connection: close", so kept-alive connections end after their
    // current request.
    std::atomic<bool> draining{false};

    std::mutex mutex; ///< guards the members below
    std::condition_variable jobReady;
    std::condition_variable settled; ///< a request ended, or the server stopped
    std::deque<Request *> jobs;
    std::vector<std::thread> workers;
    int picturesRunning = 0;
    // Cap on workers decoding pictures at once; set in startDaemon to half the workers, at least
    // one.
    int pictureThreads = 1;
    // Requests begun and not yet completed; stop waits for it to reach zero.
    int inFlight = 0;
    bool stopping = false; ///< workers finish the queue, then end; nothing new is queued
    // Set by the first stop so that a second caller waits for it instead of stopping again.
    bool stopCalled = false;
    bool stopped = false;

    // ---- the budget of request bodies ----

    bool charge(std::size_t bytes)
    {
        // Lock-free reservation: a failed compare_exchange reloads `held`, so the budget test
        // reruns on the current total. With a 10 MB budget and 9 MB held, a 2 MB request is
        // refused and nothing is added.
        std::size_t held = bodyBytes.load();
        do {
            if (held + bytes > config.bodyBudget)
                return false;
        } while (!bodyBytes.compare_exchange_weak(held, held + bytes));
        return true;
    }

    // Returns the charged bytes and frees the buffer; swapping with an empty string frees
    // capacity, which clear would keep. Calling it twice is harmless since charged is then zero.
    void release(Request &r)
    {
        bodyBytes -= r.charged;
        r.charged = 0;
        std::string().swap(r.body);
    }

    // ---- replies ----

    MHD_Result answer(Request *r, MHD_Connection *c, int status, std::string_view body = {},
                      const char *contentType = nullptr, bool close = false)
    {
        // The body is copied, so callers may pass views of temporaries.
        MHD_Response *res =
            MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (!res)
            return MHD_NO;
        if (contentType)
            MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
        if (close || draining)
            MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(status), res);
        MHD_destroy_response(res);
        // Marks the request so later library calls for it only drain leftover upload data.
        if (r)
            r->answered = true;
        return queued;
    }

    /// A refusal: the status, then the connection ends; nothing ran. A client that is sending
    /// its body is answered once the body has come (read and dropped, up to kMaxDropped), so that
    /// closing the connection does not reset the reply away before the client reads it.
    MHD_Result refuse(Request *r, MHD_Connection *c, int status, std::string_view body = {})
    {
        release(*r);
        // A client sending its body, or about to (a body announced without 100-continue and no
        // larger than kMaxDropped), is answered later from onRequest. One waiting for 100-continue
        // sends nothing unasked, and a larger declared body would exceed the drop limit, so both
        // are answered now.
        const bool sendsBody = r->bodyStarted || (r->bodyExpected && !r->waitsToSend && r->declared <= kMaxDropped);
        if (!sendsBody)
            return answer(r, c, status, body, body.empty() ? nullptr : kJson, true);
        // refusalBody is a view, so callers pass only bodies that live for the whole run, such as
        // kBusy.
        r->refusal = status;
        r->refusalBody = body;
        return MHD_YES;
    }

    // Wraps the handler's data in {"returnCode":N,"data":...} and hands it to Payload::read, so a
    // large list is not copied into one more string.
    MHD_Result answerEndpoint(Request &r, MHD_Connection *c)
    {
        auto *p = new Payload;
        p->lead = "{\"returnCode\":" + std::to_string(r.reply.code) + ",\"data\":";
        p->body = std::move(r.reply.data);
        // The library takes the Payload and frees it through Payload::free, so it is deleted here
        // only when no response was made.
        MHD_Response *res = MHD_create_response_from_callback(p->size(), kReplyBlock, &Payload::read, p, &Payload::free);
        if (!res) {
            delete p;
            return MHD_NO;
        }
        MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, kJson);
        if (draining)
            MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, res);
        MHD_destroy_response(res);
        r.answered = true;
        if (config.logRequests)
            logLine(r.name, r.reply.code, r.started);
        return queued;
    }

    // Replies with the file descriptor runJob opened, or 404 when the picture was not visible or
    // not a regular file.
    MHD_Result answerPicture(Request &r, MHD_Connection *c)
    {
        if (config.logRequests)
            logLine("imgs", r.pictureFd < 0 ? 404 : 200, r.started);
        if (r.pictureFd < 0)
            return answer(&r, c, MHD_HTTP_NOT_FOUND);
        // Sent from the file as the client takes it: a slow reader holds no thread.
        MHD_Response *res = MHD_create_response_from_fd64(r.pictureSize, r.pictureFd);
        if (!res)
            return MHD_NO;
        // Cleared so onCompleted does not close a descriptor the response now reads from.
        r.pictureFd = -1; // the response owns it now
        MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, contentTypeOf(r.name).c_str());
        if (draining)
            MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result queued = MHD_queue_response(c, MHD_HTTP_OK, res);
        MHD_destroy_response(res);
        r.answered = true;
        return queued;
    }

    // ---- the library's calls ----

    static MHD_Result onRequest(void *cls, MHD_Connection *c, const char *url, const char *method,
                                const char * /*version*/, const char *upload, std::size_t *uploadSize, void **state)
    {
        // The library calls this once with the head, once per body piece, once with no data when
        // the request is complete, and again after each resume; *state carries the Request between
        // these calls.
        auto *self = static_cast<Impl *>(cls);
        auto *r = static_cast<Request *>(*state);
        if (!r)
            return self->begin(c, url, method, state);
        // Data arriving after a reply was queued is thrown away.
        if (r->answered) {
            *uploadSize = 0;
            return MHD_YES;
        }
        // During a deferred refusal the body is counted and dropped; past kMaxDropped bytes MHD_NO
        // closes the connection without a reply.
        if (r->refusal && *uploadSize > 0) {
            r->dropped += *uploadSize;
            *uploadSize = 0;
            return r->dropped > kMaxDropped ? MHD_NO : MHD_YES;
        }
        // The deferred refusal goes out once the body has ended.
        if (r->refusal)
            return self->answer(r, c, r->refusal, r->refusalBody, r->refusalBody.empty() ? nullptr : kJson, true);
        if (*uploadSize > 0)
            return self->receive(*r, c, upload, uploadSize);
        // Answered once the request has wholly arrived, so the connection may carry the next.
        if (r->kind == Request::Kind::Health)
            return self->answer(r, c, MHD_HTTP_OK, kHealthy, kJson);
        if (r->kind == Request::Kind::NotFound)
            return self->answer(r, c, MHD_HTTP_NOT_FOUND);
        // A fast quick route runs right here; anything else is queued once. After the worker
        // resumes the connection, `done` picks the right reply.
        if (!r->queued && self->answersHere(*r))
            return self->runHere(*r, c);
        if (!r->queued)
            return self->enqueue(*r, c);
        if (r->done)
            return r->kind == Request::Kind::Endpoint ? self->answerEndpoint(*r, c) : self->answerPicture(*r, c);
        // Reached while queued and not yet done; nothing is queued, so the library waits for the
        // resume.
        return MHD_YES;
    }

    // Adds one header line to the pair: the count and the bytes, each line counted as key, ": ",
    // value and CRLF, so "Host: a" adds 9.
    static MHD_Result countHeader(void *cls, MHD_ValueKind, const char *key, const char *value)
    {
        auto *totals = static_cast<std::pair<std::size_t, std::size_t> *>(cls);
        ++totals->first;
        totals->second += std::strlen(key) + 2 + (value ? std::strlen(value) : 0) + 2;
        return MHD_YES;
    }

    /// The head has arrived: answer what needs no thread, and admit the rest.
    MHD_Result begin(MHD_Connection *c, const char *url, const char *method, void **state)
    {
        // Owned by the connection from here and deleted in onCompleted, which also pairs the
        // inFlight increment below.
        auto *r = new Request;
        r->connection = c;
        *state = r;
        {
            std::lock_guard lock(mutex);
            ++inFlight;
        }
        // Content-Length is read raw, because a chunked body also counts as a body but has no
        // length.
        const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const std::string coding = header(c, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        r->declared = length ? std::strtoull(length, nullptr, 10) : 0; // the library has checked it is a number
        r->bodyExpected = r->declared > 0 || !coding.empty();
        r->waitsToSend = header(c, MHD_HTTP_HEADER_EXPECT).find("100-continue") != std::string::npos;
        std::pair<std::size_t, std::size_t> headers{0, 0};
        MHD_get_connection_values(c, MHD_HEADER_KIND, &countHeader, &headers);
        // The header limits are checked before the URL, so an oversized head is refused whatever
        // it asks for.
        if (headers.first > kMaxHeaderLines || headers.second > kMaxHeaderBytes)
            return refuse(r, c, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE);
        if (std::strlen(url) > kMaxRequestLine)
            return refuse(r, c, MHD_HTTP_URI_TOO_LONG);
        // The raw URL is kept by keepRaw, so this is the only decoding; a broken escape or a path
        // outside the prefix is NotFound.
        const auto path = decodedPath(url);
        if (!path || path->compare(0, config.prefix.size(), config.prefix) != 0) {
            r->kind = Request::Kind::NotFound;
            return MHD_YES;
        }
        const std::string rest = path->substr(config.prefix.size());
        const std::string_view verb = method;

        if (verb == "GET" && rest == "health") {
            r->kind = Request::Kind::Health;
            return MHD_YES;
        }

        // A known route, with a length or chunked coding that is allowed and fits, gets its whole
        // declared length charged and reserved up front; a chunked body is charged as it grows in
        // receive.
        if (verb == "POST" && isEndpointName(rest)) {
            if (!service.hasRoute(rest)) {
                if (config.logRequests)
                    logLine(rest, 404, r->started);
                return refuse(r, c, MHD_HTTP_NOT_FOUND);
            }
            // A request with both Transfer-Encoding and Content-Length is refused outright.
            if (!coding.empty() && length)
                return refuse(r, c, MHD_HTTP_BAD_REQUEST);
            if (!coding.empty() && !equalsNoCase(coding, "chunked"))
                return refuse(r, c, MHD_HTTP_NOT_IMPLEMENTED);
            // Checked before charging, so a too-large declaration never takes from the shared
            // budget.
            if (r->declared > config.maxBody)
                return refuse(r, c, MHD_HTTP_CONTENT_TOO_LARGE);
            if (r->declared > 0) {
                if (!charge(r->declared))
                    return refuse(r, c, MHD_HTTP_SERVICE_UNAVAILABLE, kBusy);
                r->charged = r->declared;
                r->body.reserve(r->declared);
            }
            r->name = rest;
            r->bearer = bearerOf(c);
            r->peer = peerOf(c);
            return MHD_YES;
        }

        // The file name follows "imgs/"; whether the caller may see it is decided later by the
        // service in runJob.
        if (verb == "GET" && rest.rfind("imgs/", 0) == 0) {
            r->kind = Request::Kind::Picture;
            r->name = rest.substr(5);
            // The request is turned into NotFound here, not refused, so it is answered 404 once it
            // has arrived.
            if (config.imagesDir.empty() || r->name.empty() || !safeFileName(r->name)) {
                if (config.logRequests)
                    logLine("imgs", 404, r->started);
                r->kind = Request::Kind::NotFound;
            }
            r->bearer = bearerOf(c);
            return MHD_YES;
        }
        r->kind = Request::Kind::NotFound;
        return MHD_YES;
    }

    /// A piece of the body: kept within the request's limit and the budget of all bodies.
    MHD_Result receive(Request &r, MHD_Connection *c, const char *data, std::size_t *size)
    {
        // Every byte is taken, whatever happens below, so the library never hands the same data
        // again.
        const std::size_t n = *size;
        *size = 0;
        r.bodyStarted = true;
        // A body for anything but an endpoint is refused: 404 for an unknown path, 400 for health
        // or pictures.
        if (r.kind != Request::Kind::Endpoint)
            return refuse(&r, c, r.kind == Request::Kind::NotFound ? MHD_HTTP_NOT_FOUND : MHD_HTTP_BAD_REQUEST);
        const std::size_t need = r.body.size() + n;
        if (need > config.maxBody)
            return refuse(&r, c, MHD_HTTP_CONTENT_TOO_LARGE);
        if (need > r.charged) {
            // A body of unknown length grows by doubling, each step charged before it is taken.
            const std::size_t grown = std::min(config.maxBody, std::max(need, r.charged * 2));
            if (!charge(grown - r.charged))
                return refuse(&r, c, MHD_HTTP_SERVICE_UNAVAILABLE, kBusy);
            r.charged = grown;
            r.body.reserve(grown);
        }
        r.body.append(data, n);
        return MHD_YES;
    }

    // ---- quick reads, answered by the event thread ----

    /// A handing-over to a worker and back costs two thread wake-ups, more than a quick read
    /// itself. A quick route that has grown slow (a shop with a very long list) goes back to
    /// the workers until it is quick again, so no event thread is held for long.
    static constexpr std::uint32_t kQuickMicros = 2000;

    // Only endpoints in the quick map whose average time is under kQuickMicros (2 ms) run on the
    // event thread.
    bool answersHere(const Request &r) const
    {
        if (r.kind != Request::Kind::Endpoint)
            return false;
        const auto it = quick.find(r.name);
        return it != quick.end() && it->second.load(std::memory_order_relaxed) < kQuickMicros;
    }

    // Updates a quick route's average by one eighth of the difference, with a sample capped at ten
    // seconds. From 1000 µs, a 9000 µs run gives 1000 + 8000/8 = 2000, no longer under the limit,
    // so the route moves to the workers, which keep updating it until it is quick again.
    void timed(const std::string &name, Clock::time_point started)
    {
        const auto it = quick.find(name);
        if (it == quick.end())
            return;
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        const auto sample = static_cast<std::int64_t>(std::min<std::int64_t>(took, 10'000'000));
        const auto average = static_cast<std::int64_t>(it->second.load(std::memory_order_relaxed));
        it->second.store(static_cast<std::uint32_t>(average + (sample - average) / 8), std::memory_order_relaxed);
    }

    MHD_Result runHere(Request &r, MHD_Connection *c)
    {
        const auto started = Clock::now();
        // Marked as queued so a later call for this request cannot run it again.
        r.queued = true;
        runJob(r);
        r.done = true;
        timed(r.name, started);
        return answerEndpoint(r, c);
    }

    /// The request has wholly arrived: it waits for a thread with its connection set aside.
    MHD_Result enqueue(Request &r, MHD_Connection *c)
    {
        // Pushed under the same mutex that stop sets `stopping` under, so no job is queued after
        // the workers have been told to finish.
        std::unique_lock lock(mutex);
        if (stopping) {
            lock.unlock();
            return refuse(&r, c, MHD_HTTP_SERVICE_UNAVAILABLE, kBusy);
        }
        r.queued = true;
        // Suspended before the job is visible to workers, so a worker's resume never comes before
        // this suspend.
        MHD_suspend_connection(c);
        jobs.push_back(&r);
        lock.unlock();
        jobReady.notify_one();
        return MHD_YES;
    }

    // The library's end of a request, whether answered, refused or broken off. It frees the
    // Request and any unsent picture descriptor, and wakes stop when inFlight drops.
    static void onCompleted(void *cls, MHD_Connection *, void **state, MHD_RequestTerminationCode)
    {
        auto *self = static_cast<Impl *>(cls);
        auto *r = static_cast<Request *>(*state);
        if (!r)
            return;
        *state = nullptr;
        self->release(*r);
        if (r->pictureFd >= 0)
            ::close(r->pictureFd);
        delete r;
        {
            std::lock_guard lock(self->mutex);
            --self->inFlight;
        }
        self->settled.notify_all();
    }

    // Library messages are cut to 511 bytes, their line ends trimmed, and written to stderr.
    static void onLog(void *, const char *format, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::cerr << "zhangfang-server: http: " << line << '\n';
    }

    /// Paths are decoded here, so that a broken escape is refused rather than guessed.
    static std::size_t keepRaw(void *, MHD_Connection *, char *s) { return std::strlen(s); }

    // ---- the threads that run endpoints ----

    static bool decodesPictures(const Request &r)
    {
        // Only the picture upload endpoint counts against pictureThreads.
        return r.kind == Request::Kind::Endpoint && r.name == kPictureUpload;
    }

    /// The first queued request a thread may take: picture decoding only while fewer than
    /// half the threads decode.
    Request *takeJob()
    {
        // Called with the mutex held. Takes the oldest job, skipping picture uploads while
        // pictureThreads are already decoding; with 8 workers at most 4 decode at once.
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (decodesPictures(**it) && picturesRunning >= pictureThreads)
                continue;
            Request *r = *it;
            jobs.erase(it);
            return r;
        }
        return nullptr;
    }

    // Runs on a worker, or on the event thread for quick routes. A handler exception becomes an
    // internal-error reply, and the body is freed either way since the reply no longer needs it.
    void runJob(Request &r)
    {
        try {
            if (r.kind == Request::Kind::Endpoint) {
                r.reply = service.handleForm(r.name, r.body, r.bearer, r.peer);
            } else if (service.pictureVisible(r.name, r.bearer)) {
                const std::string file = (std::filesystem::path(config.imagesDir) / r.name).string();
                // Only regular files of the folder itself: no links out of it.
                const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                // fstat on the opened descriptor checks the file itself, so it can't change
                // between the check and the send.
                struct stat st{};
                if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
                    r.pictureFd = fd;
                    r.pictureSize = static_cast<std::uint64_t>(st.st_size);
                } else if (fd >= 0) {
                    ::close(fd);
                }
            }
        } catch (const std::exception &e) {
            std::cerr << "zhangfang-server: request failed: " << e.what() << std::endl;
            r.reply = {code::kInternal, "\"服务器内部错误，请稍后再试\""};
        }
        release(r);
    }

    // Worker loop. The wait's predicate takes a job, and the thread returns only when stopping
    // with nothing left queued, so every queued job still runs.
    void work()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            Request *r = nullptr;
            jobReady.wait(lock, [&] { return (r = takeJob()) || (stopping && jobs.empty()); });
            if (!r)
                return;
            const bool picture = decodesPictures(*r);
            // Counted under the mutex, so takeJob in other threads sees it before they choose.
            picturesRunning += picture;
            lock.unlock();
            const auto started = Clock::now();
            runJob(*r);
            timed(r->name, started);
            // Set before the resume, so the next onRequest call on the event thread finds the
            // reply ready.
            r->done = true;
            MHD_resume_connection(r->connection);
            lock.lock();
            // A finished picture decode may let a skipped picture job be taken, so every waiting
            // worker is woken to look again.
            if (picture) {
                --picturesRunning;
                jobReady.notify_all();
            }
        }
    }

    // ---- start and stop ----

    int startDaemon()
    {
        pictureThreads = std::max(1, config.threads / 2);
        // Rounds milliseconds up to whole seconds, at least one: 1500 ms gives 2 s, 0 gives 1 s.
        const auto seconds = [](int ms) { return static_cast<unsigned>(std::max(1, (ms + 999) / 1000)); };
        // The library has one inactivity time-out for a connection, whatever it waits for.
        const unsigned timeout =
            seconds(std::min({config.requestTimeoutMs, config.idleTimeoutMs, config.writeTimeoutMs}));

        std::string host = config.host;
        // "[::1]" becomes "::1", the form getaddrinfo takes; only the first address found is used.
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        addrinfo *found = nullptr;
        const std::string port = std::to_string(config.port);
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
            throw std::runtime_error("无法监听 " + config.host + ":" + port);
        sockaddr_storage addr{};
        std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
        ::freeaddrinfo(found);

        // The library polls with epoll on its own threads and lets connections be suspended while
        // a worker runs.
        unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
        if (addr.ss_family == AF_INET6)
            flags |= MHD_USE_IPv6;
        // With TLS the library gets no listening socket; this one is bound here and handed to the
        // TlsDoor.
        if (!certPem.empty()) {
            // HTTPS: the door listens and hands the library only connections that speak TLS.
            flags |= MHD_USE_TLS | MHD_USE_NO_LISTEN_SOCKET;
            const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int one = 1;
            // The bind length follows the family, since sockaddr_storage is larger than either.
            const socklen_t length = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                ::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0 || ::listen(fd, 512) != 0) {
                if (fd >= 0)
                    ::close(fd);
                throw std::runtime_error("无法监听 " + config.host + ":" + port);
            }
            sockaddr_storage bound{};
            socklen_t boundLength = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
            // Read back from the socket, so a configured port of 0 reports the port the kernel
            // chose.
            boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                                          : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
            door = std::make_unique<TlsDoor>(fd, config);
        }
        const auto eventThreads = static_cast<unsigned>(eventThreadsFor(config.threads));

        // The library's options; keepRaw stops it from unescaping paths, so decodedPath can refuse
        // broken escapes.
        std::vector<MHD_OptionItem> options = {
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::onLog), nullptr},
            {MHD_OPTION_CONNECTION_LIMIT, config.maxConnections, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, config.maxConnectionsPerAddress, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, timeout, nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), this},
            {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&Impl::keepRaw), nullptr},
        };
        if (eventThreads > 1)
            options.push_back({MHD_OPTION_THREAD_POOL_SIZE, eventThreads, nullptr});
        // Without a door the library opens the listening socket itself from the resolved address.
        if (!door) {
            options.push_back({MHD_OPTION_SOCK_ADDR, 0, &addr});
            options.push_back({MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr});
            options.push_back({MHD_OPTION_LISTEN_BACKLOG_SIZE, 512, nullptr});
        }
        if (!certPem.empty()) {
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(certPem.c_str())});
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(keyPem.c_str())});
            options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(config.tlsPriorities.c_str())});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});

        {
            // Reset so a server stopped earlier can be started again.
            std::lock_guard lock(mutex);
            stopping = false;
            stopCalled = false;
            stopped = false;
        }
        // Workers start before the daemon, so the first queued request already has a thread to
        // take it.
        for (int i = 0; i < config.threads; ++i)
            workers.emplace_back([this] { work(); });
        daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_ARRAY,
                                  options.data(), MHD_OPTION_END);
        // On failure the workers are stopped and the door, with its socket, is closed before
        // throwing.
        if (!daemon) {
            stopWorkers();
            door.reset();
            throw std::runtime_error("无法监听 " + config.host + ":" + port);
        }
        if (door) {
            door->start(daemon);
        } else {
            const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
            boundPort = info ? info->port : config.port;
        }
        return boundPort;
    }

    // Workers finish the queued jobs, then end; joining waits for them all.
    void stopWorkers()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        jobReady.notify_all();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
    }

    // Stops once; any other caller waits until the first is done, or returns at once when nothing
    // is running.
    void stop()
    {
        std::unique_lock lock(mutex);
        if (!daemon || stopCalled) {
            settled.wait(lock, [&] { return stopped || !daemon; });
            return;
        }
        stopCalled = true;
        lock.unlock();
        // No new connections; kept-alive ones are told to close with their next reply.
        draining = true;
        // The door closes its socket and the connections still waiting for a first byte; without
        // it the library gives its listening socket back to be closed.
        if (door) {
            door->close();
        } else {
            const MHD_socket listener = MHD_quiesce_daemon(daemon);
            if (listener != MHD_INVALID_SOCKET)
                ::close(listener);
        }
        lock.lock();
        // In-flight requests get up to drainTimeoutMs to end before the workers and the library
        // are stopped regardless.
        settled.wait_for(lock, std::chrono::milliseconds(config.drainTimeoutMs), [&] { return inFlight == 0; });
        lock.unlock();
        // Queued jobs still run and resume their connections before MHD_stop_daemon closes
        // everything.
        stopWorkers(); // what is queued still runs, and its connection is resumed
        MHD_stop_daemon(daemon);
        door.reset();
        lock.lock();
        daemon = nullptr;
        stopped = true;
        lock.unlock();
        settled.notify_all();
    }
};

// Normalises the config, checks where open access may be used, tunes the heap once per process,
// and loads and checks the TLS files, so a bad setup fails here before anything listens.
HttpServer::HttpServer(Service &service, HttpConfig config)
    : m_impl(std::make_unique<Impl>(service, std::move(config)))
{
    HttpConfig &c = m_impl->config;
    // The prefix always starts and ends with a slash: "api" becomes "/api/", and an empty one
    // becomes "/".
    if (c.prefix.empty() || c.prefix.front() != '/')
        c.prefix.insert(0, "/");
    if (c.prefix.back() != '/')
        c.prefix += '/';
    // At least one worker, so queued jobs always have a thread.
    c.threads = std::max(1, c.threads);
    service.setPictureFolder(c.imagesDir);
    if (service.config().compatOpenAccess && !isLoopback(c.host))
        throw std::runtime_error("--compat-open-access 只能在本机回环地址上使用");
    // A peer that goes away mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Lists of megabytes are written and freed on every request. Freed memory is kept for the
    // next one instead of going back to the kernel to be faulted in again page by page.
    static std::once_flag heapTuned;
    // 32 MiB and 64 MiB: blocks below 32 MiB come from the heap instead of their own mappings, and
    // the heap is trimmed only when 64 MiB sit free at its top.
    std::call_once(heapTuned, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
    // A certificate and a key must come together; either alone throws.
    if (!c.tlsCert.empty() || !c.tlsKey.empty()) {
        if (c.tlsCert.empty() || c.tlsKey.empty())
            throw std::runtime_error("--tls-cert 与 --tls-key 必须同时给出");
        m_impl->certPem = readFile(c.tlsCert, "TLS证书文件");
        m_impl->keyPem = readFile(c.tlsKey, "TLS私钥文件");
        checkCertificateAndKey(c, m_impl->certPem, m_impl->keyPem);
    }
}

// stop returns at once when the server never started.
HttpServer::~HttpServer()
{
    stop();
    // The private key does not outlive the server in freed memory.
    std::fill(m_impl->keyPem.begin(), m_impl->keyPem.end(), '\0');
}

namespace {
// Warns on stderr when a non-loopback host is served without TLS; loopback is left silent.
void warnWithoutTls(const HttpConfig &config)
{
    if (config.tlsCert.empty() && !isLoopback(config.host))
        std::cerr << "zhangfang-server: 警告: 在 " << config.host
                  << " 上以未加密的HTTP提供服务，密码和登录凭据将以明文经过网络；请使用 --tls-cert/--tls-key，"
                     "或置于提供HTTPS的反向代理之后\n";
}
} // namespace

// Returns the port actually bound, useful when 0 was asked for.
int HttpServer::start()
{
    warnWithoutTls(m_impl->config);
    return m_impl->startDaemon();
}

// Blocks until another thread calls stop.
void HttpServer::run()
{
    start();
    wait();
}

// Returns once stop has finished; stopped is set and signalled under the same mutex.
void HttpServer::wait()
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->settled.wait(lock, [&] { return m_impl->stopped; });
}

// Safe to call from several threads: only the first does the stopping, and the rest wait for it to
// finish.
void HttpServer::stop()
{
    m_impl->stop();
}

} // namespace zf

#include "http/http_server.h"

#include "domain/errors.h"
#include "http/form.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zf {

namespace {

constexpr std::size_t kMaxBody = 8 * 1024 * 1024;

std::string regexEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

void logLine(const std::string &what, int code, std::chrono::steady_clock::time_point started)
{
    static std::mutex mutex;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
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

std::string bearerOf(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    const std::string scheme = "Bearer ";
    if (header.size() > scheme.size() && header.compare(0, scheme.size(), scheme) == 0)
        return header.substr(scheme.size());
    return {};
}

} // namespace

bool isLoopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

HttpServer::HttpServer(Service &service, HttpConfig config) : m_service(service), m_config(std::move(config))
{
    if (m_config.prefix.empty() || m_config.prefix.front() != '/')
        m_config.prefix.insert(0, "/");
    if (m_config.prefix.back() != '/')
        m_config.prefix += '/';
    if (m_config.threads < 1)
        m_config.threads = 1;
    if (m_service.config().compatOpenAccess && !isLoopback(m_config.host))
        throw std::runtime_error("--compat-open-access 只能在本机回环地址上使用");
    if (!m_config.tlsCert.empty() || !m_config.tlsKey.empty()) {
        if (m_config.tlsCert.empty() || m_config.tlsKey.empty())
            throw std::runtime_error("--tls-cert 与 --tls-key 必须同时给出");
        auto tls = std::make_unique<httplib::SSLServer>(m_config.tlsCert.c_str(), m_config.tlsKey.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("无法读取TLS证书或私钥");
        m_server = std::move(tls);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    setUp();
}

HttpServer::~HttpServer()
{
    stop();
}

void HttpServer::setUp()
{
    httplib::Server &svr = *m_server;
    const int threads = m_config.threads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    svr.set_payload_max_length(kMaxBody);
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(10, 0);
    svr.set_keep_alive_max_count(100);
    svr.set_keep_alive_timeout(5);
    // Replies go out as header and body writes; without this, delayed ACKs stall each
    // kept-alive request by tens of milliseconds.
    svr.set_tcp_nodelay(true);

    const bool log = m_config.logRequests;
    // The body is read by the handler itself so that forms of any size up to the payload
    // limit are accepted (the library's own form parser stops at 8 KiB).
    svr.Post(regexEscape(m_config.prefix) + R"(([A-Za-z]+\.do))",
             [this, log](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
                 const auto started = std::chrono::steady_clock::now();
                 const std::string name = req.matches[1];
                 if (!m_service.hasRoute(name)) {
                     res.status = 404;
                     if (log)
                         logLine(name, 404, started);
                     return;
                 }
                 std::string body;
                 read([&](const char *data, std::size_t length) {
                     body.append(data, length);
                     return body.size() <= kMaxBody;
                 });
                 Reply reply;
                 try {
                     reply = m_service.handle(name, decodeForm(body), bearerOf(req));
                 } catch (const DomainError &e) {
                     reply = {code::kBadInput, jsonString(e.what())};
                 }
                 std::string out = "{\"returnCode\":" + std::to_string(reply.code) + ",\"data\":";
                 out += reply.data;
                 out += '}';
                 res.set_content(std::move(out), "application/json; charset=utf-8");
                 if (log)
                     logLine(name, reply.code, started);
             });

    svr.Get(regexEscape(m_config.prefix) + R"(imgs/(.+))", [this, log](const httplib::Request &req, httplib::Response &res) {
        const auto started = std::chrono::steady_clock::now();
        const std::string name = req.matches[1];
        res.status = 404;
        if (!m_config.imagesDir.empty() && safeFileName(name)) {
            const std::string path = (std::filesystem::path(m_config.imagesDir) / name).string();
            struct stat st{};
            // Only regular files of the folder itself: no links out of it.
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                std::ifstream in(path, std::ios::binary);
                std::ostringstream data;
                data << in.rdbuf();
                if (in) {
                    res.status = 200;
                    res.set_content(data.str(), contentTypeOf(name).c_str());
                }
            }
        }
        if (log)
            logLine("imgs", res.status, started);
    });
}

int HttpServer::bind()
{
    int port = m_config.port == 0 ? m_server->bind_to_any_port(m_config.host)
                                  : (m_server->bind_to_port(m_config.host, m_config.port) ? m_config.port : -1);
    if (port <= 0)
        throw std::runtime_error("无法监听 " + m_config.host + ":" + std::to_string(m_config.port));
    return port;
}

int HttpServer::start()
{
    int port = bind();
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return port;
}

void HttpServer::run()
{
    bind();
    m_server->listen_after_bind();
}

void HttpServer::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace zf

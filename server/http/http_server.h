#pragma once

#include "http/service.h"

#include <cstddef>
#include <memory>
#include <string>

namespace zf {

/// The GnuTLS priorities of HTTPS: TLS 1.3, and TLS 1.2 with ephemeral key exchange and
/// AEAD ciphers only.
inline constexpr const char *kDefaultTlsPriorities =
    "SECURE128:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-RSA:-DHE-RSA:-DHE-DSS:-CIPHER-ALL:+AES-256-GCM:"
    "+AES-128-GCM:+CHACHA20-POLY1305:+AES-256-CCM:+AES-128-CCM:-MAC-ALL:+AEAD";

struct HttpConfig
{
    std::string host = "127.0.0.1";
    int port = 8086;              ///< 0 picks a free port
    std::string prefix = "/";     ///< path before the endpoint names; starts and ends with "/"
    std::string imagesDir;        ///< folder served under prefix + "imgs/"; empty serves none
    int threads = 8;              ///< threads that run endpoints; pictures are decoded on at most half
    std::string tlsCert;          ///< both set: HTTPS
    std::string tlsKey;
    std::string tlsPriorities = kDefaultTlsPriorities;
    bool logRequests = true;      ///< one line per request on stderr
    int requestTimeoutMs = 15000; ///< a connection whose request stops arriving is closed after this
    int idleTimeoutMs = 5000;     ///< a kept-alive connection waits this long for its next request
    int writeTimeoutMs = 10000;   ///< a reply that is not taken for this long ends its connection
    int maxConnections = 4096;    ///< open connections in all; more are refused at once
    int maxConnectionsPerAddress = 256;
    std::size_t maxBody = 8 * 1024 * 1024;      ///< one request body; more is answered 413
    std::size_t bodyBudget = 64 * 1024 * 1024;  ///< all request bodies held at once; more is answered 503
    int drainTimeoutMs = 10000;   ///< on stop, requests already taken may finish within this
};

/// The library's event threads for `threads` worker threads (1 to 4). Each may hold a database
/// session while it answers a quick read, so the pool needs this many beyond the workers'.
int eventThreadsFor(int threads);

/// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string &host);

/// The service on HTTP (GNU libmicrohttpd): POST prefix + name.do with a form body,
/// GET prefix + imgs/NAME, and GET prefix + health for start scripts and monitors.
/// Connections are read and written by the library's event threads; an endpoint runs on a
/// thread of the service's own once its whole body has arrived, with its connection set
/// aside meanwhile, so slow or broken clients hold no thread. Quick reads of master data are
/// answered by the event thread itself while they stay quick.
class HttpServer
{
public:
    HttpServer(Service &service, HttpConfig config);
    ~HttpServer();

    /// Binds and starts serving on background threads; returns the bound port.
    /// Throws std::runtime_error when the address can't be bound.
    int start();
    /// Binds and serves until stop().
    void run();
    /// Returns once a started server has stopped.
    void wait();
    /// Stops taking connections, lets the requests already taken finish (within the drain
    /// time-out), then closes everything. Safe to call from any thread, more than once.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zf

#pragma once

#include "http/service.h"

#include <memory>
#include <string>

namespace zf {

struct HttpConfig
{
    std::string host = "127.0.0.1";
    int port = 8086;              ///< 0 picks a free port
    std::string prefix = "/";     ///< path before the endpoint names; starts and ends with "/"
    std::string imagesDir;        ///< folder served under prefix + "imgs/"; empty serves none
    int threads = 8;
    std::string tlsCert;          ///< both set: HTTPS
    std::string tlsKey;
    bool logRequests = true;      ///< one line per request on stderr
    int requestTimeoutMs = 15000; ///< a request's head and body must arrive within this
    int idleTimeoutMs = 5000;     ///< a kept-alive connection waits this long for its next request
    int writeTimeoutMs = 10000;   ///< a reply must be taken within this
    int maxConnections = 4096;    ///< open connections in all; more are closed at once
    int maxConnectionsPerAddress = 256;
};

/// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string &host);

/// The service on HTTP: POST prefix + name.do with a form body, GET prefix + imgs/NAME, and
/// GET prefix + health for start scripts and monitors.
/// One thread reads every connection until a request has fully arrived; only whole
/// requests reach the worker threads, so slow or broken clients hold no worker.
class HttpServer
{
public:
    HttpServer(Service &service, HttpConfig config);
    ~HttpServer();

    /// Binds and starts serving on a background thread; returns the bound port.
    /// Throws std::runtime_error when the address can't be bound.
    int start();
    /// Binds and serves on the calling thread until stop().
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zf

#pragma once

#include "http/service.h"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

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
};

/// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopback(const std::string &host);

/// The service on HTTP: POST prefix + name.do with a form body, GET prefix + imgs/NAME.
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
    int bind();
    void setUp();

    Service &m_service;
    HttpConfig m_config;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

} // namespace zf

/*
 * Helpers that run the built server program for tests. program runs it once through a shell and
 * returns its merged output and exit status. freePort picks a loopback port, and Served starts a
 * long-running serve process on it, waits until it answers, and stops it when destroyed. post and
 * login send HTTP requests to that process on the port given at construction; login builds on post
 * and parses its JSON reply.
 */
#include "program.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ hands the test's own environment to the spawned server.
extern char **environ;

namespace zf::test {

Outcome program(const std::vector<std::string> &args, const std::string &input, const std::string &runAs)
{
    // runAs is a command prefix. Each argument is wrapped in single quotes so one containing
    // spaces stays one argument, and 2>&1 merges standard error into the captured output.
    std::string command = runAs.empty() ? ZF_SERVER_BINARY : runAs + " " + ZF_SERVER_BINARY;
    for (const std::string &a : args)
        command += " '" + a + "'";
    command += " 2>&1";
    if (!input.empty())
        command = "printf '%s\\n' '" + input + "' | " + command;
    Outcome run;
    FILE *pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A program ended by a signal has no exit code and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int freePort()
{
    // The value-initialised port of zero asks the kernel for any free one; getsockname reads back
    // the port it chose. Closing the socket releases that port, so it is only known to be free at
    // that moment.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

Served::Served(const std::string &db, int port) : m_port(port)
{
    std::vector<std::string> args = {
        ZF_SERVER_BINARY, "serve", "--quiet", "--db", db, "--listen", "127.0.0.1:" + std::to_string(port)};
    std::vector<char *> argv;
    // argv points into the strings of args, which live until after posix_spawn returns.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, ZF_SERVER_BINARY, nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the server");
    httplib::Client client("127.0.0.1", port);
    // Polls /health up to 200 times, 50 ms apart, giving the server about ten seconds to answer.
    for (int i = 0; i < 200; ++i) {
        if (auto res = client.Get("/health"); res && res->status == 200)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    // The child is killed and reaped before throwing, because a constructor that throws never runs
    // the destructor that would stop it.
    throw std::runtime_error("the server did not answer");
}

// waitpid blocks until the server has exited, so the next test never meets a still-running process
// on the same database.
Served::~Served()
{
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::string Served::post(const std::string &endpoint, const Lines &lines, const std::string &token)
{
    httplib::Client client("127.0.0.1", m_port);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    auto res = client.Post(("/" + endpoint).c_str(), headers, encodeLines(lines),
                           "application/x-www-form-urlencoded");
    // A failed request yields the text "no reply" instead of throwing, so callers can print it in
    // assertion messages.
    return res ? res->body : "no reply";
}

std::string Served::login(const std::string &password)
{
    // json::parse throws on a body that is not JSON, including "no reply". get<std::string> throws
    // when data.token is missing or not a string.
    const auto reply = nlohmann::json::parse(post(
        "loginByUserNum.do", {{"enterpriseName", "演示店铺"}, {"userNum", "1"}, {"passWord", password}}));
    return reply["data"]["token"].get<std::string>();
}

} // namespace zf::test

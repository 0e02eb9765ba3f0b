#pragma once

// The real zhangfang-server program, run by the command-line tests.
#include "server_env.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zf::test {

struct Outcome
{
    int status = -1;
    std::string output; ///< standard output and standard error together
};

/// Runs the program with arguments and optional standard input (one line); `runAs` goes before
/// the program on the shell's command line (e.g. "setpriv --reuid=…"). Returns exit status and output.
Outcome program(const std::vector<std::string> &args, const std::string &input = {},
                const std::string &runAs = {});

/// A loopback port nothing listens on at the moment.
int freePort();

/// A `serve` process on the database, stopped (SIGTERM) when destroyed.
class Served
{
public:
    Served(const std::string &db, int port);
    ~Served();
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;

    std::string post(const std::string &endpoint, const Lines &lines, const std::string &token = {});
    /// Logs in as user 1 of the demo shop; returns the token.
    std::string login(const std::string &password);

private:
    pid_t m_pid = -1;
    int m_port;
};

} // namespace zf::test

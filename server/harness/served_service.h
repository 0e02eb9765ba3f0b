#pragma once

#include "http/http_server.h"
#include "http/service.h"
#include "store/database.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zf {

/// How a served service is started.
struct ServedOptions
{
    /// "sqlite": a file in a fresh folder; "postgresql": a fresh database on the server that
    /// ZF_TEST_PG_URL names, dropped again at the end.
    std::string engine = "sqlite";
    std::string folderPrefix = "zf-served-"; ///< name of the temporary folder before a unique suffix
    std::size_t poolSize = 4;
    int threads = 4;
    /// The cheapest Argon2id settings, for runs with many logins; off: those `serve` uses.
    bool cheapPasswordHashing = true;
    std::function<long long()> clock; ///< the accounts' clock; empty: the system clock
    bool servePictures = false;       ///< serve the folder's "imgs" under imgs/
    /// Runs on the migrated database, through a session of its own, before the service opens its
    /// pool: bulk loads that are not what is measured.
    std::function<void(Database &db, const AccountsConfig &accounts)> prepare;
};

/// The service on an ephemeral loopback port over a database of its own, as tests and
/// benchmarks talk to it; everything is stopped and removed again on destruction.
class ServedService
{
public:
    explicit ServedService(const ServedOptions &options);
    /// Stops as `stop()` does; a failure to drop the PostgreSQL database is only logged.
    ~ServedService();
    ServedService(const ServedService &) = delete;
    ServedService &operator=(const ServedService &) = delete;

    Database &db() { return *m_db; }
    Service &service() { return *m_service; }
    int port() const { return m_port; }
    /// The temporary folder; the database file of an SQLite run lies in it.
    const std::string &folder() const { return m_folder; }
    /// The folder served under imgs/ (inside `folder()`), when pictures are served.
    std::string picturesFolder() const { return m_folder + "/imgs"; }

    /// Stops the server, drops the PostgreSQL database and removes the folder; throws when the
    /// database can't be dropped. Nothing happens a second time.
    void stop();

private:
    std::string m_folder;
    std::string m_pgAdminUrl;
    std::string m_pgDatabase;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<HttpServer> m_http;
    int m_port = 0;
};

/// The application_name of the harness's own PostgreSQL sessions (set-up, bulk loads, checks),
/// so the server's log tells them from the service's.
inline constexpr const char *kHarnessApplicationName = "zhangfang-harness";
/// `url` under kHarnessApplicationName; an SQLite address as it is.
DatabaseUrl harnessUrl(const DatabaseUrl &url);

/// Form lines encoded as the desktop client does: unreserved bytes as they are, a blank as
/// "+", everything else %XX with uppercase hex.
std::string encodeForm(const std::vector<std::pair<std::string, std::string>> &lines);

} // namespace zf

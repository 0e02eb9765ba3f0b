#include "store/database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>
#include <stdexcept>

namespace zf {

DatabaseUrl DatabaseUrl::parse(const std::string &text)
{
    DatabaseUrl url;
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        url.engine = Engine::PostgreSQL;
        url.target = text;
    } else {
        url.engine = Engine::SQLite;
        url.target = text.rfind("sqlite:", 0) == 0 ? text.substr(7) : text;
    }
    if (url.target.empty())
        throw std::invalid_argument("数据库地址为空: 请使用 sqlite:文件路径 或 postgresql://…");
    if (url.engine == Engine::SQLite && url.target.find('"') != std::string::npos)
        throw std::invalid_argument("SQLite 文件路径不能包含引号");
    return url;
}

std::unique_ptr<soci::session> Database::openSession() const
{
    if (m_url.engine == Engine::PostgreSQL) {
        auto s = std::make_unique<soci::session>(*soci::factory_postgresql(), m_url.target);
        *s << "SET client_min_messages TO WARNING";
        return s;
    }
    std::filesystem::path path(m_url.target);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(),
                                             "db=\"" + m_url.target + "\" timeout=10");
    *s << "PRAGMA journal_mode=WAL";
    *s << "PRAGMA synchronous=FULL";
    *s << "PRAGMA busy_timeout=10000";
    *s << "PRAGMA foreign_keys=ON";
    return s;
}

Database::Database(const DatabaseUrl &url, std::size_t poolSize) : m_url(url)
{
    if (poolSize == 0)
        poolSize = 1;
    for (std::size_t i = 0; i < poolSize; ++i) {
        m_sessions.push_back(openSession());
        m_free.push_back(m_sessions.back().get());
    }
}

Database::~Database() = default;

soci::session *Database::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_free.empty(); });
    soci::session *s = m_free.back();
    m_free.pop_back();
    return s;
}

void Database::release(soci::session *session)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(session);
    }
    m_available.notify_one();
}

Database::Lease::Lease(Database &db) : m_db(db), m_session(db.acquire()) {}

Database::Lease::~Lease()
{
    m_db.release(m_session);
}

void Database::inTransaction(Lease &lease, const std::function<void()> &work)
{
    soci::session &sql = lease.session();
    sql << (lease.engine() == Engine::SQLite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        work();
        sql << "COMMIT";
    } catch (...) {
        try {
            sql << "ROLLBACK";
        } catch (...) {
            // The connection itself failed; the original error is the one worth reporting.
        }
        throw;
    }
}

} // namespace zf

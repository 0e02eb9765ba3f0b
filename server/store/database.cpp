#include "store/database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zf {

namespace {

// Switching a database to WAL needs it to itself for a moment. When several processes open a
// new database at once, SQLite refuses the switch at once instead of waiting (waiting could
// deadlock), so it is tried again until the busy timeout has passed.
void enableWal(soci::session &session)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            session << "PRAGMA journal_mode=WAL";
            return;
        } catch (const soci::sqlite3_soci_error &e) {
            if ((e.result() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string percentDecoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void appendKeyword(std::string &out, const std::string &key, const std::string &value)
{
    if (value.empty())
        return;
    if (!out.empty())
        out += ' ';
    out += key + "='";
    for (char c : value) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    out += '\'';
}

// postgresql://user:password@host:port/dbname?key=value&… as libpq keyword=value text,
// which is the form the SOCI backend passes through unchanged.
std::string pgKeywords(const std::string &url)
{
    std::string rest = url.substr(url.find("://") + 3);
    std::string query;
    if (auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    std::string dbname;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        dbname = percentDecoded(rest.substr(slash + 1));
        rest.resize(slash);
    }
    std::string user, password;
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        auto colon = credentials.find(':');
        user = percentDecoded(credentials.substr(0, colon));
        if (colon != std::string::npos)
            password = percentDecoded(credentials.substr(colon + 1));
    }
    std::string host = rest, port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string::npos)
            throw std::invalid_argument("PostgreSQL 地址无效: " + url);
        if (close + 1 < host.size() && host[close + 1] == ':')
            port = host.substr(close + 2);
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    std::string out;
    appendKeyword(out, "host", percentDecoded(host));
    appendKeyword(out, "port", port);
    appendKeyword(out, "dbname", dbname);
    appendKeyword(out, "user", user);
    appendKeyword(out, "password", password);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (eq != std::string::npos)
            appendKeyword(out, percentDecoded(pair.substr(0, eq)), percentDecoded(pair.substr(eq + 1)));
        if (amp == std::string::npos)
            break;
        query.erase(0, amp + 1);
    }
    return out;
}

} // namespace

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
        auto s = std::make_unique<soci::session>(*soci::factory_postgresql(), pgKeywords(m_url.target));
        *s << "SET client_min_messages TO WARNING";
        return s;
    }
    static std::once_flag configured;
    std::call_once(configured, [] {
        // A session serves one request at a time (see Lease), so SQLite's locking inside every
        // call and its allocation statistics only cost time on each row of a long read. Takes
        // effect when no SQLite database was opened before in this process.
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
    std::filesystem::path path(m_url.target);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(),
                                             "db=\"" + m_url.target + "\" timeout=10");
    enableWal(*s);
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

#include "store/database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// What a postgresql://user:password@host:port/dbname?key=value&… address says. Nothing of the
// address goes into a refusal: a password with an unencoded "/", "?" or "@" would otherwise
// surface as a host, port or database name in the message.
struct PgAddress
{
    std::string keywords;             ///< libpq keyword=value text, which SOCI passes through
    std::vector<std::string> secrets; ///< the password as written and as decoded
    std::string shown;                ///< the address with the password as ***
};

PgAddress parsePg(const std::string &url)
{
    const char *const hint = "（用户名或密码中的 / ? @ : 要写成 %2F %3F %40 %3A）";
    const std::size_t schemeEnd = url.find("://") + 3;
    std::string rest = url.substr(schemeEnd);
    std::string query;
    if (auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    std::string path;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest.resize(slash);
    }
    if (path.find('@') != std::string::npos)
        throw std::invalid_argument(std::string("PostgreSQL 地址无效: 数据库名中有 @") + hint);
    PgAddress out;
    out.shown = url.substr(0, schemeEnd);
    std::string user, password;
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = credentials.find(':');
        user = percentDecoded(credentials.substr(0, colon));
        out.shown += credentials.substr(0, colon);
        if (colon != std::string::npos) {
            const std::string written = credentials.substr(colon + 1);
            password = percentDecoded(written);
            out.secrets = {written, password};
            out.shown += ":***";
        }
        out.shown += '@';
    }
    out.shown += rest + path;
    std::string host = rest, port;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string::npos)
            throw std::invalid_argument("PostgreSQL 地址无效: IPv6 主机缺少 ]");
        if (close + 1 < host.size() && host[close + 1] == ':')
            port = host.substr(close + 2);
        else if (close + 1 < host.size())
            throw std::invalid_argument("PostgreSQL 地址无效: IPv6 主机后应为 :端口");
        host = host.substr(1, close - 1);
    } else if (auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    if (port.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument(std::string("PostgreSQL 地址中的端口不是数字") + hint);
    appendKeyword(out.keywords, "host", percentDecoded(host));
    appendKeyword(out.keywords, "port", port);
    appendKeyword(out.keywords, "dbname", percentDecoded(path.empty() ? path : path.substr(1)));
    appendKeyword(out.keywords, "user", user);
    appendKeyword(out.keywords, "password", password);
    char separator = '?';
    bool named = false;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument(std::string("PostgreSQL 地址中的参数应为 名称=值") + hint);
        const std::string key = percentDecoded(pair.substr(0, eq));
        const std::string value = percentDecoded(pair.substr(eq + 1));
        appendKeyword(out.keywords, key, value);
        named = named || key == "application_name";
        out.shown += separator + pair.substr(0, eq + 1);
        if (key == "password") {
            out.secrets.push_back(pair.substr(eq + 1));
            out.secrets.push_back(value);
            out.shown += "***";
        } else {
            out.shown += pair.substr(eq + 1);
        }
        separator = '&';
        if (amp == std::string::npos)
            break;
        query.erase(0, amp + 1);
    }
    // The service's sessions name themselves, so the server's views and logs tell them apart.
    if (!named)
        appendKeyword(out.keywords, "application_name", kApplicationName);
    return out;
}

// Creates an empty file with the mode of the books; false when it exists already.
bool createWithBooksMode(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::runtime_error("无法创建文件 " + path + ": " + std::strerror(errno));
    }
    // Exactly the rule's mode, whatever the umask.
    const int rc = ::fchmod(fd, booksFileMode(path));
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("无法设置文件权限 " + path + ": " + std::strerror(error));
    return true;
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
    if (url.engine == Engine::PostgreSQL)
        parsePg(url.target);
    return url;
}

std::string DatabaseUrl::shown() const
{
    return engine == Engine::PostgreSQL ? parsePg(target).shown : target;
}

std::string DatabaseUrl::scrubbed(std::string message) const
{
    if (engine != Engine::PostgreSQL)
        return message;
    for (const std::string &secret : parsePg(target).secrets) {
        if (secret.empty())
            continue;
        for (std::size_t at; (at = message.find(secret)) != std::string::npos;)
            message.replace(at, secret.size(), "***");
    }
    return message;
}

unsigned booksFileMode(const std::string &path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    struct stat info = {};
    const gid_t group = ::getegid();
    if (group != 0 && ::stat(folder.c_str(), &info) == 0 && info.st_gid == group)
        return 0640;
    return 0600;
}

void createBooksFile(const std::string &path)
{
    if (!createWithBooksMode(path))
        throw std::runtime_error("文件已存在: " + path);
}

void narrowBooksFileMode(const std::string &path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    const mode_t current = info.st_mode & 07777;
    const mode_t narrowed = current & booksFileMode(path);
    if (narrowed != current && ::chmod(path.c_str(), narrowed) != 0)
        throw std::runtime_error("无法设置文件权限 " + path + ": " + std::strerror(errno));
}

std::unique_ptr<soci::session> Database::openSession() const
{
    if (m_url.engine == Engine::PostgreSQL) {
        std::unique_ptr<soci::session> s;
        try {
            s = std::make_unique<soci::session>(*soci::factory_postgresql(), parsePg(m_url.target).keywords);
        } catch (const std::exception &e) {
            throw std::runtime_error("无法连接 PostgreSQL 数据库 " + m_url.shown() + ": " +
                                     m_url.scrubbed(e.what()));
        }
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
    if (m_url.target != ":memory:") {
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path());
        // SQLite gives its -wal and -shm the mode of the database file; those left by an older
        // version are narrowed here too.
        if (!createWithBooksMode(m_url.target))
            narrowBooksFileMode(m_url.target);
        narrowBooksFileMode(m_url.target + "-wal");
        narrowBooksFileMode(m_url.target + "-shm");
    }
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

bool hasBooks(const DatabaseUrl &url)
{
    if (url.engine == Engine::SQLite && (url.target == ":memory:" || !std::filesystem::exists(url.target)))
        return false;
    Database db(url, 1);
    Database::Lease lease(db);
    soci::session &sql = lease.session();
    int tables = 0;
    const std::string name = "schema_migrations";
    if (url.engine == Engine::SQLite)
        sql << "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = :name", soci::use(name),
            soci::into(tables);
    else
        sql << "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                "AND table_name = :name",
            soci::use(name), soci::into(tables);
    return tables > 0;
}

} // namespace zf

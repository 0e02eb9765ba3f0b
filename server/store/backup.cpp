#include "store/backup.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace zf {

namespace {

namespace fs = std::filesystem;

struct CloseDb
{
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

Db openFile(const std::string &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("无法打开数据库 " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

// Runs a statement with optional text parameters; returns the first column of the first row.
std::string query(sqlite3 *db, const std::string &sql, const std::string &param = {})
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    if (!param.empty())
        sqlite3_bind_text(raw, 1, param.c_str(), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const unsigned char *text = sqlite3_column_text(raw, 0);
        return text ? reinterpret_cast<const char *>(text) : "";
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return "";
}

const DatabaseUrl &requireSqlite(const DatabaseUrl &url, const char *what)
{
    if (url.engine != Engine::SQLite)
        throw std::runtime_error(std::string("PostgreSQL 数据库请使用 ") + what);
    return url;
}

// Checks that the file is a sound database of this program whose schema can be migrated.
void checkBackup(const std::string &file)
{
    if (!fs::is_regular_file(file))
        throw std::runtime_error("备份文件不存在: " + file);
    Db db = openFile(file, SQLITE_OPEN_READONLY);
    std::string check;
    try {
        check = query(db.get(), "PRAGMA quick_check");
    } catch (const std::exception &e) {
        throw std::runtime_error("不是数据库文件: " + file + " (" + e.what() + ")");
    }
    if (check != "ok")
        throw std::runtime_error("备份文件已损坏: " + file + " (" + check + ")");
    const char *tables[] = {"schema_migrations", "server_secret", "enterprises", "users", "products", "bills",
                            "bill_lines", "stocks", "stock_records"};
    for (const char *table : tables) {
        if (query(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", table).empty())
            throw std::runtime_error("不是砾桥账房的数据库（缺少表 " + std::string(table) + "）: " + file);
    }
    const std::string version = query(db.get(), "SELECT MAX(version) FROM schema_migrations");
    const int newest = Database::newestSchemaVersion();
    if (version.empty() || std::stoi(version) < 1)
        throw std::runtime_error("备份文件没有数据库版本: " + file);
    if (std::stoi(version) > newest)
        throw std::runtime_error("备份来自更新版本的程序（数据库版本 " + version + "，本程序只认识到版本 " +
                                 std::to_string(newest) + "），请先升级本程序: " + file);
}

std::string stamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Copies a database page by page through SQLite, so the copy is consistent.
void copyDatabase(const std::string &from, const std::string &to)
{
    Db source = openFile(from, SQLITE_OPEN_READONLY);
    Db target = openFile(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup *copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        throw std::runtime_error(std::string("无法复制数据库: ") + sqlite3_errmsg(target.get()));
    const int step = sqlite3_backup_step(copy, -1);
    const int finish = sqlite3_backup_finish(copy);
    if (step != SQLITE_DONE || finish != SQLITE_OK)
        throw std::runtime_error(std::string("无法复制数据库: ") + sqlite3_errmsg(target.get()));
}

} // namespace

ServeLock::ServeLock(const DatabaseUrl &url, Mode mode)
{
    if (url.engine != Engine::SQLite || url.target.empty() || url.target == ":memory:")
        return;
    const std::string path = url.target + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // A read-only folder: the database cannot be replaced there either.
        if (mode == Mode::Serve)
            return;
        throw std::runtime_error("无法创建锁文件 " + path + ": " + std::strerror(errno));
    }
    if (::flock(m_fd, (mode == Mode::Serve ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw std::runtime_error(mode == Mode::Serve
                                     ? "数据库正在恢复，请稍后再启动服务: " + url.target
                                     : "服务正在使用数据库 " + url.target + "，请先停止服务再恢复");
    }
}

ServeLock::~ServeLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void backupSqlite(const DatabaseUrl &url, const std::string &file)
{
    requireSqlite(url, "pg_dump 备份");
    if (fs::exists(file))
        throw std::runtime_error("备份文件已存在: " + file);
    if (!fs::exists(url.target))
        throw std::runtime_error("数据库不存在: " + url.target);
    Db db = openFile(url.target, SQLITE_OPEN_READWRITE);
    // VACUUM INTO writes a consistent snapshot while other connections keep working.
    query(db.get(), "VACUUM INTO ?", file);
}

std::string restoreSqlite(const DatabaseUrl &url, const std::string &file)
{
    requireSqlite(url, "pg_restore 恢复");
    checkBackup(file);
    ServeLock lock(url, ServeLock::Mode::Restore);
    const std::string target = url.target;
    if (fs::exists(target) && fs::equivalent(target, file))
        throw std::runtime_error("备份文件就是当前数据库: " + file);

    // The new database is complete beside the old one before anything is replaced.
    const std::string incoming = target + ".restoring";
    fs::remove(incoming);
    copyDatabase(file, incoming);

    std::string kept;
    if (fs::exists(target)) {
        // Fold the old database's log into it, so the kept file is whole on its own.
        {
            Db old = openFile(target, SQLITE_OPEN_READWRITE);
            query(old.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        }
        kept = target + ".replaced-" + stamp();
        for (int n = 2; fs::exists(kept); ++n)
            kept = target + ".replaced-" + stamp() + "-" + std::to_string(n);
        fs::rename(target, kept);
        fs::remove(target + "-wal");
        fs::remove(target + "-shm");
    }
    fs::rename(incoming, target);

    Database db(url, 1);
    db.migrate();
    return kept;
}

} // namespace zf

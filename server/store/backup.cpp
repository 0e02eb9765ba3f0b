#include "store/backup.h"

#include <soci/soci.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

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

// A file from outside is read as SQLite advises for untrusted databases: nothing in its schema
// may run functions or write behind the reader's back, and damaged pages are caught early.
Db openUntrusted(const std::string &path)
{
    Db db = openFile(path, SQLITE_OPEN_READONLY);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_exec(db.get(), "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);
    return db;
}

// Rows of text (NULL as empty) of a statement with an optional text parameter.
using Rows = std::vector<std::vector<std::string>>;
using Query = std::function<Rows(const std::string &sql, const std::string &param)>;

Rows rows(sqlite3 *db, const std::string &sql, const std::string &param = {})
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    if (sqlite3_bind_parameter_count(raw) > 0)
        sqlite3_bind_text(raw, 1, param.c_str(), -1, SQLITE_TRANSIENT);
    Rows out;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(raw); ++c) {
            const unsigned char *text = sqlite3_column_text(raw, c);
            row.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
        }
        out.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    return out;
}

std::string query(sqlite3 *db, const std::string &sql, const std::string &param = {})
{
    const Rows result = rows(db, sql, param);
    return result.empty() || result[0].empty() ? "" : result[0][0];
}

Rows sessionRows(soci::session &sql, const std::string &text, const std::string &param)
{
    Rows out;
    const auto read = [&](const soci::rowset<soci::row> &rs) {
        for (const soci::row &r : rs) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < r.size(); ++c)
                row.push_back(r.get_indicator(c) == soci::i_null ? "" : r.get<std::string>(c));
            out.push_back(std::move(row));
        }
    };
    if (param.empty()) {
        const soci::rowset<soci::row> rs = sql.prepare << text;
        read(rs);
    } else {
        const soci::rowset<soci::row> rs = (sql.prepare << text, soci::use(param));
        read(rs);
    }
    return out;
}

const DatabaseUrl &requireSqlite(const DatabaseUrl &url, const char *what)
{
    if (url.engine != Engine::SQLite)
        throw std::runtime_error(std::string("PostgreSQL 数据库请使用 ") + what);
    return url;
}

// A name read from a foreign file, fit for a message: control characters shown as "?", cut short.
std::string printable(const std::string &name)
{
    std::string out;
    for (char c : name.substr(0, 64))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return name.size() > 64 ? out + "…" : out;
}

// What sqlite_master holds, by name: the tables, indexes, views and triggers and their SQL.
struct SchemaObject
{
    std::string type, sql;
};
using Schema = std::map<std::string, SchemaObject>;

Schema readSchema(const Query &q)
{
    Schema schema;
    for (const auto &row : q("SELECT type, name, sql FROM sqlite_master", {}))
        schema[row[1]] = {row[0], row[2]};
    return schema;
}

std::vector<std::string> columnsOf(const Query &q, const std::string &table)
{
    std::vector<std::string> names;
    for (const auto &row : q("SELECT name FROM pragma_table_info(:t) ORDER BY cid", table))
        names.push_back(row[0]);
    return names;
}

std::string kindName(const std::string &type)
{
    if (type == "table")
        return "表";
    if (type == "index")
        return "索引";
    if (type == "view")
        return "视图";
    if (type == "trigger")
        return "触发器";
    return type;
}

// "a, b" of the names in `of` that `in` lacks.
std::string missingFrom(const std::vector<std::string> &of, const std::vector<std::string> &in)
{
    std::string out;
    for (const std::string &name : of) {
        if (std::find(in.begin(), in.end(), name) == in.end())
            out += (out.empty() ? "" : ", ") + printable(name);
    }
    return out;
}

// How the schema of a backup differs from what the migrations make for its version; empty
// when it is exactly that.
std::vector<std::string> schemaDifferences(const Query &backup, const Query &fresh)
{
    const Schema have = readSchema(backup);
    const Schema want = readSchema(fresh);
    std::vector<std::string> problems;
    for (const auto &[name, object] : want) {
        const auto found = have.find(name);
        if (found == have.end()) {
            problems.push_back("缺少" + kindName(object.type) + " " + name);
        } else if (found->second.type != object.type) {
            problems.push_back(name + " 应为" + kindName(object.type) + "，备份中却是" +
                               kindName(found->second.type));
        } else if (found->second.sql != object.sql) {
            std::string problem;
            if (object.type == "table") {
                const auto haveColumns = columnsOf(backup, name);
                const auto wantColumns = columnsOf(fresh, name);
                if (const std::string missing = missingFrom(wantColumns, haveColumns); !missing.empty())
                    problem = "表 " + name + " 缺少列 " + missing;
                if (const std::string extra = missingFrom(haveColumns, wantColumns); !extra.empty())
                    problem += (problem.empty() ? "表 " + name + " " : "，") + "多出列 " + extra;
            }
            problems.push_back(
                problem.empty() ? kindName(object.type) + " " + name + " 的定义与本程序建立的不同" : problem);
        }
    }
    for (const auto &[name, object] : have) {
        if (!want.count(name))
            problems.push_back("含有本程序不会建立的" + kindName(object.type) + " " + printable(name));
    }
    return problems;
}

// Checks that a copy of a backup is a sound database of this program: whole, of a version this
// program knows, and holding exactly the tables, columns and indexes the migrations make for that
// version, and nothing else (no trigger, view or table of anyone else). `file` names the backup
// in the messages.
void checkCopy(const std::string &copy, const std::string &file)
{
    Db db = openUntrusted(copy);
    const Query backup = [&](const std::string &sql, const std::string &param) {
        return rows(db.get(), sql, param);
    };
    Rows check;
    try {
        check = rows(db.get(), "PRAGMA integrity_check(5)");
    } catch (const std::exception &e) {
        throw std::runtime_error("备份文件已损坏: " + file + " (" + e.what() + ")");
    }
    if (check.size() != 1 || check[0].at(0) != "ok") {
        std::string found;
        for (const auto &row : check)
            found += (found.empty() ? "" : "; ") + printable(row.at(0));
        throw std::runtime_error("备份文件已损坏: " + file + " (" + found + ")");
    }
    if (query(db.get(), "SELECT type FROM sqlite_master WHERE name = 'schema_migrations'") != "table")
        throw std::runtime_error("不是砾桥账房的数据库（缺少表 schema_migrations）: " + file);
    const Rows version = rows(db.get(), "SELECT typeof(MAX(version)), MAX(version) FROM schema_migrations");
    if (version[0][0] != "integer" || std::stoll(version[0][1]) < 1)
        throw std::runtime_error("备份文件没有数据库版本: " + file);
    const long long number = std::stoll(version[0][1]);
    const int newest = Database::newestSchemaVersion();
    if (number > newest)
        throw std::runtime_error("备份来自更新版本的程序（数据库版本 " + version[0][1] +
                                 "，本程序只认识到版本 " + std::to_string(newest) +
                                 "），请先升级本程序: " + file);

    Database fresh(DatabaseUrl{Engine::SQLite, ":memory:"}, 1);
    fresh.migrate(static_cast<int>(number));
    Database::Lease lease(fresh);
    const Query made = [&](const std::string &sql, const std::string &param) {
        return sessionRows(lease.session(), sql, param);
    };
    const std::vector<std::string> problems = schemaDifferences(backup, made);
    if (problems.empty())
        return;
    std::string text;
    for (std::size_t i = 0; i < problems.size() && i < 5; ++i)
        text += (i ? "；" : "") + problems[i];
    if (problems.size() > 5)
        text += " 等 " + std::to_string(problems.size()) + " 处";
    throw std::runtime_error("备份文件不是本程序数据库版本 " + version[0][1] + " 的结构（" + text +
                             "），不能恢复: " + file);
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

// Copies a backup page by page through SQLite into the empty file `to`.
void copyBackup(const std::string &file, const std::string &to)
{
    Db source = openUntrusted(file);
    Db target = openFile(to, SQLITE_OPEN_READWRITE);
    sqlite3_backup *copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        throw std::runtime_error("无法复制备份文件 " + file + ": " + sqlite3_errmsg(target.get()));
    sqlite3_backup_step(copy, -1);
    const int rc = sqlite3_backup_finish(copy);
    if (rc == SQLITE_NOTADB)
        throw std::runtime_error("不是数据库文件: " + file);
    if ((rc & 0xff) == SQLITE_CORRUPT)
        throw std::runtime_error("备份文件已损坏: " + file + " (" + sqlite3_errstr(rc) + ")");
    if (rc != SQLITE_OK)
        throw std::runtime_error("无法复制备份文件 " + file + ": " + sqlite3_errmsg(target.get()));
}

// Removes a database file and its side files.
void removeDatabaseFiles(const std::string &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(path + suffix);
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
    // Made empty with the mode of the books first; VACUUM INTO fills an empty file.
    createBooksFile(file);
    try {
        Db db = openFile(url.target, SQLITE_OPEN_READWRITE);
        // VACUUM INTO writes a consistent snapshot while other connections keep working.
        query(db.get(), "VACUUM INTO ?", file);
    } catch (...) {
        removeDatabaseFiles(file);
        throw;
    }
}

std::string restoreSqlite(const DatabaseUrl &url, const std::string &file)
{
    requireSqlite(url, "pg_restore 恢复");
    if (!fs::is_regular_file(file))
        throw std::runtime_error("备份文件不存在: " + file);
    ServeLock lock(url, ServeLock::Mode::Restore);
    const std::string target = url.target;
    if (fs::exists(target) && fs::equivalent(target, file))
        throw std::runtime_error("备份文件就是当前数据库: " + file);

    // The backup is copied beside the database, and the copy is checked and migrated; the
    // database is replaced only when all of that passed, so a refused backup leaves it untouched.
    const std::string incoming = target + ".restoring";
    removeDatabaseFiles(incoming);
    struct Leftover
    {
        const std::string &path;
        bool keep = false;
        ~Leftover()
        {
            if (!keep)
                removeDatabaseFiles(path);
        }
    } leftover{incoming};
    createBooksFile(incoming);
    copyBackup(file, incoming);
    checkCopy(incoming, file);
    try {
        Database db(DatabaseUrl{Engine::SQLite, incoming}, 1);
        db.migrate();
    } catch (const std::exception &e) {
        throw std::runtime_error("备份文件无法升级到本程序的数据库版本（" + std::string(e.what()) +
                                 "），数据库未改动: " + file);
    }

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
        // A second name for the old database, then one rename puts the new one in its place:
        // at no moment is there no database at the path.
        std::error_code linked;
        fs::create_hard_link(target, kept, linked);
        if (linked)
            fs::rename(target, kept);
        fs::remove(target + "-wal");
        fs::remove(target + "-shm");
    }
    fs::rename(incoming, target);
    leftover.keep = true;
    return kept;
}

} // namespace zf

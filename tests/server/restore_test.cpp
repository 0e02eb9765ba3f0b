// Backup and restore through the real program: a served demo shop is backed up, takes more
// bills, and a restore brings back exactly the backed-up books.
#include "program.h"

#include "store/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace zf::test {
namespace {

namespace fs = std::filesystem;

// Given to the demo on standard input and reused for every login, so demo creation and login
// always agree.
const char *const kPassword = "restore pw 1";

// One number from the database file itself.
long long scalar(const std::string &file, const std::string &sql)
{
    // Opened read-only so a lookup cannot alter the file under test. A statement that fails to
    // prepare or yields no row leaves -1. An aggregate such as MIN over an empty table still
    // yields one row, whose NULL reads as 0.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // This runs on every path; sqlite3_finalize accepts the null statement left by a failed
    // prepare.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

std::string fileBytes(const std::string &path)
{
    // A missing file reads as an empty string, so before-and-after comparisons still work when a
    // file is absent.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs SQL on a database file; returns SQLite's error message, empty when it ran.
std::string execSql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // Unlike scalar, this opens read-write and creates the file if absent, so the SQL can modify a
    // copied backup.
    sqlite3_open(file.c_str(), &db);
    char *error = nullptr;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // SQLite sets error only when a statement fails, so an empty message means the whole script
    // ran.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

unsigned modeOf(const std::string &path)
{
    struct stat info = {};
    // Keeps the permission bits plus setuid, setgid and sticky. A failed stat gives 0, which
    // matches none of the expected modes.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/// A folder of its own for one test, removed afterwards.
struct Scratch
{
    // The pid keeps the folders of concurrent test processes apart. Leftovers from an earlier run
    // with the same name are removed first.
    explicit Scratch(const std::string &name)
        : dir(fs::temp_directory_path() / ("zf-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string path(const std::string &file) const { return (dir / file).string(); }
    fs::path dir;
};

// The demo shop in a new SQLite database; returns the program's outcome.
Outcome makeDemo(const Scratch &scratch, const std::string &db)
{
    // The password arrives as one line on standard input, which --password-stdin reads. Images go
    // into the scratch folder, so nothing is written outside it.
    return program({"demo", "--password-stdin", "--db", db, "--images", scratch.path("imgs"), "--pwhash-ops",
                    "1", "--pwhash-mem-mib", "8"},
                   kPassword);
}

// A database this program made at an older schema version.
void makeOlderVersion(const std::string &file, int version)
{
    // Migrates a new SQLite file only up to version, so the file carries that version's schema
    // rather than the newest.
    Database(DatabaseUrl::parse("sqlite:" + file), 1).migrate(version);
}

} // namespace

TEST(RestoreTest, RestoreBringsBackExactlyTheBackedUpBooksAndRefusesWhatItMustNot)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "backup and restore of a database file are SQLite's";
    // This test builds and removes its folder by hand instead of using Scratch; the same pid
    // naming keeps runs apart.
    const fs::path dir = fs::temp_directory_path() / ("zf-restore-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "shop.db").string();
    const std::string db = "sqlite:" + file;
    const std::string backup = (dir / "backup.db").string();
    ASSERT_EQ(program({"demo", "--password-stdin", "--db", db, "--images", (dir / "imgs").string(), "--pwhash-ops",
                       "1", "--pwhash-mem-mib", "8"},
                      kPassword)
                  .status,
              0);
    // MIN(id) picks the first warehouse and shop in the demo; these ids are the parameters the
    // snapshot requests need.
    const std::string warehouse = std::to_string(scalar(file, "SELECT MIN(id) FROM warehouses"));
    const std::string shop = std::to_string(scalar(file, "SELECT MIN(id) FROM enterprises"));
    // Concatenates three raw reply bodies: stock, purchases and stock changes. Comparing two
    // snapshots as strings therefore compares every row these lists return, byte for byte.
    const auto books = [&](Served &server, const std::string &token) {
        return server.post("getAllStock.do", {{"warehouseId", warehouse}, {"data", ""}, {"pageSize", "0"}}, token) +
               server.post("getAllPurchase.do",
                           {{"enterpriseId", shop}, {"purchaseType", "0"}, {"data", ""}, {"pageSize", "0"}}, token) +
               server.post("getProductChangeList.do",
                           {{"warehouseId", warehouse},
                            {"startDate", "2000-01-01"},
                            {"endDate", "2100-01-01"},
                            {"pageSize", "0"}},
                           token);
    };

    std::string atBackup;
    {
        Served server(db, freePort());
        const std::string token = server.login(kPassword);
        atBackup = books(server, token);
        // If the snapshot were itself an error reply, the later equality checks would prove
        // nothing, so it must carry the success code.
        ASSERT_NE(atBackup.find("\"returnCode\":10001"), std::string::npos) << atBackup;
        // A backup is taken while the server serves.
        const Outcome saved = program({"backup", "--db", db, backup});
        ASSERT_EQ(saved.status, 0) << saved.output;

        // More bills after the backup.
        const std::string product = std::to_string(scalar(file, "SELECT MIN(id) FROM products"));
        const std::string supplier = std::to_string(scalar(file, "SELECT MIN(id) FROM suppliers"));
        const std::string account = std::to_string(scalar(file, "SELECT MIN(id) FROM pay_types"));
        const std::string user = std::to_string(scalar(file, "SELECT MIN(id) FROM users"));
        // The bill number is unique to this step, so it can be looked up later in the database
        // kept aside by the restore.
        const std::string reply = server.post(
            "addPurchaseBill.do",
            {{"purchaseNum", "CGRK20990101000001"}, {"purchaseDate", "2026-12-01 10:00:00"}, {"supplierId", supplier},
             {"purchaseType", "1"}, {"warehouseId", warehouse}, {"userId", user}, {"payTypeId", account},
             {"supplierName", "x"}, {"payableSum", "30"}, {"actualSum", "30"}, {"balanceSum", "0"},
             {"comment", ""}, {"enterpriseId", shop},
             {"purchaseDetails", "[{\"productId\":\"" + product + "\",\"purchaseQuantity\":\"10\",\"purchasePrice\":\"3\"}]"}},
            token);
        ASSERT_NE(reply.find("\"returnCode\":10001"), std::string::npos) << reply;
        // The new bill must change the snapshot; otherwise a restore that changed nothing would
        // still match atBackup.
        ASSERT_NE(books(server, token), atBackup);

        // Never while a server serves the database.
        const Outcome busy = program({"restore", "--db", db, backup});
        // The server from this block is still running, so restore must exit 1 with the
        // stop-the-service message.
        EXPECT_EQ(busy.status, 1);
        EXPECT_NE(busy.output.find("请先停止服务"), std::string::npos) << busy.output;
    }

    // The Served block has ended and its destructor has waited for the server to exit, so the
    // restore is now allowed.
    const Outcome restored = program({"restore", "--db", db, backup});
    ASSERT_EQ(restored.status, 0) << restored.output;
    // The path of the replaced database follows this marker and runs to the end of its line. For
    // "marker /d/x.db\n", at points at the marker, the substring starts just past it, and its
    // length stops before the newline.
    const std::string keptMarker = "原数据库保留为 ";
    const auto at = restored.output.find(keptMarker);
    ASSERT_NE(at, std::string::npos) << restored.output;
    const std::string kept = restored.output.substr(at + keptMarker.size(),
                                                    restored.output.find('\n', at) - at - keptMarker.size());
    // Only the replaced database holds the post-backup bill, so finding it there exactly once
    // shows the file was kept whole.
    EXPECT_EQ(scalar(kept, "SELECT COUNT(*) FROM bills WHERE bill_num = 'CGRK20990101000001'"), 1)
        << "the replaced database is kept whole: " << kept;
    {
        Served server(db, freePort());
        // A fresh server on the restored file must return byte-identical books to those taken at
        // the moment of backup.
        EXPECT_EQ(books(server, server.login(kPassword)), atBackup);
    }

    // Files that are not a backup of this program are refused and change nothing.
    const std::string notDb = (dir / "notes.db").string();
    std::ofstream(notDb) << "just some text, not a database";
    const std::string foreign = (dir / "foreign.db").string();
    // The sqlite3 shell makes a valid SQLite file whose only table is one this program never
    // creates.
    ASSERT_EQ(std::system(("sqlite3 '" + foreign + "' 'CREATE TABLE t (a)'").c_str()), 0);
    const std::string newer = (dir / "newer.db").string();
    fs::copy_file(backup, newer);
    // A real backup made to claim one schema version beyond the newest this build knows.
    ASSERT_EQ(std::system(("sqlite3 '" + newer + "' 'INSERT INTO schema_migrations (version) VALUES (" +
                           std::to_string(Database::newestSchemaVersion() + 1) + ")'")
                              .c_str()),
              0);
    const std::string truncated = (dir / "truncated.db").string();
    const std::string whole = fileBytes(backup);
    // The first half of a real backup, so the SQLite header is intact but the data is cut off.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string before = fileBytes(file);
    // Each file pairs with a fragment of its expected message. The truncated case's empty fragment
    // is found at position 0, so for it only the exit status and the unchanged database are
    // checked. The last entry tries to restore the database onto itself.
    const struct
    {
        std::string file;
        const char *message;
    } refused[] = {
        {(dir / "missing.db").string(), "不存在"},
        {notDb, "不是数据库文件"},
        {foreign, "不是砾桥账房的数据库"},
        {newer, "更新版本"},
        {truncated, ""},
        {file, "就是当前数据库"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.file);
        const Outcome run = program({"restore", "--db", db, r.file});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
        // The live file must keep every byte after each refusal.
        EXPECT_EQ(fileBytes(file), before);
    }
    fs::remove_all(dir);
}

// Backups made to do harm, or merely broken. Each is refused with its reason before anything is
// replaced: the database keeps every byte and still serves.
TEST(RestoreTest, HostileBackupsAreRefusedAndTheDatabaseStaysAndServes)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "backup and restore of a database file are SQLite's";
    const Scratch scratch("hostile");
    const std::string file = scratch.path("shop.db");
    const std::string db = "sqlite:" + file;
    const std::string backup = scratch.path("backup.db");
    ASSERT_EQ(makeDemo(scratch, db).status, 0);
    ASSERT_EQ(program({"backup", "--db", db, backup}).status, 0);
    const std::string older = scratch.path("older.db");
    // Version 2 is the base for the read-only-header case below.
    makeOlderVersion(older, 2);

    // withSql returns a maker that copies the good backup and then runs sql on the copy. sql is
    // captured by value because the maker outlives this call; backup lives for the whole test. An
    // ASSERT inside the maker returns only from the maker.
    const auto withSql = [&](const std::string &sql) {
        return [&, sql](const std::string &to) {
            fs::copy_file(backup, to);
            ASSERT_EQ(execSql(to, sql), "");
        };
    };
    const struct
    {
        const char *name;
        std::function<void(const std::string &)> make;
        const char *message;
    } cases[] = {
        {"trigger adding stock",
         withSql("CREATE TRIGGER more_stock AFTER INSERT ON stock_records BEGIN "
                 "UPDATE stocks SET quantity = quantity + 1000; END"),
         "触发器 more_stock"},
        {"trigger setting password hashes",
         withSql("CREATE TRIGGER known_password AFTER UPDATE OF password_hash ON users BEGIN "
                 "UPDATE users SET password_hash = 'known' WHERE id = NEW.id; END"),
         "触发器 known_password"},
        {"view in place of a table",
         withSql("DROP TABLE stocks; CREATE VIEW stocks AS SELECT * FROM products"),
         "stocks 应为表，备份中却是视图"},
        {"missing column", withSql("ALTER TABLE users DROP COLUMN email"), "表 users 缺少列 email"},
        {"extra table", withSql("CREATE TABLE notes (text TEXT)"), "含有本程序不会建立的表 notes"},
        {"not a database",
         [](const std::string &to) { std::ofstream(to) << "just some text, not a database\n"; },
         "不是数据库文件"},
        {"truncated",
         [&](const std::string &to) {
             const std::string whole = fileBytes(backup);
             std::ofstream(to, std::ios::binary) << whole.substr(0, whole.size() / 2);
         },
         "已损坏"},
        // An older version's database marked in its header as one SQLite may only read: it passes
        // every check, and its upgrade fails.
        {"migration fails",
         [&](const std::string &to) {
             // Byte 18 of a SQLite header is the write version. A value of 3 lets SQLite open the
             // file only for reading, so the checks that read it pass and the migration's writes
             // fail.
             fs::copy_file(older, to);
             std::fstream header(to, std::ios::binary | std::ios::in | std::ios::out);
             header.seekp(18);
             header.put(3);
         },
         "无法升级"},
    };

    const std::string before = fileBytes(file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Case names contain spaces. program quotes each argument, so the path still reaches
        // restore as one argument.
        const std::string hostile = scratch.path(std::string("hostile-") + c.name + ".db");
        c.make(hostile);
        const Outcome run = program({"restore", "--db", db, hostile});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(fileBytes(file), before);
        // No file named after the database with a ".re" suffix may remain beside it once a restore
        // has been refused.
        for (const auto &entry : fs::directory_iterator(scratch.dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find("shop.db.re"), std::string::npos) << "left beside the database: " << name;
        }
    }
    // After all the refusals, the database must still open, accept the demo password and answer a
    // stock query.
    Served server(db, freePort());
    const std::string token = server.login(kPassword);
    const std::string stock =
        server.post("getAllStock.do",
                    {{"warehouseId", std::to_string(scalar(file, "SELECT MIN(id) FROM warehouses"))},
                     {"data", ""},
                     {"pageSize", "0"}},
                    token);
    EXPECT_NE(stock.find("\"returnCode\":10001"), std::string::npos) << stock;
}

// A backup from before the newest schema is held to its own version's schema, then upgraded.
TEST(RestoreTest, BackupOfAnOlderVersionIsUpgraded)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "backup and restore of a database file are SQLite's";
    const Scratch scratch("older");
    const std::string file = scratch.path("shop.db");
    // Every older version is restored in turn onto the same file. On the first pass shop.db does
    // not exist yet, and later passes replace the previous result. Each restore must end at the
    // newest schema.
    for (int version = 1; version < Database::newestSchemaVersion(); ++version) {
        SCOPED_TRACE(version);
        const std::string older = scratch.path("v" + std::to_string(version) + ".db");
        makeOlderVersion(older, version);
        const Outcome run = program({"restore", "--db", "sqlite:" + file, older});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(scalar(file, "SELECT MAX(version) FROM schema_migrations"),
                  Database::newestSchemaVersion());
    }
}

// The books are for the service alone: the database, its -wal and -shm while it is served, its
// backups, a restored database, and an older database that was readable by all.
TEST(BooksFilesTest, DatabaseItsSideFilesAndBackupsAreOwnersOnly)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "file modes are SQLite's";
    const Scratch scratch("modes");
    struct stat folder = {};
    ASSERT_EQ(::stat(scratch.dir.c_str(), &folder), 0);
    // The folder is this process's own: its group may read only when that group is not root's.
    const unsigned expected = ::getegid() != 0 && folder.st_gid == ::getegid() ? 0640 : 0600;
    const std::string file = scratch.path("shop.db");
    const std::string db = "sqlite:" + file;
    ASSERT_EQ(program({"init", "--db", db}).status, 0);
    EXPECT_EQ(modeOf(file), expected);
    {
        Served server(db, freePort());
        // Both side files must exist while the server runs and carry the same narrow mode as the
        // database.
        for (const char *side : {"-wal", "-shm"}) {
            SCOPED_TRACE(side);
            ASSERT_TRUE(fs::exists(file + side));
            EXPECT_EQ(modeOf(file + side), expected);
        }
        // The backup is taken while the server runs, as the restore test also does.
        ASSERT_EQ(program({"backup", "--db", db, scratch.path("backup.db")}).status, 0);
        EXPECT_EQ(modeOf(scratch.path("backup.db")), expected);
    }
    // The server block has ended, so the restore is allowed here; the restored file must again get
    // the expected mode.
    ASSERT_EQ(program({"restore", "--db", db, scratch.path("backup.db")}).status, 0);
    EXPECT_EQ(modeOf(file), expected);

    // Files an older version left readable by all are narrowed when the database is opened.
    for (const std::string &wide : {file, file + "-wal"}) {
        // Opening in append mode creates the -wal file if it is absent without cutting either
        // file's contents.
        std::ofstream(wide, std::ios::app).close();
        ASSERT_EQ(::chmod(wide.c_str(), 0644), 0);
    }
    Served server(db, freePort());
    for (const std::string &narrowed : {file, file + "-wal"}) {
        SCOPED_TRACE(narrowed);
        // 0640 & 0644 is 0640 and 0600 & 0644 is 0600, so this is the same mode as at creation:
        // both files lose the world-read bit once the server opens the database.
        EXPECT_EQ(modeOf(narrowed), expected & 0644);
    }
}

// Run as a service user (uid and gid 65534): in a folder of its own group the group may read the
// database and its backups (0640), in a folder of another group only the owner (0600).
TEST(BooksFilesTest, TheServiceGroupMayReadTheBooksOnlyInItsOwnFolder)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "file modes are SQLite's";
    // Runs the program as uid and gid 65534 with no supplementary groups, placed before the
    // program on the shell command line.
    const std::string asService = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // Changing user needs root, and a failing --help run under setpriv shows the switch itself
    // does not work here.
    if (::geteuid() != 0 || program({"--help"}, {}, asService).status != 0)
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    const Scratch scratch("group");
    // The service user must be able to enter scratch to reach the per-case folders inside it.
    ASSERT_EQ(::chmod(scratch.dir.c_str(), 0755), 0);
    const struct
    {
        const char *folder;
        gid_t group;
        unsigned mode;
    } cases[] = {{"service-group", 65534, 0640}, {"root-group", 0, 0600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string dir = scratch.path(c.folder);
        fs::create_directories(dir);
        // The service user owns each folder, while its group varies by case.
        ASSERT_EQ(::chown(dir.c_str(), 65534, c.group), 0);
        // 0770 lets the owner create the database and backup inside the folder.
        ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
        const std::string file = dir + "/shop.db";
        const Outcome init = program({"init", "--db", "sqlite:" + file}, {}, asService);
        ASSERT_EQ(init.status, 0) << init.output;
        EXPECT_EQ(modeOf(file), c.mode);
        const Outcome backup =
            program({"backup", "--db", "sqlite:" + file, dir + "/backup.db"}, {}, asService);
        ASSERT_EQ(backup.status, 0) << backup.output;
        // The backup gets the same mode as the database in the same folder.
        EXPECT_EQ(modeOf(dir + "/backup.db"), c.mode);
    }
}

} // namespace zf::test

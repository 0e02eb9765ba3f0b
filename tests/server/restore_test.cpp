// Backup and restore through the real program: a served demo shop is backed up, takes more
// bills, and a restore brings back exactly the backed-up books.
#include "server_env.h"

#include "store/database.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zf::test {
namespace {

namespace fs = std::filesystem;

const char *const kPassword = "restore pw 1";

struct Outcome
{
    int status = -1;
    std::string output;
};

// Runs the program with arguments and optional standard input; returns exit status and output.
Outcome program(const std::vector<std::string> &args, const std::string &input = {})
{
    std::string command = ZF_SERVER_BINARY;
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
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int freePort()
{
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

// A `serve` process on the database, stopped (SIGTERM) when destroyed.
class Served
{
public:
    Served(const std::string &db, int port) : m_port(port)
    {
        std::vector<std::string> args = {ZF_SERVER_BINARY, "serve", "--quiet", "--db", db,
                                         "--listen", "127.0.0.1:" + std::to_string(port)};
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, ZF_SERVER_BINARY, nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the server");
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < 200; ++i) {
            if (auto res = client.Get("/health"); res && res->status == 200)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the server did not answer");
    }
    ~Served()
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    std::string post(const std::string &endpoint, const Lines &lines, const std::string &token = {})
    {
        httplib::Client client("127.0.0.1", m_port);
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        auto res = client.Post(("/" + endpoint).c_str(), headers, encodeLines(lines),
                               "application/x-www-form-urlencoded");
        return res ? res->body : "no reply";
    }

    std::string login()
    {
        const auto reply = nlohmann::json::parse(
            post("loginByUserNum.do", {{"enterpriseName", "演示店铺"}, {"userNum", "1"}, {"passWord", kPassword}}));
        return reply["data"]["token"].get<std::string>();
    }

private:
    pid_t m_pid = -1;
    int m_port;
};

// One number from the database file itself.
long long scalar(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(RestoreTest, RestoreBringsBackExactlyTheBackedUpBooksAndRefusesWhatItMustNot)
{
    if (ServerEnv::get().db().engine() != Engine::SQLite)
        GTEST_SKIP() << "backup and restore of a database file are SQLite's";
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
    const std::string warehouse = std::to_string(scalar(file, "SELECT MIN(id) FROM warehouses"));
    const std::string shop = std::to_string(scalar(file, "SELECT MIN(id) FROM enterprises"));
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
        const std::string token = server.login();
        atBackup = books(server, token);
        ASSERT_NE(atBackup.find("\"returnCode\":10001"), std::string::npos) << atBackup;
        // A backup is taken while the server serves.
        const Outcome saved = program({"backup", "--db", db, backup});
        ASSERT_EQ(saved.status, 0) << saved.output;

        // More bills after the backup.
        const std::string product = std::to_string(scalar(file, "SELECT MIN(id) FROM products"));
        const std::string supplier = std::to_string(scalar(file, "SELECT MIN(id) FROM suppliers"));
        const std::string account = std::to_string(scalar(file, "SELECT MIN(id) FROM pay_types"));
        const std::string user = std::to_string(scalar(file, "SELECT MIN(id) FROM users"));
        const std::string reply = server.post(
            "addPurchaseBill.do",
            {{"purchaseNum", "CGRK20990101000001"}, {"purchaseDate", "2026-12-01 10:00:00"}, {"supplierId", supplier},
             {"purchaseType", "1"}, {"warehouseId", warehouse}, {"userId", user}, {"payTypeId", account},
             {"supplierName", "x"}, {"payableSum", "30"}, {"actualSum", "30"}, {"balanceSum", "0"},
             {"comment", ""}, {"enterpriseId", shop},
             {"purchaseDetails", "[{\"productId\":\"" + product + "\",\"purchaseQuantity\":\"10\",\"purchasePrice\":\"3\"}]"}},
            token);
        ASSERT_NE(reply.find("\"returnCode\":10001"), std::string::npos) << reply;
        ASSERT_NE(books(server, token), atBackup);

        // Never while a server serves the database.
        const Outcome busy = program({"restore", "--db", db, backup});
        EXPECT_EQ(busy.status, 1);
        EXPECT_NE(busy.output.find("请先停止服务"), std::string::npos) << busy.output;
    }

    const Outcome restored = program({"restore", "--db", db, backup});
    ASSERT_EQ(restored.status, 0) << restored.output;
    const std::string keptMarker = "原数据库保留为 ";
    const auto at = restored.output.find(keptMarker);
    ASSERT_NE(at, std::string::npos) << restored.output;
    const std::string kept = restored.output.substr(at + keptMarker.size(),
                                                    restored.output.find('\n', at) - at - keptMarker.size());
    EXPECT_EQ(scalar(kept, "SELECT COUNT(*) FROM bills WHERE bill_num = 'CGRK20990101000001'"), 1)
        << "the replaced database is kept whole: " << kept;
    {
        Served server(db, freePort());
        EXPECT_EQ(books(server, server.login()), atBackup);
    }

    // Files that are not a backup of this program are refused and change nothing.
    const std::string notDb = (dir / "notes.db").string();
    std::ofstream(notDb) << "just some text, not a database";
    const std::string foreign = (dir / "foreign.db").string();
    ASSERT_EQ(std::system(("sqlite3 '" + foreign + "' 'CREATE TABLE t (a)'").c_str()), 0);
    const std::string newer = (dir / "newer.db").string();
    fs::copy_file(backup, newer);
    ASSERT_EQ(std::system(("sqlite3 '" + newer + "' 'INSERT INTO schema_migrations (version) VALUES (" +
                           std::to_string(Database::newestSchemaVersion() + 1) + ")'")
                              .c_str()),
              0);
    const std::string truncated = (dir / "truncated.db").string();
    const std::string whole = fileBytes(backup);
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    const std::string before = fileBytes(file);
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
        EXPECT_EQ(fileBytes(file), before);
    }
    fs::remove_all(dir);
}

} // namespace zf::test

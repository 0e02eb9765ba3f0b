// zhangfang-server: the command line over the service library.
#include "domain/accounts.h"
#include "domain/demo.h"
#include "domain/errors.h"
#include "domain/pictures.h"
#include "http/http_server.h"
#include "http/service.h"
#include "store/backup.h"
#include "store/database.h"

#include <CLI/CLI.hpp>
#include <soci/soci.h>
#include <sodium.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace zf;

namespace {

constexpr const char *kDefaultDb = "sqlite:data/zhangfang.db";
constexpr const char *kPackagedSettings = "/etc/zhangfang/server.conf";

// ---- options and helpers the commands share ----

void addDbOption(CLI::App *cmd, std::string &dbUrl)
{
    cmd->add_option("--db", dbUrl, "sqlite:PATH or postgresql://… (default " + std::string(kDefaultDb) + ")");
}

// The tools read serve's settings file for its db (and skip the keys they do not have), so that
// they work on the books the service uses.
void addSettingsOption(CLI::App *cmd, std::string &configFile)
{
    cmd->add_option("--config", configFile,
                    "settings file of serve (default " + std::string(kPackagedSettings) + " where it exists)");
}

// The settings file a command reads when it is given neither --config nor --db: the one named by
// ZHANGFANG_CONFIG (set but empty: none), else the packaged one where it is installed.
std::string defaultSettingsFile()
{
    if (const char *named = std::getenv("ZHANGFANG_CONFIG"))
        return named;
    return std::filesystem::exists(kPackagedSettings) ? kPackagedSettings : "";
}

struct HashOptions
{
    unsigned long long ops = 0;
    std::size_t memMiB = 0;
    AccountsConfig config() const
    {
        AccountsConfig c;
        c.opsLimit = ops;
        c.memLimit = memMiB * 1024 * 1024;
        return c;
    }
};

void addHashOptions(CLI::App *cmd, HashOptions &h)
{
    cmd->add_option("--pwhash-ops", h.ops, "Argon2id passes (default: libsodium interactive)");
    cmd->add_option("--pwhash-mem-mib", h.memMiB, "Argon2id memory in MiB (default: libsodium interactive)");
}

// One line from standard input; echo is off when it is a terminal.
std::string readPassword(const char *prompt)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.empty())
        throw std::runtime_error("没有从标准输入读到密码");
    return line;
}

std::string randomPassword()
{
    const char *alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    std::string pw;
    for (int i = 0; i < 12; ++i)
        pw += alphabet[randombytes_uniform(56)];
    return pw;
}

std::unique_ptr<Database> openDatabase(const std::string &url, std::size_t pool = 2)
{
    auto db = std::make_unique<Database>(DatabaseUrl::parse(url), pool);
    db->migrate();
    return db;
}

// "127.0.0.1:8086", "[::1]:8086" or "localhost:8086".
void parseListen(const std::string &text, std::string &host, int &port)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw CLI::ValidationError("--listen", "需要 主机:端口, 例如 127.0.0.1:8086");
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    try {
        std::size_t used = 0;
        port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1 || port < 0 || port > 65535)
            throw std::out_of_range("port");
    } catch (const std::exception &) {
        throw CLI::ValidationError("--listen", "端口无效: " + text.substr(colon + 1));
    }
}

// Reads "key = value" lines (blank lines and "#" comments skipped; values may be quoted) into
// the command's options of the same long name. A key given twice in the file, or both in the file
// and on the command line, is an error: no value silently wins over another. Keys the command
// does not have are an error for serve, and skipped by the tools that share its file.
void applySettingsFile(CLI::App *cmd, const std::string &path, bool strict)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("无法读取设置文件 " + path);
    std::map<std::string, int> given; // key → line
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto trim = [](std::string text) {
            const auto first = text.find_first_not_of(" \t\r");
            if (first == std::string::npos)
                return std::string();
            return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        };
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        const std::string where = path + " 第" + std::to_string(number) + "行";
        if (eq == std::string::npos)
            throw std::runtime_error("设置文件格式错误（应为 名称 = 值）: " + where);
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (const auto [earlier, first] = given.emplace(key, number); !first)
            throw std::runtime_error("设置 " + key + " 给出了两次（第" + std::to_string(earlier->second) +
                                     "行和第" + std::to_string(number) + "行），只能给一次: " + path);
        CLI::Option *option = key == "config" ? nullptr : cmd->get_option_no_throw("--" + key);
        if (!option) {
            if (strict)
                throw std::runtime_error("未知设置 " + key + ": " + where);
            continue;
        }
        if (option->count() > 0)
            throw std::runtime_error("设置 " + key + " 既在命令行（--" + key +
                                     "）又在设置文件中给出，只能给一处: " + where);
        try {
            option->add_result(value);
            option->run_callback();
        } catch (const CLI::Error &e) {
            throw std::runtime_error("设置 " + key + " 的值无效（" + e.what() + "）: " + where);
        }
    }
}

/// What a command needs of its database before it runs.
enum class Books
{
    Create,             ///< may start new books (serve, init, demo)
    Existing,           ///< works on books that exist (shop, user, backup)
    ExistingUnlessNamed ///< may start new books only where --db or a settings file says so (restore)
};

/// A subcommand and what it does once the command line is parsed. The settings file is applied,
/// and the database checked against `books`, before anything runs.
struct Command
{
    CLI::App *cmd;
    std::function<int()> run;
    std::shared_ptr<std::string> configFile; ///< --config; the default file is filled in when empty
    const std::string *dbUrl;                ///< the command's --db, kept alive by `run`
    Books books = Books::Existing;
    bool strictSettings = false; ///< unknown keys in the settings file are an error
};

// ---- the commands ----

struct ServeOptions
{
    std::string dbUrl = kDefaultDb;
    std::string listen = "127.0.0.1:8086";
    HttpConfig http;
    ServiceConfig service;
    long long tokenHours = 12;
    bool quiet = false;
};

int serve(const ServeOptions &o)
{
    HttpConfig http = o.http;
    ServiceConfig service = o.service;
    http.logRequests = !o.quiet;
    service.accounts.tokenLifetime = o.tokenHours * 3600;
    parseListen(o.listen, http.host, http.port);
    if (service.compatOpenAccess && !isLoopback(http.host))
        throw std::runtime_error("--compat-open-access 只能在本机回环地址上使用");
    // SIGINT/SIGTERM are taken by a waiting thread, so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const DatabaseUrl url = DatabaseUrl::parse(o.dbUrl);
    if (url.engine == Engine::SQLite)
        checkPictureFolder(http.imagesDir, url.target);
    const ServeLock lock(url, ServeLock::Mode::Serve);
    // A session for every worker and every event thread, and one to spare.
    auto db = openDatabase(o.dbUrl, static_cast<std::size_t>(http.threads + eventThreadsFor(http.threads)) + 1);
    auto svc = makeService(*db, service);
    svc->setPictureDecoders(std::max(1, http.threads / 2));
    HttpServer server(*svc, http);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    // The line names the bound port, so "--listen HOST:0" tells where it landed.
    const int port = server.start();
    const bool v6 = http.host.find(':') != std::string::npos;
    std::cerr << "zhangfang-server: listening on " << (http.tlsCert.empty() ? "http://" : "https://")
              << (v6 ? "[" + http.host + "]" : http.host) << ':' << port << http.prefix << '\n';
    server.wait();
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

Command serveCommand(CLI::App &app)
{
    auto o = std::make_shared<ServeOptions>();
    auto configFile = std::make_shared<std::string>();
    auto *cmd = app.add_subcommand("serve", "Answer requests over HTTP");
    cmd->add_option("--config", *configFile, "settings file, e.g. /etc/zhangfang/server.conf");
    cmd->add_option("--listen", o->listen, "host:port to listen on (default 127.0.0.1:8086)");
    addDbOption(cmd, o->dbUrl);
    cmd->add_option("--images", o->http.imagesDir, "folder of stored pictures served under imgs/");
    cmd->add_option("--prefix", o->http.prefix, "path before the endpoint names (default /)");
    cmd->add_option("--tls-cert", o->http.tlsCert, "certificate file for HTTPS");
    cmd->add_option("--tls-key", o->http.tlsKey, "private key file for HTTPS");
    cmd->add_flag("--allow-negative-stock", o->service.allowNegativeStock, "let sales take stock below zero");
    cmd->add_option("--tls-priorities", o->http.tlsPriorities, "GnuTLS priority string of HTTPS");
    cmd->add_option("--threads", o->http.threads, "threads that run requests (default 8)")->check(CLI::Range(1, 256));
    cmd->add_option("--max-connections", o->http.maxConnections, "open connections in all (default 4096)")
        ->check(CLI::Range(1, 1 << 20));
    cmd->add_option("--max-connections-per-address", o->http.maxConnectionsPerAddress,
                    "open connections from one address (default 256)")
        ->check(CLI::Range(1, 1 << 20));
    const auto seconds = [cmd](const char *name, int &ms, const char *help) {
        cmd->add_option_function<int>(name, [&ms](int s) { ms = s * 1000; }, help)->check(CLI::Range(1, 3600));
    };
    seconds("--request-timeout", o->http.requestTimeoutMs, "seconds a request may stall while it arrives (default 15)");
    seconds("--idle-timeout", o->http.idleTimeoutMs, "seconds a kept-alive connection may wait (default 5)");
    seconds("--write-timeout", o->http.writeTimeoutMs, "seconds a reply may wait to be taken (default 10)");
    seconds("--drain-timeout", o->http.drainTimeoutMs,
            "seconds requests under way may finish after SIGTERM (default 10)");
    cmd->add_option_function<std::size_t>(
           "--body-budget-mb", [o](std::size_t mb) { o->http.bodyBudget = mb << 20; },
           "MB of request bodies held at once, all clients together (default 64)")
        ->check(CLI::Range(8, 1 << 16));
    cmd->add_option("--token-hours", o->tokenHours, "hours a login stays valid (default 12)")
        ->check(CLI::Range(1, 24 * 30));
    cmd->add_option("--upload-grace-hours", o->service.uploadGraceHours,
                    "hours an uploaded picture no record names is kept (default 24)")
        ->check(CLI::Range(1, 24 * 365));
    cmd->add_flag("--compat-open-access", o->service.compatOpenAccess,
                  "accept requests without a token (loopback only)");
    cmd->add_flag("--quiet", o->quiet, "no per-request log lines");
    return {cmd, [o] { return serve(*o); }, configFile, &o->dbUrl, Books::Create, true};
}

Command initCommand(CLI::App &app)
{
    auto dbUrl = std::make_shared<std::string>(kDefaultDb);
    auto configFile = std::make_shared<std::string>();
    auto *cmd = app.add_subcommand("init", "Create or upgrade the database schema");
    addDbOption(cmd, *dbUrl);
    addSettingsOption(cmd, *configFile);
    return {cmd,
            [dbUrl] {
                openDatabase(*dbUrl);
                std::cout << "数据库已就绪: " << DatabaseUrl::parse(*dbUrl).shown() << '\n';
                return 0;
            },
            configFile, dbUrl.get(), Books::Create};
}

Command shopAddCommand(CLI::App *shop)
{
    struct Options
    {
        std::string dbUrl = kDefaultDb;
        std::string name, phone, address;
    };
    auto o = std::make_shared<Options>();
    auto configFile = std::make_shared<std::string>();
    auto *cmd = shop->add_subcommand("add", "Add a shop");
    cmd->add_option("NAME", o->name, "shop name")->required();
    cmd->add_option("--phone", o->phone, "shop phone");
    cmd->add_option("--address", o->address, "shop address");
    addDbOption(cmd, o->dbUrl);
    addSettingsOption(cmd, *configFile);
    return {cmd,
            [o] {
                auto db = openDatabase(o->dbUrl);
                Accounts accounts(*db, {});
                long long id = accounts.createShop(o->name, o->phone, o->address);
                std::cout << "已添加店铺 " << o->name << " (id " << id << ")，数据库 " << db->url().shown() << '\n';
                return 0;
            },
            configFile, &o->dbUrl};
}

// What the user subcommands are told: the user (shop and number), the database it is kept in,
// and for add and passwd the password hashing and the new user's name and rights.
struct UserOptions
{
    std::string dbUrl = kDefaultDb;
    std::shared_ptr<std::string> configFile = std::make_shared<std::string>();
    std::string shop, num;
    HashOptions hash;
    std::string name, rights;
    bool superUser = false;
};

std::shared_ptr<UserOptions> addUserTarget(CLI::App *cmd)
{
    auto o = std::make_shared<UserOptions>();
    cmd->add_option("--shop", o->shop, "shop name")->required();
    cmd->add_option("--num", o->num, "user number")->required();
    addDbOption(cmd, o->dbUrl);
    addSettingsOption(cmd, *o->configFile);
    return o;
}

Command userAddCommand(CLI::App *user)
{
    auto *cmd = user->add_subcommand("add", "Add a user; password from standard input");
    auto o = addUserTarget(cmd);
    cmd->add_option("--name", o->name, "user name")->required();
    cmd->add_flag("--super", o->superUser, "super user (every right)");
    cmd->add_option(
        "--rights", o->rights,
        "comma-separated rights: product,supplier,customer,enterprise,stock,purchase,sale,finance,cost");
    addHashOptions(cmd, o->hash);
    return {cmd,
            [o] {
                NewUser u{o->shop, o->num, o->name, "", o->superUser, rightsFromText(o->rights)};
                u.password = readPassword("密码: ");
                auto db = openDatabase(o->dbUrl);
                Accounts accounts(*db, o->hash.config());
                accounts.createUser(u);
                std::cout << "已添加用户 " << o->num << "，数据库 " << db->url().shown() << '\n';
                return 0;
            },
            o->configFile, &o->dbUrl};
}

Command userPasswdCommand(CLI::App *user)
{
    auto *cmd = user->add_subcommand("passwd", "Set a user's password from standard input");
    auto o = addUserTarget(cmd);
    addHashOptions(cmd, o->hash);
    return {cmd,
            [o] {
                std::string pw = readPassword("新密码: ");
                auto db = openDatabase(o->dbUrl);
                Accounts(*db, o->hash.config()).setPassword(o->shop, o->num, pw);
                std::cout << "密码已修改，数据库 " << db->url().shown() << '\n';
                return 0;
            },
            o->configFile, &o->dbUrl};
}

Command userEnabledCommand(CLI::App *user, bool disable)
{
    auto *cmd = disable ? user->add_subcommand("disable", "Disable a user and end the user's logins")
                        : user->add_subcommand("enable", "Enable a disabled user");
    auto o = addUserTarget(cmd);
    return {cmd,
            [o, disable] {
                auto db = openDatabase(o->dbUrl);
                Accounts(*db, {}).setDisabled(o->shop, o->num, disable);
                std::cout << (disable ? "用户已停用" : "用户已启用") << "，数据库 " << db->url().shown() << '\n';
                return 0;
            },
            o->configFile, &o->dbUrl};
}

Command demoCommand(CLI::App &app)
{
    struct Options
    {
        std::string dbUrl = kDefaultDb;
        std::string images = "data/imgs";
        bool passwordStdin = false;
        HashOptions hash;
    };
    auto o = std::make_shared<Options>();
    auto configFile = std::make_shared<std::string>();
    auto *cmd = app.add_subcommand("demo", "Create the demo shop 演示店铺");
    addDbOption(cmd, o->dbUrl);
    addSettingsOption(cmd, *configFile);
    cmd->add_option("--images", o->images, "folder for the demo pictures (default data/imgs)");
    cmd->add_flag("--password-stdin", o->passwordStdin, "read the demo password from standard input");
    addHashOptions(cmd, o->hash);
    return {cmd,
            [o] {
                std::string pw = o->passwordStdin ? readPassword("演示密码: ") : randomPassword();
                auto db = openDatabase(o->dbUrl);
                Accounts accounts(*db, o->hash.config());
                createDemo(*db, accounts, pw, o->images);
                std::cout << "演示店铺已创建: 店铺名称 " << kDemoShop << ", 用户名 1 (店长) 和 2 (店员)";
                if (!o->passwordStdin)
                    std::cout << ", 密码 " << pw;
                std::cout << '\n';
                return 0;
            },
            configFile, &o->dbUrl, Books::Create};
}

// backup and restore: a file and the database, which may come from serve's settings file.
struct FileCommandOptions
{
    std::string dbUrl = kDefaultDb;
    std::string file;
};

std::shared_ptr<FileCommandOptions> addFileOptions(CLI::App *cmd, const char *fileHelp,
                                                   const std::shared_ptr<std::string> &configFile)
{
    auto o = std::make_shared<FileCommandOptions>();
    cmd->add_option("FILE", o->file, fileHelp)->required();
    addDbOption(cmd, o->dbUrl);
    addSettingsOption(cmd, *configFile);
    return o;
}

Command backupCommand(CLI::App &app)
{
    auto configFile = std::make_shared<std::string>();
    auto *cmd = app.add_subcommand("backup", "Write a consistent copy of an SQLite database");
    auto o = addFileOptions(cmd, "backup file (must not exist)", configFile);
    return {cmd,
            [o] {
                backupSqlite(DatabaseUrl::parse(o->dbUrl), o->file);
                std::cout << "已备份到 " << o->file << '\n';
                return 0;
            },
            configFile, &o->dbUrl};
}

Command restoreCommand(CLI::App &app)
{
    auto configFile = std::make_shared<std::string>();
    auto *cmd = app.add_subcommand("restore",
                                   "Replace an SQLite database with a backup (the server must be stopped)");
    auto o = addFileOptions(cmd, "backup file written by backup", configFile);
    return {cmd,
            [o] {
                const DatabaseUrl url = DatabaseUrl::parse(o->dbUrl);
                const std::string kept = restoreSqlite(url, o->file);
                std::cout << "已从 " << o->file << " 恢复数据库 " << url.target << '\n';
                if (!kept.empty())
                    std::cout << "原数据库保留为 " << kept << '\n';
                return 0;
            },
            configFile, &o->dbUrl, Books::ExistingUnlessNamed};
}

// An option given twice on the command line is an error, as in the settings file. (CLI11 takes
// the last of repeated flags, and refuses repeated options only in English.)
void refuseRepeatedOptions(const CLI::App *cmd)
{
    for (const CLI::Option *option : cmd->get_options()) {
        if (option->count() > 1)
            throw std::runtime_error("选项 " + option->get_name() + " 给出了 " +
                                     std::to_string(option->count()) + " 次，只能给一次");
    }
}

// A tool that works on the service's books refuses a database that holds none, instead of
// starting new, empty books where the user meant the existing ones (a forgotten --db, a typing
// mistake in the path), and names the database it would have used.
void requireBooks(const Command &c, bool named)
{
    if (c.books == Books::Create || (c.books == Books::ExistingUnlessNamed && named))
        return;
    const DatabaseUrl url = DatabaseUrl::parse(*c.dbUrl);
    if (hasBooks(url))
        return;
    std::string message = "数据库 " + url.shown() + " 不存在或还没有建立，什么也没有改动。";
    if (named)
        message += "请确认 --db 或设置文件中的 db 就是服务使用的数据库；新的数据库先用 zhangfang-server init 建立";
    else
        message += std::string("没有给出 --db 或 --config，也没有 ") + kPackagedSettings +
                   "：请用 --config 指向服务的设置文件，或用 --db 指明服务使用的数据库";
    throw std::runtime_error(message);
}

int runParsed(const std::vector<Command> &commands)
{
    for (const Command &c : commands) {
        if (!c.cmd->parsed())
            continue;
        refuseRepeatedOptions(c.cmd);
        const CLI::Option *db = c.cmd->get_option("--db");
        if (c.configFile->empty() && db->count() == 0)
            *c.configFile = defaultSettingsFile();
        if (!c.configFile->empty())
            applySettingsFile(c.cmd, *c.configFile, c.strictSettings);
        requireBooks(c, db->count() > 0);
        ensureSodium();
        return c.run();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"砾桥账房 service: master data, bills, stock and money of small shops"};
    app.require_subcommand(1);
    // Repeated options are counted, and refused, once the command line is parsed.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    std::vector<Command> commands = {serveCommand(app), initCommand(app)};
    auto *shop = app.add_subcommand("shop", "Manage shops");
    shop->require_subcommand(1);
    commands.push_back(shopAddCommand(shop));
    auto *user = app.add_subcommand("user", "Manage users (passwords are read from standard input)");
    user->require_subcommand(1);
    commands.push_back(userAddCommand(user));
    commands.push_back(userPasswdCommand(user));
    commands.push_back(userEnabledCommand(user, true));
    commands.push_back(userEnabledCommand(user, false));
    commands.push_back(demoCommand(app));
    commands.push_back(backupCommand(app));
    commands.push_back(restoreCommand(app));

    CLI11_PARSE(app, argc, argv);
    try {
        return runParsed(commands);
    } catch (const std::exception &e) {
        std::cerr << "zhangfang-server: " << e.what() << '\n';
        return 1;
    }
}

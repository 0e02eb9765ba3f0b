// zhangfang-server: the command line over the service library.
#include "domain/accounts.h"
#include "domain/demo.h"
#include "domain/errors.h"
#include "http/http_server.h"
#include "http/service.h"
#include "store/backup.h"
#include "store/database.h"

#include <CLI/CLI.hpp>
#include <soci/soci.h>
#include <sodium.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace zf;

namespace {

constexpr const char *kDefaultDb = "sqlite:data/zhangfang.db";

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
// the command's options of the same long name. Options given on the command line win. Keys the
// command does not have are an error for serve, and skipped by the tools that share its file.
void applySettingsFile(CLI::App *cmd, const std::string &path, bool strict)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("无法读取设置文件 " + path);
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
        CLI::Option *option = key == "config" ? nullptr : cmd->get_option_no_throw("--" + key);
        if (!option) {
            if (strict)
                throw std::runtime_error("未知设置 " + key + ": " + where);
            continue;
        }
        if (option->count() > 0)
            continue;
        try {
            option->add_result(value);
            option->run_callback();
        } catch (const CLI::Error &e) {
            throw std::runtime_error("设置 " + key + " 的值无效（" + e.what() + "）: " + where);
        }
    }
}

int serve(const std::string &dbUrl, const std::string &listen, HttpConfig http, ServiceConfig service)
{
    parseListen(listen, http.host, http.port);
    if (service.compatOpenAccess && !isLoopback(http.host))
        throw std::runtime_error("--compat-open-access 只能在本机回环地址上使用");
    // SIGINT/SIGTERM are taken by a waiting thread, so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const ServeLock lock(DatabaseUrl::parse(dbUrl), ServeLock::Mode::Serve);
    auto db = openDatabase(dbUrl, static_cast<std::size_t>(http.threads) + 1);
    auto svc = makeService(*db, service);
    HttpServer server(*svc, http);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    std::cerr << "zhangfang-server: listening on " << listen << '\n';
    server.run();
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

int backup(const std::string &dbUrl, const std::string &file)
{
    backupSqlite(DatabaseUrl::parse(dbUrl), file);
    std::cout << "已备份到 " << file << '\n';
    return 0;
}

int restore(const std::string &dbUrl, const std::string &file)
{
    const DatabaseUrl url = DatabaseUrl::parse(dbUrl);
    const std::string kept = restoreSqlite(url, file);
    std::cout << "已从 " << file << " 恢复数据库 " << url.target << '\n';
    if (!kept.empty())
        std::cout << "原数据库保留为 " << kept << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"砾桥账房 service: master data, bills, stock and money of small shops"};
    app.require_subcommand(1);

    std::string dbUrl = kDefaultDb;
    auto dbOption = [&](CLI::App *cmd) {
        cmd->add_option("--db", dbUrl, "sqlite:PATH or postgresql://… (default " + std::string(kDefaultDb) + ")");
    };

    // serve
    auto *serveCmd = app.add_subcommand("serve", "Answer requests over HTTP");
    std::string configFile;
    serveCmd->add_option("--config", configFile, "settings file, e.g. /etc/zhangfang/server.conf");
    std::string listen = "127.0.0.1:8086";
    HttpConfig http;
    ServiceConfig service;
    long long tokenHours = 12;
    serveCmd->add_option("--listen", listen, "host:port to listen on (default 127.0.0.1:8086)");
    dbOption(serveCmd);
    serveCmd->add_option("--images", http.imagesDir, "folder of stored pictures served under imgs/");
    serveCmd->add_option("--prefix", http.prefix, "path before the endpoint names (default /)");
    serveCmd->add_option("--tls-cert", http.tlsCert, "certificate file for HTTPS");
    serveCmd->add_option("--tls-key", http.tlsKey, "private key file for HTTPS");
    serveCmd->add_flag("--allow-negative-stock", service.allowNegativeStock, "let sales take stock below zero");
    serveCmd->add_option("--threads", http.threads, "worker threads (default 8)")->check(CLI::Range(1, 256));
    serveCmd->add_option("--token-hours", tokenHours, "hours a login stays valid (default 12)")
        ->check(CLI::Range(1, 24 * 30));
    serveCmd->add_flag("--compat-open-access", service.compatOpenAccess,
                       "accept requests without a token (loopback only)");
    bool quiet = false;
    serveCmd->add_flag("--quiet", quiet, "no per-request log lines");

    auto *initCmd = app.add_subcommand("init", "Create or upgrade the database schema");
    dbOption(initCmd);

    // shop add
    auto *shopCmd = app.add_subcommand("shop", "Manage shops");
    shopCmd->require_subcommand(1);
    auto *shopAdd = shopCmd->add_subcommand("add", "Add a shop");
    std::string shopName, shopPhone, shopAddress;
    shopAdd->add_option("NAME", shopName, "shop name")->required();
    shopAdd->add_option("--phone", shopPhone, "shop phone");
    shopAdd->add_option("--address", shopAddress, "shop address");
    dbOption(shopAdd);

    // user add / passwd / disable / enable
    auto *userCmd = app.add_subcommand("user", "Manage users (passwords are read from standard input)");
    userCmd->require_subcommand(1);
    std::string userShop, userNum, userName, rightsText;
    bool superUser = false;
    HashOptions hash;
    auto userTarget = [&](CLI::App *cmd) {
        cmd->add_option("--shop", userShop, "shop name")->required();
        cmd->add_option("--num", userNum, "user number")->required();
        dbOption(cmd);
    };
    auto *userAdd = userCmd->add_subcommand("add", "Add a user; password from standard input");
    userTarget(userAdd);
    userAdd->add_option("--name", userName, "user name")->required();
    userAdd->add_flag("--super", superUser, "super user (every right)");
    userAdd->add_option("--rights", rightsText,
                        "comma-separated rights: product,supplier,customer,enterprise,stock,purchase,sale,finance,cost");
    addHashOptions(userAdd, hash);
    auto *userPasswd = userCmd->add_subcommand("passwd", "Set a user's password from standard input");
    userTarget(userPasswd);
    addHashOptions(userPasswd, hash);
    auto *userDisable = userCmd->add_subcommand("disable", "Disable a user and end the user's logins");
    userTarget(userDisable);
    auto *userEnable = userCmd->add_subcommand("enable", "Enable a disabled user");
    userTarget(userEnable);

    // demo
    auto *demoCmd = app.add_subcommand("demo", "Create the demo shop 演示店铺");
    bool passwordStdin = false;
    std::string demoImages = "data/imgs";
    dbOption(demoCmd);
    demoCmd->add_option("--images", demoImages, "folder for the demo pictures (default data/imgs)");
    demoCmd->add_flag("--password-stdin", passwordStdin, "read the demo password from standard input");
    addHashOptions(demoCmd, hash);

    // backup
    auto *backupCmd = app.add_subcommand("backup", "Write a consistent copy of an SQLite database");
    std::string backupFile;
    backupCmd->add_option("FILE", backupFile, "backup file (must not exist)")->required();
    dbOption(backupCmd);
    backupCmd->add_option("--config", configFile, "settings file of serve (only its db is used)");

    // restore
    auto *restoreCmd =
        app.add_subcommand("restore", "Replace an SQLite database with a backup (the server must be stopped)");
    std::string restoreFile;
    restoreCmd->add_option("FILE", restoreFile, "backup file written by backup")->required();
    dbOption(restoreCmd);
    restoreCmd->add_option("--config", configFile, "settings file of serve (only its db is used)");

    CLI11_PARSE(app, argc, argv);

    try {
        for (CLI::App *cmd : {serveCmd, backupCmd, restoreCmd}) {
            if (cmd->parsed() && !configFile.empty())
                applySettingsFile(cmd, configFile, cmd == serveCmd);
        }
        ensureSodium();
        if (serveCmd->parsed()) {
            http.logRequests = !quiet;
            service.accounts.tokenLifetime = tokenHours * 3600;
            return serve(dbUrl, listen, http, service);
        }
        if (initCmd->parsed()) {
            openDatabase(dbUrl);
            std::cout << "数据库已就绪\n";
            return 0;
        }
        if (shopAdd->parsed()) {
            auto db = openDatabase(dbUrl);
            Accounts accounts(*db, {});
            long long id = accounts.createShop(shopName, shopPhone, shopAddress);
            std::cout << "已添加店铺 " << shopName << " (id " << id << ")\n";
            return 0;
        }
        if (userAdd->parsed()) {
            NewUser u{userShop, userNum, userName, "", superUser, rightsFromText(rightsText)};
            u.password = readPassword("密码: ");
            auto db = openDatabase(dbUrl);
            Accounts accounts(*db, hash.config());
            accounts.createUser(u);
            std::cout << "已添加用户 " << userNum << '\n';
            return 0;
        }
        if (userPasswd->parsed()) {
            std::string pw = readPassword("新密码: ");
            auto db = openDatabase(dbUrl);
            Accounts(*db, hash.config()).setPassword(userShop, userNum, pw);
            std::cout << "密码已修改\n";
            return 0;
        }
        if (userDisable->parsed() || userEnable->parsed()) {
            auto db = openDatabase(dbUrl);
            Accounts(*db, {}).setDisabled(userShop, userNum, userDisable->parsed());
            std::cout << (userDisable->parsed() ? "用户已停用\n" : "用户已启用\n");
            return 0;
        }
        if (demoCmd->parsed()) {
            std::string pw = passwordStdin ? readPassword("演示密码: ") : randomPassword();
            auto db = openDatabase(dbUrl);
            Accounts accounts(*db, hash.config());
            createDemo(*db, accounts, pw, demoImages);
            std::cout << "演示店铺已创建: 店铺名称 " << kDemoShop << ", 用户名 1 (店长) 和 2 (店员)";
            if (!passwordStdin)
                std::cout << ", 密码 " << pw;
            std::cout << '\n';
            return 0;
        }
        if (backupCmd->parsed())
            return backup(dbUrl, backupFile);
        if (restoreCmd->parsed())
            return restore(dbUrl, restoreFile);
    } catch (const std::exception &e) {
        std::cerr << "zhangfang-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

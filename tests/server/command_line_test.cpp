// The program's command line and settings file, run as an administrator runs it.
#include "program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zf::test {
namespace {

namespace fs = std::filesystem;

// A settings file in a folder of its own, removed afterwards.
struct SettingsFile
{
    explicit SettingsFile(const std::string &text)
        : path((fs::temp_directory_path() / ("zf-settings-" + std::to_string(::getpid()) + ".conf")).string())
    {
        std::ofstream(path) << text;
    }
    ~SettingsFile() { fs::remove(path); }
    std::string path;
};

// No message repeats a PostgreSQL password, whether the connection fails, the address is
// malformed around the password, or the password is written percent-encoded or as a parameter.
// Port 1 on loopback refuses at once.
TEST(CommandLineTest, DatabasePasswordIsNeverEchoed)
{
    const char *const addresses[] = {
        "postgresql://zf:s3crEt9x@127.0.0.1:1/shop",
        "postgres://zf:s3cr%45t9x@127.0.0.1:1/shop",
        "postgresql://zf@127.0.0.1:1/shop?password=s3crEt9x&connect_timeout=5",
        "postgresql://zf:s3cr/Et9x@127.0.0.1:1/shop",
        "postgresql://zf:s3cr?Et9x@127.0.0.1:1/shop",
        "postgresql://zf:s3cr@Et9x@127.0.0.1:1/shop",
        "postgresql://zf:s3crEt9x@127.0.0.1:Et9x/shop",
        "postgresql://zf:s3crEt9x@[::1/shop",
    };
    for (const char *address : addresses) {
        SCOPED_TRACE(address);
        const SettingsFile settings(std::string("listen = 127.0.0.1:0\ndb = ") + address + "\n");
        const std::vector<std::string> commands[] = {
            {"init", "--db", address},
            {"serve", "--listen", "127.0.0.1:0", "--db", address},
            {"serve", "--config", settings.path},
            {"shop", "add", "小店", "--db", address},
        };
        for (const auto &args : commands) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const Outcome run = program(args);
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("PostgreSQL"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("s3cr"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Et9x"), std::string::npos) << run.output;
        }
    }
}

// A setting given twice is refused, wherever the two come from; no value silently wins. The
// database cannot be made (its folder is a file), so a program that let one value win would
// end with a message of its own instead of listening.
TEST(CommandLineTest, SettingGivenTwiceIsRefused)
{
    const std::string nowhere = "sqlite:/dev/null/shop.db";
    const struct
    {
        const char *name;
        std::string settings; ///< empty: no settings file
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"option twice",
         "",
         {"serve", "--db", nowhere, "--listen", "127.0.0.1:0", "--listen", "127.0.0.1:1"},
         "选项 --listen 给出了 2 次"},
        {"flag twice", "", {"serve", "--db", nowhere, "--quiet", "--quiet"}, "选项 --quiet 给出了 2 次"},
        {"key twice in the file",
         "listen = 127.0.0.1:0\ndb = " + nowhere + "\n# comment\nlisten = 127.0.0.1:1\n",
         {"serve"},
         "设置 listen 给出了两次（第1行和第4行）"},
        {"file and command line",
         "listen = 127.0.0.1:0\ndb = " + nowhere + "\n",
         {"serve", "--listen", "127.0.0.1:1"},
         "设置 listen 既在命令行（--listen）又在设置文件中给出"},
        {"flag in file and on the command line",
         "quiet = true\ndb = " + nowhere + "\n",
         {"serve", "--quiet"},
         "设置 quiet 既在命令行"},
        {"backup: database in both",
         "db = " + nowhere + "\n",
         {"backup", "--db", nowhere, "/dev/null/b.db"},
         "设置 db 既在命令行"},
        {"restore: database twice in the file",
         "db = " + nowhere + "\ndb = sqlite:/dev/null/other.db\n",
         {"restore", "/dev/null/b.db"},
         "设置 db 给出了两次"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsFile settings(c.settings);
        std::vector<std::string> args = c.args;
        if (!c.settings.empty()) {
            args.push_back("--config");
            args.push_back(settings.path);
        }
        const Outcome run = program(args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// A folder of its own for one test, removed afterwards.
struct Folder
{
    explicit Folder(const std::string &name)
        : dir(fs::temp_directory_path() / ("zf-cli-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string path(const std::string &file) const { return (dir / file).string(); }
    fs::path dir;
};

// The tools work on the books the service uses: serve's settings file given with --config, or
// the default one (ZHANGFANG_CONFIG here, the packaged file on an installed system) when neither
// --config nor --db is given. Every message names the database that was used.
TEST(CommandLineTest, ToolsWorkOnTheDatabaseOfServesSettings)
{
    const Folder folder("settings");
    const std::string books = folder.path("books.db");
    const SettingsFile settings("listen = 127.0.0.1:0\ndb = sqlite:" + books + "\nimages = " + folder.path("imgs") +
                                "\nthreads = 2\n");
    const std::string byDefault = "env ZHANGFANG_CONFIG=" + settings.path;
    const std::string hash = "--pwhash-ops=1";
    const struct
    {
        const char *name;
        std::vector<std::string> args;
        std::string runAs;
        const char *said;
    } steps[] = {
        {"init", {"init", "--config", settings.path}, "", "数据库已就绪"},
        {"shop add", {"shop", "add", "小店", "--config", settings.path}, "", "已添加店铺 小店"},
        {"shop add by default", {"shop", "add", "二店"}, byDefault, "已添加店铺 二店"},
        {"user add", {"user", "add", "--shop", "小店", "--num", "1", "--name", "甲", hash, "--config", settings.path},
         "", "已添加用户 1"},
        {"user disable by default", {"user", "disable", "--shop", "小店", "--num", "1"}, byDefault, "用户已停用"},
        {"backup by default", {"backup", folder.path("copy.db")}, byDefault, "已备份到"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        const Outcome run = program(step.args, "pass-word-1", step.runAs);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(step.said), std::string::npos) << run.output;
        if (std::string(step.name).rfind("backup", 0) != 0) {
            EXPECT_NE(run.output.find(books), std::string::npos) << run.output;
        }
    }
    EXPECT_TRUE(fs::exists(folder.path("copy.db")));
}

// A tool that would start new, empty books where the user meant the service's refuses, names
// the database it would have used and leaves nothing behind; init, demo and a restore told where
// to go may start new ones.
TEST(CommandLineTest, AToolRefusesADatabaseWithoutBooks)
{
    const Folder folder("refuse");
    const std::string missing = folder.path("missing.db");
    const SettingsFile settings("db = sqlite:" + missing + "\n");
    const std::string db = "sqlite:" + missing;
    const std::string backup = folder.path("backup.db");
    {
        const Folder source("refuse-source");
        ASSERT_EQ(program({"init", "--db", "sqlite:" + source.path("b.db")}).status, 0);
        ASSERT_EQ(program({"backup", "--db", "sqlite:" + source.path("b.db"), backup}).status, 0);
    }
    // In an empty folder with no default settings file, the built-in default (data/zhangfang.db)
    // does not exist.
    const std::string nothingGiven = "cd " + folder.dir.string() + " && env ZHANGFANG_CONFIG=";
    const struct
    {
        const char *name;
        std::vector<std::string> args;
        std::string runAs;
        const char *named; ///< the database the message names
    } cases[] = {
        {"shop add", {"shop", "add", "小店", "--db", db}, "", missing.c_str()},
        {"shop add, settings", {"shop", "add", "小店", "--config", settings.path}, "", missing.c_str()},
        {"user add", {"user", "add", "--shop", "小店", "--num", "1", "--name", "甲", "--db", db}, "", missing.c_str()},
        {"user passwd", {"user", "passwd", "--shop", "小店", "--num", "1", "--db", db}, "", missing.c_str()},
        {"user enable", {"user", "enable", "--shop", "小店", "--num", "1", "--db", db}, "", missing.c_str()},
        {"backup", {"backup", "--db", db, folder.path("b2.db")}, "", missing.c_str()},
        {"shop add, nothing given", {"shop", "add", "小店"}, nothingGiven, "data/zhangfang.db"},
        {"restore, nothing given", {"restore", backup}, nothingGiven, "data/zhangfang.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = program(c.args, "pass-word-1", c.runAs);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("数据库 ") + c.named + " 不存在或还没有建立"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("已添加"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_FALSE(fs::exists(folder.dir / "data"));
    }

    const Outcome restored = program({"restore", "--config", settings.path, backup});
    EXPECT_EQ(restored.status, 0) << restored.output;
    const Outcome added = program({"shop", "add", "小店", "--db", db});
    EXPECT_EQ(added.status, 0) << added.output;
}

// The line serve writes once it listens gives the address a client is set to, with https://
// when TLS is on.
TEST(CommandLineTest, TheListeningLineGivesTheServicesAddress)
{
    const Folder folder("listen");
    const std::string cert = folder.path("cert.pem"), key = folder.path("key.pem");
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                             " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const struct
    {
        const char *name;
        std::vector<std::string> tls;
        const char *scheme;
    } cases[] = {
        {"plain", {}, "http://"},
        {"tls", {"--tls-cert", cert, "--tls-key", key}, "https://"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Port 0: the line must name the port the service actually took.
        const std::string listen = "127.0.0.1:0";
        const std::string log = folder.path(std::string(c.name) + ".log");
        std::vector<std::string> args = {ZF_SERVER_BINARY, "serve", "--quiet", "--listen", listen,
                                         "--db", "sqlite:" + folder.path(std::string(c.name) + ".db")};
        args.insert(args.end(), c.tls.begin(), c.tls.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, ZF_SERVER_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::string said;
        for (int i = 0; i < 400 && said.find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream in(log);
            said.assign(std::istreambuf_iterator<char>(in), {});
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string expected = std::string("listening on ") + c.scheme + "127.0.0.1:";
        const auto at = said.find(expected);
        ASSERT_NE(at, std::string::npos) << said;
        const auto portEnd = said.find("/\n", at);
        ASSERT_NE(portEnd, std::string::npos) << said;
        const std::string port = said.substr(at + expected.size(), portEnd - at - expected.size());
        EXPECT_FALSE(port.empty()) << said;
        EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << said;
        EXPECT_NE(port, "0") << said;
    }
}

} // namespace
} // namespace zf::test

// The program's command line and settings file, run as an administrator runs it.
#include "program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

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

} // namespace
} // namespace zf::test

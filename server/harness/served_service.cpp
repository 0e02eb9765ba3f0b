/*
 * Starts the service over a database of its own for tests and benchmarks, and tears it down again.
 * The constructor makes a uniquely named temporary folder, then either puts an SQLite file in it
 * or creates a PostgreSQL database through the admin URL. A one-connection Database migrates the
 * schema and runs the prepare hook. Only then are the pooled Database, the service and the HTTP
 * server opened, on a port the system picks. stop releases these in reverse order, removes the
 * folder and drops the database; the constructor calls it on failure and the destructor calls it
 * at the end.
 */
#include "harness/served_service.h"

#include <soci/soci.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <utility>

namespace zf {

namespace {

std::string uniqueSuffix()
{
    std::random_device rd;
    // Process id plus a random number, such as "4312_58071". Two instances in one process differ
    // only by the random part.
    return std::to_string(::getpid()) + "_" + std::to_string(rd() % 1000000);
}

// The URL with its database name replaced.
std::string withDatabase(const std::string &url, const std::string &name)
{
    std::size_t scheme = url.find("://");
    std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::size_t query = url.find('?');
    std::string tail = query == std::string::npos ? "" : url.substr(query);
    std::string head = slash == std::string::npos ? url.substr(0, query) : url.substr(0, slash);
    return head + "/" + name + tail;
}

// Runs one statement on the PostgreSQL server's own database (creating or dropping another).
void administer(const std::string &adminUrl, const std::string &statement)
{
    // A pool of one connection, tagged as the harness's, closed when the function returns.
    Database admin(harnessUrl(DatabaseUrl::parse(adminUrl)), 1);
    Database::Lease lease(admin);
    lease.session() << statement;
}

} // namespace

DatabaseUrl harnessUrl(const DatabaseUrl &url)
{
    if (url.engine != Engine::PostgreSQL)
        return url;
    // Use '&' when the target already carries a query string, so existing parameters are kept.
    const char separator = url.target.find('?') == std::string::npos ? '?' : '&';
    return DatabaseUrl::parse(url.target + separator + "application_name=" + kHarnessApplicationName);
}

ServedService::ServedService(const ServedOptions &options)
{
    m_folder = (std::filesystem::temp_directory_path() / (options.folderPrefix + uniqueSuffix())).string();
    std::filesystem::create_directories(m_folder);
    try {
        DatabaseUrl url;
        if (options.engine == "sqlite") {
            url = DatabaseUrl::parse("sqlite:" + m_folder + "/served.db");
        } else if (options.engine == "postgresql") {
            const char *base = std::getenv("ZF_TEST_PG_URL");
            if (!base || !*base)
                throw std::runtime_error(
                    "ZF_TEST_PG_URL is not set: the PostgreSQL run needs a server (./zf test starts one)");
            m_pgAdminUrl = base;
            m_pgDatabase = "zf_t_" + uniqueSuffix();
            administer(m_pgAdminUrl, "CREATE DATABASE " + m_pgDatabase); // name made here, not from input
            url = DatabaseUrl::parse(withDatabase(m_pgAdminUrl, m_pgDatabase));
        } else {
            throw std::runtime_error("unknown --db=" + options.engine);
        }

        ServiceConfig config;
        if (options.cheapPasswordHashing) {
            config.accounts.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
            config.accounts.memLimit = crypto_pwhash_MEMLIMIT_MIN;
        }
        if (options.clock)
            config.accounts.clock = options.clock;
        {
            // Scoped so the loader's connection is closed before the service's pool opens;
            // migration and bulk loads finish first.
            Database loader(harnessUrl(url), 1);
            loader.migrate();
            if (options.prepare)
                options.prepare(loader, config.accounts);
        }
        m_db = std::make_unique<Database>(url, options.poolSize);
        m_service = makeService(*m_db, config);
        HttpConfig http;
        // Port 0 lets the system choose a free port; start() returns the one actually bound.
        http.port = 0;
        http.threads = options.threads;
        http.logRequests = false;
        if (options.servePictures) {
            http.imagesDir = picturesFolder();
            std::filesystem::create_directories(http.imagesDir);
        }
        m_http = std::make_unique<HttpServer>(*m_service, http);
        m_port = m_http->start();
    } catch (...) {
        try {
            stop();
        } catch (const std::exception &e) {
            std::cerr << "served service: cleaning up after a failed start failed: " << e.what() << std::endl;
        }
        throw;
    }
}

ServedService::~ServedService()
{
    try {
        stop();
    } catch (const std::exception &e) {
        std::cerr << "served service: stopping failed: " << e.what() << std::endl;
    }
}

void ServedService::stop()
{
    if (m_http)
        m_http->stop();
    // Torn down in reverse order of construction: the server was built over the service, and the
    // service over the database.
    m_http.reset();
    m_service.reset();
    m_db.reset();
    std::error_code ec;
    // The error_code overload never throws: a missing folder or a failed removal is ignored.
    std::filesystem::remove_all(m_folder, ec);
    if (!m_pgDatabase.empty()) {
        // The name is cleared before the drop is tried, so a later stop(), including the
        // destructor's, does not try again even if this drop throws.
        const std::string name = std::exchange(m_pgDatabase, {});
        administer(m_pgAdminUrl, "DROP DATABASE IF EXISTS " + name);
    }
}

std::string encodeForm(const std::vector<std::pair<std::string, std::string>> &lines)
{
    auto encode = [](const std::string &text) {
        static const char *hex = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            // Letters, digits and * - . _ pass unchanged. "a b&c" becomes "a+b%26c", and the UTF-8
            // bytes C3 A9 become "%C3%A9".
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto &[name, value] : lines) {
        if (!body.empty())
            body += '&';
        body += encode(name) + "=" + encode(value);
    }
    return body;
}

} // namespace zf

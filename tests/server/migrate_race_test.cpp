// Several server processes may start at once on an empty database; each migrates it.
#include "server_env.h"

#include "store/database.h"

#include <soci/soci.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace zf::test {

// Runs four rounds, each starting six migrations at once on a new empty database and then checking
// that the schema and the server secret were each created exactly once.
TEST(MigrateRaceTest, ServersStartingAtOnceOnAnEmptyDatabaseAllComeUp)
{
    const Engine engine = ServerEnv::get().db().engine();
    std::random_device random;
    // Each round on a fresh, empty database: the race is in creating the first table.
    for (int round = 0; round < 4; ++round) {
        // A random suffix below 10^9 gives each round its own database, so a leftover from an
        // earlier run is unlikely to be hit.
        const std::string name = "zf_race_" + std::to_string(random() % 1000000000);
        DatabaseUrl url;
        std::string adminUrl;
        if (engine == Engine::SQLite) {
            url = DatabaseUrl::parse("sqlite:" +
                                     (std::filesystem::temp_directory_path() / (name + ".db")).string());
        } else {
            // On PostgreSQL the admin URL comes from ZF_TEST_PG_URL; the test database is created
            // through it and dropped through it later.
            adminUrl = std::getenv("ZF_TEST_PG_URL");
            Database admin(DatabaseUrl::parse(adminUrl), 1);
            Database::Lease lease(admin);
            lease.session() << "CREATE DATABASE " + name; // name made here, not from input
            url = DatabaseUrl::parse(adminUrl.substr(0, adminUrl.rfind('/') + 1) + name);
        }
        std::vector<std::thread> starts;
        // One slot per thread; each thread writes only its own index, so no lock is needed and an
        // empty string means success.
        std::vector<std::string> failures(6);
        for (std::size_t i = 0; i < failures.size(); ++i) {
            starts.emplace_back([&, i] {
                try {
                    // Each thread opens its own one-connection Database, as a separate server
                    // process would.
                    Database db(url, 1);
                    db.migrate();
                } catch (const std::exception &e) {
                    failures[i] = e.what();
                }
            });
        }
        for (std::thread &t : starts)
            t.join();
        for (const std::string &failure : failures)
            EXPECT_EQ(failure, "") << "round " << round;
        {
            Database db(url, 1);
            Database::Lease lease(db);
            int newest = 0, rows = 0, secrets = 0;
            // The newest version and the row count must both match, so every migration was
            // recorded once and none twice.
            lease.session() << "SELECT MAX(version), COUNT(*) FROM schema_migrations", soci::into(newest),
                soci::into(rows);
            // One secret row shows that racing migrations did not each insert their own.
            lease.session() << "SELECT COUNT(*) FROM server_secret", soci::into(secrets);
            EXPECT_EQ(newest, Database::newestSchemaVersion());
            EXPECT_EQ(rows, Database::schemaMigrationCount());
            EXPECT_EQ(secrets, 1);
        }
        // The checking Database above has closed by now, because PostgreSQL refuses to drop a
        // database that still has open connections.
        if (engine == Engine::SQLite) {
            std::filesystem::remove(url.target);
        } else {
            Database admin(DatabaseUrl::parse(adminUrl), 1);
            Database::Lease lease(admin);
            lease.session() << "DROP DATABASE IF EXISTS " + name;
        }
    }
}

} // namespace zf::test

#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zf {

/// The application_name of the service's PostgreSQL sessions unless the address names another;
/// migrations run under kMigrationApplicationName.
inline constexpr const char *kApplicationName = "zhangfang-server";
inline constexpr const char *kMigrationApplicationName = "zhangfang-server-migrate";

/// Which SQL engine a database runs on; the few dialect differences hang off this.
enum class Engine { SQLite, PostgreSQL };

/// Parsed `--db` value: "sqlite:PATH" (or a bare path) or "postgresql://…".
struct DatabaseUrl
{
    Engine engine = Engine::SQLite;
    std::string target; ///< file path for SQLite, libpq connection URI for PostgreSQL

    /// Throws std::invalid_argument with a readable message on an unusable value; the message
    /// never repeats a password.
    static DatabaseUrl parse(const std::string &text);

    /// The address as it may be shown in a message: a PostgreSQL password becomes "***".
    std::string shown() const;
    /// `message` with every form of the PostgreSQL password in it replaced by "***", for
    /// errors that come back from the database library.
    std::string scrubbed(std::string message) const;
};

/// Files that hold the books (an SQLite database, its -wal and -shm, its backups) are for the
/// service alone: 0600, or 0640 when the process runs under a group other than root's and the
/// file's folder belongs to that group (the packaged service's own group, so its administrators
/// can read the backups). Never wider.
unsigned booksFileMode(const std::string &path);
/// Creates `path` as an empty file with booksFileMode; throws std::runtime_error when it exists
/// or cannot be made.
void createBooksFile(const std::string &path);
/// Takes away from an existing file of ours the permission bits booksFileMode does not grant
/// (a database made 0644 by an older version); never adds any. Files of other owners, and
/// missing ones, are left alone.
void narrowBooksFileMode(const std::string &path);

/// True when the database already holds books of this program (the SQLite file exists and
/// either engine has the schema's migration table). Creates nothing; tools that work on the
/// service's books use it to refuse a mistyped or forgotten database instead of starting a new one.
bool hasBooks(const DatabaseUrl &url);

/// A pool of open sessions on one database, with the transaction helpers every
/// repository runs in. Thread-safe; sessions are handed out one request at a time.
class Database
{
public:
    Database(const DatabaseUrl &url, std::size_t poolSize);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    Engine engine() const { return m_url.engine; }
    const DatabaseUrl &url() const { return m_url; }

    /// What follows a text column in ORDER BY so that both engines order it by its bytes,
    /// whatever the database locale: " COLLATE \"C\"" on PostgreSQL, nothing on SQLite.
    static const char *byteOrder(Engine engine) { return engine == Engine::PostgreSQL ? " COLLATE \"C\"" : ""; }

    /// A session borrowed from the pool for the lifetime of the lease.
    class Lease
    {
    public:
        explicit Lease(Database &db);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        soci::session &session() { return *m_session; }
        Engine engine() const { return m_db.engine(); }

    private:
        Database &m_db;
        soci::session *m_session;
    };

    /// Runs `work` inside one transaction on `lease` and commits; rolls back and rethrows
    /// on any exception. On SQLite the write lock is taken at the start (BEGIN IMMEDIATE)
    /// so that a read-then-write never fails half-way on a busy database.
    static void inTransaction(Lease &lease, const std::function<void()> &work);

    /// Creates or upgrades the schema to the numbered migration `upTo` (the newest unless told);
    /// idempotent.
    void migrate(int upTo = newestSchemaVersion());
    /// The number of the newest migration this program knows.
    static int newestSchemaVersion();
    /// How many migrations this program knows (numbers may leave gaps).
    static int schemaMigrationCount();

    /// Opens a fresh session outside the pool (used by tools such as backup).
    std::unique_ptr<soci::session> openSession() const;

private:
    soci::session *acquire();
    void release(soci::session *session);

    DatabaseUrl m_url;
    std::vector<std::unique_ptr<soci::session>> m_sessions;
    std::vector<soci::session *> m_free;
    std::mutex m_mutex;
    std::condition_variable m_available;
};

} // namespace zf

#pragma once

#include "store/database.h"

#include <string>

namespace zf {

/// While a server serves an SQLite database it holds a shared lock on "PATH.lock" beside it;
/// a restore takes the lock exclusively, so it never replaces a database in use and no server
/// starts on one being replaced. Nothing to lock on PostgreSQL.
class ServeLock
{
public:
    enum class Mode { Serve, Restore };
    /// Throws std::runtime_error with a readable message when the lock is taken the other way.
    ServeLock(const DatabaseUrl &url, Mode mode);
    ~ServeLock();
    ServeLock(const ServeLock &) = delete;
    ServeLock &operator=(const ServeLock &) = delete;

private:
    int m_fd = -1;
};

/// Writes a consistent copy of an SQLite database to a new file, while servers keep working.
void backupSqlite(const DatabaseUrl &url, const std::string &file);

/// Replaces an SQLite database with a backup: refused while a server serves it, and unless the
/// file is a database of this program with a schema it can migrate. The replaced database is
/// kept beside it; the restored one is migrated to the newest schema. Returns the kept file's
/// path (empty when there was no database to replace). Throws std::runtime_error.
std::string restoreSqlite(const DatabaseUrl &url, const std::string &file);

} // namespace zf

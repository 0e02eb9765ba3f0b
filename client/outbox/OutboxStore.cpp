/*
 * Keeps the outbox in one SQLite file. The entries table holds queued bills in entry order with
 * their state and last attempt, and the copies table holds list replies by key. Every statement
 * goes through Statement or exec, which turn any SQLite failure into ServiceError. Writes run with
 * full sync, so a queued bill is on disk before add() returns; withoutSync relaxes this for
 * removing a sent bill and for saving a copy.
 */
#include "outbox/OutboxStore.h"

#include "base/ServiceError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <sqlite3.h>

namespace {

// State 0 is waiting and 1 is refused. lines and form hold JSON text, and the time columns hold
// ISO text, with '' meaning no time.
const char *kSchema = "CREATE TABLE IF NOT EXISTS entries ("
                      " id INTEGER PRIMARY KEY AUTOINCREMENT, endpoint TEXT NOT NULL, lines TEXT NOT NULL,"
                      " number TEXT NOT NULL, kind TEXT NOT NULL, party TEXT NOT NULL, payable TEXT NOT NULL,"
                      " entered_at TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0, message TEXT NOT NULL DEFAULT '',"
                      " last_attempt TEXT NOT NULL DEFAULT '', form TEXT NOT NULL DEFAULT '{}');"
                      "CREATE TABLE IF NOT EXISTS copies ("
                      " key TEXT PRIMARY KEY, body TEXT NOT NULL, saved_at TEXT NOT NULL);";

const char *kColumns = "id, endpoint, lines, number, kind, party, payable, entered_at, state, message, last_attempt, form";

QString timeText(const QDateTime &at)
{
    // An invalid time becomes '', and '' reads back as invalid, so "never" survives the round
    // trip.
    return at.isValid() ? at.toString(Qt::ISODateWithMs) : QString();
}

QDateTime readTime(const QString &text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODateWithMs);
}

// One prepared statement with its values bound in order; finalized when it goes.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_st); }

    Statement &bind(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // ++m_index numbers placeholders from 1, so binds must come in the order of the '?' marks.
        // SQLITE_TRANSIENT makes SQLite copy the text, because utf8 goes away when bind returns.
        sqlite3_bind_text(m_st, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bind(qint64 value)
    {
        sqlite3_bind_int64(m_st, ++m_index, value);
        return *this;
    }
    /// True while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW)
            return true;
        // Anything other than a row or the end throws, such as a lock held past the busy timeout.
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    QString text(int column) const
    {
        // The byte count is passed so the whole text is read; a NULL column gives an empty string.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_st, column)),
                                 sqlite3_column_bytes(m_st, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_st, column); }

    [[noreturn]] void fail() const
    {
        throw ServiceError(QStringLiteral("待发送单据文件读写失败: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_st = nullptr;
    int m_index = 0;
};

OutboxEntry readEntry(const Statement &st)
{
    OutboxEntry e;
    e.id = st.integer(0);
    e.endpoint = st.text(1);
    // Text that is not a JSON array gives no lines, and a form that is not an object gives an
    // empty one.
    for (const QJsonValue &line : QJsonDocument::fromJson(st.text(2).toUtf8()).array())
        e.lines << line.toString();
    e.number = st.text(3);
    e.kind = st.text(4);
    e.party = st.text(5);
    e.payable = st.text(6);
    e.enteredAt = readTime(st.text(7));
    e.state = st.integer(8) == 1 ? OutboxEntry::State::Refused : OutboxEntry::State::Waiting;
    e.message = st.text(9);
    e.lastAttempt = readTime(st.text(10));
    e.form = QJsonDocument::fromJson(st.text(11).toUtf8()).object();
    return e;
}

} // namespace

OutboxStore::OutboxStore(const QString &path) : m_path(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // A failed open can still leave a handle holding the error text, so the text is read
        // before the handle is closed.
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw ServiceError(QStringLiteral("无法打开待发送单据文件 %1: %2").arg(path, reason));
    }
    // Waits up to 5000 ms for a lock held by another connection before a call fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // Every committed entry is on disk before add() returns, whatever happens next.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // IF NOT EXISTS keeps an existing file's rows when it is opened again.
    exec(kSchema);
}

OutboxStore::~OutboxStore()
{
    sqlite3_close(m_db);
}

QString OutboxStore::fileFor(int enterpriseId, int userId)
{
    // One file per shop and user; for example, ids 12 and 7 give outbox-12-7.sqlite.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/outbox-%1-%2.sqlite").arg(enterpriseId).arg(userId);
}

void OutboxStore::exec(const char *sql) const
{
    char *error = nullptr;
    // Runs every statement in sql, so kSchema creates both tables in one call. The error text
    // SQLite allocates is freed before throwing.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : sqlite3_errmsg(m_db));
        sqlite3_free(error);
        throw ServiceError(QStringLiteral("待发送单据文件读写失败: %1").arg(reason));
    }
}

qint64 OutboxStore::add(const OutboxEntry &entry)
{
    QJsonArray lines;
    for (const QString &line : entry.lines)
        lines.append(line);
    Statement st(m_db, "INSERT INTO entries (endpoint, lines, number, kind, party, payable, entered_at, form)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // An invalid enteredAt falls back to now. State, message and last_attempt take their column
    // defaults, so a new entry starts out waiting.
    st.bind(entry.endpoint)
        .bind(QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)))
        .bind(entry.number)
        .bind(entry.kind)
        .bind(entry.party)
        .bind(entry.payable)
        .bind(timeText(entry.enteredAt.isValid() ? entry.enteredAt : QDateTime::currentDateTime()))
        .bind(QString::fromUtf8(QJsonDocument(entry.form).toJson(QJsonDocument::Compact)));
    st.step();
    // AUTOINCREMENT never reuses an id, so ordering by id gives the order in which bills were
    // added.
    return sqlite3_last_insert_rowid(m_db);
}

QList<OutboxEntry> OutboxStore::entries() const
{
    Statement st(m_db, (QByteArray("SELECT ") + kColumns + " FROM entries ORDER BY id").constData());
    QList<OutboxEntry> out;
    while (st.step())
        out << readEntry(st);
    return out;
}

std::optional<OutboxEntry> OutboxStore::entry(qint64 id) const
{
    Statement st(m_db, (QByteArray("SELECT ") + kColumns + " FROM entries WHERE id = ?").constData());
    st.bind(id);
    if (!st.step())
        return std::nullopt;
    return readEntry(st);
}

std::optional<OutboxEntry> OutboxStore::nextWaiting(qint64 afterId) const
{
    // Refused entries are skipped: with waiting ids 3 and 5 and refused 4, afterId 3 gives 5.
    Statement st(m_db, (QByteArray("SELECT ") + kColumns + " FROM entries WHERE state = 0 AND id > ? ORDER BY id LIMIT 1")
                           .constData());
    st.bind(afterId);
    if (!st.step())
        return std::nullopt;
    return readEntry(st);
}

void OutboxStore::remove(qint64 id)
{
    Statement st(m_db, "DELETE FROM entries WHERE id = ?");
    // An id with no row deletes nothing and does not throw.
    st.bind(id).step();
}

void OutboxStore::withoutSync(const std::function<void()> &write)
{
    // In WAL mode NORMAL leaves out the sync of the commit alone; the write reaches the file
    // at once, so it survives the program being killed.
    exec("PRAGMA synchronous=NORMAL");
    try {
        write();
    } catch (...) {
        exec("PRAGMA synchronous=FULL");
        throw;
    }
    exec("PRAGMA synchronous=FULL");
}

void OutboxStore::removeSent(qint64 id)
{
    // Only the removal of a sent bill goes through withoutSync; remove() for an operator's
    // deletion keeps full sync.
    withoutSync([&] { remove(id); });
}

void OutboxStore::noteAttempt(qint64 id, const QString &message, const QDateTime &at)
{
    Statement st(m_db, "UPDATE entries SET message = ?, last_attempt = ? WHERE id = ?");
    // The state is left alone, so the entry stays waiting and nextWaiting returns it again.
    st.bind(message).bind(timeText(at)).bind(id).step();
}

void OutboxStore::markRefused(qint64 id, const QString &message, const QDateTime &at)
{
    // State 1 takes the entry out of nextWaiting and waitingCount until requeue().
    Statement st(m_db, "UPDATE entries SET state = 1, message = ?, last_attempt = ? WHERE id = ?");
    st.bind(message).bind(timeText(at)).bind(id).step();
}

void OutboxStore::requeue(qint64 id)
{
    Statement st(m_db, "UPDATE entries SET state = 0 WHERE id = ?");
    st.bind(id).step();
}

int OutboxStore::countWhere(int state) const
{
    Statement st(m_db, "SELECT COUNT(*) FROM entries WHERE state = ?");
    st.bind(qint64(state));
    return st.step() ? int(st.integer(0)) : 0;
}

int OutboxStore::waitingCount() const
{
    return countWhere(0);
}

int OutboxStore::refusedCount() const
{
    return countWhere(1);
}

QDateTime OutboxStore::lastAttempt() const
{
    // MAX compares the stored texts, where '' sorts below any time. With no rows, or no attempts
    // yet, the result reads as invalid.
    Statement st(m_db, "SELECT MAX(last_attempt) FROM entries");
    return st.step() ? readTime(st.text(0)) : QDateTime();
}

void OutboxStore::saveCopy(const QString &key, const QString &body, const QDateTime &at)
{
    withoutSync([&] {
        // One row per key: a later save replaces the body and time of the earlier one.
        Statement st(m_db, "INSERT INTO copies (key, body, saved_at) VALUES (?, ?, ?)"
                           " ON CONFLICT (key) DO UPDATE SET body = excluded.body, saved_at = excluded.saved_at");
        st.bind(key).bind(body).bind(timeText(at)).step();
    });
}

std::optional<OfflineCopy> OutboxStore::copy(const QString &key) const
{
    Statement st(m_db, "SELECT body, saved_at FROM copies WHERE key = ?");
    st.bind(key);
    if (!st.step())
        return std::nullopt;
    return OfflineCopy{st.text(0), readTime(st.text(1))};
}

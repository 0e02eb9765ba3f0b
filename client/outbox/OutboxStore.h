#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct sqlite3;

/// A bill that could not reach the service, kept with everything needed to send it again and
/// to show it.
struct OutboxEntry
{
    enum class State {
        Waiting = 0, ///< the sender tries it again
        Refused = 1, ///< the service refused it by a rule; it waits for the operator
    };

    qint64 id = 0;         ///< order of entry
    QString endpoint;      ///< "addSaleBill.do?"
    QStringList lines;     ///< the request lines exactly as they are sent
    QString number;        ///< bill number
    QString kind;          ///< what the bill is, as the operator reads it ("销售单")
    QString party;         ///< supplier or customer name
    QString payable;       ///< number text
    QDateTime enteredAt;
    State state = State::Waiting;
    QString message;       ///< the last attempt's failure or the service's refusal
    QDateTime lastAttempt; ///< invalid before the first attempt
    /// The bill as its page shows it (header choices with their names and lines), so a refused
    /// bill can be opened in its page again.
    QJsonObject form;
};

/// A saved reply of a list the pickers read, and when it was saved.
struct OfflineCopy
{
    QString body;
    QDateTime savedAt;
};

/// The durable outbox of one shop and user: one SQLite file written with WAL and
/// synchronous=FULL, so an entry that add() returned for is on disk even if the program is
/// killed the next moment. Also keeps the last replies of the lists pickers need offline.
/// Failures throw ServiceError with a Chinese message.
class OutboxStore
{
public:
    /// Opens (creating when needed) the file at `path`.
    explicit OutboxStore(const QString &path);
    ~OutboxStore();
    OutboxStore(const OutboxStore &) = delete;
    OutboxStore &operator=(const OutboxStore &) = delete;

    /// The file of a shop and user in the user's data folder (AppDataLocation).
    static QString fileFor(int enterpriseId, int userId);

    QString path() const { return m_path; }

    /// Stores an entry (its id and state are assigned) and returns its id.
    qint64 add(const OutboxEntry &entry);
    /// Every entry in the order they were entered.
    QList<OutboxEntry> entries() const;
    std::optional<OutboxEntry> entry(qint64 id) const;
    /// The first waiting entry after `afterId` in entry order.
    std::optional<OutboxEntry> nextWaiting(qint64 afterId = 0) const;
    void remove(qint64 id);
    /// Removes an entry the service has stored, without waiting for the disk: a removal lost
    /// to a power cut only sends the bill again, which the service answers "单据已保存". The
    /// next durable write (add, and what follows) puts it on disk too.
    void removeSent(qint64 id);
    /// Records an attempt that did not get the bill through, and its reason.
    void noteAttempt(qint64 id, const QString &message, const QDateTime &at);
    void markRefused(qint64 id, const QString &message, const QDateTime &at);
    /// Puts a refused entry back among the waiting ones.
    void requeue(qint64 id);

    int waitingCount() const;
    int refusedCount() const;
    /// The latest attempt of any entry; invalid when none was tried.
    QDateTime lastAttempt() const;

    /// Keeps the reply of a list under its key (endpoint and parameters), without waiting for
    /// the disk: a copy lost to a power cut is only an older copy.
    void saveCopy(const QString &key, const QString &body, const QDateTime &at);
    std::optional<OfflineCopy> copy(const QString &key) const;

private:
    void exec(const char *sql) const;
    /// Runs `write` with the commit's own disk sync left out (WAL keeps it safe from the
    /// program being killed), then syncs every commit again.
    void withoutSync(const std::function<void()> &write);
    int countWhere(int state) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
};

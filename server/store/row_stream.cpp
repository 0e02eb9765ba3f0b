/*
 * Streams query results row by row to a callback without keeping them. stream picks a path by
 * engine. On SQLite it prepares and steps the statement through the SQLite C API on the connection
 * SOCI already holds. Otherwise it fetches through SOCI into fixed-size column batches. ColumnRead
 * gives, per value type, how SQLite yields a column and what SOCI batches into, and StatementBinds
 * keeps bound values alive.
 */
#include "store/row_stream.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace zf {

// Deques are used because push_back never moves earlier elements, so each address given to
// soci::use stays valid as later values are added.
void StatementBinds::add(const SqlValue &value)
{
    if (const auto *n = std::get_if<long long>(&value)) {
        m_numbers.push_back(*n);
        m_st.exchange(soci::use(m_numbers.back()));
    } else {
        m_texts.push_back(std::get<std::string>(value));
        m_st.exchange(soci::use(m_texts.back()));
    }
}

namespace {

using namespace sqlite_api;

// How a streamed read hands over one column's value: its text, or the integer itself.
template <typename Value> struct ColumnRead;

template <> struct ColumnRead<std::string_view>
{
    using Batched = std::string; ///< what SOCI reads a batch into
    static constexpr std::size_t kBatch = 512;
    static std::string_view fromSqlite(sqlite3_stmt *st, int at)
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, at));
        // The view points into SQLite's buffer and is valid only until the next step, which is why
        // visitors may not keep it; NULL gives an empty view.
        return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, at)))
                    : std::string_view();
    }
};

template <> struct ColumnRead<long long>
{
    using Batched = long long;
    static constexpr std::size_t kBatch = 4096;
    static long long fromSqlite(sqlite3_stmt *st, int at) { return sqlite3_column_int64(st, at); }
};

// SOCI reads each SQLite value through several copies and its text form, which shows in
// lists of ten thousand rows: SQLite is read straight through its own API.
template <typename Value>
void streamSqlite(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                  std::size_t columns, const std::function<void(const Value *)> &visit)
{
    // Uses the same connection as the SOCI session, so the read runs inside whatever transaction
    // that session has open.
    sqlite3 *conn = static_cast<soci::sqlite3_session_backend *>(lease.session().get_backend())->conn_;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(conn, query.c_str(), static_cast<int>(query.size()), &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("read failed: ") + sqlite3_errmsg(conn));
    // Finalizes the statement on every exit, including an exception thrown by visit.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> st(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        // SQLite numbers parameters from 1 in order of first appearance, so binds needs one value
        // per distinct name, in query order.
        const int at = static_cast<int>(i + 1);
        if (const auto *n = std::get_if<long long>(&binds[i])) {
            sqlite3_bind_int64(raw, at, *n);
        } else {
            const std::string &t = std::get<std::string>(binds[i]);
            // SQLITE_STATIC makes SQLite use the caller's text without copying; the statement is
            // finalized before binds goes out of scope.
            sqlite3_bind_text(raw, at, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
    }
    std::vector<Value> row(columns);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (std::size_t c = 0; c < columns; ++c)
            row[c] = ColumnRead<Value>::fromSqlite(raw, static_cast<int>(c));
        visit(row.data());
    }
    // Any step result other than SQLITE_DONE is an error, even after some rows were delivered.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("read failed: ") + sqlite3_errmsg(conn));
}

// Other engines through SOCI, a batch of rows per fetch.
template <typename Value>
void streamSoci(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                std::size_t columns, const std::function<void(const Value *)> &visit)
{
    using Batched = typename ColumnRead<Value>::Batched;
    constexpr std::size_t kBatch = ColumnRead<Value>::kBatch;
    std::vector<std::vector<Batched>> batch(columns, std::vector<Batched>(kBatch));
    soci::statement st(lease.session());
    StatementBinds bound(st);
    for (const SqlValue &v : binds)
        bound.add(v);
    for (auto &column : batch)
        st.exchange(soci::into(column));
    st.alloc();
    st.prepare(query);
    st.define_and_bind();
    st.execute();
    std::vector<Value> row(columns);
    while (st.fetch()) {
        // fetch shrinks the columns to the number of rows read, so the last batch may be short;
        // they are grown back to kBatch before the next fetch.
        const std::size_t n = batch.front().size();
        for (std::size_t r = 0; r < n; ++r) {
            for (std::size_t c = 0; c < columns; ++c)
                row[c] = batch[c][r];
            visit(row.data());
        }
        for (auto &column : batch)
            column.resize(kBatch);
    }
}

template <typename Value>
void stream(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
            std::size_t columns, const std::function<void(const Value *)> &visit)
{
    if (lease.engine() == Engine::SQLite)
        streamSqlite<Value>(lease, query, binds, columns, visit);
    else
        streamSoci<Value>(lease, query, binds, columns, visit);
}

} // namespace

void streamRows(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                std::size_t columns, const RowVisitor &visit)
{
    stream<std::string_view>(lease, query, binds, columns, visit);
}

void streamIntegerRows(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                       std::size_t columns, const IntegerRowVisitor &visit)
{
    stream<long long>(lease, query, binds, columns, visit);
}

} // namespace zf

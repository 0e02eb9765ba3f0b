#include "store/row_stream.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace zf {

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

void streamSqlite(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                  std::size_t columns, const RowVisitor &visit)
{
    // SOCI reads each value through several copies, which shows in lists of ten thousand rows.
    using namespace sqlite_api;
    sqlite3 *conn = static_cast<soci::sqlite3_session_backend *>(lease.session().get_backend())->conn_;
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(conn, query.c_str(), static_cast<int>(query.size()), &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("read failed: ") + sqlite3_errmsg(conn));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> st(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        if (const auto *n = std::get_if<long long>(&binds[i])) {
            sqlite3_bind_int64(raw, at, *n);
        } else {
            const std::string &t = std::get<std::string>(binds[i]);
            sqlite3_bind_text(raw, at, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
        }
    }
    std::vector<std::string_view> row(columns);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (std::size_t c = 0; c < columns; ++c) {
            const int at = static_cast<int>(c);
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(raw, at));
            row[c] = text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, at)))
                          : std::string_view();
        }
        visit(row.data());
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("read failed: ") + sqlite3_errmsg(conn));
}

void streamSoci(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                std::size_t columns, const RowVisitor &visit)
{
    constexpr std::size_t kBatch = 512;
    std::vector<std::vector<std::string>> batch(columns, std::vector<std::string>(kBatch));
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
    std::vector<std::string_view> row(columns);
    while (st.fetch()) {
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

} // namespace

void streamRows(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                std::size_t columns, const RowVisitor &visit)
{
    if (lease.engine() == Engine::SQLite)
        streamSqlite(lease, query, binds, columns, visit);
    else
        streamSoci(lease, query, binds, columns, visit);
}

} // namespace zf

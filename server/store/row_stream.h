#pragma once

#include "store/database.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace soci {
class statement;
}

namespace zf {

/// A bound value of a query: an integer or a text.
using SqlValue = std::variant<long long, std::string>;

/// Values bound in order to one SOCI statement, kept alive until it has run.
class StatementBinds
{
public:
    explicit StatementBinds(soci::statement &st) : m_st(st) {}
    void add(const SqlValue &value);

private:
    soci::statement &m_st;
    std::deque<std::string> m_texts;
    std::deque<long long> m_numbers;
};

/// Receives one row of a streamed read: one text per column, valid during the call only
/// (SQL NULL reads as empty).
using RowVisitor = std::function<void(const std::string_view *values)>;

/// Runs a read query whose ":name" placeholders are bound in order from `binds` and hands
/// every row of `columns` values to `visit`, without keeping the rows. SQLite is read
/// straight through its own API, PostgreSQL through SOCI in batches: the one place where
/// long lists meet either engine.
void streamRows(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                std::size_t columns, const RowVisitor &visit);

/// Receives one row of a streamed read of integer columns (SQL NULL reads as 0 on SQLite).
using IntegerRowVisitor = std::function<void(const long long *values)>;

/// The same read for queries whose every column is an integer, handed over without a detour
/// through text: for sums over tens of thousands of rows.
void streamIntegerRows(Database::Lease &lease, const std::string &query, const std::vector<SqlValue> &binds,
                       std::size_t columns, const IntegerRowVisitor &visit);

} // namespace zf

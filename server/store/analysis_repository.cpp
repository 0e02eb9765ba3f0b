#include "store/analysis_repository.h"

#include "store/bill_repository.h"
#include "store/row_stream.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zf {

namespace {

const std::string &analysedTable(const std::string &table)
{
    static const char *allowed[] = {"warehouses", "suppliers", "customers", "product_types", "products"};
    for (const char *t : allowed)
        if (table == t)
            return table;
    throw std::logic_error("not a table of the analysis: " + table);
}

// "a IN (?, ?, …)" for `count` values.
std::string placeholders(std::size_t count)
{
    std::string out = "(";
    for (std::size_t i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out + ")";
}

// Ids go to the database in chunks, so no statement carries an unbounded list.
constexpr std::size_t kChunk = 200;

} // namespace

AnalysisRepository::AnalysisRepository(Database::Lease &lease) : m_lease(lease) {}

// The conditions of `f` after "WHERE", their values appended to `binds`.
std::string AnalysisRepository::conditions(const MovementFilter &f, std::vector<SqlValue> &binds)
{
    std::string where = "enterprise_id = :shop AND record_date >= :f AND record_date <= :t AND record_type IN (";
    binds.insert(binds.end(), {f.shopId, f.from, f.to});
    for (std::size_t i = 0; i < f.recordTypes.size(); ++i) {
        where += (i ? ", :r" : ":r") + std::to_string(i);
        binds.emplace_back(static_cast<long long>(f.recordTypes[i]));
    }
    where += ")";
    if (f.warehouseId != 0) {
        where += " AND warehouse_id = :wh";
        binds.emplace_back(f.warehouseId);
    }
    if (f.partyId != 0) {
        where += " AND party_id = :party";
        binds.emplace_back(f.partyId);
    }
    if (f.productId != 0) {
        where += " AND product_id = :product";
        binds.emplace_back(f.productId);
    }
    // The unary plus keeps SQLite on the shop's date range rather than probing each product
    // of the type through an index that does not cover the figures.
    if (f.productTypeId != 0) {
        where += " AND +product_id IN (SELECT id FROM products WHERE enterprise_id = :tshop AND product_type_id = :type)";
        binds.insert(binds.end(), {f.shopId, f.productTypeId});
    }
    return where;
}

namespace {

// A whole number as the database writes a sum ("-12345"), which may pass 64 bits on
// PostgreSQL (its sum of BIGINT is a NUMERIC).
__int128 wideInteger(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return 0;
    __int128 out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw std::runtime_error("not a whole number: " + std::string(text));
        out = out * 10 + (c - '0');
    }
    return negative ? -out : out;
}

long long dayNumber(std::string_view date)
{
    if (date.size() < 10)
        throw std::runtime_error("not a date: " + std::string(date));
    return std::stoll(std::string(date.substr(0, 4))) * 10000 + std::stoll(std::string(date.substr(5, 2))) * 100 +
           std::stoll(std::string(date.substr(8, 2)));
}

/// The column movements are grouped by; a day is `day`, the expression each caller reads it as.
const char *groupColumn(MovementGroup group, const char *day)
{
    switch (group) {
    case MovementGroup::Day:
        return day;
    case MovementGroup::Product:
        return "product_id";
    case MovementGroup::Party:
        return "party_id";
    case MovementGroup::Bill:
        return "bill_id";
    }
    return day;
}

} // namespace

void AnalysisRepository::sumHere(const MovementFilter &f, MovementGroup group,
                                 const std::function<void(const GroupSums &)> &visit)
{
    // The day as an integer keeps the whole row numeric: read without a detour through text.
    const char *key = groupColumn(group, "CAST(REPLACE(SUBSTR(record_date, 1, 10), '-', '') AS BIGINT)");
    struct KeyHash
    {
        std::size_t operator()(const std::pair<long long, int> &k) const
        {
            return std::hash<long long>()(k.first * 16 + k.second);
        }
    };
    std::unordered_map<std::pair<long long, int>, GroupSums, KeyHash> sums;
    std::vector<SqlValue> binds;
    const std::string query = std::string("SELECT ") + key +
                              ", record_type, change_quantity, amount, cost_amount FROM stock_records WHERE " +
                              conditions(f, binds);
    streamIntegerRows(m_lease, query, binds, 5, [&](const long long *v) {
        const int type = static_cast<int>(v[1]);
        GroupSums &sum = sums[{v[0], type}];
        sum.key = v[0];
        sum.recordType = type;
        sum.change += v[2];
        sum.amount += v[3];
        sum.cost += v[4];
    });
    for (const auto &entry : sums)
        visit(entry.second);
}

void AnalysisRepository::eachSum(const MovementFilter &f, MovementGroup group,
                                 const std::function<void(const GroupSums &)> &visit)
{
    if (f.recordTypes.empty())
        return;
    const bool sqlite = m_lease.engine() == Engine::SQLite;
    // By the movement's time, both engines sum as they read the index, which is in that
    // order: a day comes as the parts of its times. By anything else SQLite would sort every
    // row first, which costs more than summing the rows here as they are read; PostgreSQL sums
    // by hash, cheaper than sending every row.
    if (sqlite && group != MovementGroup::Day) {
        sumHere(f, group, visit);
        return;
    }
    const char *key = groupColumn(group, "record_date");
    std::vector<SqlValue> binds;
    const std::string where = conditions(f, binds);
    const std::string query = std::string("SELECT ") + key +
                              ", record_type, SUM(change_quantity), SUM(amount), SUM(cost_amount)"
                              " FROM stock_records WHERE " +
                              where + " GROUP BY " + key + ", record_type";
    const auto read = [&](const std::string_view *v) {
        return GroupSums{.key = group == MovementGroup::Day ? dayNumber(v[0]) : std::stoll(std::string(v[0])),
                         .recordType = std::stoi(std::string(v[1])),
                         .change = wideInteger(v[2]),
                         .amount = wideInteger(v[3]),
                         .cost = wideInteger(v[4])};
    };
    if (!sqlite) {
        streamRows(m_lease, query, binds, 5, [&](const std::string_view *v) { visit(read(v)); });
        return;
    }
    // SQLite sums integers in 64 bits and stops with an error past them, possibly after
    // some groups are out: the groups are handed over once all are summed, and on that
    // error the movements are summed here instead, in 128 bits.
    std::vector<GroupSums> sums;
    try {
        streamRows(m_lease, query, binds, 5, [&](const std::string_view *v) { sums.push_back(read(v)); });
    } catch (const std::runtime_error &e) {
        if (std::string_view(e.what()).find("integer overflow") == std::string_view::npos)
            throw;
        sums.clear();
        sumHere(f, group, [&](const GroupSums &sum) { sums.push_back(sum); });
    }
    for (const GroupSums &sum : sums)
        visit(sum);
}

bool AnalysisRepository::owns(const std::string &table, long long shopId, long long id)
{
    BillRepository repo(m_lease);
    ResultRows rows = repo.select({ColumnType::Int}, {"id"},
                                  "FROM " + analysedTable(table) + " WHERE id = ? AND enterprise_id = ?", {id, shopId});
    return !rows.rows.empty();
}

std::map<long long, RecordName> AnalysisRepository::names(const std::string &table, long long shopId,
                                                          const std::vector<long long> &ids)
{
    BillRepository repo(m_lease);
    std::map<long long, RecordName> out;
    for (std::size_t from = 0; from < ids.size(); from += kChunk) {
        const std::size_t to = std::min(ids.size(), from + kChunk);
        std::vector<SqlValue> binds = {shopId};
        binds.insert(binds.end(), ids.begin() + static_cast<std::ptrdiff_t>(from),
                     ids.begin() + static_cast<std::ptrdiff_t>(to));
        ResultRows rows = repo.select({ColumnType::Int, ColumnType::Text, ColumnType::Text}, {"id", "num", "name"},
                                      "FROM " + analysedTable(table) + " WHERE enterprise_id = ? AND id IN " +
                                          placeholders(to - from),
                                      binds);
        for (auto &row : rows.rows)
            out[std::stoll(row[0])] = {std::move(row[1]), std::move(row[2])};
    }
    return out;
}

std::map<long long, BillHead> AnalysisRepository::bills(long long shopId, const std::vector<long long> &ids)
{
    BillRepository repo(m_lease);
    std::map<long long, BillHead> out;
    for (std::size_t from = 0; from < ids.size(); from += kChunk) {
        const std::size_t to = std::min(ids.size(), from + kChunk);
        std::vector<SqlValue> binds = {shopId};
        binds.insert(binds.end(), ids.begin() + static_cast<std::ptrdiff_t>(from),
                     ids.begin() + static_cast<std::ptrdiff_t>(to));
        ResultRows rows = repo.select(
            {ColumnType::Int, ColumnType::Text, ColumnType::Text, ColumnType::Int, ColumnType::Text, ColumnType::Text,
             ColumnType::Text, ColumnType::Text},
            {"b.id", "b.bill_num", "b.bill_date", "b.bill_type", "b.party_name", "COALESCE(w.name, '')",
             "COALESCE(u.user_name, '')", "b.comment"},
            "FROM bills b LEFT JOIN warehouses w ON w.enterprise_id = b.enterprise_id AND w.id = b.warehouse_id"
            " LEFT JOIN users u ON u.enterprise_id = b.enterprise_id AND u.id = b.user_id"
            " WHERE b.enterprise_id = ? AND b.id IN " +
                placeholders(to - from),
            binds);
        for (auto &row : rows.rows)
            out[std::stoll(row[0])] = {std::move(row[1]), std::move(row[2]), std::stoi(row[3]), std::move(row[4]),
                                       std::move(row[5]), std::move(row[6]), std::move(row[7])};
    }
    return out;
}

} // namespace zf

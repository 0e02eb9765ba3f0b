#include "store/analysis_repository.h"

#include "store/bill_repository.h"
#include "store/row_stream.h"

#include <stdexcept>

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

void AnalysisRepository::eachMovement(const MovementFilter &f, const std::function<void(const AnalysedMovement &)> &visit)
{
    if (f.recordTypes.empty())
        return;
    // The day as an integer keeps the whole row numeric: read without a detour through text.
    std::string query = std::string("SELECT ") +
                        (f.withDay ? "CAST(REPLACE(SUBSTR(record_date, 1, 10), '-', '') AS BIGINT)" : "0") +
                        ", record_type, product_id, party_id, bill_id, change_quantity, amount, cost_amount"
                        " FROM stock_records WHERE enterprise_id = :shop AND record_date >= :f"
                        " AND record_date <= :t AND record_type IN (";
    std::vector<SqlValue> binds = {f.shopId, f.from, f.to};
    for (std::size_t i = 0; i < f.recordTypes.size(); ++i) {
        query += (i ? ", :r" : ":r") + std::to_string(i);
        binds.emplace_back(static_cast<long long>(f.recordTypes[i]));
    }
    query += ")";
    if (f.warehouseId != 0) {
        query += " AND warehouse_id = :wh";
        binds.emplace_back(f.warehouseId);
    }
    if (f.partyId != 0) {
        query += " AND party_id = :party";
        binds.emplace_back(f.partyId);
    }
    if (f.productId != 0) {
        query += " AND product_id = :product";
        binds.emplace_back(f.productId);
    }
    streamIntegerRows(m_lease, query, binds, 8, [&](const long long *v) {
        visit({.day = v[0],
               .recordType = static_cast<int>(v[1]),
               .productId = v[2],
               .partyId = v[3],
               .billId = v[4],
               .change = v[5],
               .amount = v[6],
               .cost = v[7]});
    });
}

bool AnalysisRepository::owns(const std::string &table, long long shopId, long long id)
{
    BillRepository repo(m_lease);
    ResultRows rows = repo.select({ColumnType::Int}, {"id"},
                                  "FROM " + analysedTable(table) + " WHERE id = ? AND enterprise_id = ?", {id, shopId});
    return !rows.rows.empty();
}

std::unordered_set<long long> AnalysisRepository::productsOfType(long long shopId, long long typeId)
{
    std::unordered_set<long long> ids;
    streamIntegerRows(m_lease, "SELECT id FROM products WHERE enterprise_id = :shop AND product_type_id = :type",
                      {shopId, typeId}, 1, [&](const long long *v) { ids.insert(v[0]); });
    return ids;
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

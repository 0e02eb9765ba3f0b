/*
 * Implements the bill repository on a leased SOCI session, with every statement limited to one
 * shop by an enterprise_id condition and every value bound rather than spliced into the SQL text.
 * Table names that must be spliced go through checkedTable first. The writes of one bill fit
 * together by their results: insertBill's id feeds insertLine and the movement rows, and
 * lockStock's row id feeds updateStock. All of them run on the same lease, so they share the
 * transaction the caller holds on it. Generic reads build their SQL in selectQuery, stream rows
 * through each, and select turns millionth columns into decimal text.
 */
#include "store/bill_repository.h"

#include "domain/decimal.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace zf {

namespace {

// Placeholders cannot name a table, so the name is concatenated into the SQL. Any name outside the
// fixed list throws logic_error, which makes a wrong name a programming error rather than a
// missing row. The same reference is returned so the call can sit inline in the query text.
const std::string &checkedTable(const std::string &table)
{
    // Holds more names than findRecord accepts: "bills" and "stocks" serve owns.
    static const char *allowed[] = {"products", "warehouses", "suppliers", "customers", "pay_types", "bills", "stocks"};
    for (const char *t : allowed)
        if (table == t)
            return table;
    throw std::logic_error("not a bookkeeping table: " + table);
}

} // namespace

// Wraps the text in % and puts a backslash before each %, _ and backslash, so "5%_a" becomes
// "%5\%\_a%". It matches as intended only where the LIKE treats backslash as its escape character.
std::string containsPattern(const std::string &text)
{
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

BillRepository::BillRepository(Database::Lease &lease) : m_lease(lease) {}

std::optional<RecordRef> BillRepository::findRecord(const std::string &table, long long shopId, long long id)
{
    // Payment accounts have a name but no number.
    const std::string num = table == "pay_types" ? "name" : "num";
    RecordRef ref;
    int valid = 0;
    // Starts as null so that a NULL number column leaves ref.num empty instead of making SOCI
    // throw for a NULL fetched without an indicator.
    soci::indicator ind = soci::i_null;
    // The column name is one of two fixed choices, and the table name is checked, so only the ids
    // are data.
    m_lease.session() << "SELECT " + num + ", name, valid FROM " + checkedTable(table) +
                             " WHERE id = :id AND enterprise_id = :shop",
        soci::use(id), soci::use(shopId), soci::into(ref.num, ind), soci::into(ref.name), soci::into(valid);
    // No row also covers an id that exists but belongs to another shop.
    if (!m_lease.session().got_data())
        return std::nullopt;
    ref.id = id;
    // A valid value of 0 maps to inUse true; any other value maps to false.
    ref.inUse = valid == 0;
    return ref;
}

std::optional<long long> BillRepository::insertBill(const BillRow &b)
{
    long long id = 0;
    // On a duplicate (enterprise_id, bill_num), DO NOTHING inserts no row, so RETURNING yields no
    // row either.
    soci::statement st = (m_lease.session().prepare
                              << "INSERT INTO bills (enterprise_id, bill_num, bill_type, bill_date, party_type,"
                                 " party_id, party_name, warehouse_id, pay_type_id, user_id, payable_sum, actual_sum,"
                                 " balance_sum, comment) VALUES (:shop, :num, :type, :date, :ptype, :pid, :pname,"
                                 " :wh, :pay, :user, :payable, :actual, :balance, :comment)"
                                 " ON CONFLICT (enterprise_id, bill_num) DO NOTHING RETURNING id",
                          soci::use(b.shopId), soci::use(b.number), soci::use(b.billType), soci::use(b.date),
                          soci::use(b.partyType), soci::use(b.partyId), soci::use(b.partyName),
                          soci::use(b.warehouseId), soci::use(b.payTypeId), soci::use(b.userId),
                          soci::use(b.payable), soci::use(b.actual), soci::use(b.balance), soci::use(b.comment),
                          soci::into(id));
    // execute(true) fetches at once and reports false when RETURNING gave no row, which is the
    // duplicate-number case.
    if (!st.execute(true))
        return std::nullopt;
    return id;
}

std::optional<StoredBill> BillRepository::findBill(long long shopId, const std::string &number)
{
    soci::session &sql = m_lease.session();
    StoredBill bill;
    // party_name is not selected, so header.partyName stays empty in the result.
    BillRow &h = bill.header;
    sql << "SELECT id, bill_type, bill_date, party_type, party_id, warehouse_id, pay_type_id, user_id, payable_sum,"
           " actual_sum, balance_sum, comment FROM bills WHERE enterprise_id = :shop AND bill_num = :num",
        soci::use(shopId), soci::use(number), soci::into(bill.id), soci::into(h.billType), soci::into(h.date),
        soci::into(h.partyType), soci::into(h.partyId), soci::into(h.warehouseId), soci::into(h.payTypeId),
        soci::into(h.userId), soci::into(h.payable), soci::into(h.actual), soci::into(h.balance),
        soci::into(h.comment);
    if (!sql.got_data())
        return std::nullopt;
    h.shopId = shopId;
    h.number = number;
    // One buffer is bound to the statement; each fetch overwrites it, and push_back stores a copy.
    StoredLine line;
    // ORDER BY line_no keeps the lines in the order they were inserted by line number, which the
    // StoredLine comparison depends on.
    soci::statement st = (sql.prepare << "SELECT product_id, quantity, price, price_text FROM bill_lines"
                                         " WHERE enterprise_id = :shop AND bill_id = :b ORDER BY line_no",
                          soci::use(shopId), soci::use(bill.id), soci::into(line.productId), soci::into(line.quantity),
                          soci::into(line.price), soci::into(line.priceText));
    st.execute();
    while (st.fetch())
        bill.lines.push_back(line);
    return bill;
}

StockRow BillRepository::lockStock(long long shopId, long long warehouseId, long long productId)
{
    soci::session &sql = m_lease.session();
    // Ensures the row exists: an existing row is left untouched, and a new one takes the table's
    // defaults for quantity and cost.
    sql << "INSERT INTO stocks (enterprise_id, warehouse_id, product_id) VALUES (:shop, :wh, :p)"
           " ON CONFLICT (enterprise_id, warehouse_id, product_id) DO NOTHING",
        soci::use(shopId), soci::use(warehouseId), soci::use(productId);
    StockRow row;
    // FOR UPDATE is only added on PostgreSQL, where it row-locks until commit; on SQLite the
    // clause is left out.
    const char *lock = m_lease.engine() == Engine::PostgreSQL ? " FOR UPDATE" : "";
    sql << std::string("SELECT id, quantity, cost_price FROM stocks WHERE enterprise_id = :shop"
                       " AND warehouse_id = :wh AND product_id = :p") +
               lock,
        soci::use(shopId), soci::use(warehouseId), soci::use(productId), soci::into(row.id), soci::into(row.quantity),
        soci::into(row.cost);
    // The insert just above guarantees a row, so finding none breaks that invariant.
    if (!sql.got_data())
        throw std::logic_error("stock row vanished");
    return row;
}

// Writes absolute values computed by the caller from lockStock's row. The shop condition means a
// stock id of another shop changes nothing.
void BillRepository::updateStock(long long shopId, long long stockId, long long quantity, long long cost)
{
    m_lease.session() << "UPDATE stocks SET quantity = :q, cost_price = :c WHERE id = :id AND enterprise_id = :shop",
        soci::use(quantity), soci::use(cost), soci::use(stockId), soci::use(shopId);
}

void BillRepository::insertLine(long long shopId, long long billId, int lineNo, long long productId,
                                long long quantity, long long price, long long unitCost, const std::string &priceText)
{
    m_lease.session() << "INSERT INTO bill_lines (enterprise_id, bill_id, line_no, product_id, quantity, price,"
                         " unit_cost, price_text) VALUES (:shop, :b, :n, :p, :q, :pr, :c, :t)",
        soci::use(shopId), soci::use(billId), soci::use(lineNo), soci::use(productId), soci::use(quantity),
        soci::use(price), soci::use(unitCost), soci::use(priceText);
}

namespace {
// The same SQL serves single inserts and bulk inserts; the bulk path binds vectors to the same
// named placeholders.
const char *kInsertMovement =
    "INSERT INTO stock_records (enterprise_id, bill_id, record_num, record_type, warehouse_id, product_id,"
    " old_quantity, change_quantity, amount, cost_amount, record_date, party_id)"
    " VALUES (:shop, :bill, :num, :type, :wh, :p, :old, :change, :amount, :cost, :date, :party)";
}

void BillRepository::insertMovement(const MovementRow &m)
{
    m_lease.session() << kInsertMovement, soci::use(m.shopId), soci::use(m.billId), soci::use(m.number),
        soci::use(m.recordType), soci::use(m.warehouseId), soci::use(m.productId), soci::use(m.oldQuantity),
        soci::use(m.changeQuantity), soci::use(m.amount), soci::use(m.costAmount), soci::use(m.date),
        soci::use(m.partyId);
}

// Works in batches of 2000. Each batch gets one vector per placeholder, and SOCI runs the
// statement once per element. For example, 4500 rows go in as 2000, 2000 and 500, and an empty
// input runs no statement.
void BillRepository::insertMovements(const std::vector<MovementRow> &movements)
{
    constexpr std::size_t kBatch = 2000;
    for (std::size_t from = 0; from < movements.size(); from += kBatch) {
        const std::size_t to = std::min(movements.size(), from + kBatch);
        std::vector<long long> shop, bill, wh, product, old, change, amount, cost, party;
        std::vector<int> type;
        std::vector<std::string> num, date;
        for (std::size_t i = from; i < to; ++i) {
            const MovementRow &m = movements[i];
            shop.push_back(m.shopId);
            bill.push_back(m.billId);
            num.push_back(m.number);
            type.push_back(m.recordType);
            wh.push_back(m.warehouseId);
            product.push_back(m.productId);
            old.push_back(m.oldQuantity);
            change.push_back(m.changeQuantity);
            amount.push_back(m.amount);
            cost.push_back(m.costAmount);
            date.push_back(m.date);
            party.push_back(m.partyId);
        }
        m_lease.session() << kInsertMovement, soci::use(shop), soci::use(bill), soci::use(num), soci::use(type),
            soci::use(wh), soci::use(product), soci::use(old), soci::use(change), soci::use(amount),
            soci::use(cost), soci::use(date), soci::use(party);
    }
}

// Only rows whose money already lies in [low, high] are updated. With limit 100 and delta 30, the
// bounds are -130 and 70: money 70 becomes 100 and is allowed, while money 71 would reach 101 and
// is left alone.
bool BillRepository::addMoney(long long shopId, long long payTypeId, long long delta, long long limit)
{
    // The bounds are formed here, so the database never computes a sum that could leave its
    // integer range (SQLite would silently turn it into a floating-point value).
    long long low = -limit - delta, high = limit - delta;
    soci::statement st = (m_lease.session().prepare
                              << "UPDATE pay_types SET money = money + :d WHERE id = :id AND enterprise_id = :shop"
                                 " AND money >= :low AND money <= :high",
                          soci::use(delta), soci::use(payTypeId), soci::use(shopId), soci::use(low), soci::use(high));
    st.execute(true);
    // Zero rows means either out of bounds or no such account for this shop; both give false.
    return st.get_affected_rows() > 0;
}

std::map<long long, std::map<int, BillRepository::BillSums>> BillRepository::partyBillSums(long long shopId,
                                                                                           int partyType)
{
    std::map<long long, std::map<int, BillSums>> sums;
    // select returns every column as text, so each value is parsed back with stoll/stoi below.
    ResultRows rows = select({ColumnType::Int, ColumnType::Int, ColumnType::Int, ColumnType::Int},
                             {"party_id", "bill_type", "payable_sum", "actual_sum"},
                             "FROM bills WHERE enterprise_id = ? AND party_type = ?",
                             {shopId, static_cast<long long>(partyType)});
    for (const auto &row : rows.rows) {
        // operator[] creates zeroed entries for a new party or bill type.
        BillSums &s = sums[std::stoll(row[0])][std::stoi(row[1])];
        s.payable += std::stoll(row[2]);
        s.actual += std::stoll(row[3]);
    }
    return sums;
}

bool BillRepository::owns(const std::string &table, long long shopId, long long id)
{
    int found = 0;
    // found is only a target; whether a row came back is what decides.
    m_lease.session() << "SELECT 1 FROM " + checkedTable(table) + " WHERE id = :id AND enterprise_id = :shop",
        soci::use(id), soci::use(shopId), soci::into(found);
    return m_lease.session().got_data();
}

std::optional<int> BillRepository::billTypeOf(long long shopId, long long billId)
{
    int type = 0;
    m_lease.session() << "SELECT bill_type FROM bills WHERE id = :id AND enterprise_id = :shop", soci::use(billId),
        soci::use(shopId), soci::into(type);
    if (!m_lease.session().got_data())
        return std::nullopt;
    return type;
}

void BillRepository::setStockWarning(long long shopId, long long stockId, long long maxSafe, long long minSafe,
                                     int warning)
{
    m_lease.session() << "UPDATE stocks SET max_safe = :mx, min_safe = :mn, warning = :w"
                         " WHERE id = :id AND enterprise_id = :shop",
        soci::use(maxSafe), soci::use(minSafe), soci::use(warning), soci::use(stockId), soci::use(shopId);
}

std::map<long long, MovementSums> BillRepository::movementSums(long long shopId, long long warehouseId,
                                                               const std::string &from, const std::string &to)
{
    static const char *query = "SELECT product_id, record_type, change_quantity, amount, cost_amount"
                               " FROM stock_records WHERE enterprise_id = :shop AND warehouse_id = :wh"
                               " AND record_date >= :f AND record_date <= :t";
    std::map<long long, MovementSums> sums;
    // A month of a busy warehouse is tens of thousands of rows: read as integers, not text.
    streamIntegerRows(m_lease, query, {shopId, warehouseId, from, to}, 5, [&](const long long *v) {
        const long long product = v[0], type = v[1];
        // Types outside 1–5 are dropped; index 0 of each array stays unused.
        if (type < 1 || type > 5)
            return;
        MovementSums &s = sums[product];
        s.quantity[type] += v[2];
        s.amount[type] += v[3];
        s.cost[type] += v[4];
    });
    return sums;
}

std::map<long long, std::pair<std::string, std::string>> BillRepository::productNames(long long shopId,
                                                                                      const std::vector<long long> &ids)
{
    std::map<long long, std::pair<std::string, std::string>> names;
    // Builds at most 200 placeholders per query. 450 ids run three queries of 200, 200 and 50. Ids
    // the shop does not have are simply missing from the map.
    constexpr std::size_t kChunk = 200;
    for (std::size_t from = 0; from < ids.size(); from += kChunk) {
        const std::size_t to = std::min(ids.size(), from + kChunk);
        std::string tail = "FROM products WHERE enterprise_id = ? AND id IN (";
        std::vector<SqlValue> binds = {shopId};
        for (std::size_t i = from; i < to; ++i) {
            tail += i == from ? "?" : ", ?";
            binds.emplace_back(ids[i]);
        }
        tail += ")";
        ResultRows rows =
            select({ColumnType::Int, ColumnType::Text, ColumnType::Text}, {"id", "num", "name"}, tail, binds);
        for (auto &row : rows.rows)
            names[std::stoll(row[0])] = {std::move(row[1]), std::move(row[2])};
    }
    return names;
}

// Every expression is cast to TEXT, so the row visitor sees text on both engines whatever the
// column type.
std::string BillRepository::selectQuery(const std::vector<std::string> &exprs, const std::string &tail)
{
    std::string query = "SELECT ";
    for (std::size_t i = 0; i < exprs.size(); ++i) {
        if (i)
            query += ", ";
        query += "CAST(" + exprs[i] + " AS TEXT)";
    }
    // "?" marks the bound values in order; SOCI wants named placeholders on both engines.
    query += ' ';
    int n = 0;
    // Each "?" in tail becomes :b1, :b2, … in order of appearance. "WHERE a = ? AND b = ?" becomes
    // "WHERE a =  :b1 AND b =  :b2", matching the binds by position.
    for (char c : tail) {
        if (c == '?')
            query += " :b" + std::to_string(++n);
        else
            query += c;
    }
    return query;
}

void BillRepository::each(const std::vector<std::string> &exprs, const std::string &tail,
                          const std::vector<SqlValue> &binds, const RowVisitor &visit)
{
    streamRows(m_lease, selectQuery(exprs, tail), binds, exprs.size(), visit);
}

ResultRows BillRepository::select(const std::vector<ColumnType> &types, const std::vector<std::string> &exprs,
                                  const std::string &tail, const std::vector<SqlValue> &binds)
{
    // Every row is cut to types.size() values, so the two lists must agree or rows would be
    // misread.
    if (types.size() != exprs.size())
        throw std::logic_error("result columns and expressions differ");
    ResultRows result;
    result.types = types;
    each(exprs, tail, binds,
         [&](const std::string_view *values) { result.rows.emplace_back(values, values + types.size()); });
    // Amount and Number columns arrive as millionth integers in text. For example, "1500000"
    // becomes the decimal text for 1.5; the other columns keep their text.
    for (std::size_t c = 0; c < types.size(); ++c) {
        if (types[c] != ColumnType::Amount && types[c] != ColumnType::Number)
            continue;
        for (auto &row : result.rows)
            row[c] = Decimal::fromMillionths(std::stoll(row[c])).toString();
    }
    return result;
}

// Only PostgreSQL errors qualify. SQLSTATE 40001 is a serialization failure and 40P01 a detected
// deadlock; SQLite and any other exception give false.
bool BillRepository::isRetryableConflict(const std::exception &e)
{
    const auto *pg = dynamic_cast<const soci::postgresql_soci_error *>(&e);
    if (!pg)
        return false;
    const std::string state = pg->sqlstate();
    return state == "40001" || state == "40P01";
}

} // namespace zf

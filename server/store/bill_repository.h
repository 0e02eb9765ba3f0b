#pragma once

#include "store/database.h"
#include "store/row_stream.h"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zf {

/// A master record a bill refers to, as far as bookkeeping needs it.
struct RecordRef
{
    long long id = 0;
    std::string num;  ///< number, or the name for kinds without a number
    std::string name;
    bool inUse = false;
};

/// The header row of a bill of any of the eight kinds. Amounts in millionths.
struct BillRow
{
    long long shopId = 0;
    std::string number;
    int billType = 0;  ///< 1–8, 9 a stocktaking
    std::string date;  ///< "yyyy-MM-dd HH:mm:ss"
    int partyType = 0; ///< 1 supplier, 2 customer
    long long partyId = 0;
    std::string partyName;
    long long warehouseId = 0;
    long long payTypeId = 0;
    long long userId = 0;
    long long payable = 0;
    long long actual = 0;
    long long balance = 0;
    std::string comment;
};

/// A bill line as stored: what a repeated bill is compared against.
struct StoredLine
{
    long long productId = 0;
    long long quantity = 0; ///< millionths; the counted quantity of a stocktaking
    long long price = 0;    ///< millionths
    std::string priceText;

    bool operator==(const StoredLine &) const = default;
};

/// A stored bill of a shop: its header and its lines in line order.
struct StoredBill
{
    long long id = 0;
    BillRow header;
    std::vector<StoredLine> lines;
};

/// One stock row (product in a warehouse), locked for the current transaction.
struct StockRow
{
    long long id = 0;
    long long quantity = 0; ///< millionths
    long long cost = 0;     ///< unit cost, millionths
};

/// One stock movement. Quantities and amounts in millionths; `amount` and `costAmount` are
/// the line's value at its price and at its unit cost, both unsigned.
struct MovementRow
{
    long long shopId = 0;
    long long billId = 0;
    std::string number;
    int recordType = 0;
    long long warehouseId = 0;
    long long productId = 0;
    long long oldQuantity = 0;
    long long changeQuantity = 0;
    long long amount = 0;
    long long costAmount = 0;
    std::string date;
    long long partyId = 0; ///< the bill's supplier or customer, 0 for none
};

/// Sums of one product's movements in a range, by record type (index 1–5). Quantities are
/// signed as stored; amounts at price and at cost are unsigned. Wide, so that no number of
/// movements can overflow them.
struct MovementSums
{
    __int128 quantity[6] = {};
    __int128 amount[6] = {};
    __int128 cost[6] = {};
};

/// How a result column travels on the wire.
enum class ColumnType {
    Int,    ///< JSON integer
    Text,   ///< JSON string
    Amount, ///< stored in millionths, sent as a JSON string of plain decimal text
    Number, ///< stored in millionths, sent as a JSON number
};

/// Rows of a read, every value already in its wire text (amounts as decimal text), with the
/// type of each column.
struct ResultRows
{
    std::vector<ColumnType> types;
    std::vector<std::vector<std::string>> rows;
};

/// Storage of bills, their lines, stock rows, movements and account money. Every value is a
/// bound parameter; table names come from fixed lists only.
class BillRepository
{
public:
    explicit BillRepository(Database::Lease &lease);

    /// A record of the shop in `table` ("products", "warehouses", "suppliers", "customers",
    /// "pay_types"), or nothing when the shop has no such record.
    std::optional<RecordRef> findRecord(const std::string &table, long long shopId, long long id);

    /// Inserts a bill header; nothing when the shop already has a bill with this number (the
    /// unique key decides, so two concurrent requests with one number cannot both succeed).
    std::optional<long long> insertBill(const BillRow &bill);
    /// The shop's bill with this number, any kind, with its lines; nothing when there is none.
    std::optional<StoredBill> findBill(long long shopId, const std::string &number);

    /// The stock row of a product in a warehouse, created empty on first use, locked until the
    /// transaction ends (row lock on PostgreSQL; SQLite holds the database write lock).
    StockRow lockStock(long long shopId, long long warehouseId, long long productId);
    void updateStock(long long shopId, long long stockId, long long quantity, long long cost);

    /// `priceText` is the price as the client sent it, empty when `price` says it exactly.
    void insertLine(long long shopId, long long billId, int lineNo, long long productId, long long quantity,
                    long long price, long long unitCost, const std::string &priceText);
    void insertMovement(const MovementRow &movement);
    /// Bulk load of movements (benchmarks, imports): one prepared statement, batched.
    void insertMovements(const std::vector<MovementRow> &movements);

    /// Adds `delta` millionths to an account's money in one atomic statement, unless the
    /// result would leave ±`limit`; false (and nothing changed) then.
    bool addMoney(long long shopId, long long payTypeId, long long delta, long long limit);

    /// Payable and actual sums of a shop's bills of one party type, per party and per bill
    /// type, summed wide.
    struct BillSums
    {
        __int128 payable = 0;
        __int128 actual = 0;
    };
    std::map<long long, std::map<int, BillSums>> partyBillSums(long long shopId, int partyType);

    /// Whether the shop has the bill, stock row, warehouse or product with this id.
    bool owns(const std::string &table, long long shopId, long long id);
    /// The `bill_type` of a bill of the shop, nothing when the shop has no such bill.
    std::optional<int> billTypeOf(long long shopId, long long billId);
    void setStockWarning(long long shopId, long long stockId, long long maxSafe, long long minSafe, int warning);

    /// Movement sums per product of a warehouse over a date range. Aggregated while the rows
    /// stream in: a database-side GROUP BY over the range would sort it first.
    std::map<long long, MovementSums> movementSums(long long shopId, long long warehouseId, const std::string &from,
                                                   const std::string &to);
    /// Number and name of each product id of the shop in `ids`.
    std::map<long long, std::pair<std::string, std::string>> productNames(long long shopId,
                                                                          const std::vector<long long> &ids);

    /// Runs a read query: SELECT of `exprs` (one per column, of the type in `types`) followed by
    /// `tail` (FROM, WHERE, ORDER BY). Amount and Number expressions must give millionths.
    ResultRows select(const std::vector<ColumnType> &types, const std::vector<std::string> &exprs,
                      const std::string &tail, const std::vector<SqlValue> &binds);

    /// The same read without keeping the rows: each row's values as text, amounts in millionths.
    void each(const std::vector<std::string> &exprs, const std::string &tail, const std::vector<SqlValue> &binds,
              const RowVisitor &visit);

    /// True for a PostgreSQL serialization failure or deadlock: the transaction may be retried.
    static bool isRetryableConflict(const std::exception &e);

private:
    static std::string selectQuery(const std::vector<std::string> &exprs, const std::string &tail);

    Database::Lease &m_lease;
};

/// LIKE pattern matching `text` anywhere, with LIKE's wildcards escaped by "\".
std::string containsPattern(const std::string &text);

} // namespace zf

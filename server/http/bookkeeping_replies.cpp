// The bookkeeping reports as JSON: each report's column enum mapped to its wire keys.
#include "http/bookkeeping_replies.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace zf {

namespace {

// Pairs one report column with the JSON key it is sent under.
template <typename Column> struct Key
{
    Column column;
    const char *key;
};

// A key table must name every column of its report once, in the order of the enum.
template <typename Column, std::size_t N>
constexpr bool coversInOrder(const std::array<Key<Column>, N> &table)
{
    // Used at compile time by the static_asserts below. A table that misses a column, repeats one
    // or swaps two has some entry at the wrong index and fails the build.
    if (N != static_cast<std::size_t>(Column::Count))
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(table[i].column) != i)
            return false;
    return true;
}

template <typename Column, std::size_t N>
std::vector<std::string> keysOf(const std::array<Key<Column>, N> &table)
{
    // Keys are copied in table order. The asserts make that the enum order, so key c names column
    // c of every row.
    std::vector<std::string> keys;
    for (const Key<Column> &k : table)
        keys.emplace_back(k.key);
    return keys;
}

using St = StockColumn;
constexpr auto kStock = std::to_array<Key<StockColumn>>({
    {St::StockId, "stockId"},
    {St::ProductId, "productId"},
    {St::ProductNum, "productNum"},
    {St::ProductName, "productName"},
    {St::Quantity, "stockQuantity"},
    {St::CostPrice, "costPrice"},
    {St::MinSafe, "minSafeStock"},
    {St::MaxSafe, "maxSafeStock"},
    {St::Warning, "stockWarning"},
    {St::BuyPrice, "buyPrice"},
    {St::SalePrice, "salePrice"},
    {St::SmallPhoto, "smallPhoto"},
    {St::SupplierId, "supplierId"},
    {St::WarehouseId, "warehouseId"},
    {St::WarehouseNum, "warehouseNum"},
    {St::WarehouseName, "warehouseName"},
});
// A table out of step with its enum becomes a build error rather than wrong keys on the wire.
static_assert(coversInOrder(kStock));

using Mv = MovementColumn;
constexpr auto kMovement = std::to_array<Key<MovementColumn>>({
    {Mv::RecordId, "recordId"},
    {Mv::RecordNum, "recordNum"},
    {Mv::RecordType, "recordType"},
    {Mv::WarehouseId, "warehouseId"},
    {Mv::WarehouseName, "warehouseName"},
    {Mv::ProductId, "productId"},
    {Mv::ProductName, "productName"},
    {Mv::ChangeQuantity, "changeQuantity"},
    {Mv::OldQuantity, "oldQuantity"},
    {Mv::Date, "date"},
});
static_assert(coversInOrder(kMovement));

using Gb = GoodsBillColumn;
constexpr auto kPurchaseBill = std::to_array<Key<GoodsBillColumn>>({
    {Gb::Id, "purchaseId"},
    {Gb::Num, "purchaseNum"},
    {Gb::Date, "purchaseDate"},
    {Gb::PartyId, "supplierId"},
    {Gb::PartyName, "supplierName"},
    {Gb::Type, "purchaseType"},
    {Gb::TotalPrice, "totalPrice"},
    {Gb::WarehouseId, "warehouseId"},
    {Gb::WarehouseName, "warehouseName"},
    {Gb::UserId, "userId"},
    {Gb::UserName, "userName"},
    {Gb::BillId, "billId"},
    {Gb::Comment, "comment"},
});
static_assert(coversInOrder(kPurchaseBill));

// The same columns as the purchase table; only the key names differ.
constexpr auto kSaleBill = std::to_array<Key<GoodsBillColumn>>({
    {Gb::Id, "saleId"},
    {Gb::Num, "saleNum"},
    {Gb::Date, "saleDate"},
    {Gb::PartyId, "customerID"},
    {Gb::PartyName, "customerName"},
    {Gb::Type, "saleType"},
    {Gb::TotalPrice, "totalPrice"},
    {Gb::WarehouseId, "warehouseId"},
    {Gb::WarehouseName, "warehouseName"},
    {Gb::UserId, "userId"},
    {Gb::UserName, "userName"},
    {Gb::BillId, "billId"},
    {Gb::Comment, "comment"},
});
static_assert(coversInOrder(kSaleBill));

using Bl = BillLineColumn;
constexpr auto kPurchaseLine = std::to_array<Key<BillLineColumn>>({
    {Bl::ProductId, "productId"},
    {Bl::ProductNum, "productNum"},
    {Bl::ProductName, "productName"},
    {Bl::Quantity, "purchaseQuantity"},
    {Bl::Price, "purchasePrice"},
    {Bl::SmallPhoto, "smallPhoto"},
});
static_assert(coversInOrder(kPurchaseLine));

constexpr auto kSaleLine = std::to_array<Key<BillLineColumn>>({
    {Bl::ProductId, "productId"},
    {Bl::ProductNum, "productNum"},
    {Bl::ProductName, "productName"},
    {Bl::Quantity, "saleQuantity"},
    {Bl::Price, "salePrice"},
    {Bl::SmallPhoto, "smallPhoto"},
});
static_assert(coversInOrder(kSaleLine));

using Pm = PaymentColumn;
constexpr auto kPayment = std::to_array<Key<PaymentColumn>>({
    {Pm::BillId, "billId"},
    {Pm::BillNum, "billNum"},
    {Pm::BillType, "billType"},
    {Pm::PayTypeId, "payTypeId"},
    {Pm::PayTypeName, "payTypeName"},
    {Pm::PayableSum, "payableSum"},
    {Pm::ActualSum, "actualSum"},
    {Pm::BalanceSum, "balanceSum"},
});
static_assert(coversInOrder(kPayment));

using Pc = ProductChangeColumn;
// The key names do not follow the enum names, but the entries follow the enum's order as
// coversInOrder requires.
constexpr auto kProductChange = std::to_array<Key<ProductChangeColumn>>({
    {Pc::ProductName, "productName"},
    {Pc::SoldQuantity, "saleCdQuantity"},
    {Pc::SaleReturnedQuantity, "saleThQuantity"},
    {Pc::BoughtQuantity, "purchaseRkQuantity"},
    {Pc::PurchaseReturnedQuantity, "purchaseThQuantity"},
    {Pc::SaleValue, "saleCdPrice"},
    {Pc::SaleReturnValue, "saleThPrice"},
    {Pc::NetSaleValue, "allSalePrice"},
    {Pc::Margin, "allMl"},
    {Pc::NetSaleQuantity, "allSaleQuantity"},
    {Pc::PurchaseValue, "purchaseRkPrice"},
    {Pc::PurchaseReturnValue, "purchaseThPrice"},
    {Pc::NetPurchaseValue, "allPurchasePrice"},
    {Pc::NetPurchaseQuantity, "allPurchaseQuantity"},
    {Pc::AverageCost, "avgCostPrice"},
    {Pc::StocktakingChange, "changeQuantity"},
});
static_assert(coversInOrder(kProductChange));

using Cf = CashFlowColumn;
constexpr auto kCashFlow = std::to_array<Key<CashFlowColumn>>({
    {Cf::BillId, "billId"},
    {Cf::BillNum, "billNum"},
    {Cf::Date, "date"},
    {Cf::UserId, "userId"},
    {Cf::UserName, "userName"},
    {Cf::BillType, "billType"},
    {Cf::PayTypeId, "payTypeId"},
    {Cf::PayTypeName, "payTypeName"},
    {Cf::PayableSum, "payableSum"},
    {Cf::ActualSum, "actualSum"},
    {Cf::PartyId, "partyId"},
    {Cf::PartyName, "partyName"},
    {Cf::PartyType, "partyType"},
    {Cf::Comment, "comment"},
});
static_assert(coversInOrder(kCashFlow));

using Sm = StatementColumn;
constexpr auto kStatement = std::to_array<Key<StatementColumn>>({
    {Sm::PartyId, "partyId"},
    {Sm::PartyNum, "partyNum"},
    {Sm::PartyName, "partyName"},
    {Sm::PartyType, "partyType"},
    {Sm::Payable, "allPayableSum"},
    {Sm::Actual, "allActualSum"},
});
static_assert(coversInOrder(kStatement));

// Rows already in wire text: amounts are decimal text, sent as strings.
std::vector<JsonRowWriter::Column> wireColumns(const std::vector<ColumnType> &types,
                                               const std::vector<std::string> &keys)
{
    // Row types and keys out of step is a programming error, not bad input.
    if (types.size() != keys.size())
        throw std::logic_error("report columns and reply keys differ");
    std::vector<JsonRowWriter::Column> out;
    // Int and Number columns are written as JSON integers and every other type as text, so amounts
    // go out as strings.
    for (std::size_t c = 0; c < types.size(); ++c)
        out.push_back({keys[c], types[c] == ColumnType::Int || types[c] == ColumnType::Number
                                    ? JsonAs::Integer
                                    : JsonAs::Text});
    return out;
}

std::string arrayJson(const ResultRows &rows, const std::vector<std::string> &keys)
{
    std::string out;
    // Only a capacity hint of about 24 bytes per value plus the brackets: 100 rows of 16 columns
    // reserve 38,402 bytes.
    out.reserve(rows.rows.size() * rows.types.size() * 24 + 2);
    writeRows(out, rows, keys, true);
    return out;
}

} // namespace

const std::vector<std::string> &stockKeys()
{
    // Built on the first call; every later call returns the same vector.
    static const std::vector<std::string> keys = keysOf(kStock);
    return keys;
}

const std::vector<std::string> &movementKeys()
{
    static const std::vector<std::string> keys = keysOf(kMovement);
    return keys;
}

const std::vector<std::string> &goodsBillKeys(bool sale)
{
    // Both tables are built on the first call, whichever trade it asks for.
    static const std::vector<std::string> purchase = keysOf(kPurchaseBill), saleKeys = keysOf(kSaleBill);
    return sale ? saleKeys : purchase;
}

const std::vector<std::string> &billLineKeys(bool sale)
{
    static const std::vector<std::string> purchase = keysOf(kPurchaseLine), saleKeys = keysOf(kSaleLine);
    return sale ? saleKeys : purchase;
}

const std::vector<std::string> &paymentKeys()
{
    static const std::vector<std::string> keys = keysOf(kPayment);
    return keys;
}

const std::vector<std::string> &productChangeKeys()
{
    static const std::vector<std::string> keys = keysOf(kProductChange);
    return keys;
}

const std::vector<std::string> &cashFlowKeys()
{
    static const std::vector<std::string> keys = keysOf(kCashFlow);
    return keys;
}

const std::vector<std::string> &statementKeys()
{
    static const std::vector<std::string> keys = keysOf(kStatement);
    return keys;
}

void writeRows(std::string &out, const ResultRows &rows, const std::vector<std::string> &keys, bool array)
{
    JsonRowWriter writer(out, wireColumns(rows.types, keys), array);
    // One buffer of views is reused for every row. The views point into the row's own strings and
    // are used only while that row is written.
    std::vector<std::string_view> values(rows.types.size());
    for (const auto &row : rows.rows) {
        for (std::size_t c = 0; c < values.size(); ++c)
            values[c] = row[c];
        writer.row(values.data());
    }
    writer.finish();
}

Reply listReply(const ResultRows &rows, const std::vector<std::string> &keys, int nothingCode,
                const std::string &nothingText)
{
    // With a non-OK nothingCode, an empty result becomes a message reply; with kOk it stays an
    // empty array.
    if (rows.rows.empty() && nothingCode != code::kOk)
        return {nothingCode, jsonString(nothingText)};
    return {code::kOk, arrayJson(rows, keys)};
}

Reply streamedStockList(bool withCost, int nothingCode, const std::string &nothingText,
                        const std::function<void(const RowVisitor &)> &read)
{
    const std::vector<ColumnType> &types = Bookkeeping::stockTypes();
    const std::vector<std::string> &keys = stockKeys();
    if (types.size() != keys.size())
        throw std::logic_error("report columns and reply keys differ");
    std::vector<JsonRowWriter::Column> wire;
    for (std::size_t c = 0; c < types.size(); ++c) {
        JsonAs as = JsonAs::Text;
        // Without cost rights, the cost column is still written but blank, so every row keeps the
        // same keys.
        if (!withCost && c == Report<StockColumn>::at(StockColumn::CostPrice))
            as = JsonAs::Blank;
        else if (types[c] == ColumnType::Int)
            as = JsonAs::Integer;
        else if (types[c] == ColumnType::Amount)
            as = JsonAs::Millionths;
        else if (types[c] == ColumnType::Number)
            as = JsonAs::MillionthsNumber;
        wire.push_back({keys[c], as});
    }
    Reply reply;
    JsonRowWriter writer(reply.data, wire);
    // Each row is written as soon as it is read, so no full result set is held in memory.
    read([&](const std::string_view *values) { writer.row(values); });
    writer.finish();
    // The row count is known only once all rows are written, so for an empty result the array
    // already in reply.data is dropped in favour of the message.
    if (writer.rows() == 0 && nothingCode != code::kOk)
        return {nothingCode, jsonString(nothingText)};
    return reply;
}

} // namespace zf

#pragma once

#include "domain/bill_kind.h"
#include "domain/decimal.h"
#include "store/bill_repository.h"
#include "store/database.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zf {

/// Largest line value or stock figure, in millionths (10^12 units): far from int64 overflow
/// even summed over millions of rows.
inline constexpr long long kMaxAmount = kMaxUnits * Decimal::kScale;

struct BillLineInput
{
    BillLineInput() = default;
    BillLineInput(long long product, Decimal q, Decimal p) : productId(product), quantity(q), price(p) {}

    long long productId = 0;
    Decimal quantity; ///< rounded to millionths: what the stock moves by
    Decimal price;    ///< rounded to millionths: what the line stores and costs at
    /// The line's value: quantity × price as sent, rounded to millionths. When not set it is
    /// formed from `quantity` and `price`.
    std::optional<Decimal> amount;
    std::string priceText; ///< the price as sent, normalised; empty when `price` is exact
};

/// A checked bill request, ready to post.
struct BillInput
{
    BillKind kind = BillKind::Purchase;
    std::string number;
    std::string date; ///< "yyyy-MM-dd HH:mm:ss"
    long long partyId = 0;
    long long warehouseId = 0;
    long long payTypeId = 0;
    long long userId = 0;
    Decimal payable;
    Decimal actual;
    Decimal balance;
    std::string comment;
    std::vector<BillLineInput> lines;
};

/// Refuses (BadInput) a goods bill whose payable disagrees with its lines by more than a cent,
/// or whose balance is not payable less actual.
void checkAgreesWithItself(const BillInput &bill);

/// One counted product of a stocktaking.
struct StocktakingLine
{
    long long productId = 0;
    Decimal counted; ///< the quantity found, rounded to millionths, never negative
};

/// A checked stocktaking request of one warehouse, ready to post.
struct StocktakingInput
{
    std::string number;
    std::string date; ///< "yyyy-MM-dd HH:mm:ss"
    long long warehouseId = 0;
    long long userId = 0;
    std::string comment;
    std::vector<StocktakingLine> lines;
};

/// A bill date in "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd" or "yyyy/M/d H:mm:ss" (seconds optional)
/// as "yyyy-MM-dd HH:mm:ss"; throws BadInput naming `label`.
std::string normalisedDateTime(const std::string &text, const std::string &label);

/// A report range of whole days: the first and the last moment ("yyyy-MM-dd HH:mm:ss").
struct DayRange
{
    std::string from;
    std::string to;
};

/// The movements of one product in one warehouse over a range of days.
struct MovementQuery
{
    long long productId = 0;
    long long warehouseId = 0;
    DayRange days;
};

/// Purchase or sale bills: both kinds of the trade, or only `kind`, whose number contains
/// `search`.
struct GoodsBillQuery
{
    bool sale = false;
    std::optional<BillKind> kind;
    std::string search;
};

/// The per-product summary of one warehouse over a range of days.
struct ProductChangeQuery
{
    long long warehouseId = 0;
    DayRange days;
};

/// The money of a shop's bills over a range of days, of one party type or of all, and of one
/// party (0: every party of the type).
struct CashFlowQuery
{
    DayRange days;
    PartyType partyType = PartyType::None;
    long long partyId = 0;
};

/// What each supplier (or customer) owes and has paid; parties whose name contains `search`.
struct StatementQuery
{
    PartyType partyType = PartyType::Supplier;
    std::string search;
};

/// The safe range of one stock row and whether it warns outside it.
struct StockWarningSetting
{
    long long stockId = 0;
    long long maxSafe = 0;
    long long minSafe = 0;
    bool warning = false;
};

/// a × b rounded half away from zero to millionths; BadInput when beyond the amount limit.
Decimal timesRounded(Decimal a, Decimal b);
/// The value of a bill line: its `amount`, or quantity × price.
Decimal lineAmount(const BillLineInput &line);

/// The rows of one report: each row holds one wire text per column of the report's `Column`
/// enum, in its order (amounts as decimal text); `types` says how each column travels. The
/// names the columns travel under are the HTTP layer's.
template <typename Column> struct Report : ResultRows
{
    static constexpr std::size_t kColumns = static_cast<std::size_t>(Column::Count);
    static constexpr std::size_t at(Column c) { return static_cast<std::size_t>(c); }

    const std::string &value(std::size_t row, Column c) const { return rows[row][at(c)]; }
    /// Figures a caller may not see travel as empty values, so every row keeps its columns.
    void blank(std::initializer_list<Column> columns)
    {
        for (Column c : columns)
            for (auto &row : rows)
                row[at(c)].clear();
    }
};

/// A stock row: a product in a warehouse with its safe range and the product's prices.
enum class StockColumn
{
    StockId,
    ProductId,
    ProductNum,
    ProductName,
    Quantity,
    CostPrice,
    MinSafe,
    MaxSafe,
    Warning,
    BuyPrice,
    SalePrice,
    SmallPhoto,
    SupplierId,
    WarehouseId,
    WarehouseNum,
    WarehouseName,
    Count
};
/// A stock movement of one product in one warehouse.
enum class MovementColumn
{
    RecordId,
    RecordNum,
    RecordType,
    WarehouseId,
    WarehouseName,
    ProductId,
    ProductName,
    ChangeQuantity,
    OldQuantity,
    Date,
    Count
};
/// A purchase or sale bill in a list: returns with their total negative and their type -1.
enum class GoodsBillColumn
{
    Id,
    Num,
    Date,
    PartyId,
    PartyName,
    Type,
    TotalPrice,
    WarehouseId,
    WarehouseName,
    UserId,
    UserName,
    BillId,
    Comment,
    Count
};
/// A line of a purchase or sale bill.
enum class BillLineColumn
{
    ProductId,
    ProductNum,
    ProductName,
    Quantity,
    Price,
    SmallPhoto,
    Count
};
/// The payment part of a bill.
enum class PaymentColumn
{
    BillId,
    BillNum,
    BillType,
    PayTypeId,
    PayTypeName,
    PayableSum,
    ActualSum,
    BalanceSum,
    Count
};
/// One product's movements of a range summed by kind (sale, sale return, purchase, purchase
/// return, stocktaking), with the sale margin; a last row totals each column.
enum class ProductChangeColumn
{
    ProductName,
    SoldQuantity,
    SaleReturnedQuantity,
    BoughtQuantity,
    PurchaseReturnedQuantity,
    SaleValue,
    SaleReturnValue,
    NetSaleValue,
    Margin,
    NetSaleQuantity,
    PurchaseValue,
    PurchaseReturnValue,
    NetPurchaseValue,
    NetPurchaseQuantity,
    AverageCost,
    StocktakingChange,
    Count
};
/// A bill's money in the cash flow.
enum class CashFlowColumn
{
    BillId,
    BillNum,
    Date,
    UserId,
    UserName,
    BillType,
    PayTypeId,
    PayTypeName,
    PayableSum,
    ActualSum,
    PartyId,
    PartyName,
    PartyType,
    Comment,
    Count
};
/// What one supplier or customer owes and has paid.
enum class StatementColumn
{
    PartyId,
    PartyNum,
    PartyName,
    PartyType,
    Payable,
    Actual,
    Count
};

/// Posting bills and reading the books of one shop.
class Bookkeeping
{
public:
    /// Writes a bill with all its effects in one transaction and returns its id. A number the
    /// shop has used for a bill of the same content throws AlreadyStored and writes nothing.
    /// Refuses (DomainError Refused) a number taken by other content, foreign or disabled
    /// records and, unless
    /// `allowNegativeStock`, a movement that would take a stock below zero.
    static long long post(Database::Lease &lease, long long shopId, const BillInput &bill, bool allowNegativeStock);
    /// Writes a stocktaking in one transaction and returns its id: each line's change is the
    /// counted quantity less the stock at that moment, and every non-zero change is a movement.
    /// A repeated stocktaking is AlreadyStored, as a repeated bill. Refuses (Refused) a number
    /// taken by other content, a product named twice, foreign or disabled records.
    static long long postStocktaking(Database::Lease &lease, long long shopId, const StocktakingInput &input);

    /// Stock rows of one warehouse (0: all) matching a product search; the cost is sent empty
    /// unless `withCost`. Forbidden (Unauthorized) for a warehouse of another shop.
    static Report<StockColumn> stock(Database::Lease &lease, long long shopId, long long warehouseId,
                                     const std::string &search, bool withCost);
    /// The same rows streamed in the order of `StockColumn`, of the types of `stockTypes()`,
    /// amounts in millionths and the cost always present: for replies of thousands of rows
    /// written as they are read.
    static void eachStock(Database::Lease &lease, long long shopId, long long warehouseId, const std::string &search,
                          const RowVisitor &visit);
    static const std::vector<ColumnType> &stockTypes();
    static Report<StockColumn> stockWarnings(Database::Lease &lease, long long shopId, bool withCost);
    /// Unauthorized for a stock row of another shop.
    static void setStockWarning(Database::Lease &lease, long long shopId, const StockWarningSetting &setting);
    static Report<MovementColumn> movements(Database::Lease &lease, long long shopId,
                                            const MovementQuery &query);
    static Report<GoodsBillColumn> goodsBills(Database::Lease &lease, long long shopId,
                                              const GoodsBillQuery &query);
    /// Lines of a purchase (`sale` false) or sale bill; Unauthorized when the shop has no such
    /// bill. Purchase prices are sent empty unless `withPurchasePrices`.
    static Report<BillLineColumn> billLines(Database::Lease &lease, long long shopId, bool sale,
                                            long long billId, bool withPurchasePrices);
    /// The payment part of any bill: one row; Unauthorized when the shop has no such bill.
    static Report<PaymentColumn> billPayment(Database::Lease &lease, long long shopId, long long billId);
    /// Average cost and margin are sent empty unless `withCost`; purchase values unless
    /// `withPurchasePrices`.
    static Report<ProductChangeColumn> productChanges(Database::Lease &lease, long long shopId,
                                                      const ProductChangeQuery &query, bool withCost,
                                                      bool withPurchasePrices);
    static Report<CashFlowColumn> cashFlow(Database::Lease &lease, long long shopId,
                                           const CashFlowQuery &query);
    static Report<StatementColumn> statements(Database::Lease &lease, long long shopId,
                                              const StatementQuery &query);
};

} // namespace zf

#pragma once

#include "domain/decimal.h"
#include "domain/masterdata.h"
#include "store/bill_repository.h"
#include "store/database.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zf {

/// The eight bill kinds; the value is the `billType` of the cash flow and, for 1–4, the
/// record type of the stock movements they write.
enum class BillKind : int {
    Purchase = 1,
    PurchaseReturn = 2,
    Sale = 3,
    SaleReturn = 4,
    SupplierPayment = 5,
    SupplierReceipt = 6,
    CustomerReceipt = 7,
    CustomerPayment = 8,
    /// A count of one warehouse's stock; it writes movements of record type
    /// `kStocktakingRecordType` and moves no money.
    Stocktaking = 9,
};

/// Record type of the movements a stocktaking writes.
constexpr int kStocktakingRecordType = 5;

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

/// Reads a purchase (`sale` false) or sale bill request; throws DomainError BadInput naming
/// the field. The line array may use any JSON layout; lines without a product id are skipped.
BillInput goodsBillFromParams(const Params &params, bool sale, long long userId);
/// Reads a payment or receipt bill request (kinds 5–8).
BillInput moneyBillFromParams(const Params &params, long long userId);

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

/// Reads a stocktaking request; throws DomainError BadInput naming the field.
StocktakingInput stocktakingFromParams(const Params &params, long long userId);

/// A bill date in "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd" or "yyyy/M/d H:mm:ss" (seconds optional)
/// as "yyyy-MM-dd HH:mm:ss"; throws BadInput naming `label`.
std::string normalisedDateTime(const std::string &text, const std::string &label);
/// A report range of whole days as the first and last moment ("yyyy-MM-dd HH:mm:ss").
std::pair<std::string, std::string> dayRange(const Params &params);

/// a × b rounded half away from zero to millionths; BadInput when beyond the amount limit.
Decimal timesRounded(Decimal a, Decimal b);
/// The value of a bill line: its `amount`, or quantity × price.
Decimal lineAmount(const BillLineInput &line);

/// Posting bills and reading the books of one shop.
class Bookkeeping
{
public:
    /// Writes a bill with all its effects in one transaction and returns its id. Refuses
    /// (DomainError Refused) a taken number, foreign or disabled records and, unless
    /// `allowNegativeStock`, a movement that would take a stock below zero.
    static long long post(Database::Lease &lease, long long shopId, const BillInput &bill, bool allowNegativeStock);
    /// Writes a stocktaking in one transaction and returns its id: each line's change is the
    /// counted quantity less the stock at that moment, and every non-zero change is a movement.
    /// Refuses (Refused) a taken number, a product named twice, foreign or disabled records.
    static long long postStocktaking(Database::Lease &lease, long long shopId, const StocktakingInput &input);

    /// Stock rows of one warehouse (0: all) matching a product search; the cost is sent empty
    /// unless `withCost`. Forbidden (Unauthorized) for a warehouse of another shop.
    static ResultRows stock(Database::Lease &lease, long long shopId, long long warehouseId, const std::string &search,
                            bool withCost);
    /// The same rows streamed in the order of `stockColumns()`, amounts in millionths and the
    /// cost always present: for replies of thousands of rows written as they are read.
    static void eachStock(Database::Lease &lease, long long shopId, long long warehouseId, const std::string &search,
                          const RowVisitor &visit);
    static const std::vector<ResultColumn> &stockColumns();
    static ResultRows stockWarnings(Database::Lease &lease, long long shopId, bool withCost);
    static void setStockWarning(Database::Lease &lease, long long shopId, const Params &params);
    static ResultRows movements(Database::Lease &lease, long long shopId, const Params &params);
    /// Purchase (`sale` false) or sale bills, filtered by kind ("0", "1", "-1") and number.
    static ResultRows goodsBills(Database::Lease &lease, long long shopId, bool sale, const Params &params);
    /// Lines of a purchase or sale bill; Unauthorized when the shop has no such bill.
    /// Purchase prices are sent empty unless `withPurchasePrices`.
    static ResultRows billLines(Database::Lease &lease, long long shopId, bool sale, const Params &params,
                                bool withPurchasePrices);
    /// The payment part of any bill; Unauthorized when the shop has no such bill.
    static ResultRows billPayment(Database::Lease &lease, long long shopId, const Params &params);
    /// Average cost and margin are sent empty unless `withCost`; purchase values unless
    /// `withPurchasePrices`.
    static ResultRows productChanges(Database::Lease &lease, long long shopId, const Params &params, bool withCost,
                                     bool withPurchasePrices);
    static ResultRows cashFlow(Database::Lease &lease, long long shopId, const Params &params);
    static ResultRows statements(Database::Lease &lease, long long shopId, const Params &params);
};

} // namespace zf

#pragma once

#include <optional>

namespace zf {

/// The eight bill kinds and the stocktaking. The value is the `billType` on the wire and in
/// the store; for 1–4 it is also the record type of the stock movements they write.
enum class BillKind : int
{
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

/// The `billType` number of a kind, as sent and stored.
int toWire(BillKind kind);
/// The kind a `billType` number names; nothing for a number that names none.
std::optional<BillKind> billKindFromWire(int billType);
/// The record type of the stock movements a kind writes (1–5).
int recordTypeOf(BillKind kind);

/// The party a bill names.
enum class PartyType : int
{
    None = 0,
    Supplier = 1,
    Customer = 2,
};

/// How a bill kind moves stock and money, and which party it names.
struct KindRule
{
    int stockSign; ///< +1 receipt, −1 issue, 0 none
    int moneySign; ///< sign of `actualSum` on the account
    PartyType party;
};

KindRule ruleOf(BillKind kind);

/// True for the payments and receipts (kinds 5–8): money between the shop and a party, no goods.
bool movesMoneyOnly(BillKind kind);

/// A goods kind and its return: purchases or sales.
struct GoodsTrade
{
    BillKind bill;
    BillKind ret;

    bool holds(BillKind kind) const { return kind == bill || kind == ret; }
};

GoodsTrade goodsTrade(bool sale);

} // namespace zf

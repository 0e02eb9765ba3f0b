/*
 * Maps bill kinds to and from their wire numbers and to the record types of the movements they
 * write, and gives each kind its stock sign, money sign and party.
 */
#include "domain/bill_kind.h"

#include <stdexcept>

namespace zf {

int toWire(BillKind kind)
{
    return static_cast<int>(kind);
}

std::optional<BillKind> billKindFromWire(int billType)
{
    // Relies on the kinds being numbered 1–9 without gaps: 0 or 10 gives nothing.
    if (billType < toWire(BillKind::Purchase) || billType > toWire(BillKind::Stocktaking))
        return std::nullopt;
    return static_cast<BillKind>(billType);
}

int recordTypeOf(BillKind kind)
{
    // Only the stocktaking is renumbered, from 9 to 5; goods kinds keep their own number.
    return kind == BillKind::Stocktaking ? kStocktakingRecordType : toWire(kind);
}

KindRule ruleOf(BillKind kind)
{
    switch (kind) {
    case BillKind::Purchase:
        // Each rule is {stock sign, money sign, party}: a purchase brings goods in and sends money
        // out.
        return {+1, -1, PartyType::Supplier};
    case BillKind::PurchaseReturn:
        return {-1, +1, PartyType::Supplier};
    case BillKind::Sale:
        return {-1, +1, PartyType::Customer};
    case BillKind::SaleReturn:
        return {+1, -1, PartyType::Customer};
    case BillKind::SupplierPayment:
        return {0, -1, PartyType::Supplier};
    case BillKind::SupplierReceipt:
        return {0, +1, PartyType::Supplier};
    case BillKind::CustomerReceipt:
        return {0, +1, PartyType::Customer};
    case BillKind::CustomerPayment:
        return {0, -1, PartyType::Customer};
    case BillKind::Stocktaking:
        return {0, 0, PartyType::None};
    }
    throw std::logic_error("unknown bill kind");
}

bool movesMoneyOnly(BillKind kind)
{
    const KindRule rule = ruleOf(kind);
    // Stocktaking also has stock sign 0 but names no party, so only the payment and receipt kinds
    // pass.
    return rule.stockSign == 0 && rule.party != PartyType::None;
}

GoodsTrade goodsTrade(bool sale)
{
    if (sale)
        return {BillKind::Sale, BillKind::SaleReturn};
    return {BillKind::Purchase, BillKind::PurchaseReturn};
}

} // namespace zf

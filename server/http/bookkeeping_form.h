#pragma once

#include "domain/bookkeeping.h"
#include "domain/masterdata.h"

namespace zf {

// The bookkeeping endpoints' form parameters read into the domain's typed requests. Each
// reader checks and converts every parameter before anything is read or written, and throws
// DomainError BadInput naming the field in Chinese.

/// A purchase (`sale` false) or sale bill. The line array may use any JSON layout; lines
/// without a product id are skipped.
BillInput goodsBillFromParams(const Params &params, bool sale, long long userId);
/// A payment or receipt bill (kinds 5–8).
BillInput moneyBillFromParams(const Params &params, long long userId);
/// A stocktaking of one warehouse.
StocktakingInput stocktakingFromParams(const Params &params, long long userId);

/// The stock list's warehouse (0: all) and product search.
struct StockQuery
{
    long long warehouseId = 0;
    std::string search;
};
StockQuery stockQueryFromParams(const Params &params);
StockWarningSetting stockWarningFromParams(const Params &params);
MovementQuery movementQueryFromParams(const Params &params);
GoodsBillQuery goodsBillQueryFromParams(const Params &params, bool sale);
/// The bill a purchase (`sale` false) or sale detail request names.
long long goodsBillIdFromParams(const Params &params, bool sale);
/// The bill a payment request names.
long long billIdFromParams(const Params &params);
ProductChangeQuery productChangeQueryFromParams(const Params &params);
CashFlowQuery cashFlowQueryFromParams(const Params &params);
StatementQuery statementQueryFromParams(const Params &params);

} // namespace zf

#pragma once

#include "store/database.h"

namespace zf {

/// Posts about a month of bills for the demo shop, ending today, through the same domain code
/// as the service: opening purchases, daily sales, restocks, returns, payments and receipts.
/// Product P012 ends below its safety stock with the warning on.
void addDemoBills(Database::Lease &lease, long long shopId, long long userId);

} // namespace zf

#pragma once

#include "store/database.h"

#include <string>

namespace zf {

/// The in-shop barcode counter of each shop and the look-up of codes its products carry.
class ShopCodeRepository
{
public:
    explicit ShopCodeRepository(Database::Lease &lease) : m_lease(lease) {}

    /// Moves the shop's counter on by one and returns its new value (1 the first time). The row
    /// stays locked until the transaction ends, so callers of one shop take turns.
    long long nextSerial(long long shopId);
    /// Whether a product of the shop, disabled ones included, carries `barcode`.
    bool barcodeTaken(long long shopId, const std::string &barcode);

private:
    Database::Lease &m_lease;
};

} // namespace zf

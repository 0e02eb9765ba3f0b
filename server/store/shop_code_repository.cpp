/*
 * Hands out a per-shop running serial from shop_barcode_counters and checks whether one of the
 * shop's products already carries a barcode, both on the lease's session.
 */
#include "store/shop_code_repository.h"

#include <soci/soci.h>

namespace zf {

long long ShopCodeRepository::nextSerial(long long shopId)
{
    long long serial = 0;
    m_lease.session() << "INSERT INTO shop_barcode_counters (enterprise_id, last_serial) VALUES (:s, 1)"
                         " ON CONFLICT (enterprise_id) DO UPDATE"
                         " SET last_serial = shop_barcode_counters.last_serial + 1 RETURNING last_serial",
        soci::use(shopId), soci::into(serial);
    return serial;
}

bool ShopCodeRepository::barcodeTaken(long long shopId, const std::string &barcode)
{
    int found = 0;
    m_lease.session() << "SELECT 1 FROM products WHERE enterprise_id = :s AND barcode = :b LIMIT 1",
        soci::use(shopId), soci::use(barcode), soci::into(found);
    // got_data is false when the SELECT returned no row, so the value in found is never read.
    return m_lease.session().got_data();
}

} // namespace zf

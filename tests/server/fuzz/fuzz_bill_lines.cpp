// A purchase bill request around any line array: it is read or refused with BadInput, and a
// bill that is read has at most 10,000 lines, each with a positive quantity.
#include "domain/errors.h"
#include "http/bookkeeping_form.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string details(reinterpret_cast<const char *>(data), size);
    const zf::Params params = {
        {"purchaseNum", "CG1"},   {"purchaseDate", "2026-03-05 10:00:00"}, {"supplierId", "1"},
        {"purchaseType", "1"},    {"warehouseId", "1"},                    {"payTypeId", "0"},
        {"payableSum", "10"},     {"actualSum", "0"},                      {"balanceSum", "10"},
        {"purchaseDetails", details},
    };
    try {
        const zf::BillInput bill = zf::goodsBillFromParams(params, false, 1);
        if (bill.lines.empty() || bill.lines.size() > 10000)
            std::abort();
        for (const zf::BillLineInput &line : bill.lines)
            if (line.quantity.millionths() <= 0 || line.price.millionths() < 0)
                std::abort();
    } catch (const zf::DomainError &e) {
        if (e.kind() != zf::DomainError::Kind::BadInput)
            std::abort();
    }
    return 0;
}

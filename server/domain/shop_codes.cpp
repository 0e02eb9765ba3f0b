#include "domain/shop_codes.h"

#include "domain/errors.h"
#include "store/shop_code_repository.h"

namespace zf {

namespace {

constexpr long long kLastSerial = 9'999'999'999; // ten digits after the prefix

} // namespace

std::optional<char> gs1CheckDigit(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    int sum = 0;
    // Weights 3 and 1 alternate from the rightmost digit leftwards.
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it < '0' || *it > '9')
            return std::nullopt;
        sum += (*it - '0') * weight;
        weight = 4 - weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string shopCodeFor(long long serial)
{
    std::string serialText = std::to_string(serial);
    std::string body = "20" + std::string(10 - serialText.size(), '0') + serialText;
    return body + *gs1CheckDigit(body);
}

std::string newShopBarcode(Database::Lease &lease, long long shopId)
{
    std::string code;
    Database::inTransaction(lease, [&] {
        ShopCodeRepository repo(lease);
        // Codes typed or imported into products may already sit in the range: skip those.
        for (;;) {
            const long long serial = repo.nextSerial(shopId);
            if (serial > kLastSerial)
                throw refused("店内码已全部用完");
            code = shopCodeFor(serial);
            if (!repo.barcodeTaken(shopId, code))
                return;
        }
    });
    return code;
}

} // namespace zf

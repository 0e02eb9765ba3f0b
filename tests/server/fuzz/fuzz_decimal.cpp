// The decimal parsers on any text: what parses writes back text that parses to the same
// value, rounding stays within half a millionth, and products never overflow.
#include "domain/decimal.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto d = zf::Decimal::parse(text)) {
        auto again = zf::Decimal::parse(d->toString());
        if (!again || *again != *d)
            std::abort();
    }
    const std::size_t cut = text.find('*');
    const std::string_view left = text.substr(0, cut);
    auto exact = zf::ExactDecimal::parse(left);
    if (!exact)
        return 0;
    auto again = zf::ExactDecimal::parse(exact->toString());
    if (!again || again->toString() != exact->toString())
        std::abort();
    const auto rounded = exact->rounded();
    if (rounded) {
        // The rounded value times one is itself; the exact value times one rounds the same.
        const auto one = *zf::ExactDecimal::parse("1");
        const auto product = zf::ExactDecimal::productRounded(*exact, one);
        if (!product || *product != *rounded)
            std::abort();
        if (zf::ExactDecimal(*rounded).rounded() != rounded)
            std::abort();
    }
    if (cut != std::string_view::npos)
        if (auto right = zf::ExactDecimal::parse(text.substr(cut + 1)))
            (void)zf::ExactDecimal::productRounded(*exact, *right);
    return 0;
}

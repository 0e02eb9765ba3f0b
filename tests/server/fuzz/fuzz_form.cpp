// The form decoder on any body: it decodes or refuses with BadInput, and what it decodes is
// valid UTF-8. The plain-text check on every decoded value accepts or refuses with BadInput,
// and what it accepts as one line holds no control byte.
#include "domain/errors.h"
#include "domain/masterdata.h"
#include "http/form.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char *>(data), size);
    try {
        for (const auto &[name, value] : zf::decodeForm(body)) {
            if (!zf::validUtf8(name) || !zf::validUtf8(value))
                std::abort();
            try {
                zf::checkPlainText(value, "值", zf::TextLines::Single);
                for (unsigned char c : value)
                    if (c < 0x20 || c == 0x7F)
                        std::abort();
            } catch (const zf::DomainError &e) {
                if (e.kind() != zf::DomainError::Kind::BadInput)
                    std::abort();
            }
        }
    } catch (const zf::DomainError &e) {
        if (e.kind() != zf::DomainError::Kind::BadInput)
            std::abort();
    }
    return 0;
}

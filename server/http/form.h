#pragma once

#include "domain/masterdata.h"

#include <string_view>

namespace zf {

/// Most parameters one form may carry. The largest request (a product with all its fields)
/// has about twenty; the cap keeps a body of a million tiny keys from costing memory.
inline constexpr std::size_t kMaxFormFields = 256;

/// Decodes an application/x-www-form-urlencoded body: "+" is a blank, %XX a byte; names and
/// values must be UTF-8; a repeated name keeps its last value; a part without "=" is a name
/// with an empty value. Throws DomainError BadInput on a broken escape, invalid UTF-8 or more
/// than kMaxFormFields parts (checked before anything is decoded).
Params decodeForm(std::string_view body);

} // namespace zf

#pragma once

#include "domain/masterdata.h"

#include <string_view>

namespace zf {

/// Decodes an application/x-www-form-urlencoded body: "+" is a blank, %XX a byte; names and
/// values must be UTF-8; a repeated name keeps its last value; a part without "=" is a name
/// with an empty value. Throws DomainError BadInput on a broken escape or invalid UTF-8.
Params decodeForm(std::string_view body);

} // namespace zf

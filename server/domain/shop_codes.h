#pragma once

#include "store/database.h"

#include <optional>
#include <string>
#include <string_view>

namespace zf {

/// The check digit of a GS1 number (EAN-8, UPC-A, EAN-13) given its digits without it;
/// nothing when `digits` is empty or holds anything but ASCII digits.
std::optional<char> gs1CheckDigit(std::string_view digits);

/// The in-shop EAN-13 for counter value `serial` (1 … 9,999,999,999): "20", the serial in ten
/// digits, the check digit. Prefix 20 is the in-store range no scale or coupon scheme uses.
std::string shopCodeFor(long long serial);

/// Hands out the next in-shop code of `shopId`, in its own transaction: never one handed out
/// before, nor one a product of the shop carries. Refused when the range is used up.
std::string newShopBarcode(Database::Lease &lease, long long shopId);

} // namespace zf

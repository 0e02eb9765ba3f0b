#pragma once

#include "domain/accounts.h"
#include "store/database.h"

#include <string>

namespace zf {

/// Fills the database with the demo shop "演示店铺": super user 1, clerk user 2 (purchase and
/// sale only), product types, about thirty products (some with photos written into
/// `imagesDir`, some disabled), suppliers, customers, two warehouses and two payment accounts.
/// Refuses (DomainError Refused) when the demo shop already exists.
void createDemo(Database &db, Accounts &accounts, const std::string &password, const std::string &imagesDir);

inline constexpr const char *kDemoShop = "演示店铺";

} // namespace zf

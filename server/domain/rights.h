#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zf {

/// The rights a user can hold; a super user holds them all.
enum class Right { Product, Supplier, Customer, Enterprise, Stock, Purchase, Sale, Finance, Cost };

struct RightInfo
{
    Right right;
    const char *name;     ///< command-line and storage name ("product")
    const char *replyKey; ///< login reply key ("productAuthority")
    const char *category; ///< Chinese category, used in refusals ("商品管理")
};

const std::vector<RightInfo> &allRights();
const RightInfo &rightInfo(Right right);
std::optional<Right> rightByName(std::string_view name);

/// Comma-separated storage form ("purchase,sale") and back; unknown names are refused.
std::string rightsToText(const std::set<Right> &rights);
std::set<Right> rightsFromText(std::string_view text);

} // namespace zf

/*
 * Holds one fixed table that pairs each Right with its storage name, login reply key and Chinese
 * category, and derives every lookup and text conversion from it. rightInfo and rightByName scan
 * the table in order. rightsToText writes names in table order, so the text does not depend on how
 * the set was filled. rightsFromText reads such a comma list back, trims blanks around names and
 * refuses any name the table lacks.
 */
#include "domain/rights.h"

#include <stdexcept>

namespace zf {

const std::vector<RightInfo> &allRights()
{
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe. Its order is the order rightsToText writes in.
    static const std::vector<RightInfo> list = {
        {Right::Product, "product", "productAuthority", "商品管理"},
        {Right::Supplier, "supplier", "supplierAuthority", "供应商管理"},
        {Right::Customer, "customer", "customerAuthority", "客户管理"},
        {Right::Enterprise, "enterprise", "enterpriseAuthority", "店铺管理"},
        {Right::Stock, "stock", "stockAuthority", "库存管理"},
        {Right::Purchase, "purchase", "purchaseAuthority", "采购管理"},
        {Right::Sale, "sale", "saleAuthority", "销售管理"},
        {Right::Finance, "finance", "financeAuthority", "统计查询"},
        {Right::Cost, "cost", "costAuthority", "成本查看"},
    };
    return list;
}

const RightInfo &rightInfo(Right right)
{
    for (const RightInfo &info : allRights())
        if (info.right == right)
            return info;
    // Reached only for a Right value outside the table, such as one cast from an integer.
    throw std::logic_error("unknown right");
}

std::optional<Right> rightByName(std::string_view name)
{
    for (const RightInfo &info : allRights())
        if (name == info.name)
            return info.right;
    return std::nullopt;
}

std::string rightsToText(const std::set<Right> &rights)
{
    std::string out;
    // Walking the table rather than the set fixes the output order: {Sale, Product} gives
    // "product,sale".
    for (const RightInfo &info : allRights()) {
        if (!rights.count(info.right))
            continue;
        if (!out.empty())
            out += ',';
        out += info.name;
    }
    return out;
}

std::set<Right> rightsFromText(std::string_view text)
{
    std::set<Right> rights;
    while (!text.empty()) {
        // Trace " purchase, ,sale": the pieces are " purchase", " " and "sale"; trimming leaves
        // "purchase", "" and "sale"; the empty one is skipped, giving {Purchase, Sale}. A
        // duplicate name lands once in the set.
        std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty()) {
            // Matching is exact and case-sensitive, so "Sale" is refused.
            auto right = rightByName(name);
            if (!right)
                throw std::invalid_argument("未知的权限: " + std::string(name));
            rights.insert(*right);
        }
        // With a trailing comma, as in "sale,", the text becomes empty after the prefix is removed
        // and the outer loop ends.
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return rights;
}

} // namespace zf

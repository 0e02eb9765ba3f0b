#include "app/Rights.h"

#include "service/u_Public.h"

namespace {

struct CategoryRight
{
    const char *category;
    int LoginContext::*right;
};

const CategoryRight kCategoryRights[] = {
    {"商品管理", &LoginContext::productAuthority},  {"供应商管理", &LoginContext::supplierAuthority},
    {"客户管理", &LoginContext::customerAuthority}, {"店铺管理", &LoginContext::enterpriseAuthority},
    {"采购管理", &LoginContext::purchaseAuthority}, {"销售管理", &LoginContext::saleAuthority},
    {"库存管理", &LoginContext::stockAuthority},    {"统计查询", &LoginContext::financeAuthority},
};

// Categories any one of several rights opens: the analysis reads purchases, sales or both; the
// bills waiting to be sent are anyone's who may enter bills of the goods or the money.
const struct
{
    const char *category;
    int LoginContext::*rights[3];
} kSharedCategories[] = {
    {"经营分析", {&LoginContext::purchaseAuthority, &LoginContext::saleAuthority, &LoginContext::financeAuthority}},
    {kBillEntryCategory, {&LoginContext::purchaseAuthority, &LoginContext::saleAuthority, &LoginContext::financeAuthority}},
};

} // namespace

int LoginContext::*rightOfCategory(const QString &category)
{
    for (const CategoryRight &entry : kCategoryRights)
        if (category == QString::fromUtf8(entry.category))
            return entry.right;
    return nullptr;
}

bool commandVisible(const LoginContext &login, const QString &category)
{
    if (login.superUser != 0)
        return true;
    for (const auto &shared : kSharedCategories) {
        if (category != QString::fromUtf8(shared.category))
            continue;
        for (int LoginContext::*right : shared.rights)
            if (login.*right != 0)
                return true;
        return false;
    }
    int LoginContext::*right = rightOfCategory(category);
    return right == nullptr || login.*right != 0;
}

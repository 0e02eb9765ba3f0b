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
    // The bills waiting to be sent are anyone's who may enter bills of the goods or the money.
    if (category == QLatin1String(kBillEntryCategory))
        return login.purchaseAuthority != 0 || login.saleAuthority != 0 || login.financeAuthority != 0;
    int LoginContext::*right = rightOfCategory(category);
    return right == nullptr || login.*right != 0;
}

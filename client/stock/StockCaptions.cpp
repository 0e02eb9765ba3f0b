#include "stock/StockCaptions.h"

namespace stockcaptions {

Captions warningSwitch()
{
    return {{QStringLiteral("1"), QStringLiteral("开启")}, {QStringLiteral("0"), QStringLiteral("关闭")}};
}

Captions movementKinds()
{
    return {{QStringLiteral("1"), QStringLiteral("采购入库")}, {QStringLiteral("2"), QStringLiteral("采购退货")},
            {QStringLiteral("3"), QStringLiteral("销售出库")}, {QStringLiteral("4"), QStringLiteral("销售退货")},
            {QStringLiteral("5"), QStringLiteral("库存盘点")}};
}

} // namespace stockcaptions

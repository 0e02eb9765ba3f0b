/*
 * Holds fixed code-to-caption pairs for the warning switch and the five movement kinds, and places
 * a stock quantity against its limits only when the warning text is "1".
 */
#include "stock/StockCaptions.h"

#include "base/NumberText.h"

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

StockLevel stockLevel(QStringView quantity, QStringView minimum, QStringView maximum, QStringView warning)
{
    double have = 0, low = 0, high = 0;
    if (warning.trimmed() != u"1" || !readNumber(quantity, &have))
        return StockLevel::Normal;
    if (readNumber(minimum, &low) && have < low)
        return StockLevel::BelowMinimum;
    // The minimum is checked first, so a quantity below it never reaches this test; a maximum of
    // zero or less sets no upper limit, so have 50 with high 0 stays Normal.
    if (readNumber(maximum, &high) && high > 0 && have > high)
        return StockLevel::AboveMaximum;
    return StockLevel::Normal;
}

} // namespace stockcaptions

/*
 * Classifies record-table fields by name as money, unit price, quantity or plain text, and turns a
 * stored value into the text a grid shows for that kind. A hash from field name to kind is built
 * once and backs fieldKind. shownValue formats Money through moneyText and Price through
 * decimalText, and passes every other kind through unchanged.
 */
#include "tables/FieldKinds.h"

#include "base/NumberText.h"

#include <QHash>

namespace {

const QHash<QString, FieldKind> &kinds()
{
    // The lambda runs once, on the first call. C++ makes the initialisation of a function-local
    // static thread-safe. A name listed in two groups takes the kind of the later insert, because
    // QHash::insert replaces the existing value.
    static const QHash<QString, FieldKind> table = [] {
        QHash<QString, FieldKind> t;
        for (const char16_t *name : {u"金额", u"应收付金额", u"实收付金额", u"应收付余额", u"销售出单价",
                                     u"销售退货价", u"销售总价", u"总毛利", u"采购入库价", u"采购退货价",
                                     u"采购总价", u"采购金额", u"销售金额", u"销售成本", u"毛利"})
            t.insert(QString::fromUtf16(name), FieldKind::Money);
        // Unit prices and costs may carry more than cents (an amount over a quantity, an
        // average cost); those digits are shown rather than rounded away.
        for (const char16_t *name : {u"Price", u"单价", u"建议进价", u"建议售价", u"采购推荐价", u"销售推荐价",
                                     u"采购价", u"销售价", u"成本", u"库存成本", u"销售成本均价", u"buyPrice",
                                     u"salePrice"})
            t.insert(QString::fromUtf16(name), FieldKind::Price);
        for (const char16_t *name : {u"Quantity", u"数量", u"库存数量", u"最小安全库存", u"最大安全库存",
                                     u"原有库存", u"变更数量", u"变更后库存", u"销售出单量", u"销售退货量",
                                     u"采购入库量", u"采购退货量", u"销售总量", u"采购总量", u"盘点盈亏量",
                                     u"采购数量", u"销售数量"})
            t.insert(QString::fromUtf16(name), FieldKind::Number);
        return t;
    }();
    return table;
}

} // namespace

FieldKind fieldKind(QStringView fieldName)
{
    // The lookup needs a QString key, so the view is converted first. Any name missing from the
    // hash falls back to Text.
    return kinds().value(fieldName.toString(), FieldKind::Text);
}

QString shownValue(FieldKind kind, const QString &text)
{
    switch (kind) {
    case FieldKind::Money:
        return moneyText(text);
    case FieldKind::Price:
        return decimalText(text, 2, -1);
    case FieldKind::Text:
    case FieldKind::Number:
        break;
    }
    // Number and Text reach this return unchanged, so quantities are shown exactly as stored.
    return text;
}

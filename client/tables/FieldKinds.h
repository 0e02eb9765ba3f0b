#pragma once

#include <QString>
#include <QStringView>

/// What a record-table field holds, for showing it: text, a number (quantities), money (amounts
/// and totals) or a unit price. Pages name fields the same way everywhere ("金额", "库存数量"),
/// so the kind of each is listed once, by field name, rather than on every page.
enum class FieldKind { Text, Number, Money, Price };

/// The kind of the field of that name; Text for every field not listed.
FieldKind fieldKind(QStringView fieldName);

/// Numbers of every kind are right-aligned.
inline bool isNumeric(FieldKind kind)
{
    return kind != FieldKind::Text;
}

/// The text a grid shows for a value of that kind: money as moneyText() writes it, prices with at
/// least two (more only when the price has them), numbers and text as stored.
QString shownValue(FieldKind kind, const QString &text);

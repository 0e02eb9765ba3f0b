#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

/// Code-to-caption lists of the stock and report pages. A code outside its list is shown as
/// it came, so an unexpected value stays visible instead of passing for a known one.
namespace stockcaptions {

using Captions = QList<QPair<QString, QString>>;

/// stockWarning: "1" 开启, "0" 关闭.
Captions warningSwitch();
/// recordType of a stock movement, "1" to "5".
Captions movementKinds();

/// Where a stock figure stands against its safety limits.
enum class StockLevel { Normal, BelowMinimum, AboveMaximum };
/// Only with the warning on ("1"): below a given minimum, or above a given maximum that is
/// more than zero (an empty or zero maximum sets no upper limit). Texts that are no number
/// set no limit.
StockLevel stockLevel(QStringView quantity, QStringView minimum, QStringView maximum, QStringView warning);

} // namespace stockcaptions

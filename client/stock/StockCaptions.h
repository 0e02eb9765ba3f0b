#pragma once

#include <QList>
#include <QPair>
#include <QString>

/// Code-to-caption lists of the stock and report pages. A code outside its list is shown as
/// it came, so an unexpected value stays visible instead of passing for a known one.
namespace stockcaptions {

using Captions = QList<QPair<QString, QString>>;

/// stockWarning: "1" 开启, "0" 关闭.
Captions warningSwitch();
/// recordType of a stock movement, "1" to "5".
Captions movementKinds();

} // namespace stockcaptions

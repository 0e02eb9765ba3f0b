#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

/// Values of a master record or a list filter by request key ("supplierNum", "data", …).
using MasterValues = QHash<QString, QString>;

/// Request lines from a pattern in wire order: an entry holding "=" is sent exactly as
/// written ("pageSize=0"); any other entry is a key whose line carries its value from
/// `values` (empty when absent, but always sent).
QStringList masterLines(const QStringList &pattern, const MasterValues &values);

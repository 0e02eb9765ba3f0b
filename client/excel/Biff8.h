#pragma once

#include "excel/Workbook.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace excel {

/// The BIFF8 workbook stream of a one-sheet workbook: shared strings, numbers, a bold style.
/// Throws WorkbookError when the table exceeds what .xls holds (65,536 rows, 256 columns).
QByteArray biff8Workbook(const OutTable &table);

/// A compound file (the container of .xls files) holding the named streams in its root.
QByteArray compoundFile(const QList<QPair<QString, QByteArray>> &streams);

} // namespace excel

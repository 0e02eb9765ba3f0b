#pragma once

#include "excel/Workbook.h"

namespace excel {

/// The product import's title row plus at most 10,000 data rows.
constexpr int kImportMaxRows = 10001;

/// "打开Excel错误 - …": a workbook the import could not open.
QString importOpenError(const QString &message);

/// The first of the import's sheet checks that fails (no data rows, more than 10,000 data rows,
/// cell A1 not "商品编号"), or empty text when the sheet may be imported.
QString importSheetProblem(const Sheet &sheet);

} // namespace excel

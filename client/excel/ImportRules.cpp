/*
 * Words the product import's refusals: a workbook that would not open, or the first sheet check
 * that fails.
 */
#include "excel/ImportRules.h"

namespace excel {

QString importOpenError(const QString &message)
{
    return QStringLiteral("打开Excel错误 - %1").arg(message);
}

QString importSheetProblem(const Sheet &sheet)
{
    if (sheet.rowCount() < 2)
        return QStringLiteral("该Excel文档工作表没有数据！请确认内容");
    if (sheet.rowCount() > kImportMaxRows)
        return QStringLiteral("该Excel文档工作表数据超过10000行！为优化导入速度，请重新整理Excel数据再进行导入！");
    // Cell (1, 1) is the used range's top-left corner, wherever the sheet places it.
    if (sheet.cell(1, 1) != QStringLiteral("商品编号"))
        return QStringLiteral("请选择按“标准模板”格式正确编写的Excel文档");
    return QString();
}

} // namespace excel

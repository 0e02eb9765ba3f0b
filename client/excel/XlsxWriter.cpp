#include "excel/SheetBuilder.h"

#include <QFile>

#include <xlsxwriter.h>

namespace excel {

void writeXlsx(const QString &path, const OutTable &table)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(file.constData());
    if (!workbook)
        throw WorkbookError(QStringLiteral("无法写入文件 %1").arg(path));
    const QByteArray sheetName = safeSheetName(table.sheetName).toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName.constData());
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    lxw_error failure = LXW_NO_ERROR;
    const auto write = [&](int row, int column, const OutCell &cell, lxw_format *format) {
        if (failure != LXW_NO_ERROR)
            return;
        if (cell.number) {
            failure = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), *cell.number, format);
        } else if (!cell.text.isEmpty() || format) {
            if (cell.text.size() > 32767)
                throw WorkbookError(QStringLiteral("单元格文字超过32767个字符，无法写入Excel"));
            failure = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                             cell.text.toUtf8().constData(), format);
        }
    };
    try {
        if (!sheet)
            throw WorkbookError(QStringLiteral("无法创建工作表"));
        if (table.rows.size() + 2 > LXW_ROW_MAX)
            throw WorkbookError(QStringLiteral("表格行数超过Excel的上限"));
        for (int c = 0; c < table.titles.size(); ++c)
            write(0, c, OutCell(table.titles.at(c)), bold);
        for (int r = 0; r < table.rows.size(); ++r)
            for (int c = 0; c < table.rows.at(r).size(); ++c)
                write(r + 1, c, table.rows.at(r).at(c), nullptr);
        for (int c = 0; c < table.footer.size(); ++c)
            write(int(table.rows.size()) + 1, c, table.footer.at(c), bold);
    } catch (...) {
        workbook_close(workbook);
        QFile::remove(path);
        throw;
    }
    const lxw_error closed = workbook_close(workbook);
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        QFile::remove(path);
        throw WorkbookError(QStringLiteral("无法写入文件 %1：%2")
                                .arg(path, QString::fromUtf8(lxw_strerror(failure != LXW_NO_ERROR ? failure : closed))));
    }
}

} // namespace excel

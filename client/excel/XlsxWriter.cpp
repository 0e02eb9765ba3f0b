/*
 * Writes an OutTable to an .xlsx file with libxlsxwriter: a bold title row at row 0, the data rows
 * below it, an optional bold footer right after the last data row, and then fitted column widths.
 * Number formats are chosen per column and created on first use, cached by format code as a plain
 * and a bold pair, so each distinct code adds two formats to the workbook. The first libxlsxwriter
 * error is kept and later writes are skipped. On an error or an exception the workbook is closed
 * and the partial file removed before WorkbookError is thrown.
 */
#include "excel/SheetBuilder.h"

#include <QFile>
#include <QHash>
#include <QPair>

#include <xlsxwriter.h>

namespace excel {

void writeXlsx(const QString &path, const OutTable &table)
{
    // encodeName gives the path in the local 8-bit file name encoding that the C library expects.
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(file.constData());
    if (!workbook)
        throw WorkbookError(QStringLiteral("无法写入文件 %1").arg(path));
    const QByteArray sheetName = safeSheetName(table.sheetName).toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName.constData());
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);
    // Number formats by column: plain and bold (footer) variants of each code.
    QHash<QString, QPair<lxw_format *, lxw_format *>> byCode;
    QList<QByteArray> codes; // format_set_num_format keeps a copy, but keep them alive anyway
    // An empty code means no number format: data cells get none and footer cells get the shared
    // bold format. A code used by two columns shares one plain/bold pair.
    const auto formatOf = [&](int column, bool isBold) -> lxw_format * {
        const QString code = formatCode(table.formats.value(column, OutFormat::General));
        if (code.isEmpty())
            return isBold ? bold : nullptr;
        auto it = byCode.find(code);
        if (it == byCode.end()) {
            codes << code.toUtf8();
            lxw_format *plain = workbook_add_format(workbook);
            format_set_num_format(plain, codes.constLast().constData());
            lxw_format *strong = workbook_add_format(workbook);
            format_set_num_format(strong, codes.constLast().constData());
            format_set_bold(strong);
            it = byCode.insert(code, {plain, strong});
        }
        return isBold ? it->second : it->first;
    };

    // The properties struct points into these arrays, and they stay alive until the end of the
    // function.
    QByteArray title = table.title.toUtf8();
    QByteArray subject = table.subject.toUtf8();
    if (!table.title.isEmpty() || !table.subject.isEmpty()) {
        lxw_doc_properties properties = {};
        properties.title = table.title.isEmpty() ? nullptr : title.data();
        properties.subject = table.subject.isEmpty() ? nullptr : subject.data();
        workbook_set_properties(workbook, &properties);
    }

    lxw_error failure = LXW_NO_ERROR;
    // Cells with the shared bold format (titles, and footer cells in columns with no code) are
    // written even when empty, so they still carry bold. Other empty text cells are skipped.
    const auto write = [&](int row, int column, const OutCell &cell, lxw_format *format) {
        if (failure != LXW_NO_ERROR)
            return;
        if (cell.number) {
            failure = worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), *cell.number, format);
        } else if (!cell.text.isEmpty() || format == bold) {
            // The limit is counted in UTF-16 units of the QString, not in UTF-8 bytes.
            if (cell.text.size() > 32767)
                throw WorkbookError(QStringLiteral("单元格文字超过32767个字符，无法写入Excel"));
            failure = worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                             cell.text.toUtf8().constData(), format);
        }
    };
    try {
        if (!sheet)
            throw WorkbookError(QStringLiteral("无法创建工作表"));
        // The +2 counts the title row and the footer row.
        if (table.rows.size() + 2 > LXW_ROW_MAX)
            throw WorkbookError(QStringLiteral("表格行数超过Excel的上限"));
        for (int c = 0; c < table.titles.size(); ++c)
            write(0, c, OutCell(table.titles.at(c)), bold);
        for (int r = 0; r < table.rows.size(); ++r)
            for (int c = 0; c < table.rows.at(r).size(); ++c)
                write(r + 1, c, table.rows.at(r).at(c), formatOf(c, false));
        for (int c = 0; c < table.footer.size(); ++c)
            write(int(table.rows.size()) + 1, c, table.footer.at(c), formatOf(c, true));
        const QList<double> widths = fittedWidths(table);
        for (int c = 0; c < widths.size() && failure == LXW_NO_ERROR; ++c)
            failure = worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths.at(c), nullptr);
    } catch (...) {
        workbook_close(workbook);
        QFile::remove(path);
        throw;
    }
    const lxw_error closed = workbook_close(workbook);
    // The first write error is reported in preference to the close error.
    if (failure != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        QFile::remove(path);
        throw WorkbookError(QStringLiteral("无法写入文件 %1：%2")
                                .arg(path, QString::fromUtf8(lxw_strerror(failure != LXW_NO_ERROR ? failure : closed))));
    }
}

} // namespace excel

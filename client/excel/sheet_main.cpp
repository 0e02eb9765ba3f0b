// zhangfang-sheet FILE: prints the first sheet of a workbook as the product import reads it,
// one line per row of the used range, cells separated by tabs. Support uses it to see what the
// program saw in a customer's file.

#include "excel/ImportRules.h"
#include "excel/Workbook.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fputs("用法: zhangfang-sheet 文件.xlsx|文件.xls\n"
                   "按商品导入读取的方式列出第一个工作表：每行一行，单元格以制表符分隔。\n",
                   stderr);
        return args.size() == 2 && (args.at(1) == QLatin1String("--help") || args.at(1) == QLatin1String("-h"))
                   ? 0
                   : 1;
    }
    excel::Sheet sheet;
    try {
        sheet = excel::Sheet::read(args.at(1), excel::kImportMaxRows);
    } catch (const excel::WorkbookError &e) {
        std::fprintf(stderr, "%s\n", excel::importOpenError(e.message()).toUtf8().constData());
        return 1;
    }
    if (!sheet.isCut()) {
        QByteArray out;
        for (int r = 1; r <= sheet.rowCount(); ++r) {
            for (int c = 1; c <= sheet.columnCount(); ++c) {
                if (c > 1)
                    out += '\t';
                QString text = sheet.cell(r, c);
                text.replace(QLatin1Char('\t'), QLatin1Char(' '))
                    .replace(QLatin1String("\r\n"), QLatin1String(" "))
                    .replace(QLatin1Char('\r'), QLatin1Char(' '))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
                out += text.toUtf8();
            }
            out += '\n';
            if (out.size() > (1 << 20)) {
                std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
                out.clear();
            }
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    const QString problem = excel::importSheetProblem(sheet);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
        return 1;
    }
    return 0;
}

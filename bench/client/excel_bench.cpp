// The workbook layer: a full import sheet (10,000 data rows of the template's fourteen columns)
// read into cell texts from .xlsx and .xls, and the peak memory of refusing hostile sheets.
#include "SheetFixtures.h"
#include "excel/ImportRules.h"
#include "excel/Workbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// Fourteen titles, one for each of the fourteen cells importSheet puts in a row and each of the 14
// columns readImportSheet reads.
const QStringList kTitles = {
    QStringLiteral("商品编号"), QStringLiteral("商品名称"), QStringLiteral("商品类型"), QStringLiteral("条码"),
    QStringLiteral("供应商名称"), QStringLiteral("规格"), QStringLiteral("型号"), QStringLiteral("单位"),
    QStringLiteral("销售推荐价"), QStringLiteral("采购推荐价"), QStringLiteral("厂家"), QStringLiteral("备注"),
    QStringLiteral("数量"), QStringLiteral("成本")};

// Writes 10,000 rows under kTitles to import.<extension> inside dir, so the file lasts only as
// long as dir. For i = 42 the first cell is "P000042".
QString importSheet(const QTemporaryDir &dir, const QString &extension)
{
    excel::OutTable table;
    table.sheetName = QStringLiteral("批量导入");
    table.titles = kTitles;
    for (int i = 0; i < 10000; ++i) {
        // Numeric cells are built with OutCell::num and text cells with the constructor. The
        // twelfth cell is empty whenever i % 3 is nonzero.
        table.rows.append({excel::OutCell(QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'))),
                           excel::OutCell(QStringLiteral("商品%1号 精装礼盒").arg(i)),
                           excel::OutCell(QStringLiteral("类型%1").arg(i % 40)),
                           excel::OutCell::num(6901234000000.0 + i), excel::OutCell(QStringLiteral("供应商%1").arg(i % 25)),
                           excel::OutCell(QStringLiteral("500g")), excel::OutCell(QStringLiteral("X-%1").arg(i % 9)),
                           excel::OutCell(QStringLiteral("盒")), excel::OutCell::num(12.5 + i % 100),
                           excel::OutCell::num(9.8 + i % 50), excel::OutCell(QStringLiteral("杭州某某食品有限公司")),
                           excel::OutCell(i % 3 ? QString() : QStringLiteral("新品")), excel::OutCell::num(1 + i % 20),
                           excel::OutCell::num(8.75)});
    }
    const QString path = dir.filePath(QStringLiteral("import.") + extension);
    excel::writeTable(path, table);
    return path;
}

/// Starts a new peak of resident memory (Linux: VmHWM is reset through clear_refs).
void resetPeakRss()
{
    // If the file cannot be opened, nothing is reset and the later peak covers the whole process
    // lifetime.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

/// The peak resident memory since the last reset, in MB.
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // VmHWM is given in kB. A line "VmHWM:   204800 kB" yields 204800 / 1024 = 200 MB.
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    // Fallback used when /proc gives no VmHWM line. On Linux ru_maxrss is also in kB, so the same
    // division applies.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The workbook is written before resetPeakRss, so building it is not part of the reported peak.
// The rows counter holds the row count of the last read.
void readImportSheet(benchmark::State &state, const QString &extension)
{
    QTemporaryDir dir;
    const QString path = importSheet(dir, extension);
    resetPeakRss();
    int rows = 0;
    for (auto _ : state) {
        // Reads with the import's row limit, the same limit the million-row benchmark relies on.
        const excel::Sheet sheet = excel::Sheet::read(path, excel::kImportMaxRows);
        // Read every cell as the import does.
        qsizetype chars = 0;
        // Cells are addressed from 1, both rows and columns.
        for (int r = 1; r <= sheet.rowCount(); ++r)
            for (int c = 1; c <= 14; ++c)
                chars += sheet.cell(r, c).size();
        benchmark::DoNotOptimize(chars);
        rows = sheet.rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_ReadImportXlsx(benchmark::State &state)
{
    readImportSheet(state, QStringLiteral("xlsx"));
}
BENCHMARK(BM_ReadImportXlsx)->Unit(benchmark::kMillisecond);

void BM_ReadImportXls(benchmark::State &state)
{
    readImportSheet(state, QStringLiteral("xls"));
}
BENCHMARK(BM_ReadImportXls)->Unit(benchmark::kMillisecond);

// A million used rows: reading stops at the import's limit.
void BM_MillionRowSheetRefused(benchmark::State &state)
{
    QTemporaryDir dir;
    QString path;
    {
        // The inner block frees this roughly 60 MB XML buffer before resetPeakRss. Only the read
        // is then in the peak.
        XlsxParts p;
        p.sheetData.reserve(60 << 20);
        for (int r = 1; r <= 1000000; ++r) {
            const QByteArray n = QByteArray::number(r);
            // Each row has a numeric cell A and an inline-string cell B. The r attributes carry
            // the row number, e.g. row 7 gives A7 and B7.
            p.sheetData += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                           "\" t=\"inlineStr\"><is><t>商品</t></is></c></row>";
        }
        path = writeFile(dir, QStringLiteral("million.xlsx"), xlsxOf(p));
    }
    resetPeakRss();
    for (auto _ : state) {
        const excel::Sheet sheet = excel::Sheet::read(path, excel::kImportMaxRows);
        // isCut signals that reading stopped at kImportMaxRows. A sheet read to its end marks the
        // run as failed.
        if (!sheet.isCut())
            state.SkipWithError("the sheet was read to its end");
    }
    state.counters["peak_rss_MB"] = peakRssMb();
}
BENCHMARK(BM_MillionRowSheetRefused)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// A QCoreApplication is enough here because nothing in this program creates widgets.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

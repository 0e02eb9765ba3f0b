// The bulk product import end to end: a 10,000-row workbook (the most one import takes) read and
// sent row by row to the real service on a loopback port over SQLite, as in a shop.
#include "BenchMain.h"
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/U_addProductList.h"
#include "excel/Workbook.h"
#include "tables/RecordTable.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>

#include <optional>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The service runs on threads of this process: its CPU is that of the threads it started,
// the client's is the rest.
std::set<QString> threadIds()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return {ids.begin(), ids.end()};
}

double threadCpuSeconds(const QString &id)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double serviceCpuSeconds(const std::set<QString> &serviceThreads)
{
    double sum = 0;
    for (const QString &id : serviceThreads)
        sum += threadCpuSeconds(id);
    return sum;
}

QString importSheet(const QTemporaryDir &dir, int rows)
{
    excel::OutTable table;
    table.titles = TFaddProductList::templateTitles();
    for (int n = 1; n <= rows; ++n)
        table.rows.append({excel::OutCell(QStringLiteral("B%1").arg(n, 6, 10, QLatin1Char('0'))),
                           excel::OutCell(QStringLiteral("商品%1").arg(n)),
                           excel::OutCell(QStringLiteral("类型%1").arg(n % 20)),
                           excel::OutCell::num(6901234000000.0 + n),
                           excel::OutCell(QStringLiteral("供应商%1").arg(n % 10)), excel::OutCell(QStringLiteral("500g")),
                           excel::OutCell(), excel::OutCell(QStringLiteral("盒")), excel::OutCell::num(12.5),
                           excel::OutCell::num(9.8), excel::OutCell(), excel::OutCell(), excel::OutCell::num(n % 9 + 1),
                           excel::OutCell::num(9.5)});
    const QString path = dir.filePath(QStringLiteral("import.xlsx"));
    excel::writeTable(path, table);
    return path;
}

void BM_ImportTenThousandRows(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = importSheet(dir, int(state.range(0)));
    TFaddProductList::setFileChooser(
        [&path](QWidget *, TFaddProductList::FileDialog, const QString &, const QString &) { return path; });
    MessageRecorder messages;
    const std::set<QString> before = threadIds();
    LiveServer::get();
    std::set<QString> serviceThreads;
    for (const QString &id : threadIds())
        if (!before.count(id))
            serviceThreads.insert(id);
    for (auto _ : state) {
        LiveHost host; // a fresh shop each time: every product is new
        TFaddProductList window(host, host.dialogParent());
        window.show();
        const double cpuBefore = processCpuSeconds();
        const double serviceBefore = serviceCpuSeconds(serviceThreads);
        QElapsedTimer timer;
        timer.start();
        window.BitBtn_import->click();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const double service = serviceCpuSeconds(serviceThreads) - serviceBefore;
        state.counters["cpu_service_s"] = service;
        state.counters["cpu_client_s"] = processCpuSeconds() - cpuBefore - service;
        if (window.iOk != state.range(0))
            state.SkipWithError(messages.texts().join(u'|').toStdString().c_str());
        state.counters["added"] = window.iOk;
    }
    TFaddProductList::setFileChooser(nullptr);
    state.counters["rows_per_s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportTenThousandRows)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// One small request through the client's gateway, as each import row makes four of: a new HTTP
// client, a fresh loopback connection, the server's lookup, the reply parsed.
void BM_PostFormLookup(benchmark::State &state)
{
    LiveHost host;
    const QStringList lines{QStringLiteral("enterpriseId=%1").arg(host.login().enterpriseId),
                            QStringLiteral("data=默认商品类型")};
    std::optional<ServiceClient::Batch> batch;
    if (state.range(0))
        batch.emplace(host.service());
    for (auto _ : state) {
        const QString reply = host.service().PostForm(QStringLiteral("getAllProductType.do"), lines);
        benchmark::DoNotOptimize(reply);
    }
}
// 0: a new HTTP client per call; 1: calls in a batch, as the import makes them.
BENCHMARK(BM_PostFormLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

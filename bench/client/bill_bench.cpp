// A 500-line bill: the payable after one cell edit, the line array of the request, and a stored
// bill opened in view mode from the recording stub.
#include "BenchHost.h"
#include "BenchMain.h"
#include "StubService.h"
#include "bills/BillCalls.h"
#include "bills/U_billPurchase.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>

namespace {

// The line count shared by all three benchmarks. It bounds fillLines, the row cycle of the edit
// benchmark and the detail array the stub returns.
constexpr int kLines = 500;

// Builds the 500-line fixture on a page that is already open. For i = 100 it writes id 1100, price
// "3.25" (100 % 97 = 3) and quantity 2 (1 + 100 % 9).
void fillLines(BillPage &page)
{
    for (int i = 0; i < kLines; ++i) {
        // appendBlank returns the index of the new row, and both fill and writeCell address that
        // row.
        const int row = page.lines().appendBlank();
        page.lines().fill(row, {QString::number(1000 + i),
                                QStringLiteral("P%1").arg(i),
                                QStringLiteral("商品%1").arg(i),
                                QStringLiteral("%1.25").arg(i % 97),
                                QStringLiteral("690%1").arg(i),
                                {},
                                true});
        // The quantity goes in through writeCell after fill, not as part of the fill record.
        page.lines().writeCell(row, BillLines::Quantity, QString::number(1 + i % 9));
    }
}

// Opening the page and filling 500 lines happen before the loop. Each timed iteration covers one
// quantity write, the payable refresh and reading the balance text.
void BM_PayableAfterOneCellEdit(benchmark::State &state)
{
    StubService stub;
    BenchHost host(stub.baseUrl());
    // bShowForm docks the page through BenchHost::dockPage, which makes host.last() point at it.
    // The static_cast assumes the docked page is a BillPage.
    TFbillPurchase::bShowForm(host, QStringLiteral("1"));
    auto *page = static_cast<BillPage *>(host.last());
    fillLines(*page);
    int i = 0;
    for (auto _ : state) {
        const int row = i++ % kLines;
        // The row is taken before the increment and the quantity after it. The first pass edits
        // row 0 with quantity 1 + 1 % 7 = 2, and rows then cycle 0 to 499.
        page->lines().writeCell(row, BillLines::Quantity, QString::number(1 + i % 7));
        page->refreshPayable();
        benchmark::DoNotOptimize(page->Edit_BalanceSum->text());
    }
    // The page is deleted while its host window and the stub still exist.
    delete page;
}
BENCHMARK(BM_PayableAfterOneCellEdit)->Unit(benchmark::kMicrosecond);

// Needs no page and no service: a RecordTable opened on the bill line fields is wrapped in
// BillLines. Only lineArrayJson over its 500 rows is timed, with the quantity and price key names
// passed in.
void BM_LineArrayOf500Lines(benchmark::State &state)
{
    RecordTable table(BillLines::fields());
    table.open();
    BillLines lines(table);
    for (int i = 0; i < kLines; ++i) {
        const int row = lines.appendBlank();
        lines.fill(row, {QString::number(1000 + i),
                         QStringLiteral("P%1").arg(i),
                         QStringLiteral("n"),
                         QStringLiteral("3.33333333333333"),
                         {},
                         {},
                         true});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            lineArrayJson(lines, QStringLiteral("purchaseQuantity"), QStringLiteral("purchasePrice")));
}
BENCHMARK(BM_LineArrayOf500Lines)->Unit(benchmark::kMicrosecond);

void BM_OpenStored500LineBillInViewMode(benchmark::State &state)
{
    StubService stub;
    // Two stubbed endpoints feed the view: getBillById.do returns the header sums and
    // getPurchaseDetailById.do returns 500 detail objects.
    stub.reply(QStringLiteral("getBillById.do"),
               StubReply::ok(QJsonObject{{QStringLiteral("payTypeName"), QStringLiteral("现金")},
                                         {QStringLiteral("payableSum"), 1000},
                                         {QStringLiteral("actualSum"), 0},
                                         {QStringLiteral("balanceSum"), 1000}}));
    QJsonArray details;
    for (int i = 0; i < kLines; ++i)
        details.append(QJsonObject{{QStringLiteral("productId"), 1000 + i},
                                   {QStringLiteral("productNum"), QStringLiteral("P%1").arg(i)},
                                   {QStringLiteral("productName"), QStringLiteral("商品%1").arg(i)},
                                   {QStringLiteral("purchaseQuantity"), QString::number(1 + i % 9)},
                                   {QStringLiteral("purchasePrice"), QStringLiteral("%1.25").arg(i % 97)},
                                   {QStringLiteral("smallPhoto"), QString()}});
    stub.reply(QStringLiteral("getPurchaseDetailById.do"), StubReply::ok(details));
    BenchHost host(stub.baseUrl());
    const StoredBill bill{QStringLiteral("55"),
                          QStringLiteral("CGRK1"),
                          QStringLiteral("2019-06-03 09:05:07"),
                          QStringLiteral("甲"),
                          QStringLiteral("1"),
                          QStringLiteral("1000"),
                          QStringLiteral("一号仓"),
                          QStringLiteral("李四"),
                          QStringLiteral("88"),
                          QString()};
    // Each iteration opens the stored bill from scratch. Deleting the docked page is kept out of
    // the measured time by pausing the timer around it.
    for (auto _ : state) {
        TFbillPurchase::bShowFormPurchaseDetail(host, bill);
        state.PauseTiming();
        delete host.last();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStored500LineBillInViewMode)->Unit(benchmark::kMillisecond);

} // namespace

// runWindowBenchmarks creates the QApplication that the pages need before any benchmark runs.
int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

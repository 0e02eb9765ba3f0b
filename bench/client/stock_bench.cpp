// The largest replies the stock and report pages read: a 10,000-row stock list and a
// 5,000-product purchase-sale-stock summary, each from a recorded reply on the recording stub
// to a painted grid with its footer (the loopback transfer of the reply is included).
#include "BenchHost.h"
#include "BenchMain.h"
#include "StubService.h"
#include "service/u_Public.h"
#include "stock/U_getProductChangeList.h"
#include "stock/U_stock.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/RecordGrid.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>

namespace {

QJsonArray stockRows(int count)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i)
        rows.append(QJsonObject{{"stockId", i + 1},
                                {"productId", 1000 + i},
                                {"productNum", QStringLiteral("SP%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
                                {"productName", QStringLiteral("五金工具%1号").arg(i)},
                                {"stockQuantity", QString::number((i * 37) % 500 - 20)},
                                {"costPrice", QStringLiteral("%1.%2").arg(i % 300).arg(i % 100)},
                                {"minSafeStock", "5"},
                                {"maxSafeStock", "500"},
                                {"stockWarning", i % 3 ? "1" : "0"},
                                {"buyPrice", "8.5"},
                                {"salePrice", "12"},
                                {"smallPhoto", QStringLiteral("p%1.jpg").arg(i)},
                                {"supplierId", i % 50},
                                {"warehouseId", 3},
                                {"warehouseNum", "W3"},
                                {"warehouseName", QStringLiteral("一号仓")}});
    return rows;
}

QJsonArray summaryRows(int count)
{
    const char *keys[] = {"saleCdQuantity", "saleThQuantity", "purchaseRkQuantity", "purchaseThQuantity",
                          "saleCdPrice", "saleThPrice", "allSalePrice", "allMl", "allSaleQuantity",
                          "purchaseRkPrice", "purchaseThPrice", "allPurchasePrice", "allPurchaseQuantity",
                          "avgCostPrice", "changeQuantity"};
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        // The service's own total lines, scattered, are dropped by the page.
        QJsonObject row{{"productName", i % 1000 == 999 ? QStringLiteral("合计") : QStringLiteral("商品%1").arg(i)}};
        for (int k = 0; k < 15; ++k)
            row.insert(QString::fromLatin1(keys[k]), QStringLiteral("%1.%2").arg((i * (k + 3)) % 997).arg(k));
        rows.append(row);
    }
    return rows;
}

void BM_StockPageLoad10k(benchmark::State &state)
{
    StubService stub;
    stub.reply(QStringLiteral("getAllStock.do"), StubReply::ok(stockRows(10000)));
    BenchHost host(stub.baseUrl());
    TFstock::bShowForm(host, 3, QStringLiteral("一号仓"));
    auto *page = qobject_cast<TFstock *>(host.last());
    for (auto _ : state) {
        page->LoadList();
        QPixmap painted = page->grab();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["rows"] = page->ds_DataSet->count();
    state.counters["footer"] = page->DBGridEh1->footerText(QStringLiteral("库存数量")).toDouble();
}
BENCHMARK(BM_StockPageLoad10k)->Unit(benchmark::kMillisecond);

void BM_SummaryLoad5k(benchmark::State &state)
{
    StubService stub;
    stub.reply(QStringLiteral("getProductChangeList.do"), StubReply::ok(summaryRows(5000)));
    BenchHost host(stub.baseUrl());
    TFgetProductChangeList::bShowForm(host, 3, QStringLiteral("一号仓"));
    auto *page = qobject_cast<TFgetProductChangeList *>(host.last());
    for (auto _ : state) {
        page->LoadList();
        QPixmap painted = page->grab();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["rows"] = page->ds_DataSet->count();
}
BENCHMARK(BM_SummaryLoad5k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWindowBenchmarks(argc, argv);
}

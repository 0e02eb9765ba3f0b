// Record tables at list sizes: refill against a bare JSON parse, table memory, number text,
// footer sums and local sorting.
#include "base/NumberText.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

// The product list: its fields and its JSON keys, in the page's order.
const struct
{
    const char *field;
    int width;
    const char *key;
} kProductColumns[] = {
    {"ProductId", 100, "productId"},   {"商品编号", 200, "productNum"},    {"商品名称", 200, "productName"},
    {"类型id", 100, "productTypeId"},  {"类型名称", 200, "productTypeName"}, {"SupplierId", 100, "supplierId"},
    {"供应商编号", 200, "supplierNum"}, {"供应商名称", 200, "supplierName"}, {"建议进价", 200, "buyPrice"},
    {"建议售价", 200, "salePrice"},    {"规格", 200, "standard"},          {"型号", 200, "type"},
    {"单位", 200, "unit"},             {"厂家", 200, "area"},              {"条码", 200, "barcode"},
    {"备注", 255, "comment"},          {"照片", 255, "smallPhoto"},        {"Valid", 100, "valid"},
};

QList<RecordTable::Field> productFields()
{
    QList<RecordTable::Field> fields;
    for (const auto &c : kProductColumns)
        fields.append({QString::fromUtf8(c.field), c.width});
    return fields;
}

RefillRequest productRequest()
{
    RefillRequest request;
    request.endpoint = QStringLiteral("getAllProduct.do");
    for (const auto &c : kProductColumns)
        request.mapping.append({QString::fromLatin1(c.key), QString::fromUtf8(c.field)});
    request.silentCode = 10002;
    return request;
}

const QStringList kNames = {QStringLiteral("苹果"), QStringLiteral("香蕉"), QStringLiteral("橙子"),
                            QStringLiteral("螺丝刀"), QStringLiteral("扳手"), QStringLiteral("电钻"),
                            QStringLiteral("胶带"), QStringLiteral("卷尺")};

// A realistic 10,000-row product reply, data inline as the service sends it.
QByteArray productReply(int rows)
{
    QRandomGenerator random(42);
    QJsonArray data;
    for (int i = 0; i < rows; ++i) {
        const QString name = kNames[random.bounded(int(kNames.size()))];
        data.append(QJsonObject{
            {"productId", i + 1},
            {"productNum", QStringLiteral("SP%1").arg(i + 1, 6, 10, QLatin1Char('0'))},
            {"productName", name + QString::number(random.bounded(1000))},
            {"productTypeId", random.bounded(20) + 1},
            {"productTypeName", QStringLiteral("五金工具")},
            {"supplierId", random.bounded(50) + 1},
            {"supplierNum", QStringLiteral("GYS%1").arg(random.bounded(50) + 1)},
            {"supplierName", QStringLiteral("宏达贸易有限公司")},
            {"buyPrice", random.bounded(100000) / 100.0},
            {"salePrice", random.bounded(100000) / 100.0},
            {"standard", QStringLiteral("%1mm").arg(random.bounded(200))},
            {"type", QStringLiteral("XH-%1").arg(random.bounded(900) + 100)},
            {"unit", QStringLiteral("个")},
            {"area", QStringLiteral("浙江")},
            {"barcode", QStringLiteral("69%1").arg(random.bounded(100000000), 11, 10, QLatin1Char('0'))},
            {"comment", i % 3 == 0 ? QStringLiteral("常用商品") : QString()},
            {"smallPhoto", QStringLiteral("p%1.jpg").arg(i + 1)},
            {"valid", i % 17 == 0 ? "1" : "0"},
        });
    }
    return QJsonDocument(QJsonObject{{"returnCode", 10001}, {"data", data}}).toJson(QJsonDocument::Compact);
}

const QByteArray &reply10k()
{
    static const QByteArray bytes = productReply(10000);
    return bytes;
}

void BM_BareJsonParse(benchmark::State &state)
{
    const QByteArray &bytes = reply10k();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);

void BM_Refill10kProducts(benchmark::State &state)
{
    const QByteArray &bytes = reply10k();
    const QString text = QString::fromUtf8(bytes);
    const RefillRequest request = productRequest();
    RecordTable table(productFields());
    for (auto _ : state) {
        table.clear();
        fillFromReply(table, text, request);
    }
    state.counters["rows"] = table.count();
    state.counters["reply_bytes"] = double(bytes.size());
    state.counters["table_bytes"] = double(table.memoryUsed());
    state.counters["memory_ratio"] = double(table.memoryUsed()) / double(bytes.size());
}
BENCHMARK(BM_Refill10kProducts)->Unit(benchmark::kMillisecond);

// Both in the same run, interleaved, so the ratio is not skewed by machine load.
void BM_RefillToParseRatio(benchmark::State &state)
{
    const QByteArray &bytes = reply10k();
    const QString text = QString::fromUtf8(bytes);
    const RefillRequest request = productRequest();
    RecordTable table(productFields());
    qint64 parseNs = 0, refillNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
        parseNs += clock.nsecsElapsed();
        clock.start();
        table.clear();
        fillFromReply(table, text, request);
        refillNs += clock.nsecsElapsed();
    }
    state.counters["parse_ms"] = double(parseNs) / 1e6 / double(state.iterations());
    state.counters["refill_ms"] = double(refillNs) / 1e6 / double(state.iterations());
    state.counters["refill_over_parse"] = double(refillNs) / double(parseNs);
    state.counters["memory_ratio"] = double(table.memoryUsed()) / double(bytes.size());
}
BENCHMARK(BM_RefillToParseRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NumberText(benchmark::State &state)
{
    std::vector<double> values;
    QRandomGenerator random(7);
    for (int i = 0; i < 4096; ++i) {
        switch (i % 4) {
        case 0: values.push_back(random.bounded(100000) / 100.0); break;        // prices
        case 1: values.push_back(random.bounded(1000) * 12.5 / 3.0); break;     // computed amounts
        case 2: values.push_back(double(random.bounded(100000))); break;         // quantities
        default: values.push_back(random.generateDouble() * 1e-7); break;        // exponent form
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        QString text = numberText(values[i++ & 4095]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberText);

RecordTable *amountTable(int rows)
{
    auto *table = new RecordTable({{QStringLiteral("类型名称"), 200}, {QStringLiteral("金额"), 200}});
    QRandomGenerator random(3);
    table->beginBulk();
    for (int i = 0; i < rows; ++i) {
        table->append();
        table->setField(0, kNames[random.bounded(int(kNames.size()))]);
        table->setField(1, numberText(random.bounded(10000000) / 1000.0 - 2000));
        table->post();
    }
    table->endBulk();
    return table;
}

void BM_FooterSum100k(benchmark::State &state)
{
    std::unique_ptr<RecordTable> table(amountTable(100000));
    for (auto _ : state) {
        FixedSum sum = table->sum(1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FooterSum100k)->Unit(benchmark::kMillisecond);

void BM_SortTwoKeys10k(benchmark::State &state)
{
    std::unique_ptr<RecordTable> table(amountTable(10000));
    bool flip = false;
    for (auto _ : state) {
        // Alternate directions so every pass really reorders the rows.
        table->sortBy({{0, flip}, {1, !flip}});
        flip = !flip;
    }
}
BENCHMARK(BM_SortTwoKeys10k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Labels laid out and painted to PDF: 1,000 labels of mixed codes (EAN-13, EAN-8, Code 128)
// with Chinese names, on a thermal layout (a page each) and on A4 sheets.
#include "labels/Barcode.h"
#include "labels/LabelPainter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>

namespace {

/// 1,000 labels of as many products, each with its own code (the worst case: nothing repeats),
/// EAN-13, EAN-8 and Code 128 in turn.
QList<LabelItem> thousandLabels()
{
    QList<LabelItem> items;
    for (int i = 0; i < 1000; ++i) {
        QString code;
        switch (i % 3) {
        case 0:
            code = QStringLiteral("200000%1").arg(i, 6, 10, QChar(u'0'));
            break;
        case 1:
            code = QStringLiteral("96%1").arg(i, 5, 10, QChar(u'0'));
            break;
        default:
            code = QStringLiteral("ZF2026ABCDEFGH%1").arg(i, 6, 10, QChar(u'0'));
            break;
        }
        if (i % 3 != 2)
            code += *gs1CheckDigit(code);
        items.append({QStringLiteral("农夫山泉饮用天然水%1号整箱装").arg(i),
                      QStringLiteral("P%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("550ml×24"),
                      QString::number(10 + i % 90) + QStringLiteral(".5"), code});
    }
    return items;
}

void BM_ThousandLabelsToPdf(benchmark::State &state, const char *layoutKey)
{
    const QList<LabelItem> items = thousandLabels();
    const LabelLayout &layout = labelLayout(QString::fromLatin1(layoutKey));
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&out);
            paintLabels(writer, layout, items);
        }
        bytes = out.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["labels"] = 1000;
    state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK_CAPTURE(BM_ThousandLabelsToPdf, thermal_40x30, "40x30")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ThousandLabelsToPdf, a4_3x8, "a4-3x8")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ThousandLabelsToPdf, a4_4x10, "a4-4x10")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

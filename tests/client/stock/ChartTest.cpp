#include "StockFixture.h"

#include "stock/ReportChart.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_getProductChangeList.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QJsonArray>
#include <QLineSeries>
#include <QPushButton>

namespace {

const QDateTime kNow{QDate(2019, 3, 31), QTime(9, 5, 7)};

class ChartTest : public MasterTest
{
};

QJsonObject movement(const QString &old, const QString &change)
{
    return {{QStringLiteral("recordNum"), QStringLiteral("N")}, {QStringLiteral("recordType"), QStringLiteral("1")},
            {QStringLiteral("oldQuantity"), old}, {QStringLiteral("changeQuantity"), change}};
}

TEST_F(ChartTest, TheStockLineFollowsTheMovementsAndEmptiesWithTheTable)
{
    stub.reply(QStringLiteral("getAllStockRecord.do"),
               rowsReply({movement("0", "10"), movement("10", "-3"), movement("7", "2.5")}));
    auto *page = new TFgetAllStockRecord(host, QStringLiteral("12"), QStringLiteral("3"), nullptr, kNow);
    host.dockPage(page);
    EXPECT_FALSE(page->m_chart->isVisible());
    page->m_chart->toggleButton()->click();
    EXPECT_TRUE(page->m_chart->isVisible());
    page->LoadList();

    const auto points = [page] {
        const QList<QAbstractSeries *> series = page->m_chart->chart()->series();
        return series.size() == 1 ? static_cast<QLineSeries *>(series[0])->points() : QList<QPointF>{{-1, -1}};
    };
    EXPECT_EQ(points(), (QList<QPointF>{{0, 0}, {0, 10}, {1, 10}, {1, 7}, {2, 7}, {2, 9.5}}));
    EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("库存变化"));

    for (const StubReply &reply : {StubReply::envelope(10003, QStringLiteral("没有数据")), StubReply::ok(QJsonArray()),
                                   StubReply::ok(QJsonArray{movement("x", "1")})}) {
        messages.clear();
        stub.reply(QStringLiteral("getAllStockRecord.do"), reply);
        page->BitBtn_find->click();
        EXPECT_EQ(points(), QList<QPointF>{});
        EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("库存变化（没有数据）"));
    }
}

TEST_F(ChartTest, TheProfitBarsAreTheTwentyLargestOfTheTableLargestFirst)
{
    QJsonArray rows;
    for (int i = 1; i <= 25; ++i)
        rows.append(QJsonObject{{QStringLiteral("productName"), QStringLiteral("商品%1").arg(i)},
                                {QStringLiteral("allMl"), QString::number((i % 5) * 10 + i)}});
    rows.append(QJsonObject{{QStringLiteral("productName"), QStringLiteral("合计")}, {QStringLiteral("allMl"), 99999}});
    stub.reply(QStringLiteral("getProductChangeList.do"), rowsReply(rows));
    auto *page = new TFgetProductChangeList(host, 3, QStringLiteral("一号仓"), nullptr, kNow);
    host.dockPage(page);
    page->LoadList();

    // What the chart should show, worked out from the grid itself.
    QList<QPair<double, QString>> expected;
    for (int row = 0; row < page->ds_DataSet->count(); ++row)
        expected.append({page->ds_DataSet->text(row, 8).toDouble(), page->ds_DataSet->text(row, 0)});
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    expected = expected.mid(0, 20);

    const auto bars = [page] {
        QList<QPair<double, QString>> out;
        const QList<QAbstractSeries *> series = page->m_chart->chart()->series();
        if (series.size() != 1)
            return out;
        QBarSet *set = static_cast<QBarSeries *>(series[0])->barSets().value(0);
        const auto *axis = qobject_cast<QBarCategoryAxis *>(page->m_chart->chart()->axes(Qt::Horizontal).value(0));
        for (int i = 0; set && axis && i < set->count(); ++i)
            out.append({set->at(i), axis->at(i)});
        return out;
    };
    ASSERT_EQ(expected.size(), 20);
    EXPECT_EQ(bars(), expected);
    EXPECT_EQ(bars().first().first, 64); // 商品24: (24 % 5) * 10 + 24; the service's total is no bar

    stub.reply(QStringLiteral("getProductChangeList.do"), StubReply::envelope(10003, QStringLiteral("没有数据")));
    page->BitBtn_find->click();
    EXPECT_TRUE(bars().isEmpty());
    EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("总毛利前20名（没有数据）"));
}

} // namespace

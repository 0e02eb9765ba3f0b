/*
 * Checks the report chart in two ways: on live pages, and through the `reportchart` helpers that
 * choose its scale and labels. The page tests stub one service reply, dock the page on the host
 * and call `LoadList`. They then read the series and axes back from the `QChart`. A refetch
 * through the find button with an empty or failing reply must leave no points or bars and add the
 * no-data suffix to the title. The rule tests call `roundScale`, `wrappedLabel`, `periodLabels`,
 * `fittedLabel` and `labelIsCut` directly, over tables of cases.
 */
#include "StockFixture.h"

#include "stock/ReportChart.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_businessAnalysis.h"
#include "stock/U_getProductChangeList.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>

#include <cmath>

namespace {

// Fixed "now" handed to the pages so their default date range does not depend on the clock; the
// stock chart's range ends at 23:59:59 on this day.
const QDateTime kNow{QDate(2019, 3, 31), QTime(9, 5, 7)};

// Empty fixture that only gives this file's `TEST_F` cases their own name; `stub`, `host` and
// `messages` come from `MasterTest`.
class ChartTest : public MasterTest
{
};

// One stock record row as the service sends it, with the quantities as strings; the stock level
// after it is old plus change, so ("0", "10") moves the line from 0 to 10.
QJsonObject movement(const QString &old, const QString &change, const QString &date = QStringLiteral("2019-03-05"))
{
    return {{QStringLiteral("recordNum"), QStringLiteral("N")}, {QStringLiteral("recordType"), QStringLiteral("1")},
            {QStringLiteral("oldQuantity"), old}, {QStringLiteral("changeQuantity"), change},
            {QStringLiteral("date"), date}};
}

// A `QLineSeries` on a `QDateTimeAxis` keeps x as milliseconds since the epoch, so expected points
// are built the same way.
double ms(const QDateTime &at)
{
    return double(at.toMSecsSinceEpoch());
}

TEST_F(ChartTest, TheStockStepsAlongTheDatesAndEmptiesWithTheTable)
{
    // The three dates are spelled three ways: full timestamp, date only (taken as midnight, see
    // `second` below) and slashes with unpadded month and day; each must parse for the line to be
    // drawn.
    stub.reply(QStringLiteral("getAllStockRecord.do"),
               rowsReply({movement("0", "10", "2019-03-02 09:00:00"), movement("10", "-3", "2019-03-10"),
                          movement("7", "2", "2019/3/30 16:20:00")}));
    auto *page = new TFgetAllStockRecord(host, QStringLiteral("12"), QStringLiteral("3"), nullptr, kNow);
    host.dockPage(page);
    // The chart starts hidden and the toggle button shows it; the test opens it before loading so
    // the drawn chart is the one checked.
    EXPECT_FALSE(page->m_chart->isVisible());
    page->m_chart->toggleButton()->click();
    EXPECT_TRUE(page->m_chart->isVisible());
    page->LoadList();

    // Anything other than exactly one series returns the sentinel point (-1, -1), so a wrong
    // series count fails the comparison instead of crashing on an empty list.
    const auto points = [page] {
        const QList<QAbstractSeries *> series = page->m_chart->chart()->series();
        return series.size() == 1 ? static_cast<QLineSeries *>(series[0])->points() : QList<QPointF>{{-1, -1}};
    };
    // From the range's start, flat until each movement and straight up or down at it; the
    // last level runs on to the end of the range (at least a day past the last change).
    const QDateTime start(QDate(2019, 2, 28), QTime(0, 0)), first(QDate(2019, 3, 2), QTime(9, 0)),
        second(QDate(2019, 3, 10), QTime(0, 0)), third(QDate(2019, 3, 30), QTime(16, 20)),
        end(QDate(2019, 3, 31), QTime(23, 59, 59));
    // Eight points: the range start, two at each of the three movements (old level, then new level
    // at the same x) and the range end, so the line steps 0, 10, 7, 9.
    EXPECT_EQ(points(), (QList<QPointF>{{ms(start), 0},
                                        {ms(first), 0},
                                        {ms(first), 10},
                                        {ms(second), 10},
                                        {ms(second), 7},
                                        {ms(third), 7},
                                        {ms(third), 9},
                                        {ms(end), 9}}));
    EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("库存变化"));
    const auto *dates = qobject_cast<QDateTimeAxis *>(page->m_chart->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(dates, nullptr);
    // The horizontal axis spans the whole range, not just the movements, so the line begins flat
    // at 0 well before the first change.
    EXPECT_EQ(dates->min(), start);
    EXPECT_EQ(dates->max(), end);
    EXPECT_EQ(dates->format(), QStringLiteral("MM-dd"));
    // Whole quantities: whole ticks, with room over the highest level.
    const auto *levels = qobject_cast<QValueAxis *>(page->m_chart->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->min(), 0);
    // The highest level is 9 (never more than 10); whole-number scaling gives 0 to 12 in steps of
    // 2, which is 7 ticks and leaves room above the top step.
    EXPECT_EQ(levels->max(), 12);
    EXPECT_EQ(levels->tickCount(), 7);
    EXPECT_EQ(levels->labelFormat(), QStringLiteral("%.0f"));

    // Four replies that must all end in an empty chart: an error envelope, no rows, a non-numeric
    // old quantity and a date that cannot be parsed. Messages are cleared so each round starts
    // fresh.
    for (const StubReply &reply : {StubReply::envelope(10003, QStringLiteral("没有数据")), StubReply::ok(QJsonArray()),
                                   StubReply::ok(QJsonArray{movement("x", "1")}),
                                   StubReply::ok(QJsonArray{movement("1", "1", QStringLiteral("昨天"))})}) {
        messages.clear();
        stub.reply(QStringLiteral("getAllStockRecord.do"), reply);
        // Clicking find reloads with the same page and chart, so this also checks that the
        // previous line is removed rather than kept.
        page->BitBtn_find->click();
        EXPECT_EQ(points(), QList<QPointF>{});
        EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("库存变化（没有数据）"));
    }
}

// Worked cases for `roundScale`. For example, 0 to 76.5 (not whole) rounds to 0 to 80 in steps of
// 20, which is 5 ticks. -3 to 7 (whole) widens to -4 to 8 in steps of 2, which is 7 ticks. A step
// of 0.1 needs one decimal. A flat 5 to 5 still gets the range 5 to 6. Whole quantities never step
// below 1.
TEST(ReportChartRules, TicksAreRoundAndWholeForWholeQuantities)
{
    const struct
    {
        const char *name;
        double low, high;
        bool whole;
        double scaleLow, scaleHigh, step;
        int ticks, decimals;
    } cases[] = {
        {"money_in_twenties", 0, 76.5, false, 0, 80, 20, 5, 0},
        {"few_whole_pieces", 0, 4, true, 0, 4, 1, 5, 0},
        {"one_piece_never_half_ticks", 0, 1, true, 0, 1, 1, 2, 0},
        {"below_zero", -3, 7, true, -4, 8, 2, 7, 0},
        {"small_amounts_keep_decimals", 0, 0.35, false, 0, 0.4, 0.1, 5, 1},
        {"large_amounts", 0, 38250, false, 0, 40000, 10000, 5, 0},
        {"flat_line_still_has_a_range", 5, 5, true, 5, 6, 1, 2, 0},
    };
    for (const auto &c : cases) {
        // Names the failing case in the gtest output, since all cases share one loop.
        SCOPED_TRACE(c.name);
        const reportchart::Scale s = reportchart::roundScale(c.low, c.high, c.whole);
        EXPECT_DOUBLE_EQ(s.low, c.scaleLow);
        EXPECT_DOUBLE_EQ(s.high, c.scaleHigh);
        EXPECT_DOUBLE_EQ(s.step, c.step);
        EXPECT_EQ(s.ticks, c.ticks);
        EXPECT_EQ(s.decimals, c.decimals);
    }
}

// `wrappedLabel` breaks a name every 6 characters with `<br>` and drops nothing: the 16-character
// name becomes 6 + 6 + 2. It also HTML-escapes the text, because labels are rendered as rich text.
TEST(ReportChartRules, LongNamesAreBrokenIntoLinesNotCut)
{
    EXPECT_EQ(reportchart::wrappedLabel(QStringLiteral("矿泉水"), 6), QStringLiteral("矿泉水"));
    EXPECT_EQ(reportchart::wrappedLabel(QStringLiteral("农夫山泉天然饮用水550ml"), 6),
              QStringLiteral("农夫山泉天然<br>饮用水550<br>ml"));
    EXPECT_EQ(reportchart::wrappedLabel(QStringLiteral("A&B<c>"), 6), QStringLiteral("A&amp;B&lt;c&gt;"));
}

// `periodLabels` drops the part every name shares and hands it back through the pointer for the
// axis title. Inside one month only the day is left; across months of one year, "MM-dd"; across
// years, nothing is dropped. A single name still loses year and month, and no names share nothing.
TEST(ReportChartRules, PeriodsDropWhatTheyAllShareForTheAxisTitle)
{
    struct Case
    {
        QStringList names, labels;
        const char *shared;
    };
    const Case cases[] = {
        {{"2026-12-01", "2026-12-02", "2026-12-31"}, {"01", "02", "31"}, "2026-12"},
        {{"2026-11-30", "2026-12-01"}, {"11-30", "12-01"}, "2026"},
        {{"2025-12-31", "2026-01-01"}, {"2025-12-31", "2026-01-01"}, ""},
        {{"2026-01", "2026-02"}, {"01", "02"}, "2026"},
        {{"2026-12-01"}, {"01"}, "2026-12"},
        {{}, {}, ""},
    };
    for (const Case &c : cases) {
        // Preset to a non-empty value, so the check proves that the function also writes an empty
        // shared part.
        QString shared = QStringLiteral("x");
        EXPECT_EQ(reportchart::periodLabels(c.names, &shared), c.labels) << c.names.join(u' ').toStdString();
        EXPECT_EQ(shared, QString::fromUtf8(c.shared)) << c.names.join(u' ').toStdString();
    }
}

// `fittedLabel` fills up to `maxLines` lines of `perLine` characters. Only a longer name is cut:
// 13 characters with room for 4 × 3 = 12 keep the first 11 plus "…", and `labelIsCut` reports
// exactly that case. A zero `perLine` still gives two characters per line. Escaping happens after
// counting, so "A&" becomes "A&amp;".
TEST(ReportChartRules, ANameFillsItsRoomAndIsCutOnlyBeyondIt)
{
    const struct
    {
        const char16_t *name;
        int perLine, maxLines;
        const char16_t *label;
        bool cut;
    } cases[] = {
        {u"坚果", 4, 3, u"坚果", false},
        {u"坚果礼盒特级腰果", 4, 3, u"坚果礼盒<br>特级腰果", false},
        {u"坚果礼盒特级腰果仁一千", 4, 3, u"坚果礼盒<br>特级腰果<br>仁一千", false},
        {u"坚果礼盒特级腰果仁一千克装", 4, 3, u"坚果礼盒<br>特级腰果<br>仁一千…", true},
        // No room at all still leaves two characters a line.
        {u"坚果礼盒", 0, 3, u"坚果<br>礼盒", false},
        {u"A&B<c>d", 2, 2, u"A&amp;<br>B…", true},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(reportchart::fittedLabel(name, c.perLine, c.maxLines), QString::fromUtf16(c.label));
        EXPECT_EQ(reportchart::labelIsCut(name, c.perLine, c.maxLines), c.cut);
    }
}

// Business-analysis bars for three products, two with very long names. Each axis label, once its
// `<br>` and zero-width spaces are removed, is either the whole escaped name or a prefix ending in
// "…". The tooltip always starts with the full name on its own line.
TEST_F(ChartTest, TheAnalysisChartShowsNamesWholeOrGivesThemInTheTooltip)
{
    QJsonArray rows;
    const QStringList names = {QStringLiteral("坚果礼盒特级腰果仁一千克装（年货专供）"), QStringLiteral("坚果"),
                               QStringLiteral("坚果礼盒特级腰果仁一千克装（年货专供）加量版")};
    for (int i = 0; i < names.size(); ++i)
        rows.append(QJsonObject{{QStringLiteral("id"), i + 1},
                                {QStringLiteral("num"), QStringLiteral("P%1").arg(i)},
                                {QStringLiteral("name"), names.at(i)},
                                {QStringLiteral("saleAmount"), 100 - i},
                                {QStringLiteral("purchaseAmount"), 50},
                                {QStringLiteral("grossProfit"), 7}});
    stub.reply(QStringLiteral("getBusinessAnalysis.do"), rowsReply(rows));
    auto *page = new TFbusinessAnalysis(host, nullptr, QDate(2026, 3, 18));
    host.dockPage(page);
    // A fixed page size fixes the room per bar, and so the label fitting checked below.
    page->resize(1280, 700);
    // Picks the top-20-by-sales view through the combo's visible text.
    page->ComboBox_view->setCurrentText(QStringLiteral("商品销售额前20"));
    page->LoadList();

    const auto *axis = qobject_cast<QBarCategoryAxis *>(page->m_chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(axis, nullptr);
    ASSERT_EQ(axis->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        QString shown = axis->at(i);
        shown.remove(QStringLiteral("<br>")).remove(QChar(0x200B));
        const QString tip = page->chartToolTip(i);
        EXPECT_TRUE(tip.startsWith(names.at(i) + u'\n')) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("销售金额：")));
        if (shown.endsWith(u'…'))
            EXPECT_TRUE(names.at(i).startsWith(shown.chopped(1)));
        else
            EXPECT_EQ(shown, names.at(i).toHtmlEscaped());
    }
    // Three groups have room for the short name and more: it is whole.
    EXPECT_EQ(axis->at(1), QStringLiteral("坚果"));
    // Round ticks with room above the highest bar (100).
    const auto *values = qobject_cast<QValueAxis *>(page->m_chart->axes(Qt::Vertical).value(0));
    ASSERT_NE(values, nullptr);
    EXPECT_GT(values->max(), 100);
    // The top of the axis is a multiple of 10 above the highest bar, 100, so the bar's value has
    // room.
    EXPECT_EQ(std::fmod(values->max(), 10.0), 0.0);
}

// A standalone bar chart with 20 bars, fed once at width 1200 and then resized to 600 and 1600.
// Every label line must stay narrower than one bar's share of the width, so labels are rewrapped
// on resize. Joined back, each label is the whole name: nothing is cut here.
TEST_F(ChartTest, BarNamesAreWrappedToTheRoomOfOneBarAtEveryWidth)
{
    ReportChart chart(ReportChart::Kind::Bars, QStringLiteral("总毛利前20名"));
    QList<QPair<QString, double>> bars;
    const QStringList names = {QStringLiteral("坚果礼盒"), QStringLiteral("农夫山泉天然饮用水"), QStringLiteral("可乐"),
                               QStringLiteral("矿泉水")};
    for (int i = 0; i < 20; ++i)
        bars.append({names.at(i % names.size()) + (i < names.size() ? QString() : QString::number(i)), 100.0 - i});
    chart.show();
    for (const int width : {1200, 600, 1600}) {
        SCOPED_TRACE(width);
        chart.resize(width, 400);
        if (width == 1200)
            chart.showBars(bars, QStringLiteral("元"));
        const auto *axis = qobject_cast<QBarCategoryAxis *>(chart.chart()->axes(Qt::Horizontal).value(0));
        ASSERT_NE(axis, nullptr);
        ASSERT_EQ(axis->count(), bars.size());
        const QFontMetricsF metrics(chart.chart()->font());
        // About 120 px is taken as reserved for the value axis and margins; at width 1200 each bar
        // gets (1200 - 120) / 20 = 54 px.
        const double room = (width - 120) / double(bars.size());
        for (int i = 0; i < bars.size(); ++i) {
            QString shown = axis->at(i);
            shown.remove(QChar(0x200B));
            for (const QString &line : shown.split(QStringLiteral("<br>")))
                EXPECT_LT(metrics.horizontalAdvance(line), room) << line.toStdString();
            EXPECT_EQ(shown.remove(QStringLiteral("<br>")), bars.at(i).first);
        }
    }
}

// 25 products with gross profit (i % 5) * 10 + i, plus the service's total row with 99999. The
// bars must be the 20 largest values read back from the grid, largest first. The total row gives
// no bar, since the highest bar is 64 and not 99999.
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
    // A stable sort keeps the table order among equal values, which is what the chart's order is
    // compared against.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    expected = expected.mid(0, 20);

    const auto bars = [page] {
        QList<QPair<double, QString>> out;
        const QList<QAbstractSeries *> series = page->m_chart->chart()->series();
        if (series.size() != 1)
            return out;
        // Joins each category label's lines so it can be compared with the name in the grid.
        QBarSet *set = static_cast<QBarSeries *>(series[0])->barSets().value(0);
        const auto *axis = qobject_cast<QBarCategoryAxis *>(page->m_chart->chart()->axes(Qt::Horizontal).value(0));
        for (int i = 0; set && axis && i < set->count(); ++i)
            out.append({set->at(i), QString(axis->at(i)).remove(QStringLiteral("<br>"))}); // lines joined
        return out;
    };
    ASSERT_EQ(expected.size(), 20);
    EXPECT_EQ(bars(), expected);
    const auto *series = static_cast<QBarSeries *>(page->m_chart->chart()->series().value(0));
    EXPECT_TRUE(series->isLabelsVisible());
    EXPECT_EQ(series->labelsPosition(), QAbstractBarSeries::LabelsOutsideEnd);
    const auto *values = qobject_cast<QValueAxis *>(page->m_chart->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->titleText(), QStringLiteral("总毛利（元）"));
    // 64 is the highest bar: round ticks of 20 up to 80 leave room to write its value.
    EXPECT_EQ(values->min(), 0);
    // The highest bar is 64; steps of 20 round the top up to 80, which gives ticks at 0, 20, 40,
    // 60 and 80.
    EXPECT_EQ(values->max(), 80);
    EXPECT_EQ(values->tickCount(), 5);
    EXPECT_EQ(bars().first().first, 64); // 商品24: (24 % 5) * 10 + 24; the service's total is no bar

    // An error envelope on refetch must remove every bar and mark the title as having no data.
    stub.reply(QStringLiteral("getProductChangeList.do"), StubReply::envelope(10003, QStringLiteral("没有数据")));
    page->BitBtn_find->click();
    EXPECT_TRUE(bars().isEmpty());
    EXPECT_EQ(page->m_chart->chart()->title(), QStringLiteral("总毛利前20名（没有数据）"));
}

} // namespace

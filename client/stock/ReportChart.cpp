/*
 * Draws the charts of the report pages. Free functions in reportchart compute round axis scales,
 * stock step lines built from table rows, wrapped and shortened labels, and top-N lists.
 * ReportChart shows either a stock line over time or one bar series. The widget starts hidden and
 * is switched by a checkable "图表" button. aboveGrid places that button after the find button and
 * puts the chart in a splitter above the grid. Each show call removes the old series and axes
 * first. Bar names are kept so that resizeEvent can rewrap the category labels for the new width.
 */
#include "stock/ReportChart.h"

#include "base/NumberText.h"
#include "bills/BillCalls.h"
#include "tables/RecordTable.h"
#include "templates/TemplateParts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>

namespace reportchart {

// Tries steps of 1, 2 and 5 times rising powers of ten, starting at the magnitude of
// span/maxIntervals, and takes the first step whose rounded bounds fit. Example with 0–37 and
// maxIntervals 5: raw is 7.4 and the magnitude is 1. Steps 1, 2 and 5 need 37, 19 and 8 intervals.
// Step 10 gives 0–40 with 4 intervals, so there are 5 ticks and 0 decimals.
Scale roundScale(double low, double high, bool whole, int maxIntervals)
{
    maxIntervals = std::max(1, maxIntervals);
    // An empty or reversed range is widened to one unit, so raw is positive and log10 is defined.
    if (!(high > low))
        high = low + 1;
    Scale s;
    const double raw = (high - low) / maxIntervals;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (int i = 0;; ++i) {
        const double step = std::array{1.0, 2.0, 5.0}[i % 3] * magnitude * std::pow(10.0, i / 3);
        // With whole set, the step is rounded and is at least 1, so a step of 0.5 becomes 1.
        s.step = whole ? std::max(1.0, std::round(step)) : step;
        // The 1e-9 slack stops a bound that is already a multiple of the step from moving out by
        // one more step because of floating-point error.
        s.low = std::floor(low / s.step + 1e-9) * s.step;
        s.high = std::ceil(high / s.step - 1e-9) * s.step;
        const int intervals = int(std::lround((s.high - s.low) / s.step));
        // After 61 tries the current step is taken even if it does not fit.
        if (intervals <= maxIntervals || i > 60) {
            s.ticks = intervals + 1;
            break;
        }
    }
    // One decimal is shown per power of ten below 1. A step of 0.2 gives 1 decimal and a step of
    // 0.05 gives 2.
    s.decimals = whole ? 0 : std::max(0, int(-std::floor(std::log10(s.step) + 1e-9)));
    return s;
}

QValueAxis *barValueAxis(double low, double high, double roomShare, const QString &unit)
{
    // Room is roomShare of the span, taken as at least 1, and is added only beyond a side that is
    // not zero. Zero always stays in range. All-zero data gives a range of 0 to 1.
    const double room = std::max(high - low, 1.0) * roomShare;
    const Scale scale = roundScale(low < 0 ? low - room : 0, high > 0 ? high + room : 1, false);
    auto *axis = new QValueAxis;
    axis->setRange(scale.low, scale.high);
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(scale.ticks);
    axis->setLabelFormat(scale.labelFormat());
    axis->setTitleText(unit);
    return axis;
}

// Each usable row adds two points at its date, the level before and then the level after, which
// draws a vertical step. Rows are taken in table order, without sorting. Rows whose date or either
// number cannot be read are skipped.
StockLine stockSteps(const RecordTable &table, const QString &dateField, const QString &beforeField,
                     const QString &afterField, const QDateTime &from, const QDateTime &until)
{
    const int date = table.fieldIndex(dateField);
    const int before = table.fieldIndex(beforeField);
    const int after = table.fieldIndex(afterField);
    const auto isWhole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    StockLine line;
    QDateTime last;
    double level = 0;
    for (int row = 0; row < table.count(); ++row) {
        double was = 0, now = 0;
        const QDateTime at = readBillDate(table.view(row, date).toString());
        if (!at.isValid() || !readNumber(table.view(row, before), &was) || !readNumber(table.view(row, after), &now))
            continue;
        // The line starts at `from` when that is earlier than the first row. Example with rows on
        // day 3 (10→12) and day 5 (12→7) and from set to day 1: the points are (1,10), (3,10),
        // (3,12), (5,12), (5,7), then (6,7) at the end.
        if (line.points.isEmpty())
            line.points.append(QPointF(double((from.isValid() && from < at ? from : at).toMSecsSinceEpoch()), was));
        line.points.append(QPointF(double(at.toMSecsSinceEpoch()), was));
        line.points.append(QPointF(double(at.toMSecsSinceEpoch()), now));
        // whole is cleared as soon as any before or after value has a fraction.
        line.whole = line.whole && isWhole(was) && isWhole(now);
        last = at;
        level = now;
    }
    if (!line.points.isEmpty()) {
        // The last level is held until `until`, or for one day after the last row if that is
        // later.
        const QDateTime end = until.isValid() && until > last.addDays(1) ? until : last.addDays(1);
        line.points.append(QPointF(double(end.toMSecsSinceEpoch()), level));
    }
    return line;
}

QString wrappedLabel(const QString &name, int perLine)
{
    // Lengths count QChar units. A perLine of 0 or less means no wrapping.
    if (perLine <= 0 || name.size() <= perLine)
        return name.toHtmlEscaped();
    QStringList lines;
    // Each chunk is escaped on its own, so the <br> joins stay markup. For example, "ABCDEFG" with
    // 3 per line gives "ABC<br>DEF<br>G".
    for (qsizetype i = 0; i < name.size(); i += perLine)
        lines << name.mid(i, perLine).toHtmlEscaped();
    return lines.join(QStringLiteral("<br>"));
}

bool labelIsCut(const QString &name, int perLine, int maxLines)
{
    // The same floors as fittedLabel apply, at least 2 per line and 1 line. For example, 10
    // characters at 3×3 is cut.
    return name.size() > qsizetype(std::max(2, perLine)) * std::max(1, maxLines);
}

QString fittedLabel(const QString &name, int perLine, int maxLines)
{
    perLine = std::max(2, perLine);
    maxLines = std::max(1, maxLines);
    if (!labelIsCut(name, perLine, maxLines))
        return wrappedLabel(name, perLine);
    // perLine×maxLines−1 characters plus "…" fill exactly maxLines lines. At 3×3 that is 8
    // characters and the ellipsis.
    return wrappedLabel(name.left(qsizetype(perLine) * maxLines - 1) + QStringLiteral("…"), perLine);
}

// Strips dash-separated leading parts shared by every label, as long as each label keeps something
// after them. For example, "A-B-x" and "A-B-y" give "x" and "y" with shared set to "A-B". An empty
// list leaves shared empty.
QStringList periodLabels(const QStringList &names, QString *shared)
{
    QStringList labels = names;
    QStringList dropped;
    while (!labels.isEmpty()) {
        const QString head = labels.first().section(u'-', 0, 0);
        // The loop stops when the first label has no dash left, because its head then has no "-"
        // after it.
        const bool common = std::all_of(labels.begin(), labels.end(), [&](const QString &l) {
            return l.startsWith(head + u'-') && l.size() > head.size() + 1;
        });
        if (!common)
            break;
        dropped << head;
        for (QString &l : labels)
            l.remove(0, head.size() + 1);
    }
    if (shared)
        *shared = dropped.join(u'-');
    return labels;
}

// Rows whose value cannot be read are left out. The stable sort keeps table order among equal
// values. A limit of 0 or less gives an empty list.
QList<QPair<QString, double>> largest(const RecordTable &table, const QString &labelField,
                                      const QString &valueField, int limit)
{
    const int label = table.fieldIndex(labelField);
    const int value = table.fieldIndex(valueField);
    QList<QPair<int, double>> rows;
    rows.reserve(table.count());
    for (int row = 0; row < table.count(); ++row) {
        double v = 0;
        if (readNumber(table.view(row, value), &v))
            rows.append({row, v});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QList<QPair<QString, double>> out;
    for (int i = 0; i < rows.size() && i < limit; ++i)
        out.append({table.text(rows[i].first, label), rows[i].second});
    return out;
}

} // namespace reportchart

ReportChart::ReportChart(Kind kind, const QString &title, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_title(title), m_chart(new QChart),
      m_view(new QChartView(m_chart, this))
{
    setObjectName(QStringLiteral("ReportChart"));
    m_chart->legend()->hide();
    m_view->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumHeight(220);
    hide();

    // The toggle has no parent until aboveGrid puts it in a layout. Checking it shows the chart
    // and unchecking hides it.
    m_toggle = templateparts::button(nullptr, QStringLiteral("BitBtn_chart"), QStringLiteral("图表"));
    m_toggle->setCheckable(true);
    connect(m_toggle, &QPushButton::toggled, this, &QWidget::setVisible);
    // The title says there is no data until a show call supplies some.
    setEmptyHint(true);
}

void ReportChart::setEmptyHint(bool empty)
{
    m_chart->setTitle(empty ? m_title + QStringLiteral("（没有数据）") : m_title);
}

void ReportChart::showSteps(const reportchart::StockLine &line)
{
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);
    auto *series = new QLineSeries;
    series->replace(line.points);
    m_chart->addSeries(series);
    auto *x = new QDateTimeAxis;
    x->setTitleText(QStringLiteral("日期"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("库存"));
    // With no points, both axes keep their default ranges.
    if (!line.points.isEmpty()) {
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(qint64(line.points.first().x()));
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(qint64(line.points.last().x()));
        x->setRange(first, last);
        // The year is shown only when the line spans two or more years.
        x->setFormat(first.date().year() == last.date().year() ? QStringLiteral("MM-dd")
                                                                : QStringLiteral("yyyy-MM-dd"));
        // One tick per day, kept between 2 and 7. For example, 3 days gives 4 ticks and 30 days
        // gives 7.
        x->setTickCount(int(std::clamp<qint64>(first.daysTo(last) + 1, 2, 7)));
        const auto [minY, maxY] = std::minmax_element(
            line.points.begin(), line.points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        // The axis starts at zero unless the stock went negative. For example, levels 0–40 give a
        // top of 42 before rounding.
        const double low = std::min(0.0, minY->y());
        // A little room over the highest level, so it does not run along the frame.
        const reportchart::Scale scale =
            reportchart::roundScale(low, maxY->y() + std::max(0.5, (maxY->y() - low) * 0.05), line.whole);
        y->setRange(scale.low, scale.high);
        y->setTickType(QValueAxis::TicksFixed);
        y->setTickCount(scale.ticks);
        y->setLabelFormat(scale.labelFormat());
    }
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    setEmptyHint(line.points.isEmpty());
}

void ReportChart::showBars(const QList<QPair<QString, double>> &bars, const QString &unit)
{
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);
    auto *set = new QBarSet(m_title);
    m_barNames.clear();
    // Both bounds start at 0, so barValueAxis always receives a range that contains zero.
    double low = 0;
    double high = 0;
    for (const auto &[label, value] : bars) {
        set->append(value);
        m_barNames.append(label);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Value labels take the title's colour.
    set->setLabelColor(m_chart->titleBrush().color());
    auto *series = new QBarSeries;
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    // A precision of 15 keeps @value from rounding the figures shown.
    series->setLabelsPrecision(15);
    m_chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(barLabels());
    QValueAxis *y = reportchart::barValueAxis(low, high, 0.12, unit);
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    setEmptyHint(bars.isEmpty());
}

QStringList ReportChart::barLabels() const
{
    // The axis keeps about a character's width of margin around each label; a name whose
    // lines would be wider than its bar's room is cut by the axis, so lines are never wider.
    const double plotWidth = std::max(200, width() - 120);
    // The width of the CJK character U+4E2D is used per character. For example, width 920 gives a
    // plot width of 800; with 5 bars and 16-pixel characters that is 10 characters per bar, minus
    // 1 for margin is 9, capped to 6.
    const double charWidth = QFontMetricsF(m_chart->font()).horizontalAdvance(QChar(0x4E2D));
    const int perLine = std::max(
        1, int(plotWidth / std::max<qsizetype>(1, m_barNames.size()) / std::max(1.0, charWidth)) - 1);
    QStringList labels;
    for (const QString &name : m_barNames) {
        QString label = reportchart::wrappedLabel(name, std::min(perLine, 6));
        // Categories must differ: two names wrapped alike get an invisible difference.
        while (labels.contains(label))
            label += QChar(0x200B);
        labels << label;
    }
    return labels;
}

void ReportChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Line charts have category-free axes, so only a bar chart that has names needs its labels
    // rewrapped.
    if (m_kind != Kind::Bars || m_barNames.isEmpty())
        return;
    const auto axes = m_chart->axes(Qt::Horizontal);
    if (auto *x = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis *>(axes.first())) {
        const QStringList labels = barLabels();
        // The categories are replaced only when the wrapping actually changed.
        if (labels != x->categories())
            x->setCategories(labels);
    }
}

QWidget *ReportChart::aboveGrid(QWidget *grid, QPushButton *findButton)
{
    // The splitter takes the grid's parent, and stretch factor 1 gives the grid any extra height.
    // The splitter is returned without being added to any layout here.
    auto *split = new QSplitter(Qt::Vertical, grid->parentWidget());
    split->addWidget(this);
    split->addWidget(grid);
    split->setStretchFactor(1, 1);
    // The toggle is placed only when the find button sits in a horizontal layout; otherwise it
    // stays unplaced.
    if (auto *top = qobject_cast<QHBoxLayout *>(findButton->parentWidget()->layout()))
        top->insertWidget(top->indexOf(findButton) + 1, m_toggle);
    return split;
}

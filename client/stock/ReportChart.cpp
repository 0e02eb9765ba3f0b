#include "stock/ReportChart.h"

#include "base/NumberText.h"
#include "tables/RecordTable.h"
#include "templates/TemplateParts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace reportchart {

QList<QPointF> stockSteps(const RecordTable &table, const QString &beforeField, const QString &afterField)
{
    const int before = table.fieldIndex(beforeField);
    const int after = table.fieldIndex(afterField);
    QList<QPointF> points;
    points.reserve(2 * table.count());
    for (int row = 0; row < table.count(); ++row) {
        double from = 0;
        double to = 0;
        if (!readNumber(table.view(row, before), &from) || !readNumber(table.view(row, after), &to))
            continue;
        points.append(QPointF(row, from));
        points.append(QPointF(row, to));
    }
    return points;
}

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

    m_toggle = templateparts::button(nullptr, QStringLiteral("BitBtn_chart"), QStringLiteral("图表"));
    m_toggle->setCheckable(true);
    connect(m_toggle, &QPushButton::toggled, this, &QWidget::setVisible);
    setEmptyHint(true);
}

void ReportChart::setEmptyHint(bool empty)
{
    m_chart->setTitle(empty ? m_title + QStringLiteral("（没有数据）") : m_title);
}

void ReportChart::showSteps(const QList<QPointF> &points)
{
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);
    auto *series = new QLineSeries;
    series->replace(points);
    m_chart->addSeries(series);
    auto *x = new QValueAxis;
    x->setLabelFormat(QStringLiteral("%d"));
    x->setTitleText(QStringLiteral("第几笔"));
    auto *y = new QValueAxis;
    y->setTitleText(QStringLiteral("库存"));
    if (!points.isEmpty()) {
        const auto [minY, maxY] = std::minmax_element(
            points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        x->setRange(points.first().x(), std::max(points.last().x(), points.first().x() + 1));
        y->setRange(std::min(0.0, minY->y()), std::max(1.0, maxY->y()));
    }
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    setEmptyHint(points.isEmpty());
}

void ReportChart::showBars(const QList<QPair<QString, double>> &bars)
{
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);
    auto *set = new QBarSet(m_title);
    QStringList labels;
    double low = 0;
    double high = 1;
    for (const auto &[label, value] : bars) {
        set->append(value);
        labels.append(label);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    auto *series = new QBarSeries;
    series->append(set);
    m_chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    auto *y = new QValueAxis;
    y->setRange(low, high);
    m_chart->addAxis(x, Qt::AlignBottom);
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    setEmptyHint(bars.isEmpty());
}

QWidget *ReportChart::aboveGrid(QWidget *grid, QPushButton *findButton)
{
    auto *split = new QSplitter(Qt::Vertical, grid->parentWidget());
    split->addWidget(this);
    split->addWidget(grid);
    split->setStretchFactor(1, 1);
    if (auto *top = qobject_cast<QHBoxLayout *>(findButton->parentWidget()->layout()))
        top->insertWidget(top->indexOf(findButton) + 1, m_toggle);
    return split;
}

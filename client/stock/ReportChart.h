#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QWidget>

class QChart;
class QChartView;
class QPushButton;
class RecordTable;

/// The pictures of the report pages, computed from the page's table so that they always show
/// what the grid holds.
namespace reportchart {

/// The stock after each movement as steps: for row i, (i, stock before) then (i, stock after),
/// so the line stays flat between movements and jumps at each one. Rows whose figures are no
/// number are left out.
QList<QPointF> stockSteps(const RecordTable &table, const QString &beforeField, const QString &afterField);

/// The `limit` largest values of a field with the text of a label field, largest first; rows
/// whose value is no number are left out, ties keep table order.
QList<QPair<QString, double>> largest(const RecordTable &table, const QString &labelField,
                                      const QString &valueField, int limit);

} // namespace reportchart

/// A chart panel beside a report grid, hidden until its "图表" button is pressed. An empty
/// table draws an empty chart titled with the hint "没有数据", never the previous picture.
class ReportChart : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        StepLine,
        Bars
    };

    ReportChart(Kind kind, const QString &title, QWidget *parent = nullptr);

    /// Redraws from the points (step line) or the labelled values (bars).
    void showSteps(const QList<QPointF> &points);
    void showBars(const QList<QPair<QString, double>> &bars);

    /// The toggle button for the page's top bar ("图表", checkable).
    QPushButton *toggleButton() const { return m_toggle; }
    /// Stacks the chart above a report's grid in a splitter (returned, for the page to place)
    /// and puts the toggle button right after the page's "查询" button.
    QWidget *aboveGrid(QWidget *grid, QPushButton *findButton);
    QChart *chart() const { return m_chart; }

private:
    void setEmptyHint(bool empty);

    Kind m_kind;
    QString m_title;
    QChart *m_chart;
    QChartView *m_view;
    QPushButton *m_toggle;
};

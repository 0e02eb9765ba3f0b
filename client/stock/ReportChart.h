#pragma once

#include <QList>
#include <QDateTime>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QPushButton;
class QResizeEvent;
class QValueAxis;
class RecordTable;

/// The pictures of the report pages, computed from the page's table so that they always show
/// what the grid holds.
namespace reportchart {

/// A value axis with round ticks: steps of 1, 2 or 5 × 10ⁿ, at most `maxIntervals` of them,
/// the range widened to whole steps. `whole`: steps are whole numbers (at least 1) and the
/// labels carry no decimals.
struct Scale
{
    double low = 0, high = 1, step = 1;
    int ticks = 2;    ///< tick marks, both ends included
    int decimals = 0; ///< of the tick labels
    QString labelFormat() const { return QStringLiteral("%.%1f").arg(decimals); }
};
Scale roundScale(double low, double high, bool whole, int maxIntervals = 6);

/// The value axis of a bar chart over bars from `low` to `high`: round ticks from zero, with
/// `roomShare` of the span left above the highest bar (and below the lowest) for the values
/// written on them, titled with the unit.
QValueAxis *barValueAxis(double low, double high, double roomShare, const QString &unit);

/// The stock of a product against time, as steps: the level before the first movement from
/// `from`, at each movement's date the level before and after it, and the last level held
/// on to `until` (at least a day past the last movement), so every change shows, the last
/// one too. x is the time in milliseconds since the epoch. Rows whose figures or date are no
/// number or no date are left out.
struct StockLine
{
    QList<QPointF> points;
    bool whole = true; ///< every level is a whole number
};
StockLine stockSteps(const RecordTable &table, const QString &dateField, const QString &beforeField,
                     const QString &afterField, const QDateTime &from, const QDateTime &until);

/// A name as a category label, broken into lines of at most `perLine` characters so it is
/// shown whole, never cut.
QString wrappedLabel(const QString &name, int perLine);

/// A name as a category label in the room one category has: lines of `perLine` characters
/// (at least two), at most `maxLines` of them; only a name longer than that is cut, ending in
/// "…", and the chart then gives the whole name in a tooltip.
QString fittedLabel(const QString &name, int perLine, int maxLines);
/// Period names ("2026-12-01", "2026-12", …) as short category labels: the leading
/// "-"-separated parts every name shares are dropped ("01" … "31" for the days of one month)
/// and returned in `shared` ("2026-12"), for the axis title.
QStringList periodLabels(const QStringList &names, QString *shared);
/// Whether fittedLabel() cuts the name.
bool labelIsCut(const QString &name, int perLine, int maxLines);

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

    /// Redraws the stock line on a date axis, with whole-number ticks for whole levels.
    void showSteps(const reportchart::StockLine &line);
    /// Redraws the bars: each name whole, its value on the bar, round ticks with room above the
    /// highest bar, `unit` as the value axis's title.
    void showBars(const QList<QPair<QString, double>> &bars, const QString &unit = QString());

    /// The toggle button for the page's top bar ("图表", checkable).
    QPushButton *toggleButton() const { return m_toggle; }
    /// Stacks the chart above a report's grid in a splitter (returned, for the page to place)
    /// and puts the toggle button right after the page's "查询" button.
    QWidget *aboveGrid(QWidget *grid, QPushButton *findButton);
    QChart *chart() const { return m_chart; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setEmptyHint(bool empty);
    /// The bar names broken into lines as wide as one bar's room at the chart's width.
    QStringList barLabels() const;

    Kind m_kind;
    QString m_title;
    QChart *m_chart;
    QChartView *m_view;
    QPushButton *m_toggle;
    QStringList m_barNames; ///< the bars' whole names, relabelled when the width changes
};

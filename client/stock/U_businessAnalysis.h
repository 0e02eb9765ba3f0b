#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class PageHost;
class QChart;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTextDocument;
class RecordGrid;
class RecordTable;

/// The date ranges the analysis offers by name, and the one each names on a given day.
namespace analysisrange {

enum class Preset
{
    Today,
    ThisWeek,  ///< Monday to Sunday
    ThisMonth,
    LastMonth,
    Custom,    ///< the dates as the operator set them
};

/// The whole days a preset covers on `today`; Custom gives nothing to set (an invalid pair).
QPair<QDate, QDate> rangeOf(Preset preset, const QDate &today);

} // namespace analysisrange

/// One way of looking at the range: its caption, the service's view and ranking, and whether
/// it groups by period (a chart over time) or by a name.
struct AnalysisViewDef
{
    QString caption;  ///< "按日", "商品销售额前20", …
    QString view;     ///< the service's `view`
    QString orderBy;  ///< the product ranking, empty elsewhere
    QString nameTitle; ///< the title of the name column ("日期", "商品名称", …)
};

/// The business analysis ("经营分析"): purchases, sales and gross profit of a range of days by
/// period, product, supplier or customer, as the service computes them, with a chart, a total in
/// the footer, 导出Excel and print. Enter anywhere in the filters runs it; a double click on a row
/// lists the bills behind it.
class TFbusinessAnalysis : public QWidget
{
    Q_OBJECT
public:
    explicit TFbusinessAnalysis(PageHost &host, QWidget *parent = nullptr,
                                const QDate &today = QDate::currentDate());
    ~TFbusinessAnalysis() override;

    /// Docks a new page, fills its filters and runs this month's figures. Always true.
    static bool bShowForm(PageHost &host);

    static const QList<AnalysisViewDef> &views();

    /// Fills the warehouse, party and product-type choices from the service.
    void LoadFilters();
    /// Runs the chosen view over the chosen range and filters, and redraws the chart.
    void LoadList();
    /// The bills behind a row of the grid, docked as a page of their own.
    void showBills(int row);
    /// "导出Excel…" of the grid as shown.
    void exportExcel();
    /// "打印…": the print preview of printDocument().
    void print();
    /// What is printed: the shop, the view, the period and filters, the rows and the total.
    std::unique_ptr<QTextDocument> printDocument() const;

    /// The tooltip of a bar group: the row's whole name and its figures.
    QString chartToolTip(int index) const;

    /// The service's request lines of the filters as set, without `view`.
    QStringList filterLines() const;

    QComboBox *ComboBox_range;
    QDateEdit *startDate;
    QDateEdit *endDate;
    QComboBox *ComboBox_warehouse;
    QComboBox *ComboBox_party;   ///< data "1:id" supplier, "2:id" customer, "" all
    QComboBox *ComboBox_type;
    QComboBox *ComboBox_view;
    QPushButton *BitBtn_find;
    QPushButton *BitBtn_export;
    QPushButton *BitBtn_print;
    QPushButton *BitBtn_close;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    QChart *m_chart;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyPreset();
    void redrawChart();
    const AnalysisViewDef &currentView() const;

    PageHost &m_host;
    QDate m_today;
    bool m_settingDates = false;
    /// The view and range the grid shows, for the bills behind a row and the printed heading.
    AnalysisViewDef m_shownView;
    QStringList m_shownLines;
    QString m_shownPeriod;
    QStringList m_chartNames; ///< the whole names of the chart's categories
    QStringList m_chartTips;  ///< their tooltips, kept as drawn (a later sort reorders the grid)
};

/// The bills behind one row of the analysis, each opened read-only by a double click.
class TFanalysisBills : public QWidget
{
    Q_OBJECT
public:
    TFanalysisBills(PageHost &host, const QString &caption, const QStringList &lines, QWidget *parent = nullptr);

    void LoadList();
    /// The bill of a row, read-only, on its purchase or sale page.
    void openBill(int row);

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

private:
    PageHost &m_host;
    QStringList m_lines;
};

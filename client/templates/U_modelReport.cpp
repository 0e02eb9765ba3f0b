/*
 * Builds the template for date-range report pages: start and end pickers with "查询", a middle area
 * the derived page fills through placeGrid(), and a bottom close panel. The pickers start at the
 * range daterange::lastMonth() computes from now, so a caller can pin the moment. The constructor
 * also registers a GridExport context whose period is read from the pickers each time an export
 * asks.
 */
#include "templates/U_modelReport.h"

#include "templates/DateRange.h"
#include "templates/TemplateParts.h"
#include "widgets/GridExport.h"

#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Sets up the picker through templateparts::dayPicker at width 130, then sets the value last.
QDateTimeEdit *datePicker(QWidget *parent, const QString &name, const QDateTime &value)
{
    auto *picker = new QDateTimeEdit(parent);
    templateparts::dayPicker(picker, name, 130);
    picker->setDateTime(value);
    return picker;
}

} // namespace

TFmodelReport::TFmodelReport(QWidget *parent, const QDateTime &now) : QWidget(parent)
{
    setObjectName(QStringLiteral("TFmodelReport"));
    resize(1280, 579);

    const daterange::Range range = daterange::lastMonth(now);
    auto *top = templateparts::panel(this, QStringLiteral("Panel_top"), 65);
    startDate = datePicker(top, QStringLiteral("startDate"), range.start);
    endDate = datePicker(top, QStringLiteral("endDate"), range.end);
    BitBtn_find = templateparts::button(top, QStringLiteral("BitBtn_find"), QStringLiteral("查询"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(12, 0, 12, 0);
    topLayout->addWidget(templateparts::label(top, QStringLiteral("开始时间"), startDate));
    topLayout->addWidget(startDate);
    topLayout->addSpacing(16);
    topLayout->addWidget(templateparts::label(top, QStringLiteral("结束时间"), endDate));
    topLayout->addWidget(endDate);
    topLayout->addSpacing(16);
    topLayout->addWidget(BitBtn_find);
    topLayout->addStretch(1);

    auto *middle = templateparts::gridPanel(this, m_gridLayout);

    // templateparts::closePanel builds the bottom panel and its close button, which is given back
    // through BitBtn_close.
    auto *bottom = templateparts::closePanel(this, BitBtn_close);

    templateparts::stackPanels(this, {top, middle, bottom}, middle);
    // Exports name the range as it stands in the pickers.
    GridExport::setContext(this, [this] {
        // The lambda reads the pickers when the export runs, so the period matches the range shown
        // then. Shop and warehouse stay empty, which leaves them to contexts registered later on
        // this page or on its ancestors.
        return GridExport::Context{{}, {}, startDate->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ")
                                               + endDate->date().toString(QStringLiteral("yyyy-MM-dd"))};
    });
    setFocusProxy(startDate);
}

void TFmodelReport::placeGrid(QWidget *grid)
{
    m_gridLayout->addWidget(grid);
    setTabOrder(BitBtn_find, grid);
}

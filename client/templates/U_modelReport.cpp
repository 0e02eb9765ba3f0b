#include "templates/U_modelReport.h"

#include "templates/DateRange.h"
#include "templates/TemplateParts.h"

#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDateTimeEdit *datePicker(QWidget *parent, const QString &name, const QDateTime &value)
{
    auto *picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    daterange::limitPicker(picker);
    picker->setDateTime(value);
    picker->setMinimumWidth(130);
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

    auto *bottom = templateparts::panel(this, QStringLiteral("Panel_bottom"), 44);
    BitBtn_close = templateparts::button(bottom, QStringLiteral("BitBtn_close"), QStringLiteral("退出"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 0, 8, 0);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(BitBtn_close);
    connect(BitBtn_close, &QPushButton::clicked, this, &QWidget::close);

    templateparts::stackPanels(this, {top, middle, bottom}, middle);
    setFocusProxy(startDate);
}

void TFmodelReport::placeGrid(QWidget *grid)
{
    m_gridLayout->addWidget(grid);
    setTabOrder(BitBtn_find, grid);
}

#include "templates/DateRange.h"

#include <QDateTimeEdit>

namespace daterange {

QDateTime earliest()
{
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0));
}
QDateTime latest()
{
    return QDateTime(QDate(2200, 12, 31), QTime(23, 59, 59));
}

void limitPicker(QDateTimeEdit *picker)
{
    picker->setDateTimeRange(earliest(), latest());
}

Range lastMonth(const QDateTime &now)
{
    // QDate::addMonths already clamps a missing day to the month's last day (31 March → 28/29 Feb).
    return {now.addMonths(-1), now};
}

} // namespace daterange

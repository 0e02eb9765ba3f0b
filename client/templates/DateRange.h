#pragma once

#include <QDateTime>

class QDateTimeEdit;

/// Date rules shared by the bill and report templates.
namespace daterange {

/// The earliest and latest moments a date picker accepts.
QDateTime earliest();
QDateTime latest();

/// Limits a picker to earliest() … latest().
void limitPicker(QDateTimeEdit *picker);

/// The range a report page opens with: from the moment one calendar month before now (a day the
/// earlier month lacks becomes that month's last day) to now.
struct Range
{
    QDateTime start;
    QDateTime end;
};
Range lastMonth(const QDateTime &now);

} // namespace daterange

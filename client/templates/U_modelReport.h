#pragma once

#include <QDateTime>
#include <QWidget>

class QDateTimeEdit;
class QPushButton;
class QVBoxLayout;

/// Template of the date-range pages docked as tabs: "开始时间"/"结束时间" with "查询" on top,
/// the page's grid in the middle and "退出" at the bottom right, which closes the page.
/// The range starts one calendar month before the moment the page is made and ends then.
class TFmodelReport : public QWidget
{
    Q_OBJECT
public:
    explicit TFmodelReport(QWidget *parent = nullptr, const QDateTime &now = QDateTime::currentDateTime());

    QDateTimeEdit *startDate;
    QDateTimeEdit *endDate;
    QPushButton *BitBtn_find;
    QPushButton *BitBtn_close;

protected:
    /// Puts the derived page's grid into the middle area, after "查询" in the tab order.
    void placeGrid(QWidget *grid);

private:
    QVBoxLayout *m_gridLayout;
};

#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QStackedWidget;
class QLabel;
class QToolButton;

/// Hosts pages as tabs. The tab rows wrap onto several lines when they do not fit; a tab's
/// caption follows its page's window title; a page that is destroyed takes its tab with it,
/// and the tab to its right (the first one when it was the last) becomes active.
class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);
    ~PageControl() override;

    /// The hint shown while no page is open.
    void setEmptyText(const QString &text);

    /// Docks the page into a new tab and makes it active. The control takes ownership, and the
    /// page is deleted when it is closed.
    void addPage(QWidget *page);

    int count() const { return int(m_tabs.size()); }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget *page(int index) const;
    QWidget *currentPage() const { return page(currentIndex()); }
    QString tabText(int index) const;
    /// The tab button of a page, for tests and keyboard handling.
    QToolButton *tabButton(int index) const;

signals:
    void currentChanged(int index);
    void countChanged(int count);

private:
    void removePage(QObject *page);

    struct Tab
    {
        QWidget *page;
        QToolButton *button;
    };
    QList<Tab> m_tabs;
    QWidget *m_strip;
    QStackedWidget *m_stack;
    QLabel *m_empty;
    QButtonGroup *m_group;
};

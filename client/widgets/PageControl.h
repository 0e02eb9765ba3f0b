#pragma once

#include <QList>
#include <QWidget>

class QButtonGroup;
class QStackedWidget;
class QLabel;
class QMenu;
class QToolButton;

/// Hosts pages as tabs. The tab rows wrap onto several lines when they do not fit; a tab's
/// caption follows its page's window title; a page that is destroyed takes its tab with it,
/// and when it was the active one, the page active before it becomes active again.
///
/// Ctrl+Tab and Ctrl+Shift+Tab move to the next and previous page, Ctrl+W closes the current
/// one, a middle click closes a tab, and a tab's context menu offers "关闭", "关闭其他" and
/// "关闭全部". A page closes as its own "退出" would: it may ask, and it may stay.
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

    /// Asks the page to close (its close event may ask the operator and refuse). True when it
    /// closed; the tab goes once the page is deleted.
    bool closePage(int index);
    /// Closes every page but the given one, each asking as it would. True when all of them closed.
    bool closeOthers(int keep);
    /// Closes every page, each asking as it would. True when all of them closed.
    bool closeAll();
    /// Moves to the next page (step 1) or the previous one (step -1), wrapping round.
    void stepPage(int step);
    /// The context menu of a tab: "关闭", "关闭其他", "关闭全部".
    QMenu *tabMenu(int index);

signals:
    void currentChanged(int index);
    void countChanged(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removePage(QObject *page);
    int indexOfButton(const QObject *button) const;
    bool closePages(const QList<QWidget *> &pages);

    struct Tab
    {
        QWidget *page;
        QToolButton *button;
    };
    QList<Tab> m_tabs;
    QList<QObject *> m_visited; // pages in the order they were last made active, latest last
    QWidget *m_strip;
    QStackedWidget *m_stack;
    QLabel *m_empty;
    QButtonGroup *m_group;
};

/*
 * Hosts pages in a stacked widget under a strip of checkable tool buttons, one button per page,
 * with page and button kept together in m_tabs in the same order. Closing a page deletes it, and
 * its destroyed signal drives removePage, which drops the tab and picks the next page from
 * m_visited, the order in which pages were last shown. Every close path goes through closePages,
 * which shows each page before calling close() so the page can ask and refuse. When no tab is
 * left, the strip hides and the stack shows the hint label.
 */
#include "widgets/PageControl.h"

#include "widgets/FlowLayout.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

PageControl::PageControl(QWidget *parent)
    : QWidget(parent), m_strip(new QWidget(this)), m_stack(new QStackedWidget(this)),
      m_empty(new QLabel(m_stack)), m_group(new QButtonGroup(this))
{
    m_empty->setObjectName(QStringLiteral("pageControlEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The hint label lives in the stack but has no tab. It is never in m_tabs, so currentIndex()
    // gives -1 while it is shown.
    m_stack->addWidget(m_empty);

    m_strip->setObjectName(QStringLiteral("pageTabStrip"));
    m_strip->setAttribute(Qt::WA_StyledBackground);
    auto *flow = new FlowLayout(m_strip, 0);
    flow->setContentsMargins(4, 4, 4, 0);
    // Hidden until the first page arrives; removePage hides it again when the last page goes.
    m_strip->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);
    layout->addWidget(m_stack, 1);
    // Exclusive group: checking one tab button unchecks the others.
    m_group->setExclusive(true);

    const struct
    {
        QList<QKeySequence> keys;
        std::function<void()> action;
    } shortcuts[] = {
        {{QKeySequence(Qt::CTRL | Qt::Key_Tab)}, [this] { stepPage(1); }},
        // X11 reports Ctrl+Shift+Tab as Tab with Shift, other platforms (and QTest) as Backtab:
        // one shortcut listens for both.
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
         [this] { stepPage(-1); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { closePage(currentIndex()); }},
    };
    for (const auto &shortcut : shortcuts) {
        auto *key = new QShortcut(this);
        key->setKeys(shortcut.keys);
        // The shortcuts fire only while focus is inside this control or one of its pages.
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, shortcut.action);
    }
}

PageControl::~PageControl()
{
    // The pages die with the stack after this object is gone: stop listening to them first.
    for (const Tab &tab : std::as_const(m_tabs))
        disconnect(tab.page, nullptr, this, nullptr);
}

void PageControl::setEmptyText(const QString &text)
{
    m_empty->setText(text);
}

void PageControl::addPage(QWidget *page)
{
    // Closing the page deletes it, and its destroyed signal then removes the tab, so an accepted
    // close needs no further step.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // Clears the window flags so that a page built as a top-level window embeds in the stack.
    page->setWindowFlags(Qt::Widget);
    m_stack->addWidget(page);

    auto *button = new QToolButton(m_strip);
    button->setObjectName(QStringLiteral("pageTab"));
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(page->windowTitle());
    m_strip->layout()->addWidget(button);
    m_group->addButton(button);
    m_tabs.append({page, button});

    // The caption follows later title changes; the initial text was set above.
    connect(page, &QWidget::windowTitleChanged, button, &QToolButton::setText);
    connect(page, &QObject::destroyed, this, &PageControl::removePage);
    // The index is looked up at click time because indexes shift as other tabs close.
    connect(button, &QToolButton::clicked, this, [this, button] { setCurrentIndex(indexOfButton(button)); });
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint &at) {
        if (QMenu *menu = tabMenu(indexOfButton(button))) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(button->mapToGlobal(at));
        }
    });
    // A middle click closes the tab.
    button->installEventFilter(this);

    m_strip->show();
    // The new page becomes active and goes to the end of m_visited.
    setCurrentIndex(count() - 1);
    emit countChanged(count());
}

int PageControl::currentIndex() const
{
    QWidget *current = m_stack->currentWidget();
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].page == current)
            return i;
    return -1;
}

void PageControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    const Tab &tab = m_tabs[index];
    tab.button->setChecked(true);
    m_stack->setCurrentWidget(tab.page);
    // Moves the page to the end of m_visited, e.g. [A, B, C] with B activated becomes [A, C, B],
    // so the last entry is the page made active most recently.
    m_visited.removeOne(tab.page);
    m_visited.append(tab.page);
    emit currentChanged(index);
}

QWidget *PageControl::page(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs[index].page : nullptr;
}

QString PageControl::tabText(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs[index].button->text() : QString();
}

QToolButton *PageControl::tabButton(int index) const
{
    return index >= 0 && index < m_tabs.size() ? m_tabs[index].button : nullptr;
}

void PageControl::removePage(QObject *page)
{
    // Called while the page is being destroyed: compare the pointer, never use it as a widget.
    int index = -1;
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].page == page)
            index = i;
    if (index < 0)
        return;
    QToolButton *button = m_tabs[index].button;
    // Decided before the page leaves m_visited: the page counts as current only if it was the most
    // recently activated one.
    const bool wasCurrent = !m_visited.isEmpty() && m_visited.constLast() == page;
    m_visited.removeAll(page);
    m_tabs.removeAt(index);
    // Take the dying page out of the stack before choosing the next one, so the stack never
    // hides a half-destroyed widget. The cast only adjusts the pointer; nothing is called on it.
    m_stack->removeWidget(static_cast<QWidget *>(page));
    m_group->removeButton(button);
    delete button;
    if (m_tabs.isEmpty()) {
        m_strip->hide();
        m_stack->setCurrentWidget(m_empty);
    } else if (wasCurrent) {
        // Back to the page the operator came from.
        QObject *previous = m_visited.isEmpty() ? nullptr : m_visited.constLast();
        // Example: pages activated in the order A, C, B, and B closes. m_visited becomes [A, C]
        // and C is shown. If that page has no tab, the page now at the closed index, or the last
        // page, is used.
        const auto at = std::find_if(m_tabs.cbegin(), m_tabs.cend(),
                                     [previous](const Tab &tab) { return tab.page == previous; });
        setCurrentIndex(at == m_tabs.cend() ? std::min<int>(index, int(m_tabs.size()) - 1)
                                            : int(at - m_tabs.cbegin()));
    } else {
        // Another page stays in view; the stack keeps showing it.
        setCurrentIndex(currentIndex());
    }
    // countChanged follows the removal in every branch, including the removal of the last page.
    emit countChanged(count());
}

int PageControl::indexOfButton(const QObject *button) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].button == button)
            return i;
    return -1;
}

bool PageControl::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
        // Only releases over a tab button close anything; other watched objects fall through.
        const int index = indexOfButton(watched);
        if (index >= 0) {
            closePage(index);
            // The release is consumed whether or not the page agreed to close.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool PageControl::closePage(int index)
{
    QWidget *target = page(index);
    // An index out of range has no page, which gives false.
    return target && closePages({target});
}

bool PageControl::closeOthers(int keep)
{
    QList<QWidget *> others;
    for (int i = 0; i < m_tabs.size(); ++i)
        if (i != keep)
            others.append(m_tabs[i].page);
    return closePages(others);
}

bool PageControl::closeAll()
{
    return closeOthers(-1);
}

bool PageControl::closePages(const QList<QWidget *> &pages)
{
    // Each page is shown while it decides, so a question is asked about the page in view.
    bool allClosed = true;
    for (QWidget *target : pages) {
        // The pointer shows whether the page was deleted while an earlier page closed or while
        // this one was being shown.
        QPointer<QWidget> alive(target);
        const int index = int(std::find_if(m_tabs.cbegin(), m_tabs.cend(),
                                           [target](const Tab &tab) { return tab.page == target; }) -
                              m_tabs.cbegin());
        // A page no longer among the tabs is skipped without counting as a refusal.
        if (index >= m_tabs.size())
            continue;
        setCurrentIndex(index);
        // close() returns false when the page's close event was ignored; the loop still goes on to
        // the remaining pages.
        if (alive && !alive->close())
            allClosed = false;
    }
    return allClosed;
}

void PageControl::stepPage(int step)
{
    const int n = count();
    // With fewer than two pages there is nowhere to move.
    if (n < 2)
        return;
    // Adding n keeps the value non-negative before the modulo: with 3 pages, stepping back from
    // index 0 gives (0 - 1 + 3) % 3 = 2.
    setCurrentIndex((currentIndex() + step + n) % n);
    if (QWidget *current = currentPage())
        current->setFocus();
}

QMenu *PageControl::tabMenu(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // The menu is parented to the control; the caller marks it delete-on-close when it pops it up.
    auto *menu = new QMenu(this);
    QWidget *target = page(index);
    menu->addAction(QStringLiteral("关闭"), this, [this, target] { closePages({target}); });
    // The other pages are gathered when the action fires, so tabs opened after the menu appeared
    // are included.
    menu->addAction(QStringLiteral("关闭其他"), this, [this, target] {
        QList<QWidget *> others;
        for (const Tab &tab : std::as_const(m_tabs))
            if (tab.page != target)
                others.append(tab.page);
        closePages(others);
    });
    menu->addAction(QStringLiteral("关闭全部"), this, [this] { closeAll(); });
    return menu;
}

#include "widgets/PageControl.h"

#include "widgets/FlowLayout.h"

#include <QButtonGroup>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

PageControl::PageControl(QWidget *parent)
    : QWidget(parent), m_strip(new QWidget(this)), m_stack(new QStackedWidget(this)),
      m_empty(new QLabel(m_stack)), m_group(new QButtonGroup(this))
{
    m_empty->setObjectName(QStringLiteral("pageControlEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    m_strip->setObjectName(QStringLiteral("pageTabStrip"));
    m_strip->setAttribute(Qt::WA_StyledBackground);
    auto *flow = new FlowLayout(m_strip, 0);
    flow->setContentsMargins(4, 4, 4, 0);
    m_strip->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_strip);
    layout->addWidget(m_stack, 1);
    m_group->setExclusive(true);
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
    page->setAttribute(Qt::WA_DeleteOnClose);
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

    connect(page, &QWidget::windowTitleChanged, button, &QToolButton::setText);
    connect(page, &QObject::destroyed, this, &PageControl::removePage);
    connect(button, &QToolButton::clicked, this, [this, button] {
        for (int i = 0; i < m_tabs.size(); ++i)
            if (m_tabs[i].button == button)
                setCurrentIndex(i);
    });

    m_strip->show();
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
    m_tabs.removeAt(index);
    // Take the dying page out of the stack before choosing the next one, so the stack never
    // hides a half-destroyed widget. The cast only adjusts the pointer; nothing is called on it.
    m_stack->removeWidget(static_cast<QWidget *>(page));
    m_group->removeButton(button);
    delete button;
    if (m_tabs.isEmpty()) {
        m_strip->hide();
        m_stack->setCurrentWidget(m_empty);
    } else {
        setCurrentIndex(index < m_tabs.size() ? index : 0);
    }
    emit countChanged(count());
}

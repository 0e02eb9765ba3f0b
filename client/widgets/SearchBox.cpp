/*
 * Builds a search control from a line edit and a tool button placed side by side. It forwards the
 * edit's text changes and turns the button click, the Enter key and a real loss of focus into
 * signals. The widget hands its own focus to the edit. An event filter, installed on the edit in
 * the constructor, sees the edit's key and focus-out events before the edit does.
 */
#include "widgets/SearchBox.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

SearchBox::SearchBox(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);

    m_edit->setObjectName(QStringLiteral("edit"));
    m_button->setObjectName(QStringLiteral("searchButton"));
    m_button->setText(QStringLiteral("…"));
    m_button->setToolTip(QStringLiteral("查找"));
    m_button->setCursor(Qt::PointingHandCursor);
    // The button never takes the focus, so clicking it does not count as leaving the box.
    m_button->setFocusPolicy(Qt::NoFocus);

    // Focus given to the SearchBox lands in the edit, and copying the edit's policy lets Tab stop
    // at the composite widget.
    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    m_edit->installEventFilter(this);

    connect(m_button, &QToolButton::clicked, this, &SearchBox::search);
    connect(m_edit, &QLineEdit::textChanged, this, &SearchBox::textChanged);
}

QString SearchBox::text() const
{
    return m_edit->text();
}
void SearchBox::setText(const QString &text)
{
    m_edit->setText(text);
}
void SearchBox::setPlaceholderText(const QString &text)
{
    m_edit->setPlaceholderText(text);
}
void SearchBox::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
}

bool SearchBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit search();
                // Returning true consumes the Enter key, so the edit itself never receives it.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A dialog or popup taking the window's focus is not leaving the box.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                emit exit();
        }
    }
    // Every other event, and the focus-out after exit() is emitted, goes on to the edit as usual.
    return QWidget::eventFilter(watched, event);
}

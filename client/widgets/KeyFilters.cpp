#include "widgets/KeyFilters.h"

#include <QKeyEvent>
#include <QLineEdit>

NumberKeyFilter::NumberKeyFilter(QLineEdit *edit, Mode mode) : QObject(edit), m_mode(mode) {}

NumberKeyFilter *NumberKeyFilter::install(QLineEdit *edit, Mode mode)
{
    auto *filter = new NumberKeyFilter(edit, mode);
    edit->installEventFilter(filter);
    return filter;
}

bool NumberKeyFilter::accepts(Mode mode, QChar ch, const QString &currentText)
{
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
        return true;
    if (mode == Mode::Decimal && ch == QLatin1Char('.'))
        return !currentText.contains(QLatin1Char('.'));
    return false;
}

bool NumberKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    // Keys that type nothing, control characters (Backspace, Enter, Tab) and shortcuts pass.
    if (text.isEmpty() || text.at(0).category() == QChar::Other_Control ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    auto *edit = qobject_cast<QLineEdit *>(watched);
    const QString current = edit ? edit->text() : QString();
    for (QChar ch : text) {
        if (!accepts(m_mode, ch, current))
            return true;
    }
    return false;
}

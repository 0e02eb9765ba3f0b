#include "widgets/KeyFilters.h"

#include <QKeyEvent>
#include <QLineEdit>

NumberValidator::NumberValidator(Mode mode, QObject *parent) : QValidator(parent), m_mode(mode) {}

bool NumberValidator::allows(Mode mode, QStringView text)
{
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch >= u'0' && ch <= u'9') {
            if (mode == Mode::Quantity && i == 0 && ch == u'0')
                return false;
            continue;
        }
        if (mode == Mode::Decimal && ch == u'.' && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

QValidator::State NumberValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    return allows(m_mode, input) ? Acceptable : Invalid;
}

bool NumberValidator::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mode == Mode::Decimal && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && key->text() == QStringLiteral(".") && edit->text().contains(u'.'))
            return true;
    }
    return QValidator::eventFilter(watched, event);
}

NumberValidator *installNumberRule(QLineEdit *edit, NumberValidator::Mode mode)
{
    auto *validator = new NumberValidator(mode, edit);
    edit->setValidator(validator);
    edit->installEventFilter(validator);
    return validator;
}

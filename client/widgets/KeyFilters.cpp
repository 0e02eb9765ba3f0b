#include "widgets/KeyFilters.h"

#include <QLineEdit>

NumberValidator::NumberValidator(Mode mode, QObject *parent) : QValidator(parent), m_mode(mode) {}

bool NumberValidator::allows(Mode mode, QStringView text)
{
    if (mode == Mode::Nothing)
        return false;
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

NumberValidator *installNumberRule(QLineEdit *edit, NumberValidator::Mode mode)
{
    auto *validator = new NumberValidator(mode, edit);
    edit->setValidator(validator);
    return validator;
}

/*
 * Keeps numeric edit boxes to a digits, decimal or quantity rule. The validator judges each whole
 * proposed text against the text the box held before, and the event filter drops single keys that
 * the validator alone would let through. installNumberRule wires the two together and keeps the
 * before-text current through textChanged.
 */
#include "widgets/KeyFilters.h"

#include <QKeyEvent>
#include <QLineEdit>

NumberValidator::NumberValidator(Mode mode, QObject *parent) : QValidator(parent), m_mode(mode) {}

namespace {

/// Whether `after` is `before` with one stretch of characters taken out.
bool isDeletion(QStringView before, QStringView after)
{
    // Only a shorter text can be a deletion. Typing "0" in front of "5" gives "05", which is
    // longer, so it is not one.
    if (after.size() >= before.size())
        return false;
    // Count the shared prefix; the rest of after must then be the tail of before. "105" → "05"
    // shares nothing, and "105" ends with "05", so it is a deletion.
    qsizetype common = 0;
    while (common < after.size() && after[common] == before[common])
        ++common;
    return before.endsWith(after.mid(common));
}

} // namespace

bool NumberValidator::allows(Mode mode, QStringView text, QStringView before)
{
    // A leading zero that was there already, or that a deletion uncovered, may stay.
    if (mode == Mode::Quantity && text.startsWith(u'0') && !before.startsWith(u'0') &&
        !isDeletion(before, text))
        return false;
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch >= u'0' && ch <= u'9')
            continue;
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
    // The caret position plays no part: the whole proposed text is judged, and a break of the rule
    // gives Invalid, so the box keeps its text.
    return allows(m_mode, input, m_before) ? Acceptable : Invalid;
}

bool NumberValidator::eventFilter(QObject *watched, QEvent *event)
{
    const auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true swallows the key before the line edit sees it.
        if (m_mode == Mode::Decimal && key->text() == QStringLiteral(".") && edit->text().contains(u'.'))
            return true;
        const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        if (m_mode == Mode::Quantity && key->text() == QStringLiteral("0") && start == 0)
            return true;
    }
    return QValidator::eventFilter(watched, event);
}

NumberValidator *installNumberRule(QLineEdit *edit, NumberValidator::Mode mode)
{
    auto *validator = new NumberValidator(mode, edit);
    // Seeded with the current text so the first change already has a before-text. After that, each
    // textChanged stores the text that the next change is judged against.
    validator->setTextBefore(edit->text());
    // The text before each change, however it came (the program's texts are not validated).
    QObject::connect(edit, &QLineEdit::textChanged, validator, &NumberValidator::setTextBefore);
    edit->setValidator(validator);
    edit->installEventFilter(validator);
    return validator;
}

#pragma once

#include <QObject>

class QLineEdit;

/// Per-key filter for an edit box: lets through the characters of a number and discards every
/// other printable key. Navigation, editing and shortcut keys (arrows, Delete, Tab, Ctrl+…) are
/// never filtered, and Backspace and Enter always pass.
class NumberKeyFilter : public QObject
{
    Q_OBJECT
public:
    enum class Mode
    {
        Digits,
        Decimal
    };

    /// Installs a filter on the edit box; the filter is owned by the box.
    static NumberKeyFilter *install(QLineEdit *edit, Mode mode);

    /// Whether typing the character into a box holding the text is accepted.
    static bool accepts(Mode mode, QChar ch, const QString &currentText);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NumberKeyFilter(QLineEdit *edit, Mode mode);
    Mode m_mode;
};

/// Digits 0-9 only.
inline NumberKeyFilter *installDigitKeyFilter(QLineEdit *edit)
{
    return NumberKeyFilter::install(edit, NumberKeyFilter::Mode::Digits);
}

/// Digits and one decimal point (a second "." is discarded while the box holds one).
inline NumberKeyFilter *installDecimalKeyFilter(QLineEdit *edit)
{
    return NumberKeyFilter::install(edit, NumberKeyFilter::Mode::Decimal);
}

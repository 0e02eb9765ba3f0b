#pragma once

#include <QValidator>

class QLineEdit;

/// The number rule of an edit box, as a validator so that it holds for every way text arrives:
/// typed keys, a paste, a drop and an input-method commit. A change that breaks the rule is
/// refused and the box keeps its text. Text set by the program is not checked.
class NumberValidator : public QValidator
{
    Q_OBJECT
public:
    enum class Mode
    {
        Digits,  ///< digits 0-9 only
        Decimal, ///< digits and at most one "."
        Quantity ///< digits; a "0" may not arrive at the start (whole quantities)
    };

    explicit NumberValidator(Mode mode, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    /// Whether the box may hold the text under the mode. For quantities: whether the text may
    /// replace `before` — a "0" arriving at the start is refused, while deleting may leave one
    /// there ("105" → "05", "10" → "0").
    static bool allows(Mode mode, QStringView text, QStringView before = {});

    State validate(QString &input, int &pos) const override;

    /// The box's text before the change being validated; installNumberRule keeps it.
    void setTextBefore(const QString &text) { m_before = text; }

protected:
    /// The key rules kept beside the validator: a typed point is dropped while the box holds
    /// one, even when the typing would replace the selected point; a "0" typed with the caret
    /// (or the selection) at the start of a quantity is dropped.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Mode m_mode;
    QString m_before;
};

/// Puts the rule on the box (the validator is owned by the box) and returns it.
NumberValidator *installNumberRule(QLineEdit *edit, NumberValidator::Mode mode);

/// Digits 0-9 only.
inline NumberValidator *installDigitKeyFilter(QLineEdit *edit)
{
    return installNumberRule(edit, NumberValidator::Mode::Digits);
}

/// Digits and one decimal point.
inline NumberValidator *installDecimalKeyFilter(QLineEdit *edit)
{
    return installNumberRule(edit, NumberValidator::Mode::Decimal);
}

#pragma once

#include <QString>
#include <QStringView>

#include <QtGlobal>

/// The one text form of a computed number: at most 15 significant digits rounded to nearest,
/// "." as decimal point, no thousands separator, trailing zeros and a bare point dropped.
/// Magnitudes below 0.00001 or with more than 15 integer digits use exponent form ("1E-6",
/// "1.5E20"). Zero (also negative zero) is "0".
QString numberText(double value);

/// A number's text as a grid shows it: at least `atLeast` and at most `atMost` decimals
/// (-1: no limit), the cut rounded half away from zero on the decimal digits themselves
/// ("2.675" with two gives "2.68"). Unit prices are shown with (2, -1).
/// Text that is no number (an empty cell, a figure withheld) comes back unchanged.
QString decimalText(QStringView text, int atLeast, int atMost);

/// Money as every grid, footer and sum box shows it: at least two decimals and as many more as
/// the figure has, up to the four a sum keeps ("373.5" → "373.50", "0.375" → "0.375",
/// "3.33333" → "3.3333"). Text that is no number comes back unchanged.
QString moneyText(QStringView text);

/// Reads number text: optional "-", digits with "." as decimal point, optional exponent.
/// Surrounding blanks are ignored; a comma, a thousands separator, "inf" or "nan" is no number.
/// Returns false (and leaves value alone) when the text is no number.
bool readNumber(QStringView text, double *value);

/// Reads a decimal integer (optional sign, digits, surrounding blanks ignored).
bool readInteger(QStringView text, qint64 *value);

/// The conversion failure message for a text that should have been a number.
QString notANumberMessage(QStringView text);
/// The conversion failure message for a text that should have been an integer.
QString notAnIntegerMessage(QStringView text);

/// An exact footer sum: fixed point in ten-thousandths. Each added value is rounded to the
/// nearest 0.0001 (halves away from zero) from its decimal text, so 0.00005 adds 0.0001 while
/// a binary double would not say which side of the half it lies.
class FixedSum
{
public:
    /// Adds a cell's text. Empty (or blank) text adds nothing and counts as success; text that
    /// is no number adds nothing and returns false.
    bool add(QStringView text);
    /// Adds a computed value (by its shortest exact decimal form).
    void add(double value);

    qint64 units() const { return m_units; }
    double value() const { return double(m_units) / 10000.0; }
    /// The total as number text, so never more than four decimals.
    QString text() const;

    static constexpr qint64 kScale = 10000;

private:
    qint64 m_units = 0;
};

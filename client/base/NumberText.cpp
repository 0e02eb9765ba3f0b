/*
 * Turns doubles into one canonical number text, and reads number and integer texts back under a
 * strict grammar that is checked before the standard library converts them. Input passes through
 * trimmed (only four ASCII blanks), then toAscii (at most 64 ASCII characters into a stack
 * buffer), then parseDecimal, which splits it into a Decimal. readNumber and readInteger then hand
 * the buffer to std::from_chars, while FixedSum::add rounds the Decimal's digits itself into
 * ten-thousandths. decimalText and moneyText reformat number text by cutting and carrying its
 * decimal digits as characters, so binary rounding enters only for exponent-form input.
 */
#include "base/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool isBlank(QChar c)
{
    // Only space, tab, CR and LF count as blanks here, unlike QStringView::trimmed, which also
    // strips other Unicode spaces.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QStringView trimmed(QStringView text)
{
    // Both ends move inward and never cross, so all-blank or empty text gives an empty view.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Number texts are short ASCII; anything longer or outside ASCII is no number.
constexpr qsizetype kMaxNumberChars = 64;

bool toAscii(QStringView text, char *out, qsizetype *length)
{
    // The caller's buffer holds kMaxNumberChars, so this size check is what keeps the copy below
    // inside it.
    if (text.size() > kMaxNumberChars)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Any character above 0x7f, such as a full-width digit, makes the whole text no number.
        if (c > 0x7f)
            return false;
        out[i] = char(c);
    }
    *length = text.size();
    return true;
}

// The parts of a decimal number text: sign, mantissa digits without the point, the number of
// those digits after the point, and the written exponent.
struct Decimal
{
    // Filled only by parseDecimal, which also points digits at digitBuffer once it has read the
    // mantissa.
    bool negative = false;
    const char *digits = nullptr;
    // Digits are stored as ASCII characters, leading and trailing zeros included, and without the
    // point: "012.50" stores "01250" with digitCount 5 and fractionDigits 2.
    char digitBuffer[kMaxNumberChars];
    int digitCount = 0;
    int fractionDigits = 0;
    int exponent = 0;
};

bool parseDecimal(const char *s, qsizetype n, Decimal *d)
{
    qsizetype i = 0;
    // A single leading sign is taken; a second sign stops the mantissa scan with no digits read,
    // so "+-1" is rejected.
    if (i < n && (s[i] == '-' || s[i] == '+'))
        d->negative = s[i++] == '-';
    bool seenPoint = false;
    int mantissaDigits = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            d->digitBuffer[d->digitCount++] = c;
            ++mantissaDigits;
            if (seenPoint)
                ++d->fractionDigits;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // At least one digit is required on either side of the point, so "." and "-" alone are
    // rejected while ".5" and "5." pass.
    if (mantissaDigits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (s[i] == '-' || s[i] == '+'))
            negativeExponent = s[i++] == '-';
        // An 'e' with no digits after it, or only a sign, is rejected.
        if (i == n)
            return false;
        int exponent = 0;
        for (; i < n; ++i) {
            // The size cap stops the int from overflowing on long exponents; any exponent over
            // 10000 is refused outright rather than read as infinity or zero.
            if (s[i] < '0' || s[i] > '9' || exponent > 10000)
                return false;
            exponent = exponent * 10 + (s[i] - '0');
        }
        d->exponent = negativeExponent ? -exponent : exponent;
    }
    d->digits = d->digitBuffer;
    // Any character left over after the mantissa or exponent, such as a comma, a letter or "inf",
    // makes the text no number.
    return i == n;
}

} // namespace

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero compares equal to zero, so it also gives "0" without a sign.
    if (value == 0)
        return QStringLiteral("0");

    // Scientific form with 15 significant digits does the rounding: "-d.ddddddddddddddde+XX".
    char buf[40];
    // Precision 14 in scientific form means one digit before the point and 14 after, so 15
    // significant digits rounded by the library; 1234.5 gives "1.23450000000000e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[15];
    // The fixed layout of scientific output lets the digits be picked by position: the first
    // digit, then the point is skipped, then exactly 14 digits.
    digits[0] = *p++;
    ++p; // the point
    std::memcpy(digits + 1, p, 14);
    p += 14 + 1; // digits and 'e'
    const bool negativeExponent = *p == '-';
    ++p; // exponent sign
    // The exponent sign is always written, and the loop reads every digit up to the end the
    // conversion reported.
    int exponent = 0;
    for (; p < res.ptr; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (negativeExponent)
        exponent = -exponent;
    int count = 15;
    // Trailing zeros are dropped but at least one digit stays: "123450000000000" becomes count 5.
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char out[48];
    int o = 0;
    if (negative)
        out[o++] = '-';
    // Exponents below -5 or at 15 and above use exponent form with 'E' and no plus sign: 1.5e20
    // gives "1.5E20" and 1e-6 gives "1E-6".
    if (exponent < -5 || exponent >= 15) {
        out[o++] = digits[0];
        if (count > 1) {
            out[o++] = '.';
            std::memcpy(out + o, digits + 1, count - 1);
            o += count - 1;
        }
        out[o++] = 'E';
        const auto e = std::to_chars(out + o, out + sizeof out, exponent);
        o = int(e.ptr - out);
    } else if (exponent >= 0) {
        // Positive exponent: exponent + 1 integer digits, padded with zeros past the significant
        // ones; with digits "12345" and exponent 3 this writes "1234", then ".5" follows.
        for (int i = 0; i <= exponent; ++i)
            out[o++] = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            out[o++] = '.';
            std::memcpy(out + o, digits + exponent + 1, count - exponent - 1);
            o += count - exponent - 1;
        }
    } else {
        // Negative exponent from -1 to -5: "0." then -exponent - 1 zeros, then the digits; digits
        // "125" with exponent -3 give "0.00125".
        out[o++] = '0';
        out[o++] = '.';
        for (int i = 0; i < -exponent - 1; ++i)
            out[o++] = '0';
        std::memcpy(out + o, digits, count);
        o += count;
    }
    return QString::fromLatin1(out, o);
}

bool readNumber(QStringView text, double *value)
{
    char buf[kMaxNumberChars];
    qsizetype n = 0;
    // Surrounding blanks are dropped before the length limit applies, so padding never counts
    // toward the 64 characters.
    if (!toAscii(trimmed(text), buf, &n))
        return false;
    Decimal d;
    // The grammar check comes first because std::from_chars would also accept "inf", "nan" and
    // hexadecimal-like forms that this reader must refuse.
    if (!parseDecimal(buf, n, &d))
        return false;
    const char *begin = buf;
    // std::from_chars does not take a leading '+', so it is stepped over; parseDecimal has already
    // ensured at most one sign.
    if (*begin == '+')
        ++begin;
    double result = 0;
    const auto res = std::from_chars(begin, buf + n, result);
    // The sum below is the decimal position of the first digit, value = digits times 10^(exponent
    // - fractionDigits); when positive the out-of-range result is taken as overflow and refused,
    // otherwise as underflow and read as zero.
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is no usable number.
        if (d.exponent + d.digitCount - d.fractionDigits > 0)
            return false;
        result = 0;
    } else if (res.ec != std::errc() || res.ptr != buf + n) {
        return false;
    }
    *value = result;
    return true;
}

bool readInteger(QStringView text, qint64 *value)
{
    char buf[kMaxNumberChars];
    qsizetype n = 0;
    // Empty text after trimming is refused here, before the buffer is read at its first character.
    if (!toAscii(trimmed(text), buf, &n) || n == 0)
        return false;
    const char *begin = buf;
    if (*begin == '+')
        ++begin;
    // After one '+' is skipped, an empty rest, a second '+' or a lone '-' is refused before the
    // conversion.
    if (begin == buf + n || *begin == '+' || (*begin == '-' && begin + 1 == buf + n))
        return false;
    qint64 result = 0;
    const auto res = std::from_chars(begin, buf + n, result);
    // std::from_chars refuses values outside qint64, and any trailing character, including a point
    // or exponent, also fails.
    if (res.ec != std::errc() || res.ptr != buf + n)
        return false;
    *value = result;
    return true;
}

QString notANumberMessage(QStringView text)
{
    return QStringLiteral("“%1”不是有效的数字").arg(text);
}

QString notAnIntegerMessage(QStringView text)
{
    return QStringLiteral("“%1”不是有效的整数").arg(text);
}

bool FixedSum::add(QStringView text)
{
    // Blank text adds nothing yet counts as success, so empty cells do not break a column's sum.
    const QStringView t = trimmed(text);
    if (t.isEmpty())
        return true;
    char buf[kMaxNumberChars];
    qsizetype n = 0;
    Decimal d;
    if (!toAscii(t, buf, &n) || !parseDecimal(buf, n, &d))
        return false;

    // value = digits * 10^(exponent - fractionDigits); units = value * 10^4.
    int shift = d.exponent - d.fractionDigits + 4;
    // keep is how many leading digits land at or above the unit place; "0.00005" has digits
    // "000005", fractionDigits 5, shift -1 and keep 5.
    int keep = d.digitCount + shift; // digits left of the rounding position
    if (keep <= 0) {
        // With keep below zero, even the first digit is under a tenth of a unit, so nothing is
        // added: "9e-6" has keep -1. With keep 0 the first digit alone decides the rounding:
        // "5e-5" adds one unit.
        if (keep < 0 || d.digitCount == 0)
            return true; // far below half a unit
    }
    qint64 units = 0;
    const int intDigits = std::min(keep, d.digitCount);
    // Each step checks for qint64 overflow, and an overflow refuses the whole text rather than
    // wrapping.
    for (int i = 0; i < intDigits; ++i) {
        if (__builtin_mul_overflow(units, qint64(10), &units)
            || __builtin_add_overflow(units, qint64(d.digits[i] - '0'), &units))
            return false;
    }
    // When the digits end above the unit place, zeros are appended by scaling: "12" has shift 4,
    // so it becomes 120000 units.
    for (int i = d.digitCount; i < keep; ++i) {
        if (__builtin_mul_overflow(units, qint64(10), &units))
            return false;
    }
    // Only the first cut digit decides, and it decides on the magnitude before the sign is
    // applied, which rounds halves away from zero: "0.00005" becomes 1 unit and "-0.00005" becomes
    // -1.
    if (keep < d.digitCount && keep >= 0 && d.digits[keep] >= '5')
        ++units;
    if (d.negative)
        units = -units;
    qint64 total = 0;
    // The running total is only changed when the addition fits, so a refused value leaves the sum
    // as it was.
    if (__builtin_add_overflow(m_units, units, &total))
        return false;
    m_units = total;
    return true;
}

void FixedSum::add(double value)
{
    // NaN and infinities are skipped silently, because this overload has no result to report them.
    if (!std::isfinite(value))
        return;
    char buf[40];
    // std::to_chars without a format writes the shortest text that reads back to the same double,
    // so 0.1 adds exactly 1000 units.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    add(QStringView(QString::fromLatin1(buf, res.ptr - buf)));
}

QString FixedSum::text() const
{
    if (m_units == 0)
        return QStringLiteral("0");
    const bool negative = m_units < 0;
    // |units| of a qint64 fits an unsigned; 15 digits or fewer are exact number text.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    // From 10^15 units upward, that is 10^11 and more, the text comes from the double through
    // numberText, since that form keeps at most 15 significant digits.
    if (magnitude >= 1000000000000000ULL)
        return numberText(value());
    const quint64 whole = magnitude / kScale;
    // The fraction holds ten-thousandths; its trailing zeros are removed and the rest is
    // left-padded back to the remaining decimal count: 125 units give "0.0125" and 35000 give
    // "3.5".
    quint64 fraction = magnitude % kScale;
    QString out = negative ? QStringLiteral("-") : QString();
    out += QString::number(whole);
    if (fraction != 0) {
        int decimals = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        out += u'.' + QString::number(fraction).rightJustified(decimals, u'0');
    }
    return out;
}

QString decimalText(QStringView text, int atLeast, int atMost)
{
    // This trim uses Qt's wider notion of blank, but readNumber still decides whether the text is
    // a number at all.
    QStringView t = text.trimmed();
    double value = 0;
    if (!readNumber(t, &value))
        return text.toString();
    QString plain;
    if (t.contains(u'e') || t.contains(u'E')) {
        // Exponent form: write the digits out (beyond 15 significant ones a double has no more).
        plain = QString::number(value, 'f', atMost >= 0 ? atMost + 1 : 15);
        t = plain;
    }
    const bool negative = t.startsWith(u'-');
    // The sign is taken off so that the rounding below works on digits alone; it is put back at
    // the end.
    if (negative || t.startsWith(u'+'))
        t = t.mid(1);
    const qsizetype point = t.indexOf(u'.');
    QString whole = (point < 0 ? t : t.left(point)).toString();
    QString fraction = point < 0 ? QString() : t.mid(point + 1).toString();
    // A missing whole part, as in ".5", is shown as "0". The whole part's digits are otherwise
    // kept as written.
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    if (atMost >= 0 && fraction.size() > atMost) {
        // Only the first cut digit decides, so "2.675" with atMost 2 rounds up on the '5'; with
        // atMost 0 the fraction becomes empty.
        const bool up = fraction.at(atMost) >= u'5';
        fraction.truncate(atMost);
        if (up) {
            // Carry through the kept digits, then into the whole part.
            QString digits = whole + fraction;
            qsizetype i = digits.size() - 1;
            // Nines turn into zeros leftward until a digit can be raised; when all were nines a 1
            // is put in front: "9.995" with two decimals gives "999", then "000", then "1000",
            // which is split back into "10" and "00".
            while (i >= 0 && digits.at(i) == u'9')
                digits[i--] = u'0';
            if (i >= 0)
                digits[i] = QChar(digits.at(i).unicode() + 1);
            else
                digits.prepend(u'1');
            whole = digits.left(digits.size() - fraction.size());
            fraction = digits.right(fraction.size());
        }
    }
    if (atLeast > fraction.size())
        fraction += QString(atLeast - fraction.size(), u'0');
    QString out = whole;
    if (!fraction.isEmpty())
        out += u'.' + fraction;
    // A result of zeros and points alone loses its minus sign, so "-0.004" with two decimals gives
    // "0.00" and not "-0.00".
    const bool zero = std::all_of(out.cbegin(), out.cend(), [](QChar c) { return c == u'0' || c == u'.'; });
    return negative && !zero ? u'-' + out : out;
}

QString moneyText(QStringView text)
{
    double value = 0;
    // This check keeps non-number text, such as an empty cell or a withheld figure, exactly as it
    // was, including blanks.
    if (!readNumber(text, &value))
        return text.toString();
    QString out = decimalText(text, 2, 4);
    const qsizetype point = out.indexOf(u'.');
    // Zeros past the cents say nothing ("3.3000" from "3.30000").
    while (point >= 0 && out.size() - point - 1 > 2 && out.endsWith(u'0'))
        out.chop(1);
    return out;
}


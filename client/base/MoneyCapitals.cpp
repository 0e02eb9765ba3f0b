#include "base/MoneyCapitals.h"

#include "base/NumberText.h"

#include <QRegularExpression>

#include <cmath>

namespace {

const QChar kDigits[] = {u'零', u'壹', u'贰', u'叁', u'肆', u'伍', u'陆', u'柒', u'捌', u'玖'};
const QChar kPlaces[] = {QChar(), u'拾', u'佰', u'仟'};
// The unit closing each group of four digits, from the ones upwards.
const char16_t *const kGroups[] = {u"", u"万", u"亿", u"万亿"};
constexpr qint64 kLimitFen = 10000000000000000LL; // 万亿 × 10000, in fen

// The amount in fen, rounded half away from zero on its decimal digits. False for no number.
bool toFen(QStringView text, qint64 *fen)
{
    double value = 0;
    if (!readNumber(text, &value))
        return false;
    static const QRegularExpression plain(QStringLiteral("^\\s*(-?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = plain.match(text.toString());
    if (!m.hasMatch()) {
        // Exponent form: small enough for a double to hold the fen exactly.
        if (!(std::abs(value) < 1e15))
            return false;
        *fen = std::llround(value * 100);
        return true;
    }
    const QString whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
    const QString fraction = m.captured(3) + QStringLiteral("000");
    if (whole.size() > 15)
        return false;
    qint64 result = whole.toLongLong() * 100 + fraction.left(2).toLongLong();
    if (fraction[2] >= u'5')
        ++result;
    *fen = m.captured(1).isEmpty() ? result : -result;
    return true;
}

// The yuan in capitals, without "元"; empty for zero.
QString yuanInCapitals(qint64 yuan)
{
    const QString digits = QString::number(yuan);
    QString out;
    bool gap = false;        // a zero is owed before the next digit written
    bool groupUsed = false;  // the current group of four has a digit other than zero
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const int place = int(digits.size() - 1 - i);
        const int digit = digits[i].digitValue();
        if (digit == 0) {
            gap = !out.isEmpty();
        } else {
            if (gap)
                out += kDigits[0];
            gap = false;
            out += kDigits[digit];
            if (place % 4)
                out += kPlaces[place % 4];
            groupUsed = true;
        }
        if (place % 4 == 0 && place > 0) {
            if (groupUsed)
                out += QString::fromUtf16(kGroups[place / 4]);
            groupUsed = false;
        }
    }
    return out;
}

} // namespace

QString moneyInCapitals(QStringView amount)
{
    qint64 fen = 0;
    if (!toFen(amount, &fen) || fen <= -kLimitFen || fen >= kLimitFen)
        return QString();
    if (fen == 0)
        return QStringLiteral("零元整");
    QString out = fen < 0 ? QStringLiteral("负") : QString();
    fen = std::abs(fen);
    const qint64 yuan = fen / 100;
    const int jiao = int(fen / 10 % 10), cents = int(fen % 10);
    if (yuan > 0)
        out += yuanInCapitals(yuan) + u'元';
    if (jiao == 0 && cents == 0)
        return out + u'整';
    // An empty 元 place before 角, or an empty 角 between 元 and 分, is written as 零.
    if (yuan > 0 && (jiao == 0 || yuan % 10 == 0))
        out += kDigits[0];
    if (jiao > 0)
        out += kDigits[jiao] + QStringLiteral("角");
    if (cents == 0)
        return out + u'整';
    return out + kDigits[cents] + u'分';
}

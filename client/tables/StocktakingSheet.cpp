/*
 * Keeps a stocktaking's rows and works all quantities as signed 64-bit counts of millionths, so
 * sums and differences are exact. readMillionths reads quantity text and millionthsText writes it
 * back in a canonical form without trailing zeros, so comparing that text with "0" is reliable.
 * Counts change through setCounted and addOne. Differences, the row totals, the confirmation
 * question and the request lines are derived from the stored text on each call.
 */
#include "tables/StocktakingSheet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 kScale = 1000000;
// The largest quantity the service keeps (10^12 units).
constexpr qint64 kMaxUnits = 1000000000000LL;

} // namespace

bool StocktakingSheet::readMillionths(QStringView raw, qint64 *value)
{
    const QStringView text = raw.trimmed();
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == u'-';
    if (negative)
        ++i;
    qint64 whole = 0, fraction = 0;
    int wholeDigits = 0, decimals = 0;
    // Only ASCII digits count; other scripts' digits stop the scan and fail below. The 13-digit
    // limit keeps whole within qint64 before it is compared with kMaxUnits.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        whole = whole * 10 + (text[i].unicode() - '0');
        if (++wholeDigits > 13)
            return false;
    }
    if (i < text.size() && text[i] == u'.') {
        for (++i; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            if (++decimals > 6)
                return false;
            fraction = fraction * 10 + (text[i].unicode() - '0');
        }
    }
    // Rejects trailing text, a sign or point alone, and more than kMaxUnits whole units. Example:
    // "2.5" gives whole 2 and fraction 5 with one decimal, scaled below to 500000, so m is
    // 2500000; "5." and ".5" are accepted.
    if (i != text.size() || wholeDigits + decimals == 0 || whole > kMaxUnits)
        return false;
    for (int d = decimals; d < 6; ++d)
        fraction *= 10;
    const qint64 m = whole * kScale + fraction;
    *value = negative ? -m : m;
    return true;
}

QString StocktakingSheet::millionthsText(qint64 value)
{
    const bool negative = value < 0;
    // Example: 250 prints as "0" plus "000250", chopped to "00025", giving "0.00025"; -1000000
    // gives "-1"; zero gives "0" without a sign.
    const quint64 magnitude = negative ? quint64(-value) : quint64(value);
    QString text = QString::number(magnitude / kScale);
    QString fraction = QString::number(magnitude % kScale).rightJustified(6, u'0');
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + text : text;
}

void StocktakingSheet::setRows(QList<Row> rows)
{
    m_rows = std::move(rows);
}

QString StocktakingSheet::setCounted(int index, const QString &typed)
{
    // index must be a valid row; blank text clears the count.
    Row &r = m_rows[index];
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        r.counted.clear();
        return {};
    }
    qint64 m = 0;
    if (!readMillionths(text, &m))
        return QStringLiteral("盘点数量不是有效的数字（最多六位小数）: %1").arg(text);
    if (m < 0)
        return QStringLiteral("盘点数量不能为负数: %1").arg(text);
    // Stores canonical text, so " 3.50 " is kept as "3.5".
    r.counted = millionthsText(m);
    return {};
}

QString StocktakingSheet::difference(int index) const
{
    const Row &r = m_rows.at(index);
    qint64 counted = 0, book = 0;
    if (r.counted.isEmpty() || !readMillionths(r.counted, &counted))
        return {};
    // A stock the service sends empty counts as none.
    if (!r.book.trimmed().isEmpty() && !readMillionths(r.book, &book))
        return {};
    return millionthsText(counted - book);
}

bool StocktakingSheet::differs(int index) const
{
    const QString d = difference(index);
    // Relies on millionthsText writing zero as exactly "0".
    return !d.isEmpty() && d != u"0";
}

int StocktakingSheet::find(const QString &code) const
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        return -1;
    // Product numbers are searched over all rows before any barcode, so a number match wins over a
    // barcode match in an earlier row.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].num == wanted)
            return i;
    for (int i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].barcode.isEmpty() && m_rows[i].barcode == wanted)
            return i;
    return -1;
}

void StocktakingSheet::addOne(int index)
{
    Row &r = m_rows[index];
    qint64 counted = 0;
    if (!r.counted.isEmpty())
        readMillionths(r.counted, &counted);
    // One piece is kScale millionths: a count of 2.5 becomes 3.5.
    r.counted = millionthsText(counted + kScale);
}

int StocktakingSheet::countedRows() const
{
    int n = 0;
    for (const Row &r : m_rows)
        n += r.counted.isEmpty() ? 0 : 1;
    return n;
}

int StocktakingSheet::differingRows() const
{
    int n = 0;
    for (int i = 0; i < m_rows.size(); ++i)
        n += differs(i) ? 1 : 0;
    return n;
}

QString StocktakingSheet::netDifference() const
{
    qint64 sum = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        qint64 d = 0;
        // Uncounted or unreadable rows give empty text, which readMillionths rejects, so they add
        // nothing.
        if (readMillionths(difference(i), &d))
            sum += d;
    }
    return millionthsText(sum);
}

QString StocktakingSheet::confirmationText() const
{
    const QString net = netDifference();
    QString change;
    // net is canonical text, so a zero sum is exactly "0"; a loss is shown without its minus sign.
    if (net == u"0")
        change = QStringLiteral("盈亏相抵为0");
    else if (net.startsWith(u'-'))
        change = QStringLiteral("合计盘亏 %1").arg(net.mid(1));
    else
        change = QStringLiteral("合计盘盈 %1").arg(net);
    return QStringLiteral("共盘点%1种商品，其中%2种与账面数量不同，%3。确定保存吗？")
        .arg(countedRows())
        .arg(differingRows())
        .arg(change);
}

QStringList StocktakingSheet::requestLines(int enterpriseId, int userId, int warehouseId, const QString &number,
                                           const QString &date, const QString &comment) const
{
    // Each counted row becomes an object with productId and its count as a string; the other
    // values are joined to their keys as given.
    QJsonArray details;
    for (const Row &r : m_rows)
        if (!r.counted.isEmpty())
            details.append(QJsonObject{{QStringLiteral("productId"), r.productId},
                                       {QStringLiteral("stocktakingQuantity"), r.counted}});
    return {QStringLiteral("enterpriseId=%1").arg(enterpriseId),
            QStringLiteral("userId=%1").arg(userId),
            QStringLiteral("stocktakingNum=") + number,
            QStringLiteral("stocktakingDate=") + date,
            QStringLiteral("warehouseId=%1").arg(warehouseId),
            QStringLiteral("comment=") + comment,
            QStringLiteral("stocktakingDetails=") +
                QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))};
}

/*
 * Holds the data that sets the purchase and sale bill pages apart, and writes the texts a bill
 * request is made of. makeSide derives every wire key from the stem "purchase" or "sale", and
 * purchase() and sale() each build their BillSide once on first use. billNumber, billDateText and
 * readBillDate fix the number and date forms. lineArrayJson hand-writes the line array in a fixed
 * CRLF layout, using appendJsonString for the escaping, and billRequestLines puts it last among
 * the key=value lines that PostForm sends.
 */
#include "bills/BillCalls.h"

#include "tables/BillLines.h"

namespace {

BillSide makeSide(bool sale)
{
    BillSide s;
    s.isSale = sale;
    const QString p = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
    const QString P = sale ? QStringLiteral("Sale") : QStringLiteral("Purchase");
    // The endpoint and keys follow from the stems: for purchase this gives "addPurchaseBill.do?",
    // "purchaseNum", "purchaseDetails", and so on, and customerId or supplierId for the party.
    s.addEndpoint = QStringLiteral("add%1Bill.do?").arg(P);
    s.detailEndpoint = QStringLiteral("get%1DetailById.do?").arg(P);
    s.detailIdKey = p + QStringLiteral("Id");
    s.numKey = p + QStringLiteral("Num");
    s.dateKey = p + QStringLiteral("Date");
    s.partyIdKey = sale ? QStringLiteral("customerId") : QStringLiteral("supplierId");
    s.typeKey = p + QStringLiteral("Type");
    s.partyNameKey = sale ? QStringLiteral("customerName") : QStringLiteral("supplierName");
    s.detailsKey = p + QStringLiteral("Details");
    s.quantityKey = p + QStringLiteral("Quantity");
    s.priceKey = p + QStringLiteral("Price");
    if (sale) {
        s.partyCaption = QStringLiteral("客户");
        s.partyMissing = QStringLiteral("客户必须选择");
        s.warehouseCaption = QStringLiteral("仓库");
        s.commentCaption = QStringLiteral("备注");
        // Eight widths, one for each grid column by position, from ProductId to SmallPhoto.
        s.widths = {87, 203, 229, 132, 158, 189, 125, 106};
        // Kind fields in order: type, entry caption, view caption, number prefix, actual label,
        // balance label. The return kind "-1" swaps received and paid in both footer labels.
        s.bill = {QStringLiteral("1"),    QStringLiteral("销售单"),   QStringLiteral("销售单查询"),
                  QStringLiteral("XSRK"), QStringLiteral("实收金额"), QStringLiteral("应收余额")};
        s.back = {QStringLiteral("-1"),   QStringLiteral("销售退货单"), QStringLiteral("销售退货单查询"),
                  QStringLiteral("XSTH"), QStringLiteral("实付金额"),   QStringLiteral("应付余额")};
    } else {
        s.partyCaption = QStringLiteral("供应商");
        s.partyMissing = QStringLiteral("供应商必须选择");
        s.warehouseCaption = QStringLiteral("仓    库");
        s.commentCaption = QStringLiteral("备    注");
        s.widths = {87, 200, 238, 124, 147, 155, 161, 106};
        s.bill = {QStringLiteral("1"),    QStringLiteral("采购单"),   QStringLiteral("采购单查询"),
                  QStringLiteral("CGRK"), QStringLiteral("实付金额"), QStringLiteral("应付余额")};
        s.back = {QStringLiteral("-1"),   QStringLiteral("采购退货单"), QStringLiteral("采购退货单查询"),
                  QStringLiteral("CGTH"), QStringLiteral("实收金额"),   QStringLiteral("应收余额")};
    }
    return s;
}

void appendJsonString(QString &out, const QString &value)
{
    out += u'"';
    for (QChar ch : value) {
        switch (ch.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\b':
            out += QStringLiteral("\\b");
            break;
        case u'\f':
            out += QStringLiteral("\\f");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (ch.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += u'"';
}

} // namespace

const BillSide::Kind *BillSide::kind(const QString &type) const
{
    // Only an exact match on "1" or "-1" finds a kind; callers fall back to bill when this returns
    // nullptr.
    if (type == bill.type)
        return &bill;
    if (type == back.type)
        return &back;
    return nullptr;
}

const BillSide &BillSide::purchase()
{
    // A function-local static is built once, on first call, and lives for the rest of the program,
    // so references to it stay valid.
    static const BillSide side = makeSide(false);
    return side;
}

const BillSide &BillSide::sale()
{
    static const BillSide side = makeSide(true);
    return side;
}

QString billNumber(const QString &prefix, const QDateTime &at)
{
    // The milliseconds are not zero-padded: 09:05:07.045 ends in "0745", while 09:05:07.450 ends
    // in "07450".
    return prefix + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(at.time().msec());
}

QString billDateText(const QDateTime &at)
{
    // Only a time of exactly 00:00:00.000 drops the time part.
    if (at.time() == QTime(0, 0))
        return at.toString(QStringLiteral("yyyy-MM-dd"));
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime readBillDate(const QString &text)
{
    const QString t = text.trimmed();
    static const char *const kForms[] = {
        "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-dd H:mm:ss",
        "yyyy-MM-dd HH:mm",
        "yyyy-MM-ddTHH:mm:ss",
        "yyyy-M-d H:mm:ss",
        "yyyy/M/d H:mm:ss",
        "yyyy/M/d H:mm",
        "yyyy-MM-dd",
        "yyyy-M-d",
        "yyyy/M/d",
    };
    // Forms are tried in listed order and the first valid parse wins. A format parse must match
    // the whole text, so a text with seconds never fits a form without them.
    for (const char *form : kForms) {
        const QDateTime at = QDateTime::fromString(t, QString::fromLatin1(form));
        if (at.isValid())
            return at;
    }
    return QDateTime();
}

QString lineArrayJson(const BillLines &lines, const QString &quantityKey, const QString &priceKey)
{
    QString out;
    bool any = false;
    const QString keys[3] = {QStringLiteral("productId"), quantityKey, priceKey};
    for (int row = 0; row < lines.count(); ++row) {
        // Lines without a product are left out, so blank or half-entered rows never reach the
        // request.
        if (!lines.hasProduct(row))
            continue;
        const QString values[3] = {lines.text(row, BillLines::ProductId),
                                   lines.text(row, BillLines::Quantity), lines.text(row, BillLines::Price)};
        // The first object opens the array with "[" and each later one is preceded by a comma, so
        // no trailing comma is written.
        out += any ? QStringLiteral(",\r\n  {\r\n") : QStringLiteral("[\r\n  {\r\n");
        any = true;
        for (int m = 0; m < 3; ++m) {
            out += QStringLiteral("    ");
            appendJsonString(out, keys[m]);
            out += u':';
            // Values are always written as JSON strings, numbers included, exactly as the table
            // texts stand.
            appendJsonString(out, values[m]);
            // The three members each take their own line, indented four spaces, and the object's
            // closing brace follows the last one.
            out += m < 2 ? QStringLiteral(",\r\n") : QStringLiteral("\r\n  }");
        }
    }
    return any ? out + QStringLiteral("\r\n]") : QStringLiteral("[]");
}

QStringList billRequestLines(const BillSide &side, const BillHeader &h, const QString &lineArray)
{
    // Values are joined as key=value, with no escaping at this point.
    const auto line = [](const QString &key, const QString &value) { return key + u'=' + value; };
    // The bill number, date and comment are trimmed; the party name and the three sums go as
    // given. The order is fixed and the line array comes last.
    return {
        line(side.numKey, h.number.trimmed()),
        line(side.dateKey, billDateText(h.date).trimmed()),
        line(side.partyIdKey, QString::number(h.partyId)),
        line(side.typeKey, h.type),
        line(QStringLiteral("warehouseId"), QString::number(h.warehouseId)),
        line(QStringLiteral("userId"), QString::number(h.userId)),
        line(QStringLiteral("payTypeId"), QString::number(h.payTypeId)),
        line(side.partyNameKey, h.partyName),
        line(QStringLiteral("payableSum"), h.payable),
        line(QStringLiteral("actualSum"), h.actual),
        line(QStringLiteral("balanceSum"), h.balance),
        line(QStringLiteral("comment"), h.comment.trimmed()),
        line(QStringLiteral("enterpriseId"), QString::number(h.enterpriseId)),
        line(side.detailsKey, lineArray),
    };
}

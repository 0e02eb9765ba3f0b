#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class RecordTable;
class BillLines;

/// Everything that differs between the purchase and the sale side of the bill pages and their
/// requests, as data: wire names, captions, messages and column widths.
struct BillSide
{
    bool isSale = false;
    QString addEndpoint;    ///< "addPurchaseBill.do?"
    QString detailEndpoint; ///< "getPurchaseDetailById.do?"
    QString detailIdKey;    ///< "purchaseId"
    QString numKey, dateKey, partyIdKey, typeKey, partyNameKey, detailsKey;
    QString quantityKey, priceKey; ///< members of a line ("purchaseQuantity", "purchasePrice")
    QString partyCaption;          ///< "供应商"
    QString partyMissing;          ///< "供应商必须选择"
    QString warehouseCaption;      ///< "仓    库"
    QString commentCaption;        ///< "备    注"
    QList<int> widths;             ///< grid widths by column position

    /// Per kind ("1", "-1"): captions, number prefix and the two footer labels.
    struct Kind
    {
        QString type;
        QString entryCaption;
        QString viewCaption;
        QString prefix;
        QString actualLabel;
        QString balanceLabel;
    };
    Kind bill, back; ///< kind "1" and "-1"
    /// The kind's row; nullptr for any other kind text.
    const Kind *kind(const QString &type) const;

    static const BillSide &purchase();
    static const BillSide &sale();
};

/// A new bill's number: the prefix, then yyyyMMddHHmmss and the milliseconds without leading
/// zeros (CGRK2019060309050745 at 09:05:07.045).
QString billNumber(const QString &prefix, const QDateTime &at);

/// The bill date as sent: "yyyy-MM-dd HH:mm:ss", or "yyyy-MM-dd" at exactly midnight.
QString billDateText(const QDateTime &at);
/// Reads a bill date back in any form the service gives: "yyyy-MM-dd HH:mm:ss",
/// "yyyy-MM-dd", "yyyy/M/d H:mm:ss" (with or without seconds), ISO "T". Invalid when none fits.
QDateTime readBillDate(const QString &text);

/// The line array of a bill: every line with a product, in table order, as JSON objects of
/// productId, quantity and price texts, in the fixed CRLF layout; "[]" when no line has one.
QString lineArrayJson(const BillLines &lines, const QString &quantityKey, const QString &priceKey);

/// The header of a bill as the page collects it at submit.
struct BillHeader
{
    QString number;
    QDateTime date;
    int partyId = 0;
    QString partyName;
    QString type;
    int warehouseId = 0;
    int userId = 0;
    int payTypeId = 0;
    QString payable;
    QString actual;
    QString balance;
    QString comment;
    int enterpriseId = 0;
};

/// The request lines of addPurchaseBill.do / addSaleBill.do, in their fixed order, with the
/// line array last.
QStringList billRequestLines(const BillSide &side, const BillHeader &header, const QString &lineArray);

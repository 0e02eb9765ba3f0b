/*
 * Turns a stored payment or receipt record into the printable bill form. The kind table gives the
 * title and labels, the login gives the shop, and the record's amount becomes both the bill's
 * single line and its paid total. A record of a kind outside 5 to 8 gives nothing, because
 * PaymentKind::of returns nullptr for it.
 */
#include "finance/PaymentPrint.h"

#include "finance/U_addBill.h"
#include "service/u_Public.h"

namespace {

// What the money of each kind pays for, as the bill's one line says it.
QString purpose(int billType)
{
    // Codes outside 5 to 8 give an empty purpose. printedPayment never gets here with such a code,
    // since it returns first on an unknown kind.
    switch (billType) {
    case 5:
        return QStringLiteral("支付供应商货款");
    case 6:
        return QStringLiteral("收回供应商退款");
    case 7:
        return QStringLiteral("收取客户货款");
    case 8:
        return QStringLiteral("退还客户货款");
    default:
        return QString();
    }
}

} // namespace

std::optional<PrintedBill> printedPayment(const LoginContext &login, const PaymentRecord &record)
{
    const PaymentKind *kind = PaymentKind::of(record.billType);
    if (!kind)
        return std::nullopt;
    PrintedBill bill;
    bill.shopId = login.enterpriseId;
    bill.shopName = login.enterpriseName;
    bill.shopAddress = login.enterpriseAddress;
    bill.shopPhone = login.enterprisePhone;
    bill.title = kind->caption;
    bill.number = record.number;
    bill.date = record.date;
    bill.partyLabel = kind->partyLabel;
    bill.party = record.party;
    bill.account = record.account;
    PrintedBillLine line;
    line.name = purpose(record.billType);
    // The amount is trimmed once and reused as the paid total, so the line and the total agree.
    // Rows from the cash flow arrive here with their sign already stripped by
    // TFgetAllBill::paymentToPrint.
    line.amount = record.amount.trimmed();
    bill.lines.append(line);
    bill.paidLabel = kind->amountLabel;
    bill.paid = line.amount;
    bill.operatorName = record.operatorName;
    bill.comment = record.comment;
    bill.itemTitle = QStringLiteral("款项");
    bill.receiverLabel = QStringLiteral("收款人");
    return bill;
}

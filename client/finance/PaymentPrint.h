#pragma once

#include "bills/BillPrint.h"

#include <QString>

#include <optional>

struct LoginContext;

/// A stored payment or receipt bill as a row of the cash flow holds it.
struct PaymentRecord
{
    int billType = 0; ///< 5 to 8
    QString number, date, party, account;
    QString amount; ///< the money moved, without the cash flow's sign
    QString operatorName, comment;
};

/// The payment or receipt bill as printed, on the same papers as the goods bills: the shop, the
/// kind as title, number, date, party and account, one line naming what the money was for with
/// its amount, the total and the amount in capitals, the operator and the signatures (the last
/// one "收款人"). Nothing for a kind other than 5 to 8.
std::optional<PrintedBill> printedPayment(const LoginContext &login, const PaymentRecord &record);

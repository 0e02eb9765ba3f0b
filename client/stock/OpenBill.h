#pragma once

#include <QString>

class PageHost;
class QWidget;

/// Opens a stored purchase or sale bill read-only from a row that only knows its number and
/// kind (a stock movement, a cash-flow bill): kinds 1 and 2 are purchases and their returns,
/// 3 and 4 sales and their returns. The bill is found through its summary (getAllPurchase.do
/// or getAllSale.do searched by the number). A kind without goods lines (stocktaking, payment
/// and receipt bills), a refusal or a number the summary does not hold is said in a message.
void openBillByNumber(PageHost &host, QWidget *page, int kind, const QString &number);

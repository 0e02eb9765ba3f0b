#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <functional>

class RecordTable;

/// Rules of the payment bills, the cash flow and the statements that need no window.
struct LoginContext;

namespace finance {

/// The shop as the heading of a printed list: "店铺：…　地址：…　电话：…", blanks left out.
QString shopHeading(const LoginContext &login);

/// Bill types (billType) as the cash flow shows them: 1 "采购入库" … 8 "付款单".
const QList<QPair<QString, QString>> &billTypeCaptions();
/// Party types (partyType): 1 "供应商", 2 "客户".
const QList<QPair<QString, QString>> &partyTypeCaptions();

/// Whether the cash flow shows a bill type's amounts negated: money that leaves the shop
/// (purchases, sale returns, payments to suppliers and to customers).
bool isOutgoing(int billType);

/// A field of the row being filled read as an integer or a decimal number. Text that is no
/// number, empty text included, throws ServiceError naming the field.
int integerField(const RecordTable &table, QStringView field);
double numberField(const RecordTable &table, QStringView field);

/// Computed fields of a cash-flow row: the two amounts signed by the bill type, and
/// "应收付余额" = "应收付金额" − "实收付金额".
void signCashFlowRow(RecordTable &table);
/// Computed field of a statement row: "应收付余额" = "应收付金额" − "实收付金额".
void balanceStatementRow(RecordTable &table);

/// The clock new payment bills and the cash flow's default range take their moment from;
/// tests fix it. nullptr: the real one.
void setClock(std::function<QDateTime()> clock);
QDateTime now();

} // namespace finance

/*
 * Finance record rules. It builds the shop heading text and holds the caption tables for the
 * bill-type and party-type codes. Helpers read RecordTable fields as integers or numbers and throw
 * ServiceError naming the field when the text does not parse. signCashFlowRow negates both amounts
 * for outgoing bill types and then derives the balance, while balanceStatementRow only derives it.
 * now() uses the clock set by setClock, or the system time when none is set.
 */
#include "finance/FinanceRules.h"

#include "service/u_Public.h"

#include "base/NumberText.h"
#include "base/ServiceError.h"
#include "tables/RecordTable.h"

#include <climits>

namespace finance {

QString shopHeading(const LoginContext &login)
{
    // The name is always included, even when empty. Address and phone are added only when not
    // blank after trimming, and the parts are joined with a full-width space.
    QStringList parts{QStringLiteral("店铺：") + login.enterpriseName};
    if (!login.enterpriseAddress.trimmed().isEmpty())
        parts << QStringLiteral("地址：") + login.enterpriseAddress.trimmed();
    if (!login.enterprisePhone.trimmed().isEmpty())
        parts << QStringLiteral("电话：") + login.enterprisePhone.trimmed();
    return parts.join(QStringLiteral("　"));
}

namespace {

std::function<QDateTime()> &clock()
{
    // The clock starts out empty, so now() falls back to the system time until setClock is called.
    static std::function<QDateTime()> c;
    return c;
}

} // namespace

const QList<QPair<QString, QString>> &billTypeCaptions()
{
    // Codes 5 and 8 share one caption, as do 6 and 7.
    static const QList<QPair<QString, QString>> captions = {
        {QStringLiteral("1"), QStringLiteral("采购入库")}, {QStringLiteral("2"), QStringLiteral("采购退货")},
        {QStringLiteral("3"), QStringLiteral("销售出库")}, {QStringLiteral("4"), QStringLiteral("销售退货")},
        {QStringLiteral("5"), QStringLiteral("付款单")},   {QStringLiteral("6"), QStringLiteral("收款单")},
        {QStringLiteral("7"), QStringLiteral("收款单")},   {QStringLiteral("8"), QStringLiteral("付款单")},
    };
    return captions;
}

const QList<QPair<QString, QString>> &partyTypeCaptions()
{
    static const QList<QPair<QString, QString>> captions = {{QStringLiteral("1"), QStringLiteral("供应商")},
                                                            {QStringLiteral("2"), QStringLiteral("客户")}};
    return captions;
}

bool isOutgoing(int billType)
{
    return billType == 1 || billType == 4 || billType == 5 || billType == 8;
}

int integerField(const RecordTable &table, QStringView field)
{
    const QString text = table.text(field).trimmed();
    qint64 value = 0;
    // Reading into qint64 first lets out-of-range text such as "3000000000" fail the INT_MAX check
    // instead of wrapping.
    if (!readInteger(text, &value) || value < INT_MIN || value > INT_MAX)
        throw ServiceError(field.toString() + notAnIntegerMessage(text));
    return int(value);
}

double numberField(const RecordTable &table, QStringView field)
{
    const QString text = table.text(field).trimmed();
    double value = 0;
    if (!readNumber(text, &value))
        throw ServiceError(field.toString() + notANumberMessage(text));
    return value;
}

void signCashFlowRow(RecordTable &table)
{
    // Negation comes before the balance, so the balance carries the sign. Receivable 100 and paid
    // 40 become -100 and -40, giving a balance of -60.
    if (isOutgoing(integerField(table, u"单据类型"))) {
        for (QStringView field : {QStringView(u"应收付金额"), QStringView(u"实收付金额")})
            table.setField(field, numberText(0 - numberField(table, field)));
    }
    table.setField(u"应收付余额",
                   numberText(numberField(table, u"应收付金额") - numberField(table, u"实收付金额")));
}

void balanceStatementRow(RecordTable &table)
{
    table.setField(u"应收付余额",
                   numberText(numberField(table, u"应收付金额") - numberField(table, u"实收付金额")));
}

void setClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

} // namespace finance

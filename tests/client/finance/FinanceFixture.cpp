/*
 * Prepares each finance test with a fixed clock, a logged-in user with finance authority 1, and
 * stub replies listing two suppliers, two customers and two pay types. It also builds the JSON
 * rows those lists are made of.
 */
#include "FinanceFixture.h"

#include "finance/FinanceRules.h"

#include <QJsonArray>
#include <QTest>

void FinanceTest::SetUp()
{
    // A fixed clock makes the pages' default date ranges reproducible; TearDown passes nullptr so
    // later tests see the real clock.
    finance::setClock([] { return kNow; });
    host.loginContext().userName = QStringLiteral("张三");
    host.loginContext().financeAuthority = 1;
    stub.reply(
        QStringLiteral("getAllSupplier.do"),
        rowsReply(
            {partyRow(QStringLiteral("supplier"), 5, QStringLiteral("S1"), QStringLiteral("甲供应商")),
             partyRow(QStringLiteral("supplier"), 6, QStringLiteral("S2"), QStringLiteral("乙供应商"))}));
    stub.reply(
        QStringLiteral("getAllCustomer.do"),
        rowsReply(
            {partyRow(QStringLiteral("customer"), 15, QStringLiteral("C1"), QStringLiteral("丙客户")),
             partyRow(QStringLiteral("customer"), 16, QStringLiteral("C2"), QStringLiteral("丁客户"))}));
    // Pay type 4 现金 and supplier 5 甲供应商 are the ones that billRow rows name.
    stub.reply(QStringLiteral("getAllPayType.do"),
               rowsReply({paytypeRow(4, QStringLiteral("现金")), paytypeRow(9, QStringLiteral("银行卡"))}));
}

void FinanceTest::TearDown()
{
    finance::setClock(nullptr);
}

void FinanceTest::activate(QWidget *window)
{
    // A failed ASSERT here returns from activate only, not from the calling test.
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

QJsonObject partyRow(const QString &prefix, int id, const QString &num, const QString &name)
{
    // Keys take the prefix, so "supplier" gives supplierId, supplierNum and supplierName; valid is
    // the string "0".
    return QJsonObject{{prefix + QStringLiteral("Id"), id},
                       {prefix + QStringLiteral("Num"), num},
                       {prefix + QStringLiteral("Name"), name},
                       {QStringLiteral("valid"), QStringLiteral("0")}};
}

QJsonObject paytypeRow(int id, const QString &name)
{
    return QJsonObject{{QStringLiteral("payTypeId"), id},
                       {QStringLiteral("payTypeName"), name},
                       {QStringLiteral("money"), 0},
                       {QStringLiteral("valid"), QStringLiteral("0")}};
}

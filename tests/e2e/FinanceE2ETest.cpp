/*
 * Checks the finance windows against a live service. The fixture creates one supplier, customer,
 * warehouse, account and product. The test posts a purchase of 100 paid 60 and an unpaid sale of
 * 40 straight to the bill endpoints, then settles through the bill dialogs of the supplier and
 * customer statements. After each payment the statements, the account's money and the cash flow
 * windows are read back and compared with figures worked out from those two bills. Helpers read
 * ids back from list endpoints and drive modal dialogs through onNextModal.
 */
#include "LiveServer.h"

#include "UiHelpers.h"
#include "base/NumberText.h"
#include "bills/BillCalls.h"
#include "finance/U_addBill.h"
#include "finance/U_getAllBill.h"
#include "finance/U_getBillByPartyType.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Lets gtest print QString values as quoted text in failure output.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

/// A shop with a supplier, a customer, a warehouse, an account and a product, a purchase paid
/// in part and a sale not paid at all, all posted through the service's own endpoints; the
/// payments then go through the windows.
class FinanceE2ETest : public ::testing::Test
{
protected:
    // The product type is read back instead of created, and the test stops if the service lists
    // none.
    void SetUp() override
    {
        add(QStringLiteral("addSupplier.do"), {shop(), "supplierNum=S1", "supplierName=甲供应商"});
        add(QStringLiteral("addCustomer.do"), {shop(), "customerNum=C1", "customerName=乙客户"});
        add(QStringLiteral("addWarehouse.do"), {shop(), "warehouseNum=W1", "warehouseName=一号仓"});
        add(QStringLiteral("addPayType.do"), {shop(), "payTypeName=现金"});
        const QJsonArray types =
            list(QStringLiteral("getAllProductType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        add(QStringLiteral("addProduct.do"),
            {shop(), "productNum=P001", "productName=螺丝",
             QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt()),
             "supplierId=0", "buyPrice=2.5", "salePrice=4"});
    }

    // The shop line the host gives for the logged-in enterprise; every add and list call carries
    // it.
    QString shop() const { return host.shopLine(); }
    void add(const QString &endpoint, const QStringList &lines) { host.add(endpoint, lines); }
    QJsonArray list(const QString &endpoint, const QStringList &lines) { return host.list(endpoint, lines); }
    QString idOf(const QString &endpoint, const QString &key)
    {
        // Returns the given field of the first listed row as text, or an empty string when the
        // list is empty.
        const QJsonArray rows = list(endpoint, {shop(), "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[key]);
    }
    QString moneyOfAccount()
    {
        // The first listed account's money as text, or empty when no account is listed.
        const QJsonArray rows =
            list(QStringLiteral("getAllPayType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()["money"]);
    }
    /// A goods bill of 40 pieces at 2.5 (purchase) or 10 at 4 (sale), with its actual sum.
    void postGoodsBill(bool sale, const QString &number, const QString &actual)
    {
        // The prefix builds every bill field name, for example purchaseNum, purchaseDetails or
        // saleQuantity.
        const QString p = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        // The payable follows the detail below: 40 × 2.5 = 100 for the purchase, and 10 × 4 = 40
        // for the sale.
        const QString payable = sale ? QStringLiteral("40") : QStringLiteral("100");
        const QString productId = idOf(QStringLiteral("getAllProduct.do"), QStringLiteral("productId"));
        const QString partyId = sale
                                    ? idOf(QStringLiteral("getAllCustomer.do"), QStringLiteral("customerId"))
                                    : idOf(QStringLiteral("getAllSupplier.do"), QStringLiteral("supplierId"));
        // Posts to addPurchaseBill.do or addSaleBill.do with type 1. The balance is payable minus
        // actual, so the purchase with 60 paid gets 100 − 60 = 40. An actual of "0" sends
        // payTypeId=0, naming no account, and the details array is built as JSON text with the
        // prefixed keys.
        add(QStringLiteral("add%1Bill.do").arg(sale ? QStringLiteral("Sale") : QStringLiteral("Purchase")),
            {p + "Num=" + number, p + "Date=" + billDateText(QDateTime::currentDateTime()),
             (sale ? "customerId=" : "supplierId=") + partyId, p + "Type=1",
             "warehouseId=" + idOf(QStringLiteral("getAllWarehouse.do"), QStringLiteral("warehouseId")),
             QStringLiteral("userId=%1").arg(host.login().userId),
             "payTypeId=" + (actual == u"0"
                                 ? QStringLiteral("0")
                                 : idOf(QStringLiteral("getAllPayType.do"), QStringLiteral("payTypeId"))),
             (sale ? "customerName=乙客户" : "supplierName=甲供应商"), "payableSum=" + payable,
             "actualSum=" + actual, "balanceSum=" + numberText(payable.toDouble() - actual.toDouble()),
             "comment=", shop(),
             p + "Details=[{\"productId\":\"" + productId + "\",\"" + p + "Quantity\":\"" +
                 (sale ? "10" : "40") + "\",\"" + p + "Price\":\"" + (sale ? "4" : "2.5") + "\"}]"});
    }

    // The host's newest page cast to the wanted window type, or null when it is another type,
    // which the tests assert against.
    template <class Page> static Page *lastPage(LiveHost &host)
    {
        return qobject_cast<Page *>(host.lastPage());
    }
    static QString cell(RecordTable *table, int row, const QString &field)
    {
        // Looks the column up by field name each time, so checks do not depend on column order.
        return table->text(row, table->fieldIndex(field));
    }
    /// The row of a statement or cash flow whose field holds the text; -1 when none.
    static int rowOf(RecordTable *table, const QString &field, const QString &text)
    {
        // Scans from the top and returns the first matching row.
        for (int row = 0; row < table->count(); ++row)
            if (cell(table, row, field) == text)
                return row;
        return -1;
    }
    /// Pays through the statement's bill button: party and account by Enter on their exact
    /// names, the amount typed, "确定". Returns the bill number the dialog proposed.
    static QString payThroughDialog(QPushButton *button, const QString &party, const QString &amount)
    {
        QString number;
        // The dialog is modal and blocks inside click(), so its handling is queued before the
        // click, and the proposed number comes back through the captured reference.
        onNextModal([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFaddBill *>(modal);
            // A failed assertion here leaves only the handler; the number stays empty, and the
            // prefix check after the call fails.
            ASSERT_NE(dialog, nullptr);
            number = dialog->Edit_Num->text();
            dialog->SearchBox_Name->setText(party);
            // Enter on each box's inner edit takes the record with that exact name, as on the bill
            // pages.
            QTest::keyClick(dialog->SearchBox_Name->edit(), Qt::Key_Return);
            dialog->SearchBox_Paytype->setText(QStringLiteral("现金"));
            QTest::keyClick(dialog->SearchBox_Paytype->edit(), Qt::Key_Return);
            dialog->Edit_ActualSum->setText(amount);
            dialog->BitBtn1->click();
            // If the dialog is still open after OK, for example because the payment was refused,
            // it is rejected so that click() can return.
            if (dialog->isVisible())
                dialog->reject();
        });
        button->click();
        return number;
    }

    LiveHost host;
    MessageRecorder messages;
};

TEST_F(FinanceE2ETest, PaymentsThroughTheWindowsSettleTheStatementsAndShowInTheCashFlow)
{
    // The purchase pays 60 of 100 from the account. The sale pays nothing and names no account, so
    // the account stands at -60.
    postGoodsBill(false, QStringLiteral("CGRK-E2E-1"), QStringLiteral("60"));
    postGoodsBill(true, QStringLiteral("XSRK-E2E-1"), QStringLiteral("0"));
    ASSERT_EQ(moneyOfAccount(), QStringLiteral("-60"));

    // The supplier is owed 40; paying it through "付款单" settles the statement, which reloads.
    TFgetBillByPartyType::bShowFind(host, 1);
    auto *suppliers = lastPage<TFgetBillByPartyType>(host);
    ASSERT_NE(suppliers, nullptr);
    int row = rowOf(suppliers->ds_DataSet, QStringLiteral("单位名称"), QStringLiteral("甲供应商"));
    ASSERT_GE(row, 0);
    // The supplier's balance is 100 − 60 = 40.
    EXPECT_EQ(cell(suppliers->ds_DataSet, row, QStringLiteral("应收付余额")), QStringLiteral("40"));
    const QString payment =
        payThroughDialog(suppliers->BitBtn_add, QStringLiteral("甲供应商"), QStringLiteral("40"));
    // Numbers proposed by the supplier dialog start with GYSFK, and those from the customer dialog
    // with KHCK.
    ASSERT_TRUE(payment.startsWith(QStringLiteral("GYSFK")));
    EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList());
    // The row is looked up again because the statement reloads after the payment; 60 + 40 = 100
    // paid leaves a balance of 0.
    row = rowOf(suppliers->ds_DataSet, QStringLiteral("单位名称"), QStringLiteral("甲供应商"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(suppliers->ds_DataSet, row, QStringLiteral("应收付金额")), QStringLiteral("100"));
    EXPECT_EQ(cell(suppliers->ds_DataSet, row, QStringLiteral("实收付金额")), QStringLiteral("100"));
    EXPECT_EQ(cell(suppliers->ds_DataSet, row, QStringLiteral("应收付余额")), QStringLiteral("0"));

    // The customer owes 40; a receipt of 15 through "收款单" lowers that by 15.
    TFgetBillByPartyType::bShowFind(host, 2);
    auto *customers = lastPage<TFgetBillByPartyType>(host);
    ASSERT_NE(customers, nullptr);
    row = rowOf(customers->ds_DataSet, QStringLiteral("单位名称"), QStringLiteral("乙客户"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(customers->ds_DataSet, row, QStringLiteral("应收付余额")), QStringLiteral("40"));
    const QString receipt =
        payThroughDialog(customers->BitBtn_add, QStringLiteral("乙客户"), QStringLiteral("15"));
    ASSERT_TRUE(receipt.startsWith(QStringLiteral("KHCK")));
    row = rowOf(customers->ds_DataSet, QStringLiteral("单位名称"), QStringLiteral("乙客户"));
    ASSERT_GE(row, 0);
    // 40 − 15 = 25 remains, and the account goes to -60 − 40 + 15 = -85.
    EXPECT_EQ(cell(customers->ds_DataSet, row, QStringLiteral("应收付余额")), QStringLiteral("25"));

    // The account moved by exactly what was paid and received.
    EXPECT_EQ(moneyOfAccount(), QStringLiteral("-85"));

    // The cash flow of all parties: every bill, signed by the direction of its money.
    TFgetAllBill::bShowForm(host);
    auto *flow = lastPage<TFgetAllBill>(host);
    ASSERT_NE(flow, nullptr);
    // Four bills are expected: the two goods bills and the two payments.
    ASSERT_EQ(flow->ds_DataSet->count(), 4);
    // Money going out is negative. The purchase therefore shows -100, -60 and -40, and the payment
    // of 40 shows actual -40 with balance +40, which cancels the purchase's -40.
    const struct
    {
        QString number;
        const char *type, *payable, *actual, *balance;
    } bills[] = {
        {QStringLiteral("CGRK-E2E-1"), "采购入库", "-100", "-60", "-40"},
        {QStringLiteral("XSRK-E2E-1"), "销售出库", "40", "0", "40"},
        {payment, "付款单", "0", "-40", "40"},
        {receipt, "收款单", "0", "15", "-15"},
    };
    for (const auto &b : bills) {
        SCOPED_TRACE(b.number.toStdString());
        const int r = rowOf(flow->ds_DataSet, QStringLiteral("单据编号"), b.number);
        ASSERT_GE(r, 0);
        // The type is read from the grid's shown text, not from the table cell.
        EXPECT_EQ(flow->DBGridEh1->shownText(r, QStringLiteral("单据类型")), QString::fromUtf8(b.type));
        EXPECT_EQ(cell(flow->ds_DataSet, r, QStringLiteral("应收付金额")), QString::fromLatin1(b.payable));
        EXPECT_EQ(cell(flow->ds_DataSet, r, QStringLiteral("实收付金额")), QString::fromLatin1(b.actual));
        EXPECT_EQ(cell(flow->ds_DataSet, r, QStringLiteral("应收付余额")), QString::fromLatin1(b.balance));
    }

    // Each party's own cash flow, opened from its statement row, sums to its statement totals:
    // the supplier's money goes out, so its sums carry the opposite sign.
    const struct
    {
        TFgetBillByPartyType *statement;
        const char *party, *caption;
        int sign;
    } parties[] = {
        {suppliers, "甲供应商", "甲供应商流水账", -1},
        {customers, "乙客户", "乙客户流水账", 1},
    };
    for (const auto &p : parties) {
        SCOPED_TRACE(p.caption);
        RecordTable *table = p.statement->ds_DataSet;
        // Choosing the statement row makes the update button open that party's own flow.
        table->setCurrentRow(rowOf(table, QStringLiteral("单位名称"), QString::fromUtf8(p.party)));
        p.statement->BitBtn_update->click();
        auto *own = lastPage<TFgetAllBill>(host);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->windowTitle(), QString::fromUtf8(p.caption));
        // Each party has two bills: its goods bill and its payment.
        EXPECT_EQ(own->ds_DataSet->count(), 2);
        const int r = table->currentRow();
        for (const QString field :
             {QStringLiteral("应收付金额"), QStringLiteral("实收付金额"), QStringLiteral("应收付余额")}) {
            SCOPED_TRACE(field.toStdString());
            // Footer sums equal the statement row times the sign. The supplier's -100 + 0, -60 −
            // 40 and -40 + 40 give -100, -100 and 0 against 100, 100 and 0. The customer's 40 + 0,
            // 0 + 15 and 40 − 15 give 40, 15 and 25.
            EXPECT_EQ(own->DBGridEh1->footerText(field).toDouble(),
                      p.sign * cell(table, r, field).toDouble());
        }
    }
    // No error message may have appeared anywhere in the run.
    EXPECT_EQ(messages.texts(Messages::Kind::Error), QStringList());
}

} // namespace

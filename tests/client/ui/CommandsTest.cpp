/*
 * Table-driven tests of the main window's menu commands. Each case names a QAction by object name,
 * together with either the page class it docks as a tab or the modal window class it opens. The
 * fixture stubs the list endpoints with empty arrays so opened pages show no messages, and it
 * builds a login context. One test triggers every listed command on a fresh window, cancelling any
 * modal through onNextModal. The other checks that each visible command missing from the table
 * opens no page and reports that it is not open yet.
 */
#include "UiFixtures.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "app/Commands.h"
#include "app/U_main.h"
#include "service/u_Public.h"
#include "widgets/PageControl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QSet>

namespace {

/// What a command of the menus opens: a page docked as a tab, or a modal window (a picker, the
/// login window) that the test cancels.
struct CommandCase
{
    // The QAction's object name, looked up through TFmain::action().
    const char *command;
    const char *pageClass;  ///< the docked page's class; nullptr when the command opens no page
    const char *modalClass; ///< the modal window's class; nullptr when none
    const char *tabText = nullptr; ///< the page's tab caption when it is not the command's text
};

// Several commands share a class, for example both purchase bill commands open TFbillPurchase. The
// three stock commands open the warehouse picker first, and cancelling it opens nothing. The
// stock-warning page is the one whose tab caption differs from its command's text.
const CommandCase kCommandCases[] = {
    {"Action_product", "TFproduct", nullptr},
    {"Action_producttype", "TFproducttype", nullptr},
    {"Action_supplier", "TFsupplier", nullptr},
    {"Action_customer", "TFcustomer", nullptr},
    {"Action_paytype", "TFpaytype", nullptr},
    {"Action_warehouse", "TFwarehouse", nullptr},
    {"Action_productList", nullptr, "TFaddProductList"},
    {"Action_inPurchaseBill", "TFbillPurchase", nullptr},
    {"Action_OutPurchaseBill", "TFbillPurchase", nullptr},
    {"Action_inSaleBill", "TFbillSale", nullptr},
    {"Action_OutSaleBill", "TFbillSale", nullptr},
    {"Action_login", nullptr, "TFlogin"},
    // The payment dialog by kind, the cash flow and the statements.
    {"Action_addBill5", nullptr, "TFaddBill"},
    {"Action_addBill6", nullptr, "TFaddBill"},
    {"Action_addBill7", nullptr, "TFaddBill"},
    {"Action_addBill8", nullptr, "TFaddBill"},
    {"Action_getAllBill", "TFgetAllBill", nullptr},
    {"Action_getBillByPartyType1", "TFgetBillByPartyType", nullptr},
    {"Action_getBillByPartyType2", "TFgetBillByPartyType", nullptr},
    // The warehouse comes first; a cancelled picker opens nothing.
    {"Action_Stock", nullptr, "TFqueryWarehouse"},
    {"Action_getProductChangeList", nullptr, "TFqueryWarehouse"},
    {"Action_stocktaking", nullptr, "TFqueryWarehouse"},
    {"Action_getStockWarning", "TFstock", nullptr, "库存预警查询"},
    {"Action_getAllPurchase", "TFgetAllPurchase", nullptr},
    {"Action_getAllSale", "TFgetAllSale", nullptr},
    {"Action_businessAnalysis", "TFbusinessAnalysis", nullptr},
    {"Action_outbox", "TFoutbox", nullptr},
};

class CommandsTest : public ::testing::Test
{
protected:
    // The list endpoints are stubbed with empty arrays, which lets every page load without a
    // message. The login comes from loginPayload(1).
    CommandsTest()
    {
        for (const char *list : {"getAllProduct.do", "getAllProductType.do", "getAllSupplier.do",
                                 "getAllCustomer.do", "getAllPayType.do", "getAllWarehouse.do",
                                 "getStockWarning.do", "getAllPurchase.do", "getAllSale.do", "getAllBill.do",
                                 "getBillByPartyType.do", "getBusinessAnalysis.do"})
            stub.reply(QString::fromLatin1(list), StubReply::ok(QJsonArray()));
        login = LoginContext::fromJson(loginPayload(1));
    }

    StubService stub;
    // The stub is declared first, so it already exists when the service is built from its base
    // URL.
    ServiceClient service{stub.baseUrl()};
    LoginContext login;
    TempSettings settings;
    MessageRecorder messages;
};

// A new window per case keeps the pages of earlier cases from changing the count. The modal
// handler is registered before trigger() because the modal runs inside that call. For cases
// without a modal, modalClass stays empty and compares equal to fromLatin1(nullptr).
TEST_F(CommandsTest, EveryMenuCommandOpensThePageOfItsName)
{
    for (const CommandCase &c : kCommandCases) {
        SCOPED_TRACE(c.command);
        TFmain window(service, login, settings.folders);
        installCommands(window);
        window.show();
        QAction *command = window.action(QString::fromLatin1(c.command));
        ASSERT_NE(command, nullptr);
        const int pagesBefore = window.pageControl()->count();
        QString modalClass;
        if (c.modalClass) {
            onNextModal([&modalClass](QWidget *modal) {
                modalClass = QString::fromLatin1(modal->metaObject()->className());
                qobject_cast<QDialog *>(modal)->reject();
            });
        }
        command->trigger();
        EXPECT_EQ(modalClass, QString::fromLatin1(c.modalClass));
        if (c.pageClass) {
            ASSERT_EQ(window.pageControl()->count(), pagesBefore + 1);
            QWidget *page = window.pageControl()->currentPage();
            EXPECT_STREQ(page->metaObject()->className(), c.pageClass);
            // The caption is the command's own text unless the case names another.
            EXPECT_EQ(window.pageControl()->tabText(window.pageControl()->currentIndex()),
                      c.tabText ? QString::fromUtf8(c.tabText) : command->text());
        } else {
            EXPECT_EQ(window.pageControl()->count(), pagesBefore);
        }
        // On failure the recorded messages are printed joined by '|'.
        EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
        messages.clear();
    }
}

// Every visible command absent from the table must stay unbuilt: the fresh window's page count
// stays 0, and one info message quotes the command's text. A page opening here means the command
// belongs in kCommandCases.
TEST_F(CommandsTest, ACommandWhosePageIsNotBuiltSaysSo)
{
    TFmain window(service, login, settings.folders);
    installCommands(window);
    window.show();
    QSet<QString> listed;
    for (const CommandCase &c : kCommandCases)
        listed.insert(QString::fromLatin1(c.command));
    for (QAction *command : window.commands()) {
        // The hidden developer command is no menu item.
        if (listed.contains(command->objectName()) || !command->isVisible())
            continue;
        SCOPED_TRACE(command->objectName().toStdString());
        messages.clear();
        command->trigger();
        EXPECT_EQ(window.pageControl()->count(), 0) << "a page opened: add the command to the table";
        EXPECT_EQ(messages.texts(Messages::Kind::Info),
                  QStringList{QStringLiteral("“%1”功能尚未开放").arg(command->text())});
    }
}

} // namespace

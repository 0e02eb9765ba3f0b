/*
 * Drives six master-data kinds through their list pages against the live service, all in one fresh
 * shop. For each kind the test adds a record through the add dialog, finds it with the search box,
 * edits its remark and disables it. It then shows disabled records again and opens the kind's
 * picker to check that the record is left out. KindRoad rows hold what differs between kinds, and
 * each modal is answered by the action given to onNextModal before the click that opens it.
 * Records from earlier kinds stay in the shop while later kinds run.
 */
#include "LiveServer.h"

#include "StubService.h"
#include "UiHelpers.h"
#include "masterdata/MasterListPage.h"
#include "masterdata/MasterPicker.h"
#include "masterdata/MasterTable.h"
#include "masterdata/U_addProduct.h"
#include "masterdata/U_customer.h"
#include "masterdata/U_paytype.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_queryCustomer.h"
#include "masterdata/U_queryPaytype.h"
#include "masterdata/U_queryProduct.h"
#include "masterdata/U_queryProducttype.h"
#include "masterdata/U_querySupplier.h"
#include "masterdata/U_queryWarehouse.h"
#include "masterdata/U_supplier.h"
#include "masterdata/U_warehouse.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Fills a box by object name, whether it is a single-line or a multi-line edit; a name that
// matches neither fails the test.
void typeInto(QWidget *dialog, const QString &name, const QString &text)
{
    if (auto *edit = dialog->findChild<QLineEdit *>(name))
        edit->setText(text);
    else if (auto *memo = dialog->findChild<QPlainTextEdit *>(name))
        memo->setPlainText(text);
    else
        ADD_FAILURE() << "no box " << name.toStdString();
}

// Clicks a named push button. ASSERT_NE returns only from this helper, so the test goes on after
// reporting a missing button.
void click(QWidget *window, const char *name)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

using Typed = QList<QPair<QString, QString>>;
using PickerOpen = std::function<bool(PageHost &)>;

/// One kind's road through its windows against the real service.
struct KindRoad
{
    // The label that SCOPED_TRACE shows when a check fails.
    const char *what;
    // Opens the kind's list page on the host.
    std::function<bool(PageHost &)> openPage;
    PickerOpen openPicker; // with an empty search text, cancelled by the test
    Typed added;           // the new record's boxes (number and name)
    QString search;        // finds the new record
    // The column title whose texts are compared with nameValue.
    QString nameField;
    QString nameValue;
    bool chooseType = false; // products: the type is chosen through the type picker
};

// One field's text from each row the master table counts.
QStringList columnTexts(const RecordTable &table, const QString &field)
{
    QStringList out;
    for (int r = 0; r < masterRowCount(table); ++r)
        out << masterRowAt(table, r).text(field);
    return out;
}

// Each test gets a fresh shop through LiveHost.
class MasterDataE2ETest : public ::testing::Test
{
protected:
    LiveHost host;
    MessageRecorder messages;
};

TEST_F(MasterDataE2ETest, EachKindIsCreatedFoundEditedAndDisabledThroughItsWindows)
{
    const KindRoad roads[] = {
        {"product type",
         TFproducttype::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString n;
             // The found id and name are written into locals that the test ignores.
             return TFqueryProducttype::bShowFind(h, {}, id, n);
         },
         {{"Edit_Name", "端到端类型"}},
         "端到端",
         "类型名称",
         "端到端类型"},
        {"supplier",
         TFsupplier::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString n;
             return TFquerySupplier::bShowFind(h, {}, id, n);
         },
         {{"Edit_Num", "S-E2E"}, {"Edit_Name", "端到端供应商"}, {"Edit_Phone", "0571-1"}},
         "S-E2E",
         "供应商名称",
         "端到端供应商"},
        {"customer",
         TFcustomer::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString n;
             return TFqueryCustomer::bShowFind(h, {}, id, n);
         },
         {{"Edit_Num", "C-E2E"}, {"Edit_Name", "端到端客户"}},
         "C-E2E",
         "客户名称",
         "端到端客户"},
        {"warehouse",
         TFwarehouse::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString n;
             return TFqueryWarehouse::bShowFind(h, {}, id, n);
         },
         {{"Edit_Num", "W-E2E"}, {"Edit_Name", "端到端仓库"}, {"Edit_Phone", "88"}},
         "W-E2E",
         "仓库名称",
         "端到端仓库"},
        {"payment account",
         TFpaytype::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString n;
             return TFqueryPaytype::bShowFind(h, {}, id, n);
         },
         {{"Edit_Name", "端到端账户"}},
         "端到端",
         "收付款名称",
         "端到端账户"},
        {"product",
         TFproduct::bShowForm,
         [](PageHost &h) {
             int id = 0;
             QString a, b, c, d, e, f;
             return TFqueryProduct::bShowFind(h, {}, id, a, b, c, d, e, f);
         },
         {{"Edit_Num", "P-E2E"}, {"Edit_Name", "端到端商品"}, {"Edit_BuyPrice", "12.50"}},
         "P-E2E",
         "商品名称",
         "端到端商品",
         true},
    };
    for (const KindRoad &road : roads) {
        SCOPED_TRACE(road.what);
        road.openPage(host);
        // The list page just docked is the host's last page.
        auto *page = qobject_cast<MasterListPage *>(host.lastPage());
        ASSERT_NE(page, nullptr);

        // Create with "空白新增".
        onNextModal([&](QWidget *dialog) {
            for (const auto &[name, text] : road.added)
                typeInto(dialog, name, text);
            if (road.chooseType) {
                // Only the product road sets chooseType, so the dialog here is a TFaddProduct.
                auto *product = static_cast<TFaddProduct *>(dialog);
                // Every shop starts with "默认商品类型": choose it through the type picker.
                onNextModal([](QWidget *picker) { click(picker, "BitBtn_ok"); });
                product->SearchBox_ProductTypeName->button()->click();
                EXPECT_EQ(product->SearchBox_ProductTypeName->text(), QStringLiteral("默认商品类型"));
            }
            click(dialog, "BitBtn_ok");
            // If OK leaves the dialog open, it is closed so that the add click can return.
            if (dialog->isVisible())
                click(dialog, "BitBtn_close");
        });
        page->BitBtn_add->click();
        // No error message may appear; on failure, every message is printed.
        ASSERT_TRUE(messages.texts(Messages::Kind::Error).isEmpty())
            << messages.texts().join("|").toStdString();

        // Find it by the search box.
        page->Edit_find->setText(road.search);
        QTest::keyClick(page->Edit_find, Qt::Key_Return);
        // Exactly one row, and it is the new record.
        ASSERT_EQ(columnTexts(*page->ds_DataSet, road.nameField), QStringList{road.nameValue})
            << messages.texts().join("|").toStdString();

        // Edit its remark with "修改"; the list keeps the search text.
        onNextModal([](QWidget *dialog) {
            typeInto(dialog, QStringLiteral("DBMemoEh_Comment"), QStringLiteral("改过的备注"));
            click(dialog, "BitBtn_ok");
        });
        page->BitBtn_update->click();
        EXPECT_EQ(columnTexts(*page->ds_DataSet, QStringLiteral("备注")),
                  QStringList{QStringLiteral("改过的备注")});
        if (road.chooseType) {
            // The price typed as 12.50 at creation reads back as 12.5.
            EXPECT_EQ(columnTexts(*page->ds_DataSet, QStringLiteral("建议进价")),
                      QStringList{QStringLiteral("12.5")});
        }

        // Disable it: gone from the list, back in red with "显示停用".
        onNextModal([](QWidget *dialog) {
            // Checking CheckBox_Valid disables the record.
            dialog->findChild<QCheckBox *>(QStringLiteral("CheckBox_Valid"))->setChecked(true);
            click(dialog, "BitBtn_ok");
        });
        page->BitBtn_update->click();
        // The list hides the record at once.
        EXPECT_TRUE(columnTexts(*page->ds_DataSet, road.nameField).isEmpty());
        // CheckBox1 shows disabled records again; the row's text colour then differs from the
        // palette's normal text colour.
        page->CheckBox1->setChecked(true);
        ASSERT_EQ(columnTexts(*page->ds_DataSet, road.nameField), QStringList{road.nameValue});
        EXPECT_NE(page->DBGridEh1->textColor(0), page->DBGridEh1->palette().color(QPalette::Text));

        // Pickers offer records in use only.
        QStringList offered;
        // Keeps the names the picker offers, then closes it.
        onNextModal([&](QWidget *modal) {
            offered = columnTexts(*static_cast<MasterPicker *>(modal)->ds_DataSet, road.nameField);
            click(modal, "BitBtn_close");
        });
        // openPicker starts with an empty search, so the picker lists every record in use.
        road.openPicker(host);
        EXPECT_FALSE(offered.contains(road.nameValue));
        EXPECT_TRUE(messages.texts(Messages::Kind::Error).isEmpty())
            << messages.texts().join("|").toStdString();
        // The page is closed before the next kind, whose page becomes the host's last page.
        page->close();
    }
}

} // namespace

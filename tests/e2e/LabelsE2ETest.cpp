// A product without a barcode gets an in-shop code, its label goes to PDF, and the code read
// back from the printed label, scanned into a sale bill, fills the line with that product.
#include "LiveServer.h"

#include "UiHelpers.h"
#include "bills/BillPage.h"
#include "bills/U_billSale.h"
#include "labels/LabelLayout.h"
#include "masterdata/MasterTable.h"
#include "masterdata/U_product.h"
#include "tables/BillLines.h"
#include "tables/RecordTable.h"
#include "widgets/LabelPrintDialog.h"
#include "widgets/RecordGrid.h"
#include "widgets/SearchBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using C = BillLines::Column;

/// While alive, a modal window that opens (a picker, a dialog) gets the action given for it by
/// expect(); one nobody expected is closed at once and fails the test with its title, so a step
/// that should work silently cannot block the run.
class ModalWatch
{
public:
    // Polls every 20 ms. A timer only fires while an event loop runs, and a modal window's own
    // loop provides one.
    ModalWatch()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A modal that has already been given its action is neither handled again nor failed
            // while it stays open.
            if (!modal || modal == m_handling)
                return;
            if (m_expected) {
                m_handling = modal;
                // std::exchange empties m_expected before the action runs, so each expect() serves
                // exactly one window. A window that the action itself opens goes down the failure
                // path unless expect() was called again.
                auto action = std::exchange(m_expected, {});
                action(modal);
                return;
            }
            ADD_FAILURE() << "unexpected modal window: " << modal->metaObject()->className() << " "
                          << modal->windowTitle().toStdString();
            // A QDialog is rejected so that its exec() returns; any other window is closed.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        m_timer.start();
    }
    /// The next modal window gets `action`, which must close it.
    void expect(std::function<void(QWidget *)> action) { m_expected = std::move(action); }

private:
    // Drives the polling for the whole life of the watch.
    QTimer m_timer;
    // The action for the next modal, empty when none is expected.
    std::function<void(QWidget *)> m_expected;
    // The modal now being handled; the QPointer turns null once that window is deleted.
    QPointer<QWidget> m_handling;
};

/// The codes zbarimg reads on the 300 dpi pictures of a PDF's pages ("EAN-13:…").
QStringList readBack(const QString &pdf, const QString &folder)
{
    // pdftoppm writes one 300 dpi greyscale PNG per page, named from the prefix "page", into the
    // folder. Both tools must be on the PATH, and a run that does not finish within 60 s fails the
    // test.
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                  QStringLiteral("-png"), pdf, folder + QStringLiteral("/page")});
    EXPECT_TRUE(render.waitForFinished(60000));
    QStringList codes;
    // Pages are scanned in name order, and each line zbarimg prints becomes one entry, so a label
    // holding one code gives one entry.
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name)) {
        QProcess scan;
        scan.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), folder + u'/' + name});
        EXPECT_TRUE(scan.waitForFinished(60000));
        codes += QString::fromUtf8(scan.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    return codes;
}

TEST(LabelsE2ETest, AnInShopCodeIsPrintedReadBackAndScannedIntoASale)
{
    LiveHost host;
    MessageRecorder messages;
    const QString shop = host.shopLine();
    // Created before any step that opens a window, so an unexpected dialog fails the test instead
    // of blocking it.
    ModalWatch modals;
    host.add(QStringLiteral("addSupplier.do"), {shop, "supplierNum=S1", "supplierName=甲供应商"});
    host.add(QStringLiteral("addPayType.do"), {shop, "payTypeName=现金"});
    host.add(QStringLiteral("addCustomer.do"), {shop, "customerNum=C1", "customerName=乙客户"});
    host.add(QStringLiteral("addWarehouse.do"), {shop, "warehouseNum=W1", "warehouseName=一号仓"});
    const QJsonArray types =
        host.list(QStringLiteral("getAllProductType.do"), {shop, "data=", "isValid=0", "pageSize=0"});
    ASSERT_FALSE(types.isEmpty());
    const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
    // P001 has no barcode, so the shop code below is the only code it gets; its sale price of 12.5
    // is what the label must show.
    host.add(QStringLiteral("addProduct.do"),
             {shop, "productNum=P001", "productName=散装花生", type, "supplierId=0", "buyPrice=8",
              "salePrice=12.5", "standard=500g"});

    // "生成店内码" on the product list for the selected product.
    TFproduct::bShowForm(host);
    auto *list = qobject_cast<TFproduct *>(host.lastPage());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(masterRowCount(*list->ds_DataSet), 1);
    // The shop-code button works on the selected product, so row 0 is selected first.
    list->DBGridEh1->view()->selectRow(0);
    // The recorder answers the next question with yes.
    messages.answerNext(true);
    list->BitBtn_shopCode->click();
    // Still one row: the code is set on the existing product, not added as another row.
    ASSERT_EQ(masterRowCount(*list->ds_DataSet), 1);
    const QString code = masterRowAt(*list->ds_DataSet, 0).text(QStringLiteral("条码"));
    // Thirteen digits beginning with 20; on failure, the messages are printed.
    ASSERT_EQ(code.size(), 13) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(code.startsWith(QStringLiteral("20")));

    // "打印标签" on the list, on a 40×30 label, exported to PDF as "导出PDF" writes it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("label.pdf"));
    QList<LabelItem> printed;
    // Registered before the click that opens the dialog. The action picks the 40x30 layout, keeps
    // the labels the dialog prints, writes the PDF and rejects the dialog. An exception from
    // writePdf becomes a test failure instead of escaping the timer slot.
    modals.expect([&](QWidget *modal) {
        auto *dialog = qobject_cast<LabelPrintDialog *>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the label dialog, got " << modal->metaObject()->className();
            modal->close();
            return;
        }
        dialog->ComboBox_layout->setCurrentIndex(dialog->ComboBox_layout->findData(QStringLiteral("40x30")));
        printed = dialog->labels();
        try {
            dialog->writePdf(pdf);
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        dialog->reject();
    });
    list->BitBtn_labels->click();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0].barcode, code);
    // A sale price of 12.5 appears on the label as ¥12.50.
    EXPECT_EQ(labelPriceText(printed[0].salePrice), QStringLiteral("¥12.50"));
    const QStringList read = readBack(pdf, dir.path());
    // Exactly one EAN-13 code is read back from the picture, and it is the code the product got.
    ASSERT_EQ(read, QStringList{QStringLiteral("EAN-13:") + code});
    // The digits after the colon. The sale below is fed this read-back text, not `code`.
    const QString scanned = read.first().section(u':', 1);

    // A sale takes only what its warehouse stocks: receive 3 first.
    auto firstId = [&](const char *endpoint, const char *key) {
        const QJsonArray rows =
            host.list(QString::fromLatin1(endpoint), {shop, "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[QString::fromLatin1(key)]);
    };
    // Three units at 8, hence the payable and actual sums of 24 below.
    const QJsonArray details{QJsonObject{{"productId", firstId("getAllProduct.do", "productId")},
                                         {"purchaseQuantity", "3"},
                                         {"purchasePrice", "8"}}};
    // Posted straight to the service, dated 600 s before now, which is before the sale page opens.
    host.add(QStringLiteral("addPurchaseBill.do"),
             {"purchaseNum=CG001",
              "purchaseDate=" +
                  QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              "supplierId=" + firstId("getAllSupplier.do", "supplierId"), "purchaseType=1",
              "warehouseId=" + firstId("getAllWarehouse.do", "warehouseId"),
              QStringLiteral("userId=%1").arg(host.login().userId),
              "payTypeId=" + firstId("getAllPayType.do", "payTypeId"), "supplierName=", "payableSum=24",
              "actualSum=24", "balanceSum=0", "comment=", shop,
              "purchaseDetails=" + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))});

    // The code as a scanner types it into a sale's product cell.
    TFbillSale::bShowForm(host, QStringLiteral("1"));
    auto *sale = qobject_cast<TFbillSale *>(host.lastPage());
    ASSERT_NE(sale, nullptr);
    // The window must be shown and active for QApplication::focusWidget() to return the widget
    // that keystrokes go to.
    sale->window()->show();
    sale->window()->activateWindow();
    QTest::qWaitForWindowActive(sale->window());
    // Customer and warehouse are each chosen by typing the name and pressing Return; after the
    // warehouse, focus is expected inside the line grid.
    for (auto [box, text] : {std::pair{sale->SearchBox_Name, QStringLiteral("乙客户")},
                             std::pair{sale->SearchBox_Warehouse, QStringLiteral("一号仓")}}) {
        box->setFocus();
        box->setText(text);
        QTest::keyClick(box->edit(), Qt::Key_Return);
    }
    ASSERT_TRUE(sale->DBGridEh1->isAncestorOf(QApplication::focusWidget()));
    // Each digit is sent as a key press to whichever widget has focus, as a scanner would send it;
    // Return then ends the code.
    for (QChar ch : scanned)
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The first line is filled with the product that the scanned code belongs to.
    ASSERT_GE(sale->lines().count(), 1);
    EXPECT_EQ(sale->lines().text(0, C::ProductNum), QStringLiteral("P001"));
    EXPECT_EQ(sale->lines().text(0, C::ProductName), QStringLiteral("散装花生"));
    EXPECT_EQ(sale->lines().text(0, C::Barcode), code);
}

} // namespace

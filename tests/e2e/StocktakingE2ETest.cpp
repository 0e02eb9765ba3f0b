/*
 * Tests the stocktaking page end to end against a live service. SetUp adds master data, two
 * products with barcodes, and one purchase of 10 螺丝 dated ten minutes ago. The test then counts
 * stock on the page, saves the count after a confirming question, and follows the saved count into
 * the stock movements page and the change summary. Each page is reached through host.lastPage()
 * after its bShowForm call. The MessageRecorder is cleared between steps, so each later check sees
 * only its own messages.
 */
#include "LiveServer.h"

#include "UiHelpers.h"
#include "stock/U_getAllStockRecord.h"
#include "stock/U_getProductChangeList.h"
#include "stock/U_stocktaking.h"
#include "tables/RecordTable.h"
#include "widgets/RecordGrid.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

/// A shop with one warehouse holding 10 螺丝 from one purchase, and 垫片 never stocked there.
class StocktakingE2ETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.add(QStringLiteral("addSupplier.do"), {shop(), "supplierNum=S1", "supplierName=甲供应商"});
        host.add(QStringLiteral("addWarehouse.do"), {shop(), "warehouseNum=W1", "warehouseName=一号仓"});
        host.add(QStringLiteral("addPayType.do"), {shop(), "payTypeName=现金"});
        const QJsonArray types =
            host.list(QStringLiteral("getAllProductType.do"), {shop(), "data=", "isValid=0", "pageSize=0"});
        ASSERT_FALSE(types.isEmpty());
        const QString type = QStringLiteral("productTypeId=%1").arg(types[0].toObject()["productTypeId"].toInt());
        // The barcodes let the test add 垫片 by scanning 6902.
        host.add(QStringLiteral("addProduct.do"), {shop(), "productNum=P001", "productName=螺丝", type, "supplierId=0",
                                                   "buyPrice=2.5", "salePrice=4", "barcode=6901"});
        host.add(QStringLiteral("addProduct.do"), {shop(), "productNum=P002", "productName=垫片", type, "supplierId=0",
                                                   "buyPrice=0.1", "salePrice=0.3", "barcode=6902"});
        // The first listed row is taken as the one just added; an empty list leaves the id empty.
        warehouse = firstId(QStringLiteral("getAllWarehouse.do"), QStringLiteral("warehouseId"));
        const QString supplier = firstId(QStringLiteral("getAllSupplier.do"), QStringLiteral("supplierId"));
        const QString account = firstId(QStringLiteral("getAllPayType.do"), QStringLiteral("payTypeId"));
        for (const QJsonValue &p :
             host.list(QStringLiteral("getAllProduct.do"), {shop(), "data=", "isValid=0", "pageSize=0"}))
            productIds.insert(p.toObject()["productNum"].toString(), jsonValueText(p.toObject()["productId"]));
        // A single detail line of 10 螺丝 at 2.5, so the payable sum below is 10 × 2.5 = 25.
        const QJsonArray details{QJsonObject{{"productId", productIds.value("P001")},
                                             {"purchaseQuantity", "10"},
                                             {"purchasePrice", "2.5"}}};
        // Kind 1 is a plain purchase into the warehouse. It is fully paid, so balanceSum is 0.
        host.add(QStringLiteral("addPurchaseBill.do"),
                 {"purchaseNum=CG001",
                  "purchaseDate=" +
                      QDateTime::currentDateTime().addSecs(-600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  "supplierId=" + supplier, "purchaseType=1", "warehouseId=" + warehouse,
                  QStringLiteral("userId=%1").arg(host.login().userId), "payTypeId=" + account, "supplierName=",
                  "payableSum=25", "actualSum=25", "balanceSum=0", "comment=", shop(),
                  "purchaseDetails=" + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))});
    }

    QString shop() const { return host.shopLine(); }
    QString firstId(const QString &endpoint, const QString &key)
    {
        const QJsonArray rows = host.list(endpoint, {shop(), "data=", "isValid=0", "pageSize=0"});
        return rows.isEmpty() ? QString() : jsonValueText(rows[0].toObject()[key]);
    }

    LiveHost host;
    MessageRecorder messages;
    QString warehouse;
    QHash<QString, QString> productIds;
};

TEST_F(StocktakingE2ETest, ASavedCountShowsInTheMovementsAndTheSummary)
{
    TFstocktaking::bShowForm(host, warehouse.toInt(), QStringLiteral("一号仓"));
    auto *page = qobject_cast<TFstocktaking *>(host.lastPage());
    ASSERT_NE(page, nullptr);
    // Only 螺丝 has stock in the warehouse, so only its row is listed before any scan.
    ASSERT_EQ(page->Grid->rowCount(), 1);
    // The book quantity is the 10 bought in SetUp.
    EXPECT_EQ(page->Grid->item(0, TFstocktaking::ColBook)->text(), QStringLiteral("10"));

    // 螺丝 counted 7 (loss 3); two 垫片 scanned, which the warehouse never held (gain 2).
    page->Grid->item(0, TFstocktaking::ColCounted)->setText(QStringLiteral("7"));
    // Each Return on the scan field is expected to add one 垫片, so two scans give a counted
    // quantity of 2.
    for (int i = 0; i < 2; ++i) {
        page->Edit_scan->setText(QStringLiteral("6902"));
        QTest::keyClick(page->Edit_scan, Qt::Key_Return);
    }
    // Queues a yes for the confirming question that saving asks.
    messages.answerNext(true);
    page->BitBtn_save->click();
    ASSERT_EQ(messages.texts(Messages::Kind::Info), QStringList{QStringLiteral("保存成功")})
        << messages.texts().join(QLatin1Char('|')).toStdString();
    // The question nets the differences: −3 for 螺丝 and +2 for 垫片 give a loss of 1.
    EXPECT_EQ(messages.texts(Messages::Kind::Question),
              QStringList{QStringLiteral("共盘点2种商品，其中2种与账面数量不同，合计盘亏 1。确定保存吗？")});
    // The grid reloads from stock after saving, and 垫片 now appears alongside 螺丝.
    ASSERT_EQ(page->Grid->rowCount(), 2) << "the count created the stock of 垫片";
    // Clearing here keeps the later empty-message checks about the next pages only.
    messages.clear();

    TFgetAllStockRecord::bShowForm(host, productIds.value("P001"), warehouse);
    auto *movements = qobject_cast<TFgetAllStockRecord *>(host.lastPage());
    ASSERT_NE(movements, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    RecordTable *t = movements->ds_DataSet;
    // One row for the purchase and one for the count, in that order.
    ASSERT_EQ(t->count(), 2);
    EXPECT_EQ(movements->DBGridEh1->shownText(1, QStringLiteral("单据类型")), QStringLiteral("库存盘点"));
    // The count takes 螺丝 from the book quantity of 10, by −3, to the counted 7.
    EXPECT_EQ(t->text(1, t->fieldIndex(u"原有库存")), QStringLiteral("10"));
    EXPECT_EQ(t->text(1, t->fieldIndex(u"变更数量")), QStringLiteral("-3"));
    EXPECT_EQ(t->text(1, t->fieldIndex(u"变更后库存")), QStringLiteral("7"));

    TFgetProductChangeList::bShowForm(host, warehouse.toInt(), QStringLiteral("一号仓"));
    auto *summary = qobject_cast<TFgetProductChangeList *>(host.lastPage());
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(summary->ds_DataSet->count(), 2);
    // The summary footer nets both differences: −3 + 2 = −1.
    EXPECT_EQ(summary->DBGridEh1->footerText(QStringLiteral("盘点盈亏量")), QStringLiteral("-1"));
}

} // namespace

/*
 * The purchase side of the shared bill page: the constructor binds the purchase-named reference
 * members to BillPage's generic party and bill fields, and the two overrides make supplier the
 * party kind and the supplier finder its search. Each static opener creates a page and hands it to
 * openEntry or openView, checks no result and returns true. bShowFormProductList adds a third
 * step: after entry mode is opened as kind "1", it fills the lines from a bulk-import result table
 * and then tells the operator the import is complete.
 */
#include "bills/U_billPurchase.h"

#include "masterdata/U_querySupplier.h"
#include "masterdata/U_supplier.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/SearchBox.h"

// The references alias fields that BillPage itself reads, so writing iSupplierId or sSupplierName
// changes iPartyId or sPartyName; being references, they can only be bound here in the initializer
// list.
TFbillPurchase::TFbillPurchase(PageHost &host, QWidget *parent)
    : BillPage(host, BillSide::purchase(), parent), iSupplierId(iPartyId), sSupplierName(sPartyName),
      sPurchaseType(sBillType), sPurchaseNum(sBillNum), sPurchaseDate(sBillDate), m_pageHost(host)
{
}

bool TFbillPurchase::findParty(const QString &text, int &id, QString &name)
{
    // The finder dialog is parented to the host's dialog parent, not to this page.
    return TFquerySupplier::bShowFind(m_pageHost, text, id, name, m_pageHost.dialogParent());
}

const MasterKind &TFbillPurchase::partyKind() const
{
    return TFsupplier::kind();
}

bool TFbillPurchase::bShowForm(PageHost &host, const QString &purchaseType)
{
    auto *page = new TFbillPurchase(host);
    page->openEntry(purchaseType);
    return true;
}

bool TFbillPurchase::bShowFormPurchaseDetail(PageHost &host, const StoredBill &bill)
{
    auto *page = new TFbillPurchase(host);
    page->openView(bill);
    return true;
}

bool TFbillPurchase::bShowFormPurchaseDetailById(PageHost &host, const QString &purchaseId,
                                                 const QString &purchaseNum, const QString &purchaseDate,
                                                 const QString &supplierName, const QString &purchaseType,
                                                 const QString &totalPrice, const QString &warehouseName,
                                                 const QString &userName, const QString &billId,
                                                 const QString &comment)
{
    return bShowFormPurchaseDetail(host, {purchaseId, purchaseNum, purchaseDate, supplierName, purchaseType,
                                          totalPrice, warehouseName, userName, billId, comment});
}

bool TFbillPurchase::bShowFormProductList(PageHost &host, const RecordTable &rDataSet)
{
    auto *page = new TFbillPurchase(host);
    // Entry mode is opened first so that the fill appends its lines to the bill it sets up; the
    // message appears only after every row is in.
    page->openEntry(QStringLiteral("1"));
    page->fillFromProductList(rDataSet);
    Messages::info(page, QStringLiteral("导入完成"));
    return true;
}

void TFbillPurchase::fillFromProductList(const RecordTable &rDataSet)
{
    // A missing column reads as an empty string rather than failing, so a table without 成本 falls
    // through to 采购推荐价 and then to "0".
    const auto read = [&rDataSet](int row, QStringView field) {
        const int f = rDataSet.fieldIndex(field);
        return f < 0 ? QString() : rDataSet.text(row, f);
    };
    for (int row = 0; row < rDataSet.count(); ++row) {
        // The supplier comes from the first row whose id text parses to non-zero; a row whose id
        // reads as 0 still sets the name, and the next row tries again.
        if (iSupplierId == 0) {
            iSupplierId = read(row, u"供应商id").trimmed().toInt();
            sSupplierName = read(row, u"供应商名称");
        }
        const QString quantity = read(row, u"数量");
        const QString productId = read(row, u"productId");
        // A row without a quantity or a productId becomes no line, though it may already have
        // supplied the supplier above.
        if (quantity.isEmpty() || productId.isEmpty())
            continue;
        // Price falls back in order: 成本 empty and 采购推荐价 "12.5" gives "12.5"; both empty gives "0".
        QString price = read(row, u"成本");
        if (price.isEmpty())
            price = read(row, u"采购推荐价");
        if (price.isEmpty())
            price = QStringLiteral("0");
        // Only the exact text "0" takes the amount shortcut, so a price of "0.00" still goes
        // through times; when times returns no value, the amount cell is left empty.
        const int line = lines().appendBlank();
        RecordTable &table = lines().table();
        const auto set = [&](BillLines::Column column, const QString &text) {
            table.setText(line, table.fieldIndex(BillLines::fieldName(column)), text);
        };
        set(BillLines::ProductId, productId);
        set(BillLines::ProductNum, read(row, u"商品编号"));
        set(BillLines::ProductName, read(row, u"商品名称"));
        set(BillLines::Quantity, quantity);
        set(BillLines::Price, price);
        set(BillLines::Amount, price == QStringLiteral("0")
                                   ? QStringLiteral("0")
                                   : BillLines::times(quantity, price).value_or(QString()));
    }
    // The box shows the name taken from the rows, or the page's existing name if no row set one.
    SearchBox_Name->setText(sSupplierName);
    // The sums follow the lines just written, the last one included.
    refreshPayable();
}

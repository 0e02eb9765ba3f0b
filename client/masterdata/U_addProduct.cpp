/*
 * Builds the product edit dialog on MasterEditDialog: text boxes, search boxes for product type
 * and supplier, a photo field, and a barcode row with a store-code button and a check-digit
 * warning. The type and supplier are held as ids and names in members, not in base-class boxes.
 * The search handlers, settleSearches and bUpdata keep those members and the box texts in step,
 * and collectValues and shownState add them to what the base reads. confirmSave asks before saving
 * a barcode that another product already uses.
 */
#include "masterdata/U_addProduct.h"

#include "base/NumberText.h"
#include "labels/ShopBarcode.h"
#include "masterdata/PhotoPanel.h"
#include "masterdata/U_product.h"
#include "masterdata/U_producttype.h"
#include "masterdata/U_queryProducttype.h"
#include "masterdata/U_querySupplier.h"
#include "masterdata/U_supplier.h"
#include "service/u_Public.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/KeyFilters.h"
#include "widgets/Messages.h"
#include "widgets/SearchBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TFaddProduct::TFaddProduct(PageHost &host, QWidget *parent)
    : MasterEditDialog(
          host,
          {QStringLiteral("新增商品"),
           QSize(500, 500),
           QStringLiteral("addProduct.do?"),
           QStringLiteral("setProduct.do?"),
           QStringLiteral("productId"),
           {"productNum", "productName", "standard", "type", "unit", "area", "barcode", "buyPrice",
            "salePrice", "supplierId", "productTypeId", "smallPhoto", "comment", "valid", "enterpriseId"}},
          parent)
{
    addRows({
        {{"商品编号", "Edit_Num", "productNum"}},
        {{"商品名称", "Edit_Name", "productName"}},
    });
    SearchBox_ProductTypeName = new SearchBox(Panel_client);
    SearchBox_ProductTypeName->setObjectName(QStringLiteral("SearchBox_ProductTypeName"));
    // The type box goes on the current row and spans five columns; addLabelled does not advance
    // the row, so the supplier box is placed one row further by hand.
    addLabelled(QStringLiteral("商品类型"), SearchBox_ProductTypeName, nextRow(), 0, 5);
    SearchBox_SupplierName = new SearchBox(Panel_client);
    SearchBox_SupplierName->setObjectName(QStringLiteral("SearchBox_SupplierName"));
    SearchBox_ProductTypeName->edit()->setMaxLength(masterTextLimit(QStringLiteral("productTypeName")));
    SearchBox_SupplierName->edit()->setMaxLength(masterTextLimit(QStringLiteral("supplierName")));
    addLabelled(QStringLiteral("供 应 商"), SearchBox_SupplierName, nextRow() + 1, 0, 5);
    // The photo and its two buttons stand at the right of the first rows.
    Panel_image =
        new PhotoPanel(QStringLiteral("无图片"), QSize(150, 150), PhotoPanel::Fit::Stretch, Panel_client);
    Panel_image->setObjectName(QStringLiteral("Panel_image"));
    Field_image = new PictureField(host, Panel_image, Qt::Vertical, Panel_client);
    Field_image->setObjectName(QStringLiteral("Field_image"));
    grid()->addWidget(Field_image, 0, 6, 5, 1, Qt::AlignRight | Qt::AlignTop);
    // Skips the type and supplier rows, which were placed without advancing the row.
    setNextRow(nextRow() + 2);
    const int barcodeRow = nextRow();
    addRows({{{"条     码", "Edit_Barcode", "barcode"}}});
    // The barcode box gives its last column to "生成店内码"; the check-digit warning takes the
    // row below, empty (and so without height) while there is nothing to warn about.
    QWidget *barcodeBox = box(QStringLiteral("barcode"));
    grid()->removeWidget(barcodeBox);
    // Re-added over four columns so that column 5 is free for the store-code button.
    grid()->addWidget(barcodeBox, barcodeRow, 1, 1, 4);
    BitBtn_shopCode = new QPushButton(QStringLiteral("生成店内码"), Panel_client);
    BitBtn_shopCode->setObjectName(QStringLiteral("BitBtn_shopCode"));
    // Auto-default is turned off so this button never becomes the dialog's default and Enter in a
    // box does not press it.
    BitBtn_shopCode->setAutoDefault(false);
    grid()->addWidget(BitBtn_shopCode, barcodeRow, 5);
    Label_barcodeCheck = new QLabel(Panel_client);
    Label_barcodeCheck->setObjectName(QStringLiteral("Label_barcodeCheck"));
    Label_barcodeCheck->setStyleSheet(QStringLiteral("color: #c0392b;"));
    Label_barcodeCheck->setVisible(false);
    // Placed on the row after the barcode; the row is then advanced past it so the unit row lands
    // below.
    grid()->addWidget(Label_barcodeCheck, nextRow(), 1, 1, 5);
    setNextRow(nextRow() + 1);
    addRows({
        {{"单位", "Edit_Unit", "unit"}, {"规格", "Edit_Standard", "standard"}, {"型号", "Edit_Type", "type"}},
        {{"销售价", "Edit_SalePrice", "salePrice"},
         {"采购价", "Edit_BuyPrice", "buyPrice"},
         {"厂家", "Edit_Area", "area"}},
        {{"备注", "DBMemoEh_Comment", "comment"}},
    });
    // These casts take the boxes that addRows made for these keys to be QLineEdit.
    Edit_Num = static_cast<QLineEdit *>(box(QStringLiteral("productNum")));
    Edit_SalePrice = static_cast<QLineEdit *>(box(QStringLiteral("salePrice")));
    Edit_BuyPrice = static_cast<QLineEdit *>(box(QStringLiteral("buyPrice")));
    installDecimalKeyFilter(Edit_SalePrice);
    installDecimalKeyFilter(Edit_BuyPrice);
    // A new product starts with prices of 0; bUpdata replaces them with the record's values.
    Edit_SalePrice->setText(QStringLiteral("0"));
    Edit_BuyPrice->setText(QStringLiteral("0"));
    // The search boxes were added outside addRows, so the tab order is set by hand to run name,
    // type, supplier, barcode.
    setTabOrder(box(QStringLiteral("productName")), SearchBox_ProductTypeName);
    setTabOrder(SearchBox_ProductTypeName, SearchBox_SupplierName);
    setTabOrder(SearchBox_SupplierName, box(QStringLiteral("barcode")));

    connect(SearchBox_ProductTypeName, &SearchBox::search, this,
            [this] { guarded(this, [this] { searchProductType(); }); });
    connect(SearchBox_ProductTypeName, &SearchBox::exit, this, &TFaddProduct::leaveSearchBox);
    connect(SearchBox_SupplierName, &SearchBox::search, this,
            [this] { guarded(this, [this] { searchSupplier(); }); });
    connect(SearchBox_SupplierName, &SearchBox::exit, this, &TFaddProduct::leaveSearchBox);
    connect(static_cast<QLineEdit *>(barcodeBox), &QLineEdit::textChanged, this, &TFaddProduct::showBarcodeCheck);
    connect(BitBtn_shopCode, &QPushButton::clicked, this, [this] { guarded(this, [this] { newShopCode(); }); });

    requireNumber(QStringLiteral("salePrice"), QStringLiteral("销售价"));
    requireNumber(QStringLiteral("buyPrice"), QStringLiteral("采购价"));
    requireText(QStringLiteral("productNum"), QStringLiteral("商品编号必须填写"));
    requireText(QStringLiteral("productName"), QStringLiteral("商品名称必须填写"));
    // The predicate compares the collected productTypeId, which collectValues writes from
    // iProductTypeId, with "0"; the type search box is the one tied to the message.
    addCheck(
        [](const MasterValues &values) {
            return values.value(QStringLiteral("productTypeId")) == QLatin1String("0");
        },
        QStringLiteral("商品类型必须选择"), SearchBox_ProductTypeName);
    setFirstFocus(Edit_Num);
    setFailureFocus(Edit_Num);
}

void TFaddProduct::searchProductType()
{
    // The type picker hands back the held type when cancelled, so a product keeps its type.
    TFqueryProducttype::bShowFind(m_host, SearchBox_ProductTypeName->text(), iProductTypeId, sProductTypeName,
                                  this);
    // The box is always rewritten with the held name, whether a type was chosen or kept.
    SearchBox_ProductTypeName->setText(sProductTypeName);
}

void TFaddProduct::searchSupplier()
{
    // A cancelled picker keeps the supplier the product had.
    int id = 0;
    QString name;
    // Locals catch the picker's output, and the held supplier changes only when the picker reports
    // a choice.
    if (TFquerySupplier::bShowFind(m_host, SearchBox_SupplierName->text(), id, name, this)) {
        iSupplierId = id;
        sSupplierName = name;
    }
    SearchBox_SupplierName->setText(sSupplierName);
}

void TFaddProduct::newShopCode()
{
    auto *barcode = static_cast<QLineEdit *>(box(QStringLiteral("barcode")));
    // An existing barcode is replaced only after the user agrees; an empty one is filled without
    // asking.
    if (!barcode->text().trimmed().isEmpty() &&
        !Messages::ask(this, QStringLiteral("商品已有条码“%1”，要换成新的店内码吗？").arg(barcode->text().trimmed())))
        return;
    // Writing the box fires textChanged, so the check-digit warning updates for the new code.
    barcode->setText(requestShopBarcode(m_host.service(), m_host.login().enterpriseId));
    barcode->setFocus();
}

void TFaddProduct::showBarcodeCheck()
{
    // Only a warning: codes from abroad or old systems may break the rule and still be wanted.
    const QString warning = checkDigitWarning(masterBoxText(box(QStringLiteral("barcode"))));
    Label_barcodeCheck->setText(warning);
    // An empty warning hides the label, so its row takes no height.
    Label_barcodeCheck->setVisible(!warning.isEmpty());
}

void TFaddProduct::leaveSearchBox()
{
    // Settled once the focus has moved on, so a picker never opens in the middle of a focus change.
    QTimer::singleShot(0, this, [this] { guarded(this, [this] { settleSearches(); }); });
}

void TFaddProduct::settleSearches()
{
    // A type cannot be cleared: an emptied box gets the held type back.
    const QString typeText = SearchBox_ProductTypeName->text().trimmed();
    // Only text that differs from the held name is looked up; for example, an unchanged name after
    // a tab does nothing. A cancelled picker in pickByText leaves the held type, which the box
    // then shows again.
    if (!typeText.isEmpty() && typeText != sProductTypeName)
        MasterPicker::pickByText(m_host, TFproducttype::kind(), typeText, iProductTypeId, sProductTypeName,
                                 this);
    SearchBox_ProductTypeName->setText(sProductTypeName);

    // An emptied supplier box removes the supplier.
    const QString supplierText = SearchBox_SupplierName->text().trimmed();
    // Clears the held supplier, so collectValues sends supplierId 0.
    if (supplierText.isEmpty()) {
        iSupplierId = 0;
        sSupplierName.clear();
    } else if (supplierText != sSupplierName) {
        MasterPicker::pickByText(m_host, TFsupplier::kind(), supplierText, iSupplierId, sSupplierName, this);
    }
    SearchBox_SupplierName->setText(sSupplierName);
}

MasterValues TFaddProduct::shownState() const
{
    MasterValues state = MasterEditDialog::shownState();
    // The held ids, names and picture name are added so that changes to them count in the shown
    // state like box changes.
    state.insert(QStringLiteral("productTypeId"), QString::number(iProductTypeId));
    state.insert(QStringLiteral("supplierId"), QString::number(iSupplierId));
    state.insert(QStringLiteral("productTypeName"), SearchBox_ProductTypeName->text());
    state.insert(QStringLiteral("supplierName"), SearchBox_SupplierName->text());
    state.insert(QStringLiteral("smallPhoto"), Field_image->pictureName());
    return state;
}

bool TFaddProduct::confirmSave(const MasterValues &values)
{
    const QString barcode = values.value(QStringLiteral("barcode"));
    // With no barcode there is nothing to compare.
    if (barcode.isEmpty())
        return true;
    // The products in use that the barcode finds; a nothing-found reply leaves the table empty.
    enum
    {
        Id,
        Num,
        Name,
        Barcode
    };
    // A table for this lookup only; the enum above indexes its four fields in this order.
    RecordTable found({{QStringLiteral("productId"), 100},
                       {QStringLiteral("productNum"), 200},
                       {QStringLiteral("productName"), 200},
                       {QStringLiteral("barcode"), 200}});
    RefillRequest request;
    request.endpoint = TFproduct::kind().listEndpoint;
    // Uses the product picker's request with the barcode as search text; rows that only partly
    // match are skipped below.
    request.lines =
        masterLines(TFproduct::kind().pickerLines,
                    {{QStringLiteral("enterpriseId"), QString::number(m_host.login().enterpriseId)},
                     {QStringLiteral("data"), barcode}});
    for (const RecordTable::Field &field : found.fields())
        request.mapping.append({field.name, field.name});
    // The result is not checked, so a failed request leaves the table empty and the save goes on.
    refillTable(m_host.service(), found, request);
    for (int row = 0; row < found.count(); ++row) {
        // Skips partial matches and the record being edited; for example, editing product 12 with
        // its own barcode finds row id 12, and that row passes.
        if (found.text(row, Barcode) != barcode || found.text(row, Id) == QString::number(recordId()))
            continue;
        // The first conflicting product decides: yes saves, and no returns to the barcode box with
        // its text selected.
        if (Messages::ask(this, QStringLiteral("条码“%1”已用于商品“%2”（%3），扫码时将无法区分。仍要保存吗？")
                                    .arg(barcode, found.text(row, Name), found.text(row, Num))))
            return true;
        QLineEdit *box = static_cast<QLineEdit *>(this->box(QStringLiteral("barcode")));
        box->setFocus();
        box->selectAll();
        return false;
    }
    return true;
}

MasterValues TFaddProduct::collectValues() const
{
    MasterValues values = MasterEditDialog::collectValues();
    // The save has already refused a price box that holds no number, naming the box; the
    // conversion here only writes the number text.
    for (const QString &key : {QStringLiteral("salePrice"), QStringLiteral("buyPrice")}) {
        double price = 0;
        const QString text = values.value(key);
        if (!readNumber(text, &price))
            throw ServiceError(notANumberMessage(text));
        // Each price is written back in numberText form, so the request carries the parsed number
        // rather than the typed text.
        values.insert(key, numberText(price));
    }
    values.insert(QStringLiteral("productTypeId"), QString::number(iProductTypeId));
    values.insert(QStringLiteral("supplierId"), QString::number(iSupplierId));
    values.insert(QStringLiteral("smallPhoto"), Field_image->pictureName());
    return values;
}

void TFaddProduct::beforeShow()
{
    // A photo that cannot be fetched is reported, and the dialog opens without it.
    Field_image->setPictureName(sSmallPhoto);
}

bool TFaddProduct::bShowAdd(PageHost &host, QWidget *parent)
{
    TFaddProduct dialog(host, parent);
    return dialog.runAdd();
}

bool TFaddProduct::bUpdata(PageHost &host, int riProductId, const QString &rsProductNum,
                           const QString &rsProductName, int riSupplierId, const QString &rsSupplierName,
                           int riProductTypeId, const QString &rsProductTypeName, double rdBuyPrice,
                           double rdSalePrice, const QString &rsStandard, const QString &rsType,
                           const QString &rsUnit, const QString &rsBarcode, const QString &rsArea,
                           const QString &rsSmallPhoto, int riValid, const QString &rsComment,
                           QWidget *parent)
{
    TFaddProduct dialog(host, parent);
    // The held type and supplier are set before runUpdate so that searches, checks and saved
    // values start from the record's own values; the search boxes are filled directly because they
    // are not base-class boxes.
    dialog.iProductTypeId = riProductTypeId;
    dialog.sProductTypeName = rsProductTypeName;
    dialog.iSupplierId = riSupplierId;
    dialog.sSupplierName = rsSupplierName;
    // beforeShow reads this to fetch the photo when the dialog opens.
    dialog.sSmallPhoto = rsSmallPhoto;
    dialog.SearchBox_ProductTypeName->setText(rsProductTypeName);
    dialog.SearchBox_SupplierName->setText(rsSupplierName);
    // Prices go in as numberText strings because the boxes hold text.
    return dialog.runUpdate(riProductId,
                            {{QStringLiteral("productNum"), rsProductNum},
                             {QStringLiteral("productName"), rsProductName},
                             {QStringLiteral("buyPrice"), numberText(rdBuyPrice)},
                             {QStringLiteral("salePrice"), numberText(rdSalePrice)},
                             {QStringLiteral("standard"), rsStandard},
                             {QStringLiteral("type"), rsType},
                             {QStringLiteral("unit"), rsUnit},
                             {QStringLiteral("barcode"), rsBarcode},
                             {QStringLiteral("area"), rsArea},
                             {QStringLiteral("comment"), rsComment}},
                            riValid);
}

#pragma once

#include "masterdata/MasterEditDialog.h"

class PhotoPanel;
class PictureField;
class QLabel;
class QLineEdit;
class QPushButton;
class SearchBox;

/// Edit dialog of a product: its type and supplier chosen through their pickers, two price
/// boxes that take a decimal number only, and the stored photo.
class TFaddProduct : public MasterEditDialog
{
    Q_OBJECT
public:
    TFaddProduct(PageHost &host, QWidget *parent = nullptr);

    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Identifier 0 stores a new product (the photo name is still carried). True when stored.
    static bool bUpdata(PageHost &host, int riProductId, const QString &rsProductNum,
                        const QString &rsProductName, int riSupplierId, const QString &rsSupplierName,
                        int riProductTypeId, const QString &rsProductTypeName, double rdBuyPrice,
                        double rdSalePrice, const QString &rsStandard, const QString &rsType,
                        const QString &rsUnit, const QString &rsBarcode, const QString &rsArea,
                        const QString &rsSmallPhoto, int riValid, const QString &rsComment,
                        QWidget *parent = nullptr);

    QLineEdit *Edit_Num;
    QLineEdit *Edit_SalePrice;
    QLineEdit *Edit_BuyPrice;
    SearchBox *SearchBox_ProductTypeName;
    SearchBox *SearchBox_SupplierName;
    PhotoPanel *Panel_image;
    /// The photo with "选择图片…" and "清除图片".
    PictureField *Field_image;
    /// "生成店内码": the shop's next in-shop EAN-13 into the barcode box.
    QPushButton *BitBtn_shopCode;
    /// Under the barcode box: the warning about a wrong check digit, hidden otherwise.
    QLabel *Label_barcodeCheck;

    int productTypeId() const { return iProductTypeId; }
    int supplierId() const { return iSupplierId; }

protected:
    MasterValues collectValues() const override;
    void beforeShow() override;
    MasterValues shownState() const override;
    /// Type or supplier text typed and not chosen is looked up: one exact match is taken,
    /// otherwise the picker opens with the text; a cancelled picker keeps what was held.
    void settleSearches() override;
    /// A barcode another product in use already has is named in a question; the operator may
    /// go on (scanning then needs the picker to tell the two apart).
    bool confirmSave(const MasterValues &values) override;

private:
    void searchProductType();
    void searchSupplier();
    void leaveSearchBox();
    void newShopCode();
    void showBarcodeCheck();

    int iProductTypeId = 0;
    QString sProductTypeName;
    int iSupplierId = 0;
    QString sSupplierName;
    QString sSmallPhoto;
};

/*
 * Runs the product picker, built from TFproduct::kind(), and copies to the caller the fields of
 * the chosen row that a bill line needs.
 */
#include "masterdata/U_queryProduct.h"

#include "masterdata/U_product.h"

TFqueryProduct::TFqueryProduct(PageHost &host, QWidget *parent)
    : MasterPicker(host, TFproduct::kind(), parent)
{
}

bool TFqueryProduct::bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsNum,
                               QString &rsName, QString &rsBuyPrice, QString &rsSalePrice, QString &rsBarcode,
                               QString &rsSmallPhoto, QWidget *parent)
{
    TFqueryProduct picker(host, parent);
    const bool chosen = picker.runFind(rsText);
    riId = picker.chosenId();
    rsName = picker.chosenName();
    // These fields are read by column caption, so each must match a caption of the product kind.
    // Prices come back as the row's text, not as numbers.
    rsNum = picker.chosen(QStringLiteral("商品编号"));
    rsBuyPrice = picker.chosen(QStringLiteral("建议进价"));
    rsSalePrice = picker.chosen(QStringLiteral("建议售价"));
    rsBarcode = picker.chosen(QStringLiteral("条码"));
    rsSmallPhoto = picker.chosen(QStringLiteral("照片"));
    return chosen;
}

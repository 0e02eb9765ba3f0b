#pragma once

#include "masterdata/MasterPicker.h"

/// Picker of a product; hands back what a bill line needs of it.
class TFqueryProduct : public MasterPicker
{
    Q_OBJECT
public:
    explicit TFqueryProduct(PageHost &host, QWidget *parent = nullptr);

    /// Shows the picker filtered by rsText and waits; true when a product was chosen. The
    /// outputs receive the chosen row's identifier, number, name, prices (as the row's texts),
    /// barcode and photo name; after a cancel 0 and empty texts.
    static bool bShowFind(PageHost &host, const QString &rsText, int &riId, QString &rsNum, QString &rsName,
                          QString &rsBuyPrice, QString &rsSalePrice, QString &rsBarcode,
                          QString &rsSmallPhoto, QWidget *parent = nullptr);
};

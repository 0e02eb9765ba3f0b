#pragma once

#include "labels/LabelLayout.h"
#include "masterdata/MasterListPage.h"

class QPushButton;

/// List page of products ("商品管理").
class TFproduct : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFproduct(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The product table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();

    /// The labels of the selected rows, or of every row shown when none is selected.
    QList<LabelLine> labelLines() const;
    /// "生成店内码": each selected product without a barcode gets the shop's next in-shop code,
    /// stored at once; the list then reloads.
    void giveShopCodes();

    QPushButton *BitBtn_shopCode;
    QPushButton *BitBtn_labels;

private:
    QList<int> chosenRows() const;
    PageHost &m_productHost;
};

#pragma once

#include "masterdata/MasterListPage.h"

/// List page of product types ("商品类型").
class TFproducttype : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFproducttype(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The product type table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();
};

#pragma once

#include "masterdata/MasterListPage.h"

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
};

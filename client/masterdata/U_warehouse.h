#pragma once

#include "masterdata/MasterListPage.h"

/// List page of warehouses ("仓库管理").
class TFwarehouse : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFwarehouse(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The warehouse table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();
};

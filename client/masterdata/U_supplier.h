#pragma once

#include "masterdata/MasterListPage.h"

/// List page of suppliers ("供应商管理").
class TFsupplier : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFsupplier(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The supplier table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();
};

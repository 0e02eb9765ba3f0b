#pragma once

#include "masterdata/MasterListPage.h"

/// List page of payment accounts ("收付款账户管理").
class TFpaytype : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFpaytype(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The payment account table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();
};

#pragma once

#include "masterdata/MasterListPage.h"

/// List page of customers ("客户管理").
class TFcustomer : public MasterListPage
{
    Q_OBJECT
public:
    explicit TFcustomer(PageHost &host, QWidget *parent = nullptr);

    /// Opens a new page as a tab of the host.
    static bool bShowForm(PageHost &host);
    /// The customer table, requests and dialogs, shared with the picker.
    static const MasterKind &kind();
};

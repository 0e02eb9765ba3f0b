#pragma once

#include "masterdata/MasterEditDialog.h"

/// Edit dialog of a product type: name and remark.
class TFaddProducttype : public MasterEditDialog
{
    Q_OBJECT
public:
    TFaddProducttype(PageHost &host, QWidget *parent = nullptr);

    /// Opens the dialog empty for a new type; true when it was stored.
    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Opens the dialog filled; identifier 0 stores a new type. True when stored.
    static bool bUpdata(PageHost &host, int riProductTypeId, const QString &rsProductTypeName,
                        const QString &rsComment, int riValid, QWidget *parent = nullptr);
};

/*
 * Declares the warehouse dialog on the shared master edit dialog, with two static entry points
 * that each run one dialog.
 */
#pragma once

#include "masterdata/MasterEditDialog.h"

/// Edit dialog of a warehouse.
class TFaddWarehouse : public MasterEditDialog
{
    Q_OBJECT
public:
    TFaddWarehouse(PageHost &host, QWidget *parent = nullptr);

    // Opens the dialog empty for a new warehouse; true when it was stored.
    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Identifier 0 stores a new warehouse. True when stored.
    static bool bUpdata(PageHost &host, int riWarehouseId, const QString &rsWarehouseNum,
                        const QString &rsWarehouseName, const QString &rsPhone, const QString &rsAddress,
                        const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                        int riValid, const QString &rsComment, QWidget *parent = nullptr);
};

/*
 * Declares the supplier dialog as the party dialog given Party::Supplier, so its boxes and
 * requests come from that shared party form. Only the two static entry points are added.
 */
#pragma once

#include "masterdata/PartyKind.h"

/// Edit dialog of a supplier.
class TFaddSupplier : public PartyEditDialog
{
    Q_OBJECT
public:
    // The kind passed here is all that sets this dialog apart from its base; the body adds
    // nothing.
    explicit TFaddSupplier(PageHost &host, QWidget *parent = nullptr)
        : PartyEditDialog(host, Party::Supplier, parent)
    {
    }

    // Opens the dialog empty for a new supplier; true when it was stored.
    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Identifier 0 stores a new supplier. True when stored.
    static bool bUpdata(PageHost &host, int riSupplierId, const QString &rsSupplierNum,
                        const QString &rsSupplierName, const QString &rsPhone, const QString &rsAddress,
                        const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                        const QString &rsEmail, const QString &rsZipCode, const QString &rsQQ,
                        const QString &rsComment, int riValid, QWidget *parent = nullptr);
};

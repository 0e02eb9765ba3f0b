/*
 * Declares the customer edit dialog as a PartyEditDialog fixed to Party::Customer, so its boxes,
 * keys, checks and requests all come from the shared party code; the two static functions create a
 * dialog, run it once and report the result.
 */
#pragma once

#include "masterdata/PartyKind.h"

/// Edit dialog of a customer.
class TFaddCustomer : public PartyEditDialog
{
    Q_OBJECT
public:
    explicit TFaddCustomer(PageHost &host, QWidget *parent = nullptr)
        : PartyEditDialog(host, Party::Customer, parent)
    {
    }

    static bool bShowAdd(PageHost &host, QWidget *parent = nullptr);
    /// Identifier 0 stores a new customer. True when stored.
    static bool bUpdata(PageHost &host, int riCustomerId, const QString &rsCustomerNum,
                        const QString &rsCustomerName, const QString &rsPhone, const QString &rsAddress,
                        const QString &rsPerson, const QString &rsPersonPhone, const QString &rsFax,
                        const QString &rsEmail, const QString &rsZipCode, const QString &rsQQ,
                        const QString &rsComment, int riValid, QWidget *parent = nullptr);
};

#pragma once

#include "masterdata/MasterEditDialog.h"
#include "masterdata/MasterKind.h"

/// Suppliers and customers are twins: the same twelve values, windows and requests under
/// their own names ("供应商"/"客户", supplierNum/customerNum, …).
enum class Party
{
    Supplier,
    Customer
};

/// The kind's table, requests and messages; the list page adds its dialog functions.
MasterKind partyKind(Party party);

/// The shared edit dialog of suppliers and customers.
class PartyEditDialog : public MasterEditDialog
{
    Q_OBJECT
public:
    PartyEditDialog(PageHost &host, Party party, QWidget *parent);

    /// Fills the boxes (the company phone into "公司电话") and shows the dialog.
    bool runParty(int id, const QString &num, const QString &name, const QString &phone,
                  const QString &address, const QString &person, const QString &personPhone,
                  const QString &fax, const QString &email, const QString &zipCode, const QString &qq,
                  const QString &comment, int valid);

private:
    QString m_prefix;
};

#pragma once

#include "masterdata/MasterKind.h"
#include "templates/U_modelQuery.h"

class RecordGrid;
class RecordTable;

/// The shared picker of master records: lists the kind's records in use, filtered by the
/// search text, and hands back the chosen one. "新增" shows only with the kind's right.
class MasterPicker : public TFmodelQuery
{
    Q_OBJECT
public:
    MasterPicker(PageHost &host, const MasterKind &kind, QWidget *parent);
    ~MasterPicker() override;

    /// The product type picker starts from the caller's choice and hands it back on cancel.
    void setStartChoice(int id, const QString &name);
    /// Shows the picker filtered by `rsText` and waits; true when a record was chosen.
    bool runFind(const QString &rsText);

    /// The refill: the kind's picker request, every record in use matching the search text.
    void LoadList();
    /// Takes the current row as the choice and closes as accepted; nothing on an empty list.
    void choose();

    int chosenId() const { return m_chosenId; }
    QString chosenName() const { return m_chosenName; }
    /// A field of the chosen row (the product picker's further outputs); empty after a cancel.
    QString chosen(const QString &field) const { return m_chosenRow.value(field); }

    /// The record meant by text typed into a search box and left: the one record in use whose
    /// name or number is exactly the text is taken without a window; otherwise the picker opens
    /// with the text. Returns true when a record was taken; otherwise (the picker cancelled)
    /// riId and rsName are left as they were.
    static bool pickByText(PageHost &host, const MasterKind &kind, const QString &text, int &riId,
                           QString &rsName, QWidget *parent);

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

private:
    void addRecord();

    PageHost &m_host;
    const MasterKind &m_kind;
    QString sField;
    int m_chosenId = 0;
    QString m_chosenName;
    MasterValues m_chosenRow;
};

#pragma once

#include "masterdata/MasterKind.h"
#include "templates/U_modelMdic.h"

class RecordGrid;
class RecordTable;

/// The shared list page of master records, docked as a tab: search, "显示停用", "空白新增",
/// "复制新增" and "修改", with disabled records in red. The kind supplies the data.
class MasterListPage : public TFmodelMdic
{
    Q_OBJECT
public:
    MasterListPage(PageHost &host, const MasterKind &kind, QWidget *parent = nullptr);
    ~MasterListPage() override;

    /// The refill: the kind's list request with the search text and "显示停用".
    void LoadList();
    /// "空白新增": an empty dialog; a stored record reloads the list.
    void addBlank();
    /// "复制新增": dialogs prefilled from the current row until one is cancelled, then one reload.
    void copyAdd();
    /// "修改" or a double click: the current row's record in the dialog.
    void editCurrent();

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool hasCurrentRecord() const;

    PageHost &m_host;
    const MasterKind &m_kind;
};

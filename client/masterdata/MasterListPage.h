#pragma once

#include "masterdata/MasterKind.h"
#include "templates/U_modelMdic.h"

#include <QSet>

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
    /// "空白新增": an empty dialog; a stored record reloads the list and becomes the current row.
    void addBlank();
    /// "复制新增": dialogs prefilled from the current row until one is cancelled, then one reload
    /// with the last record stored as the current row.
    void copyAdd();
    /// "修改" or a double click: the current row's record in the dialog; once stored, the list
    /// reloads with that record still current.
    void editCurrent();

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool hasCurrentRecord() const;
    /// The identifiers of the rows shown now.
    QSet<QString> shownIds() const;
    /// Makes the row of the given identifier current; false when it is not shown.
    bool selectRecord(const QString &id);
    /// After an add: makes current the newest record (largest identifier) among the rows not
    /// shown before, as services number new records upwards.
    void selectAdded(const QSet<QString> &before);

    PageHost &m_host;
    const MasterKind &m_kind;
};

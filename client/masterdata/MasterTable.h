#pragma once

#include "masterdata/MasterKind.h"

#include <QHash>

class QObject;
class QWidget;
class RecordGrid;
class RecordTable;

/// How a kind's grid is shown: the list page with its design widths and red disabled rows,
/// or a picker selecting whole rows.
enum class MasterGridUse
{
    List,
    Picker
};

/// The kind's table: its fields in column order.
RecordTable *makeMasterTable(const MasterKind &kind, QObject *parent);
/// A grid bound to the table with the kind's columns, hidden fields and widths.
RecordGrid *makeMasterGrid(const MasterKind &kind, RecordTable *table, MasterGridUse use, QWidget *parent);
/// Refills the table with the kind's getAll request; a failure code other than the silent one
/// is shown in the given form. Transport failures throw ServiceError (the table stays empty).
void refillMasterTable(ServiceClient &service, const MasterKind &kind, RecordTable &table,
                       const QStringList &lines, int silentCode, MessageForm form, QWidget *parent);

/// A copy of one row's values, so a dialog series works from the row as it was.
class MasterTableRow : public MasterRow
{
public:
    QString text(const QString &field) const override { return m_values.value(field); }
    QHash<QString, QString> m_values;
};

int masterRowCount(const RecordTable &table);
MasterTableRow masterRowAt(const RecordTable &table, int row);
/// The current row's values; empty texts when the table is empty.
MasterTableRow currentMasterRow(const RecordTable &table);

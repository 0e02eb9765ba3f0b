/*
 * Builds the RecordTable and RecordGrid for a MasterKind from its column list, and refills the
 * table through a refill request built from the kind. The table's fields follow kind.columns in
 * order. That lets masterRowAt read a row back into a copy keyed by field name, and lets
 * makeMasterGrid match grid columns to fields one for one.
 */
#include "masterdata/MasterTable.h"

#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

RecordTable *makeMasterTable(const MasterKind &kind, QObject *parent)
{
    QList<RecordTable::Field> fields;
    for (const MasterColumn &column : kind.columns)
        fields.append({column.field, column.width});
    return new RecordTable(fields, parent);
}

void refillMasterTable(ServiceClient &service, const MasterKind &kind, RecordTable &table,
                       const QStringList &lines, int silentCode, MessageForm form, QWidget *parent)
{
    RefillRequest request;
    request.endpoint = kind.listEndpoint;
    request.lines = lines;
    // Every column is mapped from its JSON key to its field, so the reply fills whole rows.
    for (const MasterColumn &column : kind.columns)
        request.mapping.append({column.jsonKey, column.field});
    request.silentCode = silentCode;
    request.form = form;
    const RefillResult result = refillTable(service, table, request);
    if (!result.message.isEmpty())
        Messages::info(parent, result.message);
}

int masterRowCount(const RecordTable &table)
{
    return table.count();
}

MasterTableRow masterRowAt(const RecordTable &table, int row)
{
    MasterTableRow values;
    // A row of -1 (no current row) or a row past the end gives an empty copy whose text() answers
    // empty strings.
    if (row < 0 || row >= table.count())
        return values;
    for (int field = 0; field < table.fieldCount(); ++field)
        values.m_values.insert(table.fields().at(field).name, table.text(row, field));
    return values;
}

MasterTableRow currentMasterRow(const RecordTable &table)
{
    return masterRowAt(table, table.currentRow());
}

RecordGrid *makeMasterGrid(const MasterKind &kind, RecordTable *table, MasterGridUse use, QWidget *parent)
{
    auto *grid = new RecordGrid(parent);
    grid->setObjectName(QStringLiteral("DBGridEh1"));
    grid->setTable(table);
    QList<RecordGrid::Column> columns;
    // shown counts visible columns only, so pickerWidths is indexed by visible position. With a
    // hidden id followed by num and name, num takes pickerWidths[0] and name takes [1]; columns
    // past the list's end keep their default width.
    int shown = 0;
    for (const MasterColumn &def : kind.columns) {
        RecordGrid::Column column(def.field);
        const bool hidden =
            def.hidden || (use == MasterGridUse::Picker && kind.pickerHidden.contains(def.field));
        if (hidden) {
            column.hide();
        } else if (use == MasterGridUse::List) {
            column.sized(def.listWidth);
        } else if (shown < kind.pickerWidths.size()) {
            column.sized(kind.pickerWidths.at(shown));
        }
        if (!hidden)
            ++shown;
        columns.append(column);
    }
    grid->setColumns(columns);
    grid->setRowSelect(use == MasterGridUse::Picker);
    grid->setRedWhenDisabled(use == MasterGridUse::List);
    return grid;
}

#include "masterdata/MasterMatch.h"

#include "masterdata/MasterLines.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"

#include <memory>

std::optional<MasterTableRow> findExactRecord(PageHost &host, const MasterKind &kind, const QString &text,
                                              const QStringList &fields)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    std::unique_ptr<RecordTable> table(makeMasterTable(kind, nullptr));
    RefillRequest request;
    request.endpoint = kind.listEndpoint;
    request.lines = masterLines(kind.pickerLines,
                                {{QStringLiteral("enterpriseId"), QString::number(host.login().enterpriseId)},
                                 {QStringLiteral("data"), wanted}});
    for (const MasterColumn &column : kind.columns)
        request.mapping.append({column.jsonKey, column.field});
    if (!refillTable(host.service(), *table, request).ok())
        return std::nullopt;

    std::optional<MasterTableRow> found;
    for (int row = 0; row < masterRowCount(*table); ++row) {
        MasterTableRow values = masterRowAt(*table, row);
        bool matches = false;
        for (const QString &field : fields)
            matches = matches || values.text(field).trimmed().compare(wanted, Qt::CaseInsensitive) == 0;
        if (!matches)
            continue;
        if (found && found->text(kind.idField) != values.text(kind.idField))
            return std::nullopt; // two records answer to the text: the operator must choose
        found = std::move(values);
    }
    return found;
}

QStringList exactMatchFields(const MasterKind &kind)
{
    QStringList fields{kind.nameField};
    // A kind's own number is its first shown column ("供应商编号"); accounts have none.
    for (const MasterColumn &column : kind.columns) {
        if (column.hidden)
            continue;
        if (column.field.endsWith(QStringLiteral("编号")) && column.field != kind.nameField)
            fields.append(column.field);
        break;
    }
    return fields;
}

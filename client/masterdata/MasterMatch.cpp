/*
 * Resolves text typed into a choice box to a single record. findExactRecord fills a temporary
 * table with the kind's picker request, using the text as the search. It keeps the one record
 * whose given field equals the text. searchBoxChoice uses it and falls back to the caller's
 * picker, then writes the choice into the caller's id and name and back into the box.
 */
#include "masterdata/MasterMatch.h"

#include "masterdata/MasterLines.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/SearchBox.h"

#include <memory>

std::optional<MasterTableRow> findExactRecord(PageHost &host, const MasterKind &kind, const QString &text,
                                              const QStringList &fields)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    // The table has no parent, so the unique_ptr owns it and deletes it on every return path.
    std::unique_ptr<RecordTable> table(makeMasterTable(kind, nullptr));
    RefillRequest request;
    request.endpoint = kind.listEndpoint;
    request.lines = masterLines(kind.pickerLines,
                                {{QStringLiteral("enterpriseId"), QString::number(host.login().enterpriseId)},
                                 {QStringLiteral("data"), wanted}});
    // Each column maps its reply key to its field name, so rows are read by field just as on the
    // list page.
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
        // Several rows with the same identifier count as one record; only differing identifiers
        // make the match ambiguous.
        if (found && found->text(kind.idField) != values.text(kind.idField))
            return std::nullopt; // two records answer to the text: the operator must choose
        found = std::move(values);
    }
    return found;
}

QStringList exactMatchFields(const MasterKind &kind)
{
    QStringList fields{kind.nameField};
    if (!kind.numField.isEmpty())
        fields.append(kind.numField);
    return fields;
}

bool searchBoxChoice(PageHost &host, const MasterKind &kind, SearchBox *box, int &id, QString &name, bool leaving,
                     const std::function<bool(const QString &, int &, QString &)> &picker)
{
    const QString text = box->text().trimmed();
    // Example: leaving a box that still shows the held name does nothing, and leaving it empty
    // clears id and name; both return false without a lookup.
    if (leaving && (text == name || text.isEmpty())) {
        if (text.isEmpty()) {
            id = 0;
            name.clear();
        }
        box->setText(name);
        return false;
    }
    bool chosen = false;
    if (const auto row = findExactRecord(host, kind, text, exactMatchFields(kind))) {
        // integer() throws a ServiceError when the identifier is not an integer, leaving id and
        // name unchanged.
        id = row->integer(kind.idField);
        name = row->text(kind.nameField);
        chosen = true;
    } else {
        int pickedId = 0;
        QString pickedName;
        chosen = picker(text, pickedId, pickedName);
        // A cancelled picker leaves id and name as they were, and the box is reset to the held
        // name.
        if (chosen) {
            id = pickedId;
            name = pickedName;
        }
    }
    box->setText(name);
    return chosen;
}

/*
 * Lists the records of one master kind in a modal picker and hands back the one chosen. The
 * constructor builds the table and grid from the MasterKind and connects each button to a member
 * run through guarded(). LoadList refills the table from the search box. choose copies the current
 * row into m_chosenId, m_chosenName and m_chosenRow before accepting. runFind seeds the search
 * text, loads once and runs the dialog. pickByText first queries the service itself and takes a
 * single exact name or number match without a window; otherwise it falls back to runFind.
 */
#include "masterdata/MasterPicker.h"

#include "base/NumberText.h"
#include "masterdata/MasterTable.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QLineEdit>
#include <QPushButton>

MasterPicker::MasterPicker(PageHost &host, const MasterKind &kind, QWidget *parent)
    : TFmodelQuery(parent ? parent : host.dialogParent()), m_host(host), m_kind(kind)
{
    setWindowTitle(kind.pickerCaption);
    ds_DataSet = makeMasterTable(kind, this);
    DBGridEh1 = makeMasterGrid(kind, ds_DataSet, MasterGridUse::Picker, this);
    placeGrid(DBGridEh1);
    // The add button needs both a right member on the kind and a nonzero value of that member in
    // the login, so a kind whose right is null never shows it.
    BitBtn_add->setVisible(kind.right && host.login().*kind.right != 0);

    // Turns a member function pointer into a slot that calls it inside guarded(this, …), so every
    // connection below goes through the same wrapper.
    auto guard = [this](void (MasterPicker::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    connect(Edit_find, &QLineEdit::returnPressed, this, guard(&MasterPicker::LoadList));
    connect(BitBtn_find, &QPushButton::clicked, this, guard(&MasterPicker::LoadList));
    connect(BitBtn_ok, &QPushButton::clicked, this, guard(&MasterPicker::choose));
    connect(BitBtn_add, &QPushButton::clicked, this, guard(&MasterPicker::addRecord));
    // A double click or Enter on a row chooses it.
    connect(DBGridEh1, &RecordGrid::rowActivated, this, guard(&MasterPicker::choose));
}

MasterPicker::~MasterPicker() = default;

void MasterPicker::setStartChoice(int id, const QString &name)
{
    m_chosenId = id;
    m_chosenName = name;
}

bool MasterPicker::runFind(const QString &rsText)
{
    sField = rsText;
    if (!sField.isEmpty())
        Edit_find->setText(sField);
    // The list is loaded before exec() so the window opens already filled; with empty text the
    // search box keeps whatever it held.
    guarded(this, [this] { LoadList(); });
    return exec() == QDialog::Accepted;
}

void MasterPicker::LoadList()
{
    const MasterValues filter{{QStringLiteral("enterpriseId"), QString::number(m_host.login().enterpriseId)},
                              {QStringLiteral("data"), Edit_find->text().trimmed()}};
    refillMasterTable(m_host.service(), m_kind, *ds_DataSet, masterLines(m_kind.pickerLines, filter),
                      m_kind.pickerSilentCode, m_kind.pickerForm, this);
    // Columns are fitted to their content only when the kind gives no picker widths, so designed
    // widths are not overridden.
    if (m_kind.pickerWidths.isEmpty())
        DBGridEh1->fitColumns();
    DBGridEh1->setFocus();
}

void MasterPicker::choose()
{
    const MasterTableRow row = currentMasterRow(*ds_DataSet);
    // An empty id text means an empty list (currentMasterRow then gives empty texts) or a row
    // without an id; nothing is chosen and the dialog stays open.
    if (row.text(m_kind.idField).isEmpty())
        return;
    const int id = row.integer(m_kind.idField);
    m_chosenId = id;
    m_chosenName = row.text(m_kind.nameField);
    // Cleared first so that only this row's values, under the kind's column fields, remain.
    m_chosenRow.clear();
    for (const MasterColumn &column : m_kind.columns)
        m_chosenRow.insert(column.field, row.text(column.field));
    accept();
}

void MasterPicker::addRecord()
{
    if (!m_kind.showAdd(m_host, this))
        return;
    // Emptying the search lets the reload list records that do not match the old search text, such
    // as the one just added.
    if (m_kind.pickerAddEmptiesSearch)
        Edit_find->clear();
    LoadList();
}

bool MasterPicker::pickByText(PageHost &host, const MasterKind &kind, const QString &text, int &riId,
                              QString &rsName, QWidget *parent)
{
    const QString wanted = text.trimmed();
    if (!wanted.isEmpty()) {
        // The picker's own request finds the candidates; a refusal is left for the picker to show.
        enum
        {
            Id,
            Name,
            Num
        };
        RecordTable table({{kind.idField, 100}, {kind.nameField, 200}, {QStringLiteral("num"), 200}});
        RefillRequest request;
        request.endpoint = kind.listEndpoint;
        request.lines = masterLines(
            kind.pickerLines, {{QStringLiteral("enterpriseId"), QString::number(host.login().enterpriseId)},
                               {QStringLiteral("data"), wanted}});
        // Only the id, name and (when the kind has one) number columns are filled; without a
        // numField the num column stays empty and never matches.
        for (const MasterColumn &column : kind.columns) {
            if (column.field == kind.idField || column.field == kind.nameField)
                request.mapping.append({column.jsonKey, column.field});
            else if (!kind.numField.isEmpty() && column.field == kind.numField)
                request.mapping.append({column.jsonKey, QStringLiteral("num")});
        }
        // exact keeps the last matching row and matches counts them; a record is taken only when
        // matches ends at 1. For example, two rows with the same name give 2, and the picker
        // opens.
        int exact = -1;
        int matches = 0;
        if (refillTable(host.service(), table, request).ok()) {
            for (int row = 0; row < table.count(); ++row) {
                if (table.text(row, Name) == wanted ||
                    (!kind.numField.isEmpty() && table.text(row, Num) == wanted)) {
                    exact = row;
                    ++matches;
                }
            }
        }
        qint64 id = 0;
        // An id text that readInteger rejects also falls through to the picker.
        if (matches == 1 && readInteger(table.text(exact, Id), &id)) {
            riId = int(id);
            rsName = table.text(exact, Name);
            return true;
        }
    }
    // Reached for empty text, a failed request, no match, several matches or an unreadable id; the
    // picker opens with the text as typed, untrimmed.
    MasterPicker picker(host, kind, parent);
    if (!picker.runFind(text))
        return false;
    riId = picker.chosenId();
    rsName = picker.chosenName();
    return true;
}

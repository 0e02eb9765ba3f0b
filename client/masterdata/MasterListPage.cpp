/*
 * Runs the shared list page of a kind. The constructor builds the kind's table and grid, wires the
 * search, the show-disabled box and the add, copy and edit buttons through guarded(), then loads
 * the list once. Every action that stores a record reloads through LoadList() and then makes a row
 * current again by identifier. That row is the edited record or, after adds, the largest numeric
 * identifier not shown before.
 */
#include "masterdata/MasterListPage.h"

#include "base/NumberText.h"
#include "masterdata/MasterTable.h"
#include "tables/RecordTable.h"
#include "templates/PageHost.h"
#include "widgets/Messages.h"
#include "widgets/RecordGrid.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

MasterListPage::MasterListPage(PageHost &host, const MasterKind &kind, QWidget *parent)
    : TFmodelMdic(parent), m_host(host), m_kind(kind)
{
    setWindowTitle(kind.listCaption);
    ds_DataSet = makeMasterTable(kind, this);
    DBGridEh1 = makeMasterGrid(kind, ds_DataSet, MasterGridUse::List, this);
    placeGrid(DBGridEh1);
    if (!kind.listHint)
        Edit_find->setPlaceholderText(QString());

    // Turns a member action into a slot that runs it inside guarded(), so each connection below
    // shares the same wrapper.
    auto guard = [this](void (MasterListPage::*action)()) {
        return [this, action] { guarded(this, [this, action] { (this->*action)(); }); };
    };
    connect(Edit_find, &QLineEdit::returnPressed, this, guard(&MasterListPage::LoadList));
    connect(BitBtn_find, &QPushButton::clicked, this, guard(&MasterListPage::LoadList));
    connect(CheckBox1, &QCheckBox::toggled, this, guard(&MasterListPage::LoadList));
    connect(BitBtn_add, &QPushButton::clicked, this, guard(&MasterListPage::addBlank));
    connect(BitBtn_copyadd, &QPushButton::clicked, this, guard(&MasterListPage::copyAdd));
    connect(BitBtn_update, &QPushButton::clicked, this, guard(&MasterListPage::editCurrent));
    connect(DBGridEh1, &RecordGrid::rowActivated, this, guard(&MasterListPage::editCurrent));

    guarded(this, [this] { LoadList(); });
}

MasterListPage::~MasterListPage() = default;

void MasterListPage::showEvent(QShowEvent *event)
{
    TFmodelMdic::showEvent(event);
    // Each time the page is shown, the search box takes the focus.
    Edit_find->setFocus();
}

void MasterListPage::LoadList()
{
    const MasterValues filter{
        {QStringLiteral("enterpriseId"), QString::number(m_host.login().enterpriseId)},
        {QStringLiteral("data"), Edit_find->text().trimmed()},
        {QStringLiteral("isValid"), CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0")}};
    refillMasterTable(m_host.service(), m_kind, *ds_DataSet, masterLines(m_kind.listLines, filter),
                      m_kind.listSilentCode, m_kind.listForm, this);
}

bool MasterListPage::hasCurrentRecord() const
{
    // A row with empty identifier text counts as no current record, so edit and copy then do
    // nothing.
    return !currentMasterRow(*ds_DataSet).text(m_kind.idField).isEmpty();
}

QSet<QString> MasterListPage::shownIds() const
{
    QSet<QString> ids;
    for (int row = 0; row < masterRowCount(*ds_DataSet); ++row)
        ids.insert(masterRowAt(*ds_DataSet, row).text(m_kind.idField));
    return ids;
}

bool MasterListPage::selectRecord(const QString &id)
{
    for (int row = 0; row < masterRowCount(*ds_DataSet); ++row) {
        if (masterRowAt(*ds_DataSet, row).text(m_kind.idField) == id) {
            ds_DataSet->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

void MasterListPage::selectAdded(const QSet<QString> &before)
{
    qint64 newest = 0;
    QString newestId;
    for (int row = 0; row < masterRowCount(*ds_DataSet); ++row) {
        const QString id = masterRowAt(*ds_DataSet, row).text(m_kind.idField);
        qint64 number = 0;
        // Rows shown before, and rows whose identifier is not an integer, are skipped; the first
        // candidate is always taken. Example: before {3, 8} and after {3, 8, 9, 12} selects 12.
        if (!before.contains(id) && readInteger(id, &number) && (newestId.isEmpty() || number > newest)) {
            newest = number;
            newestId = id;
        }
    }
    // When no new row is shown, for example because the filter hides the added record, the current
    // row stays as the reload left it.
    if (!newestId.isEmpty())
        selectRecord(newestId);
}

void MasterListPage::addBlank()
{
    const QSet<QString> before = shownIds();
    // A dialog that returns false leaves the list untouched.
    if (!m_kind.showAdd(m_host, nullptr))
        return;
    // Emptying the search lets the reload show the new record even when it does not match the old
    // search text.
    if (m_kind.listAddEmptiesSearch)
        Edit_find->clear();
    LoadList();
    selectAdded(before);
}

void MasterListPage::editCurrent()
{
    if (!hasCurrentRecord())
        return;
    const MasterTableRow row = currentMasterRow(*ds_DataSet);
    // The identifier is read before the dialog opens, so a non-integer identifier throws and no
    // dialog is shown.
    if (m_kind.showUpdate(m_host, nullptr, row, row.integer(m_kind.idField))) {
        LoadList();
        // Reselects by the identifier read from the row taken before the reload; a record no
        // longer shown leaves the selection as the reload set it.
        selectRecord(row.text(m_kind.idField));
    }
}

void MasterListPage::copyAdd()
{
    if (!hasCurrentRecord())
        return;
    // Every round starts again from the same row: the list is not reloaded in between, so an
    // operator can store a series of similar records, changing number and name each time.
    const MasterTableRow row = currentMasterRow(*ds_DataSet);
    // A row whose identifier is no number is refused as for "修改", before any dialog opens.
    row.integer(m_kind.idField);
    const QSet<QString> before = shownIds();
    // Identifier 0 makes each dialog store a new record; the series ends at the first dialog that
    // returns false.
    while (m_kind.showUpdate(m_host, nullptr, row, 0))
        continue;
    // One reload follows the series, even when nothing was stored.
    LoadList();
    selectAdded(before);
}

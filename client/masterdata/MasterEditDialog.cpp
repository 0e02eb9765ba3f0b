/*
 * Builds and runs the shared edit dialog of master records. Boxes are laid out on a grid row by
 * row and registered under their request keys; they are filled for an update and read back trimmed
 * for the save. The OK button runs save(), which settles searches, checks the number boxes and
 * then the registered checks in order, and lets the kind confirm. It then posts the add request,
 * or the set request with the identifier line first when an identifier is held. A snapshot of the
 * shown state, taken just before exec(), is what hasChanges() compares against.
 */
#include "masterdata/MasterEditDialog.h"

#include "base/NumberText.h"
#include "service/u_Public.h"
#include "templates/PageHost.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"
#include "widgets/SearchBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>

#include <algorithm>

// Keys not listed get 100 characters; for example "comment" gets 500 and "unit" 20. The table is
// built once, on the first call.
int masterTextLimit(const QString &key)
{
    static const QHash<QString, int> limits{
        {QStringLiteral("comment"), 500},
        {QStringLiteral("address"), 200},
        {QStringLiteral("unit"), 20},
        {QStringLiteral("barcode"), 50},
        {QStringLiteral("productNum"), 50},
        {QStringLiteral("supplierNum"), 50},
        {QStringLiteral("customerNum"), 50},
        {QStringLiteral("warehouseNum"), 50},
        {QStringLiteral("productTypeName"), 50},
        {QStringLiteral("payTypeName"), 50},
    };
    return limits.value(key, 100);
}

namespace {

// Keeps a multi-line box within its limit, whichever way the text arrived.
void limitMemo(QPlainTextEdit *memo, int limit)
{
    // setPlainText fires textChanged again, but the shortened text is within the limit, so that
    // second call returns at once. The caret is clamped first because setPlainText moves it:
    // pasting up to 520 characters with the caret at 510 leaves 500 characters and the caret at
    // 500.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit] {
        const QString text = memo->toPlainText();
        if (text.size() <= limit)
            return;
        QTextCursor cursor = memo->textCursor();
        const int position = std::min(cursor.position(), limit);
        memo->setPlainText(text.left(limit));
        cursor = memo->textCursor();
        cursor.setPosition(position);
        memo->setTextCursor(cursor);
    });
}

} // namespace

// Any other widget type reads as empty text, and so does a null box, since qobject_cast of a null
// pointer yields null.
QString masterBoxText(const QWidget *box)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(box))
        return edit->text();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(box))
        return memo->toPlainText();
    if (const auto *search = qobject_cast<const SearchBox *>(box))
        return search->text();
    return QString();
}

// Widgets of any other type are left unchanged.
void setMasterBoxText(QWidget *box, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        edit->setText(text);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(box))
        memo->setPlainText(text);
    else if (auto *search = qobject_cast<SearchBox *>(box))
        search->setText(text);
}

// Falls back to the host's dialog parent when no parent is given. Columns 1, 3 and 5 hold the
// boxes and share the spare width, while the label columns keep their natural size.
MasterEditDialog::MasterEditDialog(PageHost &host, MasterDialogDesc desc, QWidget *parent)
    : TFmodelAdd(parent ? parent : host.dialogParent()), m_host(host), m_desc(std::move(desc)),
      m_grid(new QGridLayout(Panel_client))
{
    setWindowTitle(m_desc.caption);
    // A fixed frame with only a close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(m_desc.clientSize);
    m_grid->setContentsMargins(16, 8, 16, 8);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(10);
    for (int column : {1, 3, 5})
        m_grid->setColumnStretch(column, 1);
    // OK does not close the dialog by itself; save() calls accept() only after the service reports
    // success.
    connect(BitBtn_ok, &QPushButton::clicked, this, [this] { guarded(this, [this] { save(); }); });
}

void MasterEditDialog::addRows(const QList<QList<MasterBox>> &rows)
{
    for (const QList<MasterBox> &row : rows) {
        const int n = int(row.size());
        for (int i = 0; i < n; ++i) {
            const MasterBox &entry = row.at(i);
            const QString &key = entry.key;
            QWidget *box = nullptr;
            if (key == QLatin1String("comment")) {
                auto *memo = new QPlainTextEdit(Panel_client);
                // Enter makes a new line; Tab still moves on.
                memo->setTabChangesFocus(true);
                limitMemo(memo, masterTextLimit(key));
                box = memo;
            } else {
                auto *edit = new QLineEdit(Panel_client);
                edit->setMaxLength(masterTextLimit(key));
                box = edit;
            }
            box->setObjectName(entry.objectName);
            // Columns: label, box (three pairs); fewer boxes share the width evenly.
            const int span = n == 1 ? 5 : n == 2 ? 2 : 1;
            const int column = n == 2 ? i * 3 : i * 2;
            addLabelled(entry.label, box, m_nextRow, column, span);
            // A repeated key replaces the earlier entry, so only the last box registered under
            // that key is read and filled.
            m_boxes.insert(key, box);
            // The row holding the comment memo takes the spare height of the dialog.
            if (key == QLatin1String("comment"))
                m_grid->setRowStretch(m_nextRow, 1);
        }
        ++m_nextRow;
    }
}

void MasterEditDialog::addLabelled(const QString &label, QWidget *box, int row, int column, int span)
{
    auto *caption = templateparts::label(Panel_client, label, box);
    // A memo's label aligns to the top right so that it stays beside the first line of the tall
    // box.
    const bool memo = qobject_cast<QPlainTextEdit *>(box) != nullptr;
    m_grid->addWidget(caption, row, column, memo ? Qt::AlignRight | Qt::AlignTop : Qt::Alignment());
    m_grid->addWidget(box, row, column + 1, 1, span);
}

void MasterEditDialog::addCheck(std::function<bool(const MasterValues &)> missing, const QString &message,
                                QWidget *focus)
{
    m_checks.append({std::move(missing), message, focus});
}

void MasterEditDialog::requireNumber(const QString &key, const QString &label)
{
    m_numbers.append({key, label});
}

void MasterEditDialog::requireText(const QString &key, const QString &message)
{
    // The focus target is looked up now, so the key must already be registered; otherwise the
    // check runs with no box to focus.
    addCheck([key](const MasterValues &values) { return values.value(key).isEmpty(); }, message, box(key));
}

MasterValues MasterEditDialog::collectValues() const
{
    MasterValues values;
    // Values are trimmed for sending, unlike shownState(), which keeps the raw text for change
    // detection.
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it)
        values.insert(it.key(), masterBoxText(it.value()).trimmed());
    return values;
}

void MasterEditDialog::fillValues(const MasterValues &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (QWidget *target = m_boxes.value(it.key()))
            setMasterBoxText(target, it.value());
}

bool MasterEditDialog::runAdd()
{
    // A zero identifier makes save() use the add endpoint with no identifier line.
    m_id = 0;
    return run();
}

bool MasterEditDialog::runUpdate(int id, const MasterValues &values, int valid)
{
    m_id = id;
    fillValues(values);
    // Any nonzero valid ticks the box.
    CheckBox_Valid->setChecked(valid != 0);
    return run();
}

bool MasterEditDialog::run()
{
    // Focus is set before beforeShow() and the snapshot is taken after it, so whatever
    // beforeShow() fills counts as the starting state rather than as a change.
    if (m_firstFocus)
        m_firstFocus->setFocus();
    beforeShow();
    m_shownAtStart = shownState();
    return exec() == QDialog::Accepted;
}

MasterValues MasterEditDialog::shownState() const
{
    MasterValues state;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it)
        state.insert(it.key(), masterBoxText(it.value()));
    // The tick is recorded as "1" or empty here, unlike the "1"/"0" that save() sends; it is only
    // ever compared with another shownState().
    state.insert(QStringLiteral("valid"), CheckBox_Valid->isChecked() ? QStringLiteral("1") : QString());
    return state;
}

bool MasterEditDialog::hasChanges() const
{
    return shownState() != m_shownAtStart;
}

void MasterEditDialog::showEvent(QShowEvent *event)
{
    TFmodelAdd::showEvent(event);
    // Only show events the application itself triggers, such as exec(), reset the focus; a show
    // from the window system leaves the operator's focus where it was.
    if (m_firstFocus && !event->spontaneous())
        m_firstFocus->setFocus();
}

void MasterEditDialog::save()
{
    // Searches are settled first so that the number checks and the collected values see the
    // settled text.
    settleSearches();
    for (const auto &[key, label] : std::as_const(m_numbers)) {
        QWidget *target = box(key);
        const QString text = masterBoxText(target).trimmed();
        double number = 0;
        // Number boxes are checked in registration order, with the same trimming the sent value
        // gets, and the first failure stops the save before any other check runs.
        if (!readNumber(text, &number)) {
            Messages::error(this, label + notANumberMessage(text));
            target->setFocus();
            if (auto *edit = qobject_cast<QLineEdit *>(target))
                edit->selectAll();
            return;
        }
    }
    MasterValues values = collectValues();
    // "valid" and "enterpriseId" are inserted after collection so that both the checks and the
    // request see them, replacing any box value under those keys.
    values.insert(QStringLiteral("valid"),
                  CheckBox_Valid->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("enterpriseId"), QString::number(m_host.login().enterpriseId));

    for (const Check &check : std::as_const(m_checks)) {
        if (check.missing(values)) {
            Messages::info(this, check.message);
            if (check.focus)
                check.focus->setFocus();
            return;
        }
    }
    if (!confirmSave(values))
        return;

    // Example: updating record 7 with idKey "supplierId" sends "supplierId=7" followed by the add
    // lines, posted to setEndpoint.
    QStringList lines = masterLines(m_desc.addLines, values);
    QString endpoint = m_desc.addEndpoint;
    if (m_id != 0) {
        lines.prepend(m_desc.idKey + QLatin1Char('=') + QString::number(m_id));
        endpoint = m_desc.setEndpoint;
    }
    const ServiceReply reply = ServiceReply::parse(m_host.service().PostForm(endpoint, lines));
    // The reply text is shown on success and on failure alike; on failure the dialog stays open
    // with the operator's input.
    Messages::info(this, reply.dataText);
    if (reply.ok()) {
        accept();
        return;
    }
    if (m_failureFocus)
        m_failureFocus->setFocus();
}

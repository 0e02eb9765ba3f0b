/*
 * Shows a RecordTable in a QTableView through an identity proxy, Model, which reads the grid's
 * per-column settings (titles, captions for codes, value kinds, alignment, read-only columns) and
 * its row colours at paint time. A Footer widget under the view paints sums and fixed texts in
 * line with the header sections. The current row is kept in step both ways between the table and
 * the view, with m_syncing stopping the echo. Title clicks build a list of sort keys that is
 * handed to the table. Column widths split into defaults, captured before the first operator
 * change, and operator widths, kept through the WidthMemory callbacks.
 */
#include "widgets/RecordGrid.h"

#include "base/NumberText.h"
#include "widgets/GridExport.h"
#include "widgets/Messages.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QColor kGreyTint(0xF0, 0xF0, 0xF0);
const QColor kCreamTint(0xFF, 0xF8, 0xDC);
const QColor kCurrentRow(0xCC, 0xE4, 0xF7);
const QColor kDisabledText(0xD0, 0x00, 0x00);
const QColor kFooterBackground(0xE8, 0xE8, 0xE8);

} // namespace

// Shows the table through the grid's settings: captions for codes, titles with sort markers,
// row numbers, tints and red rows. Rows and columns are the table's own.
class RecordGrid::Model : public QIdentityProxyModel
{
public:
    explicit Model(RecordGrid *grid) : QIdentityProxyModel(grid), m_grid(grid) {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        switch (role) {
        case Qt::DisplayRole: {
            // The source's display text is the stored code. A column with captions shows the
            // caption for it, and a code with no caption shows itself: captions {"1": "启用"} give
            // "启用" for 1 and leave 2 as 2. Other columns format the text by their kind, Text when
            // none is known.
            const QString code = QIdentityProxyModel::data(index, Qt::DisplayRole).toString();
            const auto captions = m_grid->m_captions.constFind(index.column());
            if (captions == m_grid->m_captions.constEnd())
                return shownValue(m_grid->m_kinds.value(index.column(), FieldKind::Text), code);
            return captions->value(code, code);
        }
        case Qt::ForegroundRole:
            // Rows turn red only while red-when-disabled is on; isDisabled decides which rows.
            if (m_grid->m_redWhenDisabled && isDisabled(index.row()))
                return kDisabledText;
            return QVariant();
        case Qt::BackgroundRole:
            // The background is never left to the view: background() returns a colour for every
            // row.
            return m_grid->background(index.row());
        case Qt::TextAlignmentRole:
            if (m_grid->m_rightAligned.contains(index.column()))
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant();
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Emphasis applies only to horizontal titles. It is checked before the DisplayRole branch,
        // so the colour and font roles are answered here.
        if (orientation == Qt::Horizontal && m_grid->m_emphasizedTitles.contains(section)) {
            if (role == Qt::ForegroundRole)
                return QColor(Qt::red);
            if (role == Qt::FontRole) {
                QFont bold = m_grid->font();
                bold.setBold(true);
                return bold;
            }
        }
        if (role != Qt::DisplayRole)
            return QIdentityProxyModel::headerData(section, orientation, role);
        if (orientation == Qt::Vertical) {
            // Row numbers are 1-based and the current row is marked: with row 0 current, it shows
            // "▸1" and row 1 shows "2". m_table may be null here once the table is destroyed.
            const bool current = m_grid->m_table && m_grid->m_table->currentRow() == section;
            return current ? QStringLiteral("▸%1").arg(section + 1) : QString::number(section + 1);
        }
        // The source title is taken as the field name and passed through shownTitle, which applies
        // any custom title and the sort markers.
        return m_grid->shownTitle(QIdentityProxyModel::headerData(section, orientation, role).toString());
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QIdentityProxyModel::flags(index);
        // A cell is editable only when the grid is in edit mode and its column is not read-only;
        // the source's own flags are kept.
        if (index.isValid() && m_grid->m_editable && !m_grid->m_readOnly.contains(index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    bool isDisabled(int row) const
    {
        const RecordTable *table = m_grid->m_table;
        // A row counts as disabled only when the table has a field named Valid and that row's view
        // text in it is exactly "1"; without the field, no row does.
        const int valid = table ? table->fieldIndex(u"Valid") : -1;
        return valid >= 0 && table->view(row, valid) == u"1";
    }

private:
    RecordGrid *m_grid;
};

// The footer row: one cell under each column, aligned with the grid's columns as they are
// resized, moved and scrolled.
class RecordGrid::Footer : public QWidget
{
public:
    explicit Footer(RecordGrid *grid) : QWidget(grid), m_grid(grid)
    {
        // One row's height plus 2, leaving room for the top rule drawn in paintEvent.
        setFixedHeight(grid->m_view->verticalHeader()->defaultSectionSize() + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kFooterBackground);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
        const QTableView *view = m_grid->m_view;
        const QHeaderView *header = view->horizontalHeader();
        // Cells start after the view's frame and, when it is shown, the row-number column, so each
        // footer cell sits under its column.
        const int left = view->frameWidth() + (view->verticalHeader()->isVisible() ? view->verticalHeader()->width() : 0);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(palette().color(QPalette::WindowText));
        // Clipping to the viewport's width keeps cells scrolled off to the left from painting over
        // the row-number area.
        painter.setClipRect(QRect(left, 0, view->viewport()->width(), height()));
        // Logical order with sectionViewportPosition gives each column's place after moves and
        // horizontal scrolling. Hidden columns and columns with no footer text are skipped.
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            const QString text = m_grid->m_footerValues.value(logical);
            if (text.isEmpty())
                continue;
            const QRect cell(left + header->sectionViewportPosition(logical), 1, header->sectionSize(logical), height() - 1);
            // Sums are numbers, right-aligned; fixed texts such as "合计" are centred.
            const Qt::Alignment align = m_grid->m_footerSums.contains(logical) ? Qt::AlignRight : Qt::AlignHCenter;
            painter.drawText(cell.adjusted(4, 0, -4, 0), int(align | Qt::AlignVCenter), text);
        }
    }

private:
    RecordGrid *m_grid;
};

RecordGrid::RecordGrid(QWidget *parent) : QWidget(parent)
{
    m_view = new QTableView(this);
    m_model = new Model(this);
    m_view->setModel(m_model);
    m_view->setAlternatingRowColors(false); // tints come from the model
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 8);
    m_view->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView *header = m_view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    // Holding Ctrl during the click adds a sort key instead of replacing the sort. Clicks on
    // sections beyond the table's fields, or with no table, do nothing.
    connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (m_table && logical >= 0 && logical < m_table->fieldCount())
            clickTitle(m_table->fields()[logical].name,
                       QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });

    m_footer = new Footer(this);
    m_footer->hide();
    const auto repaintFooter = [this] { m_footer->update(); };
    connect(header, &QHeaderView::sectionResized, m_footer, repaintFooter);
    connect(header, &QHeaderView::sectionMoved, m_footer, repaintFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, repaintFooter);
    // When the row-number column's geometry changes, its width, and so the footer cells' left
    // edge, may move.
    connect(m_view->verticalHeader(), &QHeaderView::geometriesChanged, m_footer, repaintFooter);

    // Widths the operator sets: a drag of a title's edge (between press and release) or a
    // double click on it, which Qt's own handler has already applied when this runs.
    header->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        // Only resizes between a press and a release on the title bar count as the operator's;
        // widths the program sets (fitting, loading) do not.
        if (m_titlePressed)
            noteOperatorWidth(logical);
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int logical) {
        keepDefaultWidths();
        noteOperatorWidth(logical);
    });
    m_restoreWidths = new QAction(QStringLiteral("恢复默认列宽"), this);
    m_restoreWidths->setObjectName(QStringLiteral("Action_restoreWidths"));
    connect(m_restoreWidths, &QAction::triggered, this, &RecordGrid::restoreDefaultWidths);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(m_restoreWidths);
        menu.exec(header->viewport()->mapToGlobal(at));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);

    auto *find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &RecordGrid::showFind);
    connect(m_view, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // In edit mode a double click starts editing instead, so nothing is emitted.
        if (!m_editable && index.isValid()) {
            emit rowActivated(index.row());
            emit rowDoubleClicked(index.row());
        }
    });
    m_view->installEventFilter(this);
    setFocusProxy(m_view);
    // Adds the export command and its Ctrl+E shortcut to this grid.
    GridExport::install(this);
}

RecordGrid::~RecordGrid()
{
    // The view asks the model for titles while it closes; let it go while the settings the
    // model reads still exist.
    delete m_findDialog;
    // The filtered widgets send events while they are taken apart: stop filtering first.
    m_view->horizontalHeader()->viewport()->removeEventFilter(this);
    m_view->removeEventFilter(this);
    // m_view is set to null so that eventFilter, which checks it, ignores events arriving during
    // the rest of destruction.
    delete m_view;
    m_view = nullptr;
    delete m_footer;
    m_footer = nullptr;
}

void RecordGrid::setTable(RecordTable *table)
{
    // Signals from the previous table are cut, so its resets and row changes no longer reach this
    // grid.
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    m_model->setSourceModel(table);
    // Sort markers belong to the old table; the new one starts unsorted.
    m_sortKeys.clear();
    if (table) {
        connect(table, &RecordTable::currentRowChanged, this, &RecordGrid::syncCurrentFromTable);
        // A reset refills the rows, so the sort markers are dropped and the sums recomputed.
        connect(table, &QAbstractItemModel::modelReset, this, [this] {
            resetSort();
            updateFooter();
        });
        connect(table, &QAbstractItemModel::rowsInserted, this, &RecordGrid::updateFooter);
        connect(table, &QAbstractItemModel::rowsRemoved, this, &RecordGrid::updateFooter);
        // Any insert, removal or edit recalculates every footer sum.
        connect(table, &QAbstractItemModel::dataChanged, this, &RecordGrid::updateFooter);
        // Clearing the pointer when the table dies lets the null checks on m_table cover a deleted
        // table.
        connect(table, &QObject::destroyed, this, [this] { m_table = nullptr; });
    }
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                // m_syncing stops the echo: setCurrentRow makes the table emit currentRowChanged,
                // and syncCurrentFromTable returns at once while the flag is set.
                if (!m_syncing && m_table) {
                    m_syncing = true;
                    m_table->setCurrentRow(current.isValid() ? current.row() : -1);
                    m_syncing = false;
                }
                // The tint and the row-number marker follow the current row.
                m_view->viewport()->update();
                m_view->verticalHeader()->viewport()->update();
                Q_UNUSED(previous);
            });
    // The columns are applied again because logical indexes and kinds depend on the new table's
    // fields.
    applyColumns();
    updateFooter();
    // Puts the view's current cell on the table's current row from the start.
    if (table)
        syncCurrentFromTable(table->currentRow());
}

int RecordGrid::field(const QString &name) const
{
    return m_table ? m_table->fieldIndex(name) : -1;
}

void RecordGrid::setColumns(const QList<Column> &columns)
{
    // Settings derived from the previous list are cleared before applyColumns rebuilds them;
    // titles, captions, sums and fixed footer texts set one by one earlier are lost too.
    m_columns = columns;
    m_titles.clear();
    m_captions.clear();
    m_footerFixed.clear();
    m_footerSums.clear();
    m_readOnly.clear();
    m_rightAligned.clear();
    applyColumns();
    updateFooter();
}

void RecordGrid::applyColumns()
{
    // Needs a table, because columns are found by field name; a list given before setTable is
    // applied when setTable calls this.
    if (!m_table)
        return;
    m_kinds.clear();
    for (int logical = 0; logical < m_table->fieldCount(); ++logical) {
        const FieldKind kind = fieldKind(m_table->fields().at(logical).name);
        // Numeric fields are right-aligned by default, judged by the kind their name gives.
        if (isNumeric(kind)) {
            m_kinds.insert(logical, kind);
            m_rightAligned.insert(logical);
        }
    }
    if (m_columns.isEmpty())
        return;
    QHeaderView *header = m_view->horizontalHeader();
    QSet<int> listed;
    int visual = 0;
    for (const Column &column : std::as_const(m_columns)) {
        const int logical = field(column.field);
        // Fields the table does not have are skipped and take no visual position.
        if (logical < 0)
            continue;
        listed.insert(logical);
        // Each listed field moves to the next visual position, so the view shows the columns in
        // list order: for a list B, A, B goes to position 0 and then A to position 1.
        header->moveSection(header->visualIndex(logical), visual++);
        m_view->setColumnHidden(logical, column.isHidden);
        if (!column.title.isEmpty())
            m_titles.insert(logical, column.title);
        if (column.width > 0)
            m_view->setColumnWidth(logical, column.width);
        if (!column.captions.isEmpty()) {
            QHash<QString, QString> captions;
            for (const auto &[code, caption] : column.captions)
                captions.insert(code, caption);
            m_captions.insert(logical, captions);
        }
        if (column.footerSum)
            m_footerSums.insert(logical);
        if (!column.footerText.isEmpty())
            m_footerFixed.insert(logical, column.footerText);
        if (column.isReadOnly)
            m_readOnly.insert(logical);
        // An explicit kind overrides the one from the name and sets the alignment with it;
        // rightAligned below can still force right alignment.
        if (column.kind) {
            m_kinds.insert(logical, *column.kind);
            if (!isNumeric(*column.kind))
                m_rightAligned.remove(logical);
            else
                m_rightAligned.insert(logical);
        }
        if (column.rightAligned)
            m_rightAligned.insert(logical);
    }
    // Every field not in the list is hidden, so the list decides exactly what is shown.
    for (int logical = 0; logical < m_table->fieldCount(); ++logical) {
        if (!listed.contains(logical))
            m_view->setColumnHidden(logical, true);
    }
}

void RecordGrid::setTitle(const QString &name, const QString &title)
{
    const int f = field(name);
    if (f < 0)
        return;
    m_titles.insert(f, title);
    // Tells the view that the title changed, so the header repaints at once.
    m_model->headerDataChanged(Qt::Horizontal, f, f);
}

void RecordGrid::setColumnHidden(const QString &name, bool hidden)
{
    const int f = field(name);
    if (f >= 0)
        m_view->setColumnHidden(f, hidden);
    // The footer skips hidden columns, so it repaints after any change.
    m_footer->update();
}

void RecordGrid::setColumnWidth(const QString &name, int pixels)
{
    const int f = field(name);
    if (f >= 0)
        m_view->setColumnWidth(f, pixels);
}

int RecordGrid::columnWidth(const QString &name) const
{
    const int f = field(name);
    return f >= 0 ? m_view->columnWidth(f) : 0;
}

void RecordGrid::setCaptions(const QString &name, const QList<QPair<QString, QString>> &captions)
{
    const int f = field(name);
    if (f < 0)
        return;
    QHash<QString, QString> map;
    for (const auto &[code, caption] : captions)
        map.insert(code, caption);
    m_captions.insert(f, map);
    m_view->viewport()->update();
}

void RecordGrid::setFooterSum(const QString &name)
{
    const int f = field(name);
    if (f < 0)
        return;
    m_footerSums.insert(f);
    updateFooter();
}

void RecordGrid::setFooterText(const QString &name, const QString &text)
{
    const int f = field(name);
    if (f < 0)
        return;
    m_footerFixed.insert(f, text);
    updateFooter();
}

QString RecordGrid::footerText(const QString &name) const
{
    // An unknown name gives -1, which has no footer value, so the result is empty.
    return m_footerValues.value(field(name));
}

void RecordGrid::updateFooter()
{
    // Fixed texts go in first and sums overwrite them, so a column with both shows its sum.
    m_footerValues = m_footerFixed;
    if (m_table) {
        // Sums are taken by the table over its rows and formatted by the column's kind.
        for (int f : std::as_const(m_footerSums))
            m_footerValues.insert(f, shownValue(m_kinds.value(f, FieldKind::Text), m_table->sum(f).text()));
    }
    // The footer is shown only when some column has a sum or a fixed text.
    m_footer->setVisible(!m_footerSums.isEmpty() || !m_footerFixed.isEmpty());
    m_footer->update();
}

void RecordGrid::setTitleEmphasis(const QString &name)
{
    const int f = field(name);
    if (f < 0)
        return;
    m_emphasizedTitles.insert(f);
    m_model->headerDataChanged(Qt::Horizontal, f, f);
}

void RecordGrid::setTint(Tint tint)
{
    m_tint = tint;
    m_view->viewport()->update();
}

void RecordGrid::setEditable(bool editable)
{
    m_editable = editable;
    m_view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                           | QAbstractItemView::AnyKeyPressed
                                     : QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(editable ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    m_view->setTabKeyNavigation(editable);
}

void RecordGrid::setRowSelect(bool rowSelect)
{
    m_view->setSelectionBehavior(rowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void RecordGrid::setRedWhenDisabled(bool red)
{
    m_redWhenDisabled = red;
    m_view->viewport()->update();
}

void RecordGrid::setRowBackground(std::function<QColor(int)> colour)
{
    m_rowBackground = std::move(colour);
    m_view->viewport()->update();
}

void RecordGrid::clickTitle(const QString &name, bool addKey)
{
    const int f = field(name);
    // Clicks do nothing while sorting is off, for unknown fields, or without a table.
    if (!m_sortEnabled || f < 0 || !m_table)
        return;
    const auto existing = std::find_if(m_sortKeys.begin(), m_sortKeys.end(),
                                       [f](const RecordTable::SortKey &k) { return k.field == f; });
    // Ctrl-click: a field already among the keys flips direction in place; otherwise it joins
    // last, ascending. Plain click: only a lone key on this same field flips; anything else is
    // replaced by this field ascending. With keys [A▲], clicking A gives [A▼], clicking B gives
    // [B▲], and Ctrl-clicking C then gives [B▲, C▲].
    if (addKey) {
        if (existing != m_sortKeys.end())
            existing->descending = !existing->descending;
        else
            m_sortKeys.append({f, false});
    } else {
        const bool onlyThis = m_sortKeys.size() == 1 && existing != m_sortKeys.end();
        const bool descending = onlyThis ? !existing->descending : false;
        m_sortKeys = {{f, descending}};
    }
    m_table->sortBy(m_sortKeys);
    // Every title is refreshed because the markers and their numbers can change on any column.
    m_model->headerDataChanged(Qt::Horizontal, 0, m_table->fieldCount() - 1);
}

void RecordGrid::resetSort()
{
    // A refill shows the service's order again, so the markers go with it.
    if (m_sortKeys.isEmpty())
        return;
    m_sortKeys.clear();
    if (m_table && m_table->fieldCount() > 0)
        m_model->headerDataChanged(Qt::Horizontal, 0, m_table->fieldCount() - 1);
}

QString RecordGrid::shownTitle(const QString &name) const
{
    const int f = field(name);
    QString title = m_titles.value(f, name);
    // A key's marker shows its direction and, when there are several keys, its position counted
    // from 1: keys [B▲, C▼] show C's title as "C ▼2".
    for (qsizetype i = 0; i < m_sortKeys.size(); ++i) {
        if (m_sortKeys[i].field != f)
            continue;
        title += m_sortKeys[i].descending ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
        if (m_sortKeys.size() > 1)
            title += QString::number(i + 1);
    }
    return title;
}

QString RecordGrid::shownText(int row, const QString &name) const
{
    const int f = field(name);
    if (f < 0)
        return QString();
    // Goes through the model, so the text is the one on screen, captions and kind formatting
    // included.
    return m_model->data(m_model->index(row, f), Qt::DisplayRole).toString();
}

QColor RecordGrid::textColor(int row) const
{
    if (m_redWhenDisabled && m_model->isDisabled(row))
        return kDisabledText;
    return palette().color(QPalette::Text);
}

QColor RecordGrid::background(int row) const
{
    // Colour priority: the table's current row first, then a valid colour from the caller's
    // function, then the tint on odd rows, then the palette's base.
    if (m_table && row == m_table->currentRow())
        return kCurrentRow;
    if (m_rowBackground)
        if (const QColor own = m_rowBackground(row); own.isValid())
            return own;
    if (row % 2 == 1) // the 2nd, 4th… row
        return m_tint == Tint::Cream ? kCreamTint : kGreyTint;
    return palette().color(QPalette::Base);
}

void RecordGrid::fitColumns()
{
    if (!m_table)
        return;
    for (int f = 0; f < m_table->fieldCount(); ++f) {
        // Columns the operator has sized keep their width, and hidden columns are not measured.
        if (!m_view->isColumnHidden(f) && !m_operatorWidths.contains(f))
            fitToContents(f);
    }
}

void RecordGrid::fitColumn(const QString &name)
{
    const int f = field(name);
    if (f >= 0 && !m_operatorWidths.contains(f))
        fitToContents(f);
}

void RecordGrid::fitToContents(int f)
{
    m_view->resizeColumnToContents(f);
    // The footer's bold sum is often the widest text of its column: it is never cut.
    const QString footer = m_footerValues.value(f);
    if (footer.isEmpty())
        return;
    QFont bold = m_footer->font();
    bold.setBold(true);
    // The 8 covers the 4-pixel inset the footer paints on each side of its text.
    const int needed = QFontMetrics(bold).horizontalAdvance(footer) + 8 + 6;
    if (m_view->columnWidth(f) < needed)
        m_view->setColumnWidth(f, needed);
}

FieldKind RecordGrid::columnKind(const QString &name) const
{
    return m_kinds.value(field(name), FieldKind::Text);
}

void RecordGrid::keepDefaultWidths()
{
    // Captured once, before the first operator change, so "恢复默认列宽" returns to the widths the
    // program had set.
    if (!m_table || !m_defaultWidths.isEmpty())
        return;
    for (int f = 0; f < m_table->fieldCount(); ++f)
        m_defaultWidths.insert(f, m_view->columnWidth(f));
}

void RecordGrid::rememberWidths(WidthMemory memory)
{
    m_widthMemory = std::move(memory);
    if (!m_table || !m_widthMemory.load)
        return;
    // Defaults are kept before the stored widths are applied, so restoring undoes those widths.
    keepDefaultWidths();
    const QHash<QString, int> kept = m_widthMemory.load();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const int f = field(it.key());
        // A width no drag gives (a damaged file) is left out rather than hiding a column.
        if (f < 0 || it.value() < 8 || it.value() > 4000)
            continue;
        m_view->setColumnWidth(f, it.value());
        // Loaded widths count as the operator's, so fitting leaves those columns alone and the
        // next save keeps them.
        m_operatorWidths.insert(f);
    }
}

void RecordGrid::noteOperatorWidth(int logical)
{
    if (!m_table || logical < 0 || logical >= m_table->fieldCount())
        return;
    // The whole set of operator widths is saved each time, keyed by field name, not just the
    // column that changed.
    m_operatorWidths.insert(logical);
    if (!m_widthMemory.save)
        return;
    QHash<QString, int> widths;
    for (int f : std::as_const(m_operatorWidths))
        widths.insert(m_table->fields().at(f).name, m_view->columnWidth(f));
    m_widthMemory.save(widths);
}

void RecordGrid::restoreDefaultWidths()
{
    // Only widths captured by keepDefaultWidths are restored; before any operator change the map
    // is empty and no width moves.
    for (auto it = m_defaultWidths.cbegin(); it != m_defaultWidths.cend(); ++it)
        m_view->setColumnWidth(it.key(), it.value());
    m_operatorWidths.clear();
    // Saving an empty set clears the stored widths as well.
    if (m_widthMemory.save)
        m_widthMemory.save({});
    m_footer->update();
}

void RecordGrid::syncCurrentFromTable(int row)
{
    // Ignores the call made while the view itself is updating the table.
    if (m_syncing)
        return;
    m_syncing = true;
    if (row < 0 || !m_table) {
        m_view->selectionModel()->clearCurrentIndex();
    } else {
        // The current column is kept when it is visible. Otherwise the first visible column in
        // visual order is used, so the highlight lands on a cell the operator can see.
        int column = m_view->currentIndex().isValid() ? m_view->currentIndex().column() : -1;
        if (column < 0 || m_view->isColumnHidden(column)) {
            const QHeaderView *header = m_view->horizontalHeader();
            for (int visual = 0; visual < header->count(); ++visual) {
                if (!header->isSectionHidden(header->logicalIndex(visual))) {
                    column = header->logicalIndex(visual);
                    break;
                }
            }
        }
        if (column >= 0) {
            const QModelIndex index = m_model->index(row, column);
            m_view->setCurrentIndex(index);
            m_view->scrollTo(index);
        }
    }
    // The flag is cleared only after setCurrentIndex, so the view's currentRowChanged handler saw
    // it set and did not write back to the table.
    m_syncing = false;
    m_view->viewport()->update();
    m_view->verticalHeader()->viewport()->update();
}

bool RecordGrid::findNext(const QString &text)
{
    // Leading and trailing spaces are ignored; an empty search does nothing and shows no message.
    const QString needle = text.trimmed();
    if (!m_table || needle.isEmpty())
        return false;
    const QHeaderView *header = m_view->horizontalHeader();
    QList<int> columns; // visible logical columns in visual order
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.append(logical);
    }
    const int rows = m_table->count();
    // Cells are numbered row by row over the visible columns: cell = row × columns + position.
    const qsizetype cells = qsizetype(rows) * columns.size();
    if (cells == 0) {
        Messages::info(this, QStringLiteral("找不到“%1”").arg(needle));
        return false;
    }
    const QModelIndex current = m_view->currentIndex();
    qsizetype start = -1;
    if (current.isValid())
        start = qsizetype(current.row()) * columns.size() + std::max<qsizetype>(0, columns.indexOf(current.column()));
    for (qsizetype step = 1; step <= cells; ++step) {
        const qsizetype cell = (start + step) % cells;
        const int row = int(cell / columns.size());
        const int column = columns[cell % columns.size()];
        const QModelIndex index = m_model->index(row, column);
        // Matches the shown text, so captions are searched rather than codes, without regard to
        // case.
        if (m_model->data(index, Qt::DisplayRole).toString().contains(needle, Qt::CaseInsensitive)) {
            m_view->setCurrentIndex(index);
            m_view->scrollTo(index);
            return true;
        }
    }
    Messages::info(this, QStringLiteral("找不到“%1”").arg(needle));
    return false;
}

void RecordGrid::showFind()
{
    // The dialog is built once and reused, so its text stays between searches; it is shown without
    // a modal loop and is parented to the grid.
    if (!m_findDialog) {
        auto *dialog = new QDialog(this);
        dialog->setWindowTitle(QStringLiteral("查找"));
        auto *edit = new QLineEdit(dialog);
        edit->setObjectName(QStringLiteral("Edit_Find"));
        auto *next = new QPushButton(QStringLiteral("查找下一个"), dialog);
        next->setDefault(true);
        auto *close = new QPushButton(QStringLiteral("关闭"), dialog);
        auto *layout = new QHBoxLayout(dialog);
        layout->addWidget(new QLabel(QStringLiteral("查找内容"), dialog));
        layout->addWidget(edit, 1);
        layout->addWidget(next);
        layout->addWidget(close);
        connect(next, &QPushButton::clicked, this, [this, edit] { findNext(edit->text()); });
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        m_findDialog = dialog;
    }
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
    // The search text is selected so that typing replaces it.
    if (auto *edit = m_findDialog->findChild<QLineEdit *>()) {
        edit->setFocus();
        edit->selectAll();
    }
}

bool RecordGrid::eventFilter(QObject *watched, QEvent *event)
{
    // m_view is null during destruction, and events then pass through untouched.
    if (m_view && watched == m_view->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Defaults are captured at the press, before a drag can change any width.
            keepDefaultWidths();
            m_titlePressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_titlePressed = false;
        }
        // Header events are always passed on, so Qt still handles the drag and the click.
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_view && event->type() == QEvent::KeyPress && !m_editable) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on a row in browse mode is consumed and reported as an activation; in edit mode
        // the key goes to the view.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            emit rowActivated(m_view->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

RefillResult refillShown(QWidget *parent, const ServiceClient &client, RecordTable &table,
                         const RefillRequest &request, RecordGrid *fitGrid)
{
    const RefillResult result = refillTable(client, table, request);
    // The refill's message, when there is one, is shown as information; the result is returned
    // either way.
    if (!result.message.isEmpty())
        Messages::info(parent, result.message);
    if (fitGrid) {
        // Widths are fitted after the new rows arrive, skipping columns the operator has sized,
        // and focus then goes to the grid.
        fitGrid->fitColumns();
        fitGrid->setFocus();
    }
    return result;
}

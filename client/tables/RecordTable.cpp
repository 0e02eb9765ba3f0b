/*
 * Implements the in-memory table model. Each cell is an offset and length into one shared text
 * buffer, and cells are laid out by physical row. m_order maps visible rows to physical rows, so
 * sorting and removal only permute or shrink that list. Rows arrive one pending row at a time
 * through append, setField and post. Edits append new text and count the old text in m_garbage
 * until compaction rewrites the buffer. Bulk mode wraps many posts in a single model reset. A
 * current-row cursor, announced by currentRowChanged, serves the name-based readers and setField.
 */
#include "tables/RecordTable.h"

#include "base/NumberText.h"
#include "base/ServiceError.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

RecordTable::RecordTable(QList<Field> fields, QObject *parent)
    : QAbstractTableModel(parent), m_fields(std::move(fields))
{
}

int RecordTable::fieldIndex(QStringView name) const
{
    for (int i = 0; i < fieldCount(); ++i) {
        if (m_fields[i].name == name)
            return i;
    }
    return -1;
}

int RecordTable::requireField(QStringView name) const
{
    const int field = fieldIndex(name);
    if (field < 0)
        throw ServiceError(QStringLiteral("没有字段“%1”").arg(name));
    return field;
}

void RecordTable::open()
{
    m_open = true;
}

void RecordTable::clear()
{
    beginResetModel();
    m_text.clear();
    m_cells.clear();
    m_order.clear();
    m_garbage = 0;
    m_pending.clear();
    m_appending = false;
    m_current = -1;
    endResetModel();
    emit currentRowChanged(-1);
}

RecordTable::Cell RecordTable::store(QStringView text)
{
    // The offset is the buffer length before the append. For example, a 10-character buffer
    // storing "abc" gives {10, 3}.
    Cell cell{quint32(m_text.size()), quint32(text.size())};
    m_text.append(text);
    return cell;
}

void RecordTable::append()
{
    // Calling this again before post() discards the earlier pending row.
    m_pending.fill(QString(), fieldCount());
    m_appending = true;
}

void RecordTable::post()
{
    if (!m_appending)
        return;
    const int row = count();
    // The physical index is the number of cell groups already stored, not count(), because removed
    // rows leave their cells behind. For example, with 3 fields, 12 cells and one row removed,
    // count() is 3 but physical is 4.
    const int physical = fieldCount() == 0 ? row : int(m_cells.size() / fieldCount());
    // In bulk mode the reset begun by beginBulk covers the inserts, so per-row signals are
    // skipped.
    if (!m_bulk)
        beginInsertRows(QModelIndex(), row, row);
    for (const QString &value : std::as_const(m_pending))
        m_cells.append(store(value));
    m_order.append(physical);
    m_appending = false;
    if (!m_bulk)
        endInsertRows();
    // The posted row becomes current. In bulk mode its signal waits until endBulk.
    m_current = row;
    if (!m_bulk)
        emit currentRowChanged(row);
}

void RecordTable::cancel()
{
    m_appending = false;
    m_pending.clear();
}

void RecordTable::setField(QStringView name, const QString &text)
{
    setField(requireField(name), text);
}

void RecordTable::setField(int field, const QString &text)
{
    if (field < 0 || field >= fieldCount())
        throw ServiceError(QStringLiteral("没有第%1个字段").arg(field));
    // While a row is pending, writes go to it and no model signal fires until post.
    if (m_appending) {
        m_pending[field] = text;
        return;
    }
    if (m_current < 0)
        throw ServiceError(QStringLiteral("没有当前记录"));
    setText(m_current, field, text);
}

void RecordTable::first()
{
    setCurrentRow(isEmpty() ? -1 : 0);
}

bool RecordTable::next()
{
    // Starting from -1, this moves to row 0 when the table has rows.
    if (m_current + 1 >= count())
        return false;
    setCurrentRow(m_current + 1);
    return true;
}

void RecordTable::setCurrentRow(int row)
{
    // Out-of-range rows are clamped rather than refused. For example, row 7 in a 5-row table
    // becomes 4.
    if (row < -1 || row >= count())
        row = isEmpty() ? -1 : count() - 1;
    if (row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

QString RecordTable::text(QStringView name) const
{
    const int field = requireField(name);
    if (m_appending)
        return m_pending[field];
    if (m_current < 0)
        return QString();
    return text(m_current, field);
}

int RecordTable::asInt(QStringView name) const
{
    const QString value = text(name);
    // Blank or whitespace-only text reads as 0. Values outside the int range throw, just like text
    // that is no integer.
    if (value.trimmed().isEmpty())
        return 0;
    qint64 number = 0;
    if (!readInteger(value, &number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        throw ServiceError(notAnIntegerMessage(value));
    return int(number);
}

double RecordTable::asDouble(QStringView name) const
{
    const QString value = text(name);
    if (value.trimmed().isEmpty())
        return 0;
    double number = 0;
    if (!readNumber(value, &number))
        throw ServiceError(notANumberMessage(value));
    return number;
}

QStringView RecordTable::view(int row, int field) const
{
    // Out-of-range positions give an empty view, which sum and sortBy then treat as empty text.
    if (row < 0 || row >= count() || field < 0 || field >= fieldCount())
        return {};
    const Cell cell = m_cells[qsizetype(m_order[row]) * fieldCount() + field];
    // The view points into m_text. A later store or compaction can reallocate that buffer, so the
    // view must not be kept across edits.
    return QStringView(m_text).mid(cell.offset, cell.length);
}

QString RecordTable::text(int row, int field) const
{
    return view(row, field).toString();
}

void RecordTable::setText(int row, int field, const QString &text)
{
    if (row < 0 || row >= count() || field < 0 || field >= fieldCount())
        return;
    Cell &cell = m_cells[qsizetype(m_order[row]) * fieldCount() + field];
    // Writing unchanged text stores nothing and emits nothing.
    if (QStringView(m_text).mid(cell.offset, cell.length) == text)
        return;
    // The old text stays in the buffer as dead characters, and the new text goes to its end.
    m_garbage += cell.length;
    cell = store(text);
    compactIfWasteful();
    const QModelIndex changed = index(row, field);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void RecordTable::compactIfWasteful()
{
    // Edits append; rewrite the buffer once more than half of it is dead text.
    if (m_garbage < 4096 || m_garbage * 2 < m_text.size())
        return;
    // Compaction needs both conditions. For example, 5000 dead characters in a 9000-character
    // buffer compacts, but 5000 in a 12000-character buffer does not.
    QString packed;
    packed.reserve(m_text.size() - m_garbage);
    // Only physical rows still listed in m_order are copied. Cells of removed rows keep stale
    // offsets, but nothing reads them again.
    for (int physical : std::as_const(m_order)) {
        for (int f = 0; f < fieldCount(); ++f) {
            Cell &cell = m_cells[qsizetype(physical) * fieldCount() + f];
            const quint32 offset = quint32(packed.size());
            packed.append(QStringView(m_text).mid(cell.offset, cell.length));
            cell.offset = offset;
        }
    }
    m_text = std::move(packed);
    m_garbage = 0;
}

void RecordTable::removeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // The removed row's cells stay in m_cells, so the physical indexes of the other rows remain
    // valid. Only its text is counted as garbage.
    for (int f = 0; f < fieldCount(); ++f)
        m_garbage += m_cells[qsizetype(m_order[row]) * fieldCount() + f].length;
    m_order.removeAt(row);
    endRemoveRows();
    const int current = m_current;
    // -2 differs from any row setCurrentRow can choose. The signal therefore fires even when the
    // index is unchanged but now names a different record, for example when current row 2 of 5 is
    // removed.
    m_current = -2; // force the signal
    setCurrentRow(std::min(current, count() - 1));
}

FixedSum RecordTable::sum(int field) const
{
    FixedSum total;
    for (int row = 0; row < count(); ++row)
        total.add(view(row, field));
    return total;
}

void RecordTable::sortBy(const QList<SortKey> &keys)
{
    if (keys.isEmpty() || count() < 2)
        return;
    const int n = count();

    // One comparable column per key: numbers when every non-empty value is one, else
    // collation keys in Chinese order (pinyin for Han characters).
    struct Column
    {
        bool descending = false;
        bool numeric = true;
        std::vector<double> numbers;
        std::vector<QCollatorSortKey> texts;
    };
    std::vector<Column> columns;
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setNumericMode(true);
    for (const SortKey &key : keys) {
        // Keys naming no field are skipped silently.
        if (key.field < 0 || key.field >= fieldCount())
            continue;
        Column column;
        column.descending = key.descending;
        column.numbers.resize(n);
        // The scan stops at the first non-number. Empty values become -infinity, so blanks come
        // first in ascending order.
        for (int row = 0; row < n && column.numeric; ++row) {
            const QStringView value = view(row, key.field);
            double number = 0;
            if (value.trimmed().isEmpty())
                column.numbers[row] = -std::numeric_limits<double>::infinity();
            else if (readNumber(value, &number))
                column.numbers[row] = number;
            else
                column.numeric = false;
        }
        // One non-number switches the whole column to collation keys, and numeric mode still
        // orders embedded digits by value.
        if (!column.numeric) {
            column.numbers.clear();
            column.texts.reserve(n);
            for (int row = 0; row < n; ++row)
                column.texts.push_back(collator.sortKey(view(row, key.field).toString()));
        }
        columns.push_back(std::move(column));
    }

    std::vector<int> rows(n);
    std::iota(rows.begin(), rows.end(), 0);
    // Sorting visible indexes stably keeps rows with equal keys in their present order. The first
    // key that differs decides, and a descending key flips the result.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        for (const Column &c : columns) {
            int order = 0;
            if (c.numeric)
                order = c.numbers[a] < c.numbers[b] ? -1 : (c.numbers[b] < c.numbers[a] ? 1 : 0);
            else
                order = c.texts[a].compare(c.texts[b]);
            if (order != 0)
                return c.descending ? order > 0 : order < 0;
        }
        return false;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are captured before the reorder so views keep their selection on the same
    // records.
    const QModelIndexList before = persistentIndexList();
    QList<int> order(n);
    std::vector<int> newPosition(n);
    for (int i = 0; i < n; ++i) {
        // newPosition inverts rows, mapping each old visible row to its new one. For example, rows
        // [2,0,1] give newPosition[2]=0, [0]=1 and [1]=2.
        order[i] = m_order[rows[i]];
        newPosition[rows[i]] = i;
    }
    m_order = std::move(order);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newPosition[index.row()], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (m_current >= 0) {
        // The current row follows its record to its new position.
        m_current = newPosition[m_current];
        emit currentRowChanged(m_current);
    }
}

void RecordTable::beginBulk()
{
    if (m_bulk)
        return;
    // This is paired with endResetModel in endBulk. A nested beginBulk does nothing.
    beginResetModel();
    m_bulk = true;
}

void RecordTable::endBulk()
{
    if (!m_bulk)
        return;
    m_bulk = false;
    // Squeezing releases capacity reserved for a large fill.
    m_text.squeeze();
    m_cells.squeeze();
    m_order.squeeze();
    endResetModel();
    // This announces the current row whose signals were suppressed during the bulk posts.
    emit currentRowChanged(m_current);
}

void RecordTable::reserve(int rows)
{
    m_cells.reserve(m_cells.size() + qsizetype(rows) * fieldCount());
    m_order.reserve(m_order.size() + rows);
}

qsizetype RecordTable::memoryUsed() const
{
    // Capacity counts reserved space as well as used space. Field definitions and the pending row
    // are not included.
    return m_text.capacity() * qsizetype(sizeof(QChar)) + m_cells.capacity() * qsizetype(sizeof(Cell))
           + m_order.capacity() * qsizetype(sizeof(int));
}

int RecordTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int RecordTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : fieldCount();
}

QVariant RecordTable::data(const QModelIndex &index, int role) const
{
    // Both roles return the raw stored text, leaving any formatting to the view.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return text(index.row(), index.column());
}

bool RecordTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // A valid edit index always reports success, even when setText ignores the write because the
    // text is unchanged.
    setText(index.row(), index.column(), value.toString());
    return true;
}

QVariant RecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Vertical headers number rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= fieldCount())
        return QVariant();
    return m_fields[section].name;
}

Qt::ItemFlags RecordTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable, views do not open editors on their own, although setData still
    // accepts writes.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

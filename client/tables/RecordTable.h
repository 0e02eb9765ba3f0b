#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringView>

class FixedSum;

/// A page's in-memory table of named text fields, refilled from service replies and shown by a
/// RecordGrid. Rows are stored compactly (all texts in one buffer) because list replies can hold
/// tens of thousands of rows. Values longer than a field's width are kept whole: the width is
/// a display hint, and cutting text would lose data.
class RecordTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Field
    {
        QString name;
        int width = 200; ///< in characters
    };

    /// A sort key: a field and its direction.
    struct SortKey
    {
        int field = 0;
        bool descending = false;
        bool operator==(const SortKey &) const = default;
    };

    explicit RecordTable(QList<Field> fields, QObject *parent = nullptr);

    const QList<Field> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    /// The index of a field, -1 when the table has none of that name.
    int fieldIndex(QStringView name) const;

    /// Opens the table (a closed table is empty and reads nothing).
    void open();
    bool isOpen() const { return m_open; }
    /// Deletes every row.
    void clear();

    /// Starts a new row with every field empty; setField and the readers then work on it
    /// until post() adds it at the end (and makes it current) or cancel() drops it.
    void append();
    void post();
    void cancel();
    bool isAppending() const { return m_appending; }

    /// Sets a field of the row being appended, else of the current row. Throws ServiceError
    /// for an unknown field or when there is no row.
    void setField(QStringView name, const QString &text);
    void setField(int field, const QString &text);

    /// Moves to the first row (none when empty).
    void first();
    /// Moves to the next row; false at the end.
    bool next();
    /// -1 when the table is empty.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);

    int count() const { return int(m_order.size()); }
    bool isEmpty() const { return m_order.isEmpty(); }

    /// Fields of the row being appended, else of the current row. Empty text when there is no
    /// row. Throws ServiceError for an unknown field name.
    QString text(QStringView name) const;
    /// Integer and number readers; empty text reads as 0, any other non-number throws
    /// ServiceError with the conversion message naming the text.
    int asInt(QStringView name) const;
    double asDouble(QStringView name) const;

    /// Direct access by row and field index.
    QString text(int row, int field) const;
    QStringView view(int row, int field) const;
    void setText(int row, int field, const QString &text);
    /// Deletes one row; the next row (or the new last) becomes current.
    void removeRow(int row);

    /// The exact sum of a field over all rows; texts that are no number add nothing.
    FixedSum sum(int field) const;

    /// Sorts rows in memory by the keys in order; numbers compare as numbers when every
    /// non-empty value of the field is one, texts in Chinese (pinyin) order. Stable; the
    /// current record stays current.
    void sortBy(const QList<SortKey> &keys);

    /// Appends many rows with one model reset instead of a signal per row.
    void beginBulk();
    void endBulk();
    /// Room for this many more rows, so a bulk append does not keep reallocating.
    void reserve(int rows);

    /// Bytes held by the rows (buffers and index), for memory measurements.
    qsizetype memoryUsed() const;

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void currentRowChanged(int row);

private:
    struct Cell
    {
        quint32 offset = 0;
        quint32 length = 0;
    };

    int requireField(QStringView name) const;
    Cell store(QStringView text);
    void compactIfWasteful();

    QList<Field> m_fields;
    QString m_text;     // every cell's text, back to back
    QList<Cell> m_cells; // physical row * fieldCount + field
    QList<int> m_order; // visible row -> physical row
    qsizetype m_garbage = 0; // characters of m_text no cell points to
    QList<QString> m_pending;
    bool m_appending = false;
    bool m_open = false;
    bool m_bulk = false;
    int m_current = -1;
};

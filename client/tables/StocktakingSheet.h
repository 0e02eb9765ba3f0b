#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// The rules of a stocktaking, kept apart from the page: the warehouse's stock rows with their
/// book quantities, the quantities counted by typing or scanning, each row's difference, the
/// rows that differ, and the request lines that store the count. Quantities are exact to
/// millionths, as the service keeps them. No widgets.
class StocktakingSheet
{
public:
    struct Row
    {
        QString productId;
        QString num;
        QString name;
        QString unit;
        QString barcode;
        QString book;    ///< the stock quantity as the service sent it
        QString counted; ///< empty while the product is not counted
    };

    void setRows(QList<Row> rows);
    int count() const { return m_rows.size(); }
    const Row &row(int index) const { return m_rows.at(index); }

    /// Writes a typed count; blank text takes the count back. Returns the message for text that
    /// is no quantity (then nothing changes), empty when accepted.
    QString setCounted(int index, const QString &typed);
    /// Counted less book as number text; empty while the row is not counted.
    QString difference(int index) const;
    /// Whether the row is counted and its count differs from the book.
    bool differs(int index) const;

    /// The row whose product number or barcode is `code` (blanks trimmed); -1 when none.
    int find(const QString &code) const;
    /// A scan of one piece: adds 1 to the row's count, an uncounted row starting from 0.
    void addOne(int index);

    /// Rows counted, rows that differ, and the net of the differences as number text.
    int countedRows() const;
    int differingRows() const;
    QString netDifference() const;
    /// The question asked before saving: how many products differ and the net gain or loss.
    QString confirmationText() const;

    /// The lines of addStocktakingBill.do: the counted rows only, in grid order.
    QStringList requestLines(int enterpriseId, int userId, int warehouseId, const QString &number,
                             const QString &date, const QString &comment) const;

    /// Reads a quantity to millionths: optional "-", digits, at most six decimals.
    static bool readMillionths(QStringView text, qint64 *value);
    static QString millionthsText(qint64 value);

private:
    QList<Row> m_rows;
};

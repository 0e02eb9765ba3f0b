#pragma once

#include "tables/RecordTable.h"

#include <QList>
#include <QString>

#include <optional>

/// A product as a picker or a scan hands it to a bill line.
struct PickedProduct
{
    QString id;
    QString num;
    QString name;
    QString price;   ///< the suggested price the line takes (purchase or sale)
    QString barcode; ///< empty when the source has none
    QString smallPhoto;
    bool setsBarcode = true; ///< false: the line's barcode is left as it was (stock picker)
};

/// The rules of a bill's lines, kept apart from the page: what a written cell does to its line,
/// the amount and price arithmetic, the payable and balance sums, and whether closing would lose
/// anything. Works on the page's line table; no widgets.
class BillLines
{
public:
    /// Grid positions of the line columns (hidden ones included), as the rules name them.
    enum Column
    {
        ProductId = 0,
        ProductNum,
        ProductName,
        Quantity,
        Price,
        Amount,
        Barcode,
        SmallPhoto,
        ColumnCount
    };

    /// Behaviour that differs between purchase and sale lines.
    struct Rules
    {
        /// An emptied amount is recomputed as quantity × price instead of refused.
        bool emptyAmountRecomputes = false;
    };

    /// The line table's fields in table order.
    static QList<RecordTable::Field> fields();
    /// The table field shown at a grid position.
    static QString fieldName(Column column);
    /// The grid position of a table field; -1 when it is none of the line fields.
    static int columnOf(QStringView fieldName);

    explicit BillLines(RecordTable &table) : BillLines(table, Rules()) {}
    BillLines(RecordTable &table, Rules rules);

    RecordTable &table() const { return m_table; }
    int count() const { return m_table.count(); }
    QString text(int row, Column column) const;

    /// A line has a product when its productId text is not empty.
    bool hasProduct(int row) const;
    /// Every field empty: a line appended and never written.
    bool isBlank(int row) const;
    /// Whether closing the page would lose a line: some line is not blank.
    bool hasUnsavedLines() const;

    /// What writing a cell led to: a message to show (the cell then returns to its stored
    /// value), and whether the payable must be refreshed.
    struct Outcome
    {
        QString message;
        bool refreshPayable = false;
    };
    /// Writes the operator's text of a cell back to its line.
    Outcome writeCell(int row, Column column, const QString &typed);
    /// The cursor leaves a column of the line: quantity or price recomputes the amount, the
    /// amount recomputes the price (quantity above 0). Text that is no number changes nothing.
    void leaveColumn(int row, Column column);

    /// Fills a line with a picked product: quantity 1, price and amount the given price.
    void fill(int row, const PickedProduct &product);
    /// Appends a blank line at the end and returns its row.
    int appendBlank();
    /// The row holding the product, -1 when none does.
    int rowOfProduct(const QString &productId) const;
    /// A further unit of the line's product (a repeated scan): quantity + 1, amount recomputed.
    Outcome addOne(int row);
    /// Deletes every line without a product.
    void dropLinesWithoutProduct();
    /// Deletes blank lines (appended and left unchanged).
    void dropBlankLines();

    /// The footer sum of the amounts as number text: the payable.
    QString payable() const;
    /// Payable minus actual as number text; an empty actual gives the payable. Empty when
    /// either text is no number.
    static std::optional<QString> balance(const QString &payable, const QString &actual);

    /// quantity × price (or amount ÷ quantity) as number text; nullopt when an operand is no
    /// number.
    static std::optional<QString> times(const QString &a, const QString &b);
    static std::optional<QString> dividedBy(const QString &amount, const QString &quantity);

private:
    void set(int row, Column column, const QString &text);
    Outcome numberCell(int row, Column column, const QString &typed, const char *label);

    RecordTable &m_table;
    Rules m_rules;
    int m_field[ColumnCount];
};

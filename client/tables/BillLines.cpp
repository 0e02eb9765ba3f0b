/*
 * Rules for the line items of a bill kept in a RecordTable: which fields a line has, how typed
 * cells are taken, and how quantity, price and amount follow one another. The constructor looks up
 * each Column's table field index once and throws if the table lacks one. writeCell and numberCell
 * handle edits, leaveColumn recomputes when a cell is left, fill writes a picked product, and
 * addOne counts up. Each Outcome tells the caller whether to show a message and whether to refresh
 * the payable total. payable sums the amount field and balance subtracts what was paid.
 */
#include "tables/BillLines.h"

#include "base/NumberText.h"
#include "base/ServiceError.h"

namespace {

// Table order of the line fields; the grid shows them in Column order.
const RecordTable::Field kFields[] = {
    {QStringLiteral("productId"), 100},   {QStringLiteral("productNum"), 200},
    {QStringLiteral("productName"), 200}, {QStringLiteral("Quantity"), 200},
    {QStringLiteral("Price"), 200},       {QStringLiteral("金额"), 200},
    {QStringLiteral("smallPhoto"), 200},  {QStringLiteral("条码"), 200},
};

// Indexed by Column. This order differs from the table order, because 条码 and smallPhoto swap
// places; m_field maps each Column to its table index.
const char *const kColumnFields[BillLines::ColumnCount] = {
    "productId", "productNum", "productName", "Quantity", "Price", "金额", "条码", "smallPhoto",
};

// Empty when readNumber rejects the text.
std::optional<double> number(const QString &text)
{
    double value = 0;
    if (!readNumber(text, &value))
        return std::nullopt;
    return value;
}

} // namespace

QList<RecordTable::Field> BillLines::fields()
{
    return QList<RecordTable::Field>(std::begin(kFields), std::end(kFields));
}

QString BillLines::fieldName(Column column)
{
    // column must be below ColumnCount; it indexes the array directly.
    return QString::fromUtf8(kColumnFields[column]);
}

int BillLines::columnOf(QStringView name)
{
    for (int c = 0; c < ColumnCount; ++c)
        if (name == QString::fromUtf8(kColumnFields[c]))
            return c;
    // -1 when the name is not one of the line fields.
    return -1;
}

BillLines::BillLines(RecordTable &table, Rules rules) : m_table(table), m_rules(rules)
{
    for (int c = 0; c < ColumnCount; ++c) {
        // The first field the table lacks is named in the thrown ServiceError.
        m_field[c] = table.fieldIndex(fieldName(Column(c)));
        if (m_field[c] < 0)
            throw ServiceError(QStringLiteral("单据明细缺少字段: ") + fieldName(Column(c)));
    }
}

QString BillLines::text(int row, Column column) const
{
    return m_table.text(row, m_field[column]);
}

void BillLines::set(int row, Column column, const QString &text)
{
    m_table.setText(row, m_field[column], text);
}

bool BillLines::hasProduct(int row) const
{
    // A line has a product exactly when its productId is not empty.
    return !m_table.view(row, m_field[ProductId]).isEmpty();
}

bool BillLines::isBlank(int row) const
{
    // A line is blank only when every one of its fields is empty.
    for (int c = 0; c < ColumnCount; ++c)
        if (!m_table.view(row, m_field[c]).isEmpty())
            return false;
    return true;
}

bool BillLines::hasUnsavedLines() const
{
    for (int row = 0; row < count(); ++row)
        if (!isBlank(row))
            return true;
    return false;
}

std::optional<QString> BillLines::times(const QString &a, const QString &b)
{
    // Empty unless both texts are numbers; for example "2" and "3.5" give numberText(7).
    const auto x = number(a), y = number(b);
    if (!x || !y)
        return std::nullopt;
    return numberText(*x * *y);
}

std::optional<QString> BillLines::dividedBy(const QString &amount, const QString &quantity)
{
    const auto a = number(amount), q = number(quantity);
    // A zero or negative quantity gives nothing, so the price is left as it was; "10" over "4"
    // gives 2.5.
    if (!a || !q || *q <= 0)
        return std::nullopt;
    return numberText(*a / *q);
}

BillLines::Outcome BillLines::writeCell(int row, Column column, const QString &typed)
{
    Outcome out;
    // A row out of range yields an empty Outcome and changes nothing.
    if (row < 0 || row >= count())
        return out;
    const QString text = typed.trimmed();
    const bool product = hasProduct(row);
    // Zeroes the quantity, price and amount. The product id and number are cleared as well unless
    // keepsNumber is set.
    const auto dropProduct = [&](bool keepsNumber) {
        if (!keepsNumber) {
            set(row, ProductId, QString());
            set(row, ProductNum, QString());
        }
        set(row, Quantity, QStringLiteral("0"));
        set(row, Price, QStringLiteral("0"));
        set(row, Amount, QStringLiteral("0"));
        out.refreshPayable = true;
    };
    switch (column) {
    case ProductNum:
        // The number comes from a pick; typed text never replaces it.
        if (!product) {
            set(row, ProductNum, QString());
            dropProduct(true);
        }
        return out;
    case ProductName:
        // A product keeps a non-empty name. Emptying the name clears the name and the whole
        // product.
        if (product && !text.isEmpty())
            return out;
        set(row, ProductName, QString());
        dropProduct(false);
        return out;
    case Quantity:
        // Number cells of a line without a product are ignored.
        return product ? numberCell(row, Quantity, text, "数量") : out;
    case Price:
        return product ? numberCell(row, Price, text, "单价") : out;
    case Amount:
        return product ? numberCell(row, Amount, text, "金额") : out;
    default:
        return out;
    }
}

BillLines::Outcome BillLines::numberCell(int row, Column column, const QString &text, const char *label)
{
    Outcome out;
    const QString caption = QString::fromUtf8(label);
    if (text.isEmpty()) {
        // Under that rule an emptied amount is set back to quantity times price. The refresh is
        // asked for even when that product cannot be computed.
        if (column == Amount && m_rules.emptyAmountRecomputes) {
            if (const auto amount = times(this->text(row, Quantity), this->text(row, Price)))
                set(row, Amount, *amount);
            out.refreshPayable = true;
            return out;
        }
        // Otherwise an empty cell gives "<caption>不能为空". Only an emptied quantity asks for a
        // refresh.
        out.message = caption + QStringLiteral("不能为空");
        out.refreshPayable = column == Quantity;
        return out;
    }
    // A text that is not a number is not stored and asks for no refresh.
    if (!number(text)) {
        out.message = caption + notANumberMessage(text);
        return out;
    }
    set(row, column, text);
    // A typed amount sets the price to amount over quantity, so 30 with quantity 4 gives 7.5. A
    // typed quantity or price sets the amount to their product.
    if (column == Amount) {
        if (const auto price = dividedBy(text, this->text(row, Quantity)))
            set(row, Price, *price);
    } else if (const auto amount = times(this->text(row, Quantity), this->text(row, Price))) {
        set(row, Amount, *amount);
    }
    out.refreshPayable = true;
    return out;
}

void BillLines::leaveColumn(int row, Column column)
{
    if (row < 0 || row >= count())
        return;
    // Recomputes from the cell being left, only when that cell is not empty: quantity or price
    // sets the amount, and amount sets the price.
    if ((column == Quantity || column == Price) && !text(row, column).trimmed().isEmpty()) {
        if (const auto amount = times(text(row, Quantity), text(row, Price)))
            set(row, Amount, *amount);
    } else if (column == Amount && !text(row, Amount).trimmed().isEmpty()) {
        if (const auto price = dividedBy(text(row, Amount), text(row, Quantity)))
            set(row, Price, *price);
    }
}

void BillLines::fill(int row, const PickedProduct &product)
{
    if (row < 0 || row >= count())
        return;
    set(row, ProductId, product.id);
    set(row, ProductNum, product.num);
    set(row, ProductName, product.name);
    set(row, Price, product.price);
    set(row, Quantity, QStringLiteral("1"));
    set(row, Amount, product.price);
    // Without setsBarcode the line keeps the barcode it had.
    if (product.setsBarcode)
        set(row, Barcode, product.barcode);
    set(row, SmallPhoto, product.smallPhoto);
}

int BillLines::appendBlank()
{
    m_table.append();
    m_table.post();
    // The index of the line just appended and posted.
    return count() - 1;
}

int BillLines::rowOfProduct(const QString &productId) const
{
    // An empty id matches nothing, so lines without a product are never found.
    if (productId.isEmpty())
        return -1;
    for (int row = 0; row < count(); ++row)
        if (m_table.view(row, m_field[ProductId]) == productId)
            return row;
    return -1;
}

BillLines::Outcome BillLines::addOne(int row)
{
    Outcome out;
    if (row < 0 || row >= count())
        return out;
    const QString quantity = text(row, Quantity);
    // An empty quantity counts as 0, so it becomes 1; one that is not a number gives a message and
    // stays.
    const auto q = quantity.trimmed().isEmpty() ? std::optional<double>(0) : number(quantity);
    if (!q) {
        out.message = QStringLiteral("数量") + notANumberMessage(quantity);
        return out;
    }
    set(row, Quantity, numberText(*q + 1));
    if (const auto amount = times(text(row, Quantity), text(row, Price)))
        set(row, Amount, *amount);
    out.refreshPayable = true;
    return out;
}

void BillLines::dropLinesWithoutProduct()
{
    // Rows are removed from the end so removals do not shift rows still to be checked.
    for (int row = count() - 1; row >= 0; --row)
        if (!hasProduct(row))
            m_table.removeRow(row);
}

void BillLines::dropBlankLines()
{
    for (int row = count() - 1; row >= 0; --row)
        if (isBlank(row))
            m_table.removeRow(row);
}

QString BillLines::payable() const
{
    // The payable total is the table's sum of the amount field, as text.
    return m_table.sum(m_field[Amount]).text();
}

std::optional<QString> BillLines::balance(const QString &payable, const QString &actual)
{
    // An empty actual leaves the payable as it is. Otherwise the result is payable minus actual,
    // so "100" and "80" give "20", or nothing if either is not a number.
    if (actual.trimmed().isEmpty())
        return payable;
    const auto p = number(payable.trimmed()), a = number(actual.trimmed());
    if (!p || !a)
        return std::nullopt;
    return numberText(*p - *a);
}

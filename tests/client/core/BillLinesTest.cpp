/*
 * Checks BillLines, the rules a bill's grid applies over a RecordTable. They cover what writing a
 * cell does to its line, what leaving a column recomputes, the payable footer sum, payable minus
 * actual, and how lines are filled, scanned and dropped. The fixture puts lines in place by
 * writing table fields directly, then acts only through BillLines and reads back through its
 * text() view. A sale flag in the fixture's Rules changes the handling of an emptied amount.
 */
#include "tables/BillLines.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using C = BillLines::Column;

// A line as the grid shows it: productId, number, name, quantity, price, amount, barcode.
struct Line
{
    // The fields follow the Column order from productId up to Barcode. add and shown index them
    // with C(c), so the two orders must stay the same.
    const char *id, *num, *name, *quantity, *price, *amount, *barcode;
};

// The amount 10 matches quantity 2 × price 5, so recomputing this line changes nothing.
const Line kWithProduct{"12", "P001", "螺丝", "2", "5", "10", "690123"};
const Line kWithout{"", "", "", "", "", "", ""};

class BillLinesFixture
{
public:
    // The sale flag goes into Rules. In the cases below it decides whether an emptied amount is
    // refused (purchase) or recomputed (sale).
    explicit BillLinesFixture(bool sale = false)
        : table(BillLines::fields()), lines(table, BillLines::Rules{sale})
    {
        table.open();
    }

    int add(const Line &l)
    {
        const int row = lines.appendBlank();
        const char *const values[] = {l.id, l.num, l.name, l.quantity, l.price, l.amount, l.barcode};
        // Writes each column's value through its field name from BillLines::fieldName, without
        // going through writeCell.
        for (int c = 0; c <= C::Barcode; ++c)
            table.setText(row, table.fieldIndex(BillLines::fieldName(C(c))), QString::fromUtf8(values[c]));
        return row;
    }

    QStringList shown(int row) const
    {
        QStringList out;
        for (int c = 0; c <= C::Barcode; ++c)
            out << lines.text(row, C(c));
        return out;
    }

    static QStringList expected(const Line &l)
    {
        return {QString::fromUtf8(l.id),       QString::fromUtf8(l.num),   QString::fromUtf8(l.name),
                QString::fromUtf8(l.quantity), QString::fromUtf8(l.price), QString::fromUtf8(l.amount),
                QString::fromUtf8(l.barcode)};
    }

    RecordTable table;
    BillLines lines;
};

// What writing a cell does to its line, for lines with and without a product, on both sides.
TEST(BillLines, WritingACellFollowsTheWriteBackTable)
{
    // Rules the cases show: a number or name typed over a product is discarded. On a line without
    // a product, typing either clears the line and sets quantity, price and amount to "0".
    // Emptying the name removes the product but keeps the barcode. Quantity or price sets amount =
    // quantity × price. Amount sets price = amount ÷ quantity, e.g. 10 ÷ 3 = 3.33333333333333,
    // unless quantity is 0. Text that is not a number is refused with a message quoting it.
    const struct
    {
        const char *what;
        bool sale;
        Line before;
        C column;
        const char *typed;
        Line after;
        const char *message;
        bool refresh;
    } cases[] = {
        {"number typed over a product is discarded", false, kWithProduct, C::ProductNum, "X9", kWithProduct,
         "", false},
        {"number on a line without product empties it",
         false,
         {"", "abc", "", "1", "2", "2", ""},
         C::ProductNum,
         "abc2",
         {"", "", "", "0", "0", "0", ""},
         "",
         true},
        {"name typed over a product is discarded", false, kWithProduct, C::ProductName, "别的", kWithProduct,
         "", false},
        {"emptied name removes the product",
         false,
         kWithProduct,
         C::ProductName,
         "",
         {"", "", "", "0", "0", "0", "690123"},
         "",
         true},
        {"name on a line without product clears it",
         false,
         {"", "", "x", "", "", "", ""},
         C::ProductName,
         "新",
         {"", "", "", "0", "0", "0", ""},
         "",
         true},
        {"quantity times price",
         false,
         {"1", "P", "n", "1", "12.5", "12.5", ""},
         C::Quantity,
         "3",
         {"1", "P", "n", "3", "12.5", "37.5", ""},
         "",
         true},
        {"quantity trimmed",
         false,
         kWithProduct,
         C::Quantity,
         " 4 ",
         {"12", "P001", "螺丝", "4", "5", "20", "690123"},
         "",
         true},
        {"empty quantity refused", false, kWithProduct, C::Quantity, "", kWithProduct, "数量不能为空", true},
        {"quantity on a line without product ignored", false, kWithout, C::Quantity, "3", kWithout, "",
         false},
        {"price times quantity",
         false,
         kWithProduct,
         C::Price,
         "0.1",
         {"12", "P001", "螺丝", "2", "0.1", "0.2", "690123"},
         "",
         true},
        {"empty price refused", false, kWithProduct, C::Price, "", kWithProduct, "单价不能为空", false},
        {"amount over quantity gives the price",
         false,
         {"1", "P", "n", "3", "1", "3", ""},
         C::Amount,
         "10",
         {"1", "P", "n", "3", "3.33333333333333", "10", ""},
         "",
         true},
        {"amount with quantity 0 keeps the price",
         false,
         {"1", "P", "n", "0", "4", "0", ""},
         C::Amount,
         "10",
         {"1", "P", "n", "0", "4", "10", ""},
         "",
         true},
        {"empty amount refused on a purchase", false, kWithProduct, C::Amount, "", kWithProduct,
         "金额不能为空", false},
        {"empty amount recomputed on a sale",
         true,
         {"12", "P001", "螺丝", "2", "5", "7", ""},
         C::Amount,
         "",
         {"12", "P001", "螺丝", "2", "5", "10", ""},
         "",
         true},
        {"pasted text is no number", false, kWithProduct, C::Quantity, "abc", kWithProduct,
         "数量“abc”不是有效的数字", false},
        {"a lone point is no number", false, kWithProduct, C::Price, ".", kWithProduct,
         "单价“.”不是有效的数字", false},
        {"barcode is never written", false, kWithProduct, C::Barcode, "1", kWithProduct, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BillLinesFixture f(c.sale);
        const int row = f.add(c.before);
        // The outcome carries any refusal message and whether the page's payable needs refreshing.
        const BillLines::Outcome outcome = f.lines.writeCell(row, c.column, QString::fromUtf8(c.typed));
        EXPECT_EQ(f.shown(row), BillLinesFixture::expected(c.after));
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
        EXPECT_EQ(outcome.refreshPayable, c.refresh);
    }
}

// Leaving quantity or price sets amount = quantity × price, e.g. 3 × 0.1 = 0.3. Leaving amount
// sets price = amount ÷ quantity unless quantity is 0. An empty or non-numeric quantity, and the
// name column, leave both values unchanged.
TEST(BillLines, LeavingAColumnRecomputesTheLine)
{
    const struct
    {
        const char *what;
        Line before;
        C column;
        const char *price, *amount;
    } cases[] = {
        {"quantity", {"1", "P", "n", "3", "12.5", "0", ""}, C::Quantity, "12.5", "37.5"},
        {"price", {"1", "P", "n", "3", "0.1", "9", ""}, C::Price, "0.1", "0.3"},
        {"amount", {"1", "P", "n", "3", "1", "10", ""}, C::Amount, "3.33333333333333", "10"},
        {"amount over quantity 0", {"1", "P", "n", "0", "1", "10", ""}, C::Amount, "1", "10"},
        {"empty quantity", {"1", "P", "n", "", "2", "5", ""}, C::Quantity, "2", "5"},
        {"no number", {"1", "P", "n", "x", "2", "5", ""}, C::Quantity, "2", "5"},
        {"name", {"1", "P", "n", "3", "2", "5", ""}, C::ProductName, "2", "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        BillLinesFixture f;
        const int row = f.add(c.before);
        f.lines.leaveColumn(row, c.column);
        EXPECT_EQ(f.lines.text(row, C::Price), QString::fromUtf8(c.price));
        EXPECT_EQ(f.lines.text(row, C::Amount), QString::fromUtf8(c.amount));
    }
}

// The sum is read from the table's amounts and shown with six significant digits. With no lines it
// is "0". 10 + 3.33333333333333 shows as "13.3333". After writing quantity 3 the second amount
// becomes 3 × 3.33333333333333, and the total shows as "20".
TEST(BillLines, PayableIsTheFooterSumOfTheAmounts)
{
    BillLinesFixture f;
    EXPECT_EQ(f.lines.payable(), QStringLiteral("0"));
    f.add({"1", "P", "n", "3", "3.33333333333333", "10", ""});
    EXPECT_EQ(f.lines.payable(), QStringLiteral("10"));
    const int second = f.add({"2", "Q", "m", "1", "3.33333333333333", "3.33333333333333", ""});
    EXPECT_EQ(f.lines.payable(), QStringLiteral("13.3333"));
    f.add(kWithout); // an empty amount adds nothing
    f.lines.writeCell(second, C::Quantity, QStringLiteral("3"));
    EXPECT_EQ(f.lines.payable(), QStringLiteral("20"));
}

TEST(BillLines, BalanceIsPayableMinusActual)
{
    const struct
    {
        // A null balance marks an actual that cannot be read, such as "." or "abc", which yields
        // no value. An empty actual counts as 0 and surrounding spaces are trimmed. 0.3 − 0.1
        // comes out as "0.2", not as its binary floating-point remainder.
        const char *payable, *actual, *balance; // nullptr: no balance
    } cases[] = {
        {"10", "", "10"},      {"10", "0", "10"},  {"10", "15", "-5"},   {"37.5", "12.25", "25.25"},
        {"0.3", "0.1", "0.2"}, {"10", " 4 ", "6"}, {"10", ".", nullptr}, {"10", "abc", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.payable) + " - " + c.actual);
        const auto balance = BillLines::balance(QString::fromUtf8(c.payable), QString::fromUtf8(c.actual));
        ASSERT_EQ(balance.has_value(), c.balance != nullptr);
        if (c.balance) {
            EXPECT_EQ(*balance, QString::fromUtf8(c.balance));
        }
    }
}

TEST(BillLines, PickingScanningAndDroppingLines)
{
    // Starts a sale: a freshly appended line is blank and does not count as unsaved.
    BillLinesFixture f(true);
    const int first = f.lines.appendBlank();
    EXPECT_TRUE(f.lines.isBlank(first));
    EXPECT_FALSE(f.lines.hasUnsavedLines());

    // fill takes productId, number, name, price, barcode, photo and a flag, in an order unlike
    // Line. It sets quantity to 1 and amount to the price.
    f.lines.fill(first, {"12", "P001", "螺丝", "2.5", "690", "a.png", true});
    EXPECT_EQ(f.shown(first), BillLinesFixture::expected({"12", "P001", "螺丝", "1", "2.5", "2.5", "690"}));
    EXPECT_EQ(f.lines.text(first, C::SmallPhoto), QStringLiteral("a.png"));
    EXPECT_TRUE(f.lines.hasUnsavedLines());

    // The stock picker hands no barcode: the line keeps the one it had.
    const int second = f.add({"", "", "", "", "", "", "old"});
    f.lines.fill(second, {"40", "P040", "垫片", "10", "", "", false});
    EXPECT_EQ(f.lines.text(second, C::Barcode), QStringLiteral("old"));

    // rowOfProduct returns the row holding that productId, or −1 when no line has it.
    EXPECT_EQ(f.lines.rowOfProduct(QStringLiteral("40")), second);
    EXPECT_EQ(f.lines.rowOfProduct(QStringLiteral("99")), -1);
    // Each addOne raises the quantity by one and recomputes the amount: 1 → 3 gives 3 × 2.5 = 7.5.
    f.lines.addOne(first);
    f.lines.addOne(first);
    EXPECT_EQ(f.lines.text(first, C::Quantity), QStringLiteral("3"));
    EXPECT_EQ(f.lines.text(first, C::Amount), QStringLiteral("7.5"));

    f.add({"", "", "名", "0", "0", "0", ""});
    f.lines.appendBlank();
    // Only the appended blank line goes; the name-only line stays, giving 3.
    // dropLinesWithoutProduct then removes it, leaving 2 lines whose amounts are 7.5 + 10 = 17.5.
    f.lines.dropBlankLines();
    EXPECT_EQ(f.lines.count(), 3);
    f.lines.dropLinesWithoutProduct();
    EXPECT_EQ(f.lines.count(), 2);
    EXPECT_EQ(f.lines.payable(), QStringLiteral("17.5"));
}

} // namespace

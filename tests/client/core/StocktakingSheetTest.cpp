/*
 * Tests StocktakingSheet through its public calls: quantities read from text into integer
 * millionths and written back, typed counts accepted or refused along with the resulting
 * difference, rows found by product number or barcode with one added per scan, the save
 * confirmation's figures and text, and the lines of the save request. Every sheet comes from
 * sheetOf, so row ids start at 11 and each barcode is "690" followed by the product number.
 * Quantities and differences are compared as written text, never as numbers.
 */
#include "tables/StocktakingSheet.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Builds a sheet with one row per (product number, book quantity) pair. The name, barcode and
// fixed unit are derived from the number, and the trailing {} leaves the last field
// default-constructed, which the tests treat as not yet counted. For example, {"P1", "10"} gives
// id "11" and barcode "690P1".
StocktakingSheet sheetOf(std::initializer_list<std::pair<const char *, const char *>> numAndBook)
{
    QList<StocktakingSheet::Row> rows;
    // Pre-incremented before use, so the first row gets id "11"; the request test relies on ids
    // "11" and "13".
    int id = 10;
    for (const auto &[num, book] : numAndBook)
        rows.append({QString::number(++id), QString::fromUtf8(num), QStringLiteral("商品") + QString::fromUtf8(num),
                     QStringLiteral("个"), QStringLiteral("690") + QString::fromUtf8(num), QString::fromUtf8(book), {}});
    StocktakingSheet sheet;
    sheet.setRows(rows);
    return sheet;
}

TEST(StocktakingSheetTest, QuantitiesReadAndWriteExactlyToMillionths)
{
    // Accepted text maps to its millionths and to a written form with spaces trimmed, trailing
    // zeros and a bare point dropped, and a leading zero added. Refused are a seventh decimal, a
    // magnitude above 10^12, a comma, an exponent, a lone sign or point, and full-width digits.
    const struct
    {
        const char *text;
        bool ok;
        qint64 millionths;
        const char *written;
    } cases[] = {
        {"0", true, 0, "0"},
        {" 12 ", true, 12000000, "12"},
        {"2.5", true, 2500000, "2.5"},
        {".25", true, 250000, "0.25"},
        {"3.", true, 3000000, "3"},
        {"0.000001", true, 1, "0.000001"},
        {"-1.5", true, -1500000, "-1.5"},
        {"1000000000000", true, 1000000000000LL * 1000000, "1000000000000"},
        {"1000000000001", false, 0, nullptr},
        {"0.0000001", false, 0, nullptr},
        {"1,5", false, 0, nullptr},
        {"1e3", false, 0, nullptr},
        {"", false, 0, nullptr},
        {"-", false, 0, nullptr},
        {".", false, 0, nullptr},
        {"１２", false, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qint64 m = 0;
        // ASSERT ends the test at the first wrong accept-or-refuse, because the value checks after
        // it would mean nothing.
        ASSERT_EQ(StocktakingSheet::readMillionths(QString::fromUtf8(c.text), &m), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(m, c.millionths);
        // Writing back the parsed value must give the written form, for example ".25" reads as
        // 250000 and writes as "0.25".
        EXPECT_EQ(StocktakingSheet::millionthsText(m).toStdString(), c.written);
    }
}

TEST(StocktakingSheetTest, TypedCountsGiveTheDifferenceAndRefusalsChangeNothing)
{
    // Books are 10, -0.5 and empty; the empty book counts as none, so row 2's difference equals
    // its count.
    StocktakingSheet sheet = sheetOf({{"P1", "10"}, {"P2", "-0.5"}, {"P3", ""}});
    // The cases run in order on one sheet, so each refusal must leave row 0 at the "10" accepted
    // just before it, with difference 0. The difference is counted minus book: 7 - 10 = -3 and 0 -
    // (-0.5) = 0.5.
    const struct
    {
        int row;
        const char *typed;
        const char *message; ///< expected start; empty when accepted
        const char *counted;
        const char *difference;
    } cases[] = {
        {0, "7", "", "7", "-3"},
        {0, "10.000", "", "10", "0"},
        {1, "0", "", "0", "0.5"},
        {2, "2.25", "", "2.25", "2.25"}, // no stock row yet: the book is none
        {0, "abc", "盘点数量不是有效的数字", "10", "0"},
        {0, "-1", "盘点数量不能为负数: -1", "10", "0"},
        {0, "1.1234567", "盘点数量不是有效的数字", "10", "0"},
        {0, "  ", "", "", ""}, // blank takes the count back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString message = sheet.setCounted(c.row, QString::fromUtf8(c.typed));
        // rfind(x, 0) == 0 checks that the message starts with x. An empty expectation always
        // passes this check, so the next line separately requires an accepted count to return an
        // empty message.
        EXPECT_EQ(message.toStdString().rfind(c.message, 0), 0u) << message.toStdString();
        EXPECT_EQ(message.isEmpty(), *c.message == '\0');
        EXPECT_EQ(sheet.row(c.row).counted.toStdString(), c.counted);
        EXPECT_EQ(sheet.difference(c.row).toStdString(), c.difference);
    }
}

TEST(StocktakingSheetTest, ScansFindTheRowByNumberOrBarcodeAndAddOne)
{
    // The second row's product number "690P1" is also the first row's barcode; the second row's
    // own barcode is "690690P1".
    StocktakingSheet sheet = sheetOf({{"P1", "10"}, {"690P1", "4"}});
    EXPECT_EQ(sheet.find(QStringLiteral("P1")), 0);
    EXPECT_EQ(sheet.find(QStringLiteral(" 690P1 ")), 1) << "a product number wins over another's barcode";
    EXPECT_EQ(sheet.find(QStringLiteral("690690P1")), 1) << "barcode";
    // Matching is case-sensitive, and empty input finds no row.
    EXPECT_EQ(sheet.find(QStringLiteral("p1")), -1);
    EXPECT_EQ(sheet.find(QString()), -1);

    sheet.addOne(0);
    EXPECT_EQ(sheet.row(0).counted, QStringLiteral("1")) << "an uncounted row starts from 0";
    sheet.addOne(0);
    EXPECT_EQ(sheet.row(0).counted, QStringLiteral("2"));
    // addOne also works on a fractional count: 2.5 becomes 3.5.
    ASSERT_TRUE(sheet.setCounted(1, QStringLiteral("2.5")).isEmpty());
    sheet.addOne(1);
    EXPECT_EQ(sheet.row(1).counted, QStringLiteral("3.5"));
}

TEST(StocktakingSheetTest, TheConfirmationStatesTheDifferingProductsAndTheNet)
{
    // Only counted rows enter the totals. In the first case rows 0 and 2 give 8 - 10 = -2 and 0.5
    // - 0 = 0.5, a net of -1.5. A negative net is written as its magnitude after 盘亏, a positive
    // one after 盘盈, and zero with the 盈亏相抵 wording.
    const struct
    {
        std::vector<const char *> counts; ///< per row of books 10, 4, 0; nullptr not counted
        int differing;
        const char *net;
        const char *question;
    } cases[] = {
        {{"8", nullptr, "0.5"}, 2, "-1.5", "共盘点2种商品，其中2种与账面数量不同，合计盘亏 1.5。确定保存吗？"},
        {{"12", "4", nullptr}, 1, "2", "共盘点2种商品，其中1种与账面数量不同，合计盘盈 2。确定保存吗？"},
        {{"9", "5", "0"}, 2, "0", "共盘点3种商品，其中2种与账面数量不同，盈亏相抵为0。确定保存吗？"},
        {{nullptr, nullptr, nullptr}, 0, "0", "共盘点0种商品，其中0种与账面数量不同，盈亏相抵为0。确定保存吗？"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh sheet so counts from the previous case don't carry over.
        StocktakingSheet sheet = sheetOf({{"P1", "10"}, {"P2", "4"}, {"P3", "0"}});
        for (int r = 0; r < 3; ++r) {
            if (c.counts[r]) {
                ASSERT_TRUE(sheet.setCounted(r, QString::fromUtf8(c.counts[r])).isEmpty());
            }
        }
        SCOPED_TRACE(c.question);
        EXPECT_EQ(sheet.differingRows(), c.differing);
        EXPECT_EQ(sheet.netDifference().toStdString(), c.net);
        EXPECT_EQ(sheet.confirmationText().toStdString(), c.question);
    }
}

TEST(StocktakingSheetTest, TheRequestCarriesTheCountedRowsOnly)
{
    StocktakingSheet sheet = sheetOf({{"P1", "10"}, {"P2", "4"}, {"P3", "0"}});
    // Row 1 is never counted and must be missing from the details.
    ASSERT_TRUE(sheet.setCounted(0, QStringLiteral("10")).isEmpty()); // counted, no difference: still sent
    ASSERT_TRUE(sheet.setCounted(2, QStringLiteral("1.5")).isEmpty());
    const QStringList lines =
        sheet.requestLines(7, 3, 21, QStringLiteral("PD20260307"), QStringLiteral("2026-03-07 18:00:00"), QStringLiteral("月末"));
    // Six key=value lines in a fixed order come first; the warehouse id, although passed third, is
    // sent fifth. A seventh line carries the details as a JSON array.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"enterpriseId=7", "userId=3", "stocktakingNum=PD20260307",
                                            "stocktakingDate=2026-03-07 18:00:00", "warehouseId=21", "comment=月末"}));
    ASSERT_TRUE(lines[6].startsWith(QStringLiteral("stocktakingDetails=")));
    // 19 is the length of "stocktakingDetails=", so only the JSON text is parsed.
    const QJsonArray details = QJsonDocument::fromJson(lines[6].mid(19).toUtf8()).array();
    ASSERT_EQ(details.size(), 2);
    // Both the id and the quantity are JSON strings, and the quantity is in its written form.
    EXPECT_EQ(details[0].toObject(), (QJsonObject{{"productId", "11"}, {"stocktakingQuantity", "10"}}));
    EXPECT_EQ(details[1].toObject(), (QJsonObject{{"productId", "13"}, {"stocktakingQuantity", "1.5"}}));
}

} // namespace

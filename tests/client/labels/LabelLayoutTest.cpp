// Label layouts as data: where labels sit, what fits on one, and which symbology a code gets.
#include "labels/Barcode.h"
#include "labels/LabelLayout.h"

#include <gtest/gtest.h>

namespace {

// perPage·2+1 labels fill two sheets and put one label on a third, so page numbering, containment
// and non-overlap are checked across page breaks. Each rect is shrunk by 0.01 before the overlap
// test, so labels that only share an edge pass.
TEST(LabelLayouts, EveryLabelLiesOnItsPageAndSheetsTileWithoutOverlap)
{
    for (const LabelLayout &layout : labelLayouts()) {
        SCOPED_TRACE(layout.key.toStdString());
        const QRectF page(QPointF(0, 0), layout.page);
        const QList<LabelPlace> places = placeLabels(layout, layout.perPage() * 2 + 1);
        for (int i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].page, i / layout.perPage());
            EXPECT_TRUE(page.contains(places[i].rect)) << i;
            for (int j = 0; j < i; ++j) {
                if (places[j].page == places[i].page) {
                    EXPECT_FALSE(places[j].rect.intersects(places[i].rect.adjusted(0.01, 0.01, -0.01, -0.01)))
                        << j << " and " << i;
                }
            }
        }
    }
}

TEST(LabelLayouts, SheetsStartAtTheGivenPositionRowByRow)
{
    struct Case
    {
        const char *key;
        int start;
        int count;
        QList<QPair<int, QPointF>> expected; // page and top-left corner of each label, mm
    };
    // Positions count from 1 along rows. On a4-3x8, labels of 70×37 mm sit 70 apart across and 37
    // apart down below a 0.5 mm margin, so start 5 is row 2, column 2 at (70, 37.5). On a4-4x10,
    // start 99 is clamped to the last place, row 10 at 9×29.7 = 267.3, and start 0 acts as 1.
    const Case cases[] = {
        {"a4-3x8", 1, 2, {{0, {0, 0.5}}, {0, {70, 0.5}}}},
        {"a4-3x8", 5, 2, {{0, {70, 37.5}}, {0, {140, 37.5}}}},
        // The last place of a sheet, then the next sheet from its top left.
        {"a4-3x8", 24, 2, {{0, {140, 259.5}}, {1, {0, 0.5}}}},
        {"a4-4x10", 4, 2, {{0, {157.5, 0}}, {0, {0, 29.7}}}},
        {"a4-4x10", 99, 1, {{0, {157.5, 267.3}}}}, // beyond the sheet: its last place
        {"a4-4x10", 0, 1, {{0, {0, 0}}}},
        // One label a page: the start position means nothing.
        {"40x30", 7, 2, {{0, {0, 0}}, {1, {0, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.start));
        // count labels are placed from position start; result pages count from 0.
        const QList<LabelPlace> places = placeLabels(labelLayout(QString::fromLatin1(c.key)), c.count, c.start);
        ASSERT_EQ(places.size(), c.expected.size());
        for (int i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].page, c.expected[i].first) << i;
            EXPECT_NEAR(places[i].rect.x(), c.expected[i].second.x(), 1e-9) << i;
            EXPECT_NEAR(places[i].rect.y(), c.expected[i].second.y(), 1e-9) << i;
        }
    }
}

TEST(LabelLayouts, UnknownKeyFallsBackToTheFirstLayout)
{
    // A path-like unknown key gets the first layout rather than a failure.
    EXPECT_EQ(labelLayout(QStringLiteral("a4-3x8")).label, QSizeF(70, 37));
    EXPECT_EQ(labelLayout(QStringLiteral("../../etc")).key, labelLayouts().front().key);
}

TEST(LabelLayouts, PartsOfALabelStayInsideItAndApart)
{
    for (const LabelLayout &layout : labelLayouts()) {
        SCOPED_TRACE(layout.key.toStdString());
        // Label boxes are in label units, so the label rect is scaled from millimetres by
        // kLabelUnitsPerMm.
        const QRectF label(QPointF(0, 0), layout.label * kLabelUnitsPerMm);
        const LabelBoxes b = labelBoxes(layout.label);
        for (const QRectF &part : {b.name, b.info, b.price, b.barcode}) {
            EXPECT_TRUE(label.contains(part));
            EXPECT_GT(part.width(), 0);
            EXPECT_GT(part.height(), 0);
        }
        // Name sits above info, info left of price, and price above the barcode.
        EXPECT_LE(b.name.bottom(), b.info.top());
        EXPECT_LE(b.info.right(), b.price.left());
        EXPECT_LE(b.price.bottom(), b.barcode.top());
        // Room for a readable barcode: at least 40 % of the label's height.
        EXPECT_GE(b.barcode.height(), label.height() * 0.4);
    }
}

TEST(LabelLayouts, NamesOfAnyLengthStayInsideTheirBox)
{
    const QString character = QStringLiteral("橙");
    for (const LabelLayout &layout : labelLayouts()) {
        const LabelBoxes b = labelBoxes(layout.label);
        for (int length : {1, 10, 40}) {
            SCOPED_TRACE(layout.key.toStdString() + ", " + std::to_string(length) + " characters");
            const QString name = character.repeated(length);
            // One character fits at nameMaxPx. Forty characters need the minimum size and are also
            // cut with an ellipsis, and the fitted width never exceeds the box.
            const FittedText fitted = fitText(name, labelFont(true), b.name.width(), b.nameMaxPx, b.nameMinPx);
            EXPECT_LE(fitted.width, b.name.width());
            EXPECT_GE(fitted.px, b.nameMinPx);
            EXPECT_LE(fitted.px, b.nameMaxPx);
            if (length == 1) {
                EXPECT_EQ(fitted.text, name);
                EXPECT_EQ(fitted.px, b.nameMaxPx);
            }
            if (length == 40) {
                // Cut, never blank: it keeps the start of the name and ends with the ellipsis.
                EXPECT_TRUE(fitted.text.endsWith(QStringLiteral("…")));
                EXPECT_GT(fitted.text.size(), 2);
                EXPECT_TRUE(name.startsWith(fitted.text.chopped(1)));
                EXPECT_EQ(fitted.px, b.nameMinPx);
            }
        }
    }
}

TEST(LabelText, PriceHasTwoDecimalsAndTheYuanSign)
{
    // Prices get two decimals and the yuan sign, with 3.335 giving ¥3.34. Empty text or text that
    // is not a number gives an empty string.
    const QPair<QString, QString> cases[] = {
        {"12.5", "¥12.50"}, {"12", "¥12.00"}, {"0", "¥0.00"}, {"3.335", "¥3.34"}, {"", ""}, {"abc", ""},
    };
    for (const auto &[text, shown] : cases)
        EXPECT_EQ(labelPriceText(text), shown) << text.toStdString();
}

TEST(BarcodeRules, CheckDigitWarningsAndSymbology)
{
    struct Case
    {
        const char *code;
        std::optional<QChar> shouldBe; // what the product dialog warns about
        Symbology symbology;
    };
    // wrongCheckDigit gives the digit a code should end with, or nothing when the digit is right
    // or the code is not all digits of a checked length. Only EAN-13 and EAN-8 codes with correct
    // digits get their own symbology; UPC-A prints as Code 128 even when valid.
    const Case cases[] = {
        {"6901234567892", std::nullopt, Symbology::Ean13},
        {"6901234567891", QChar(u'2'), Symbology::Code128},
        {"96385074", std::nullopt, Symbology::Ean8},
        {"96385075", QChar(u'4'), Symbology::Code128},
        {"036000291452", std::nullopt, Symbology::Code128}, // UPC-A: checked, printed as Code 128
        {"036000291453", QChar(u'2'), Symbology::Code128},
        {"690123456789X", std::nullopt, Symbology::Code128},
        {"12345", std::nullopt, Symbology::Code128},
        {"ZF-001", std::nullopt, Symbology::Code128},
        {"", std::nullopt, Symbology::Code128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QString code = QString::fromLatin1(c.code);
        EXPECT_EQ(wrongCheckDigit(code), c.shouldBe);
        EXPECT_EQ(symbologyFor(code), c.symbology);
    }
}

} // namespace

namespace {

TEST(LabelRuns, ABillsLinesGiveTheirQuantityRoundedUpInBillOrder)
{
    // Quantities round up (2.5 gives 3, 0.001 gives 1), yet 3.0000000001 gives 3, so a tiny excess
    // is tolerated. Zero, negatives and non-numbers give 0, and 1e9 is capped at 100000.
    const QPair<QString, int> quantities[] = {
        {"2", 2}, {"5", 5}, {"1", 1}, {"2.5", 3}, {"0.001", 1}, {"3.0000000001", 3},
        {"0", 0}, {"-4", 0}, {"", 0}, {"abc", 0}, {"1e9", 100000},
    };
    for (const auto &[text, labels] : quantities)
        EXPECT_EQ(labelsForQuantity(text), labels) << text.toStdString();

    // A purchase of three lines, 2, 5 and 1 received: eight labels, line by line.
    QList<LabelLine> lines;
    const char *nums[] = {"P001", "P002", "P003"};
    const char *received[] = {"2", "5", "1"};
    for (int i = 0; i < 3; ++i)
        lines.append({{QStringLiteral("商品"), QString::fromLatin1(nums[i]), {}, QStringLiteral("1"), {}},
                      labelsForQuantity(QString::fromLatin1(received[i]))});
    QStringList printed;
    for (const LabelItem &label : expandLabels(lines))
        printed << label.num;
    EXPECT_EQ(printed, QStringList({"P001", "P001", "P002", "P002", "P002", "P002", "P002", "P003"}));
}

} // namespace

/*
 * Tests the PDF table writer. paginateRows splits rows into pages, and fitColumns shares the page
 * width among columns. TablePdf::write produces a file that PdfReadBack reads back for page shape
 * and text. write returns an empty string on success and a message otherwise.
 */
#include "widgets/TablePdf.h"

#include "PdfReadBack.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <numeric>

TEST(TablePdf, RowsSpreadOverPagesWithTheClosingRowsOnTheLast)
{
    const struct
    {
        const char *name;
        int rows, perPage, perLast;
        QList<PageRows> pages;
    } cases[] = {
        {"no_rows", 0, 10, 6, {{0, 0}}},
        {"fits_with_totals", 6, 10, 6, {{0, 6}}},
        // Fits a page, not beside the totals: one row goes over with them.
        {"fits_without_totals", 8, 10, 6, {{0, 7}, {7, 1}}},
        {"exactly_a_page_more", 16, 10, 6, {{0, 10}, {10, 6}}},
        {"three_pages", 25, 10, 6, {{0, 10}, {10, 10}, {20, 5}}},
        {"last_capacity_above_page_is_capped", 12, 5, 9, {{0, 5}, {5, 5}, {10, 2}}},
        {"one_row_pages", 3, 1, 1, {{0, 1}, {1, 1}, {2, 1}}},
        {"no_room_still_moves_on", 2, 0, 0, {{0, 1}, {1, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each PageRows pair is a page's first row and its row count. With 8 rows, 10 per page and
        // 6 on the last page, all 8 cannot sit beside the totals, so the pages get 7 and 1. With
        // 25 rows the pages get 10, 10 and 5. A last-page capacity of 9 above 5 per page is
        // capped, so 12 rows give 5, 5 and 2. Zero rows still give one empty page, and zero
        // capacity still moves one row per page.
        EXPECT_EQ(paginateRows(c.rows, c.perPage, c.perLast), c.pages);
    }
}

TEST(TablePdf, ColumnsFillTheWidthAndFiguresKeepTheirsWhenSpaceIsShort)
{
    const struct
    {
        const char *name;
        QList<double> natural;
        QList<bool> keep;
        double width;
        QList<double> expected;
    } cases[] = {
        {"room_shared_in_proportion", {10, 30, 60}, {true, false, true}, 200, {20, 60, 120}},
        {"exact_fit_unchanged", {10, 30, 60}, {true, false, true}, 100, {10, 30, 60}},
        {"texts_give_way", {20, 60, 40}, {true, false, true}, 90, {20, 30, 40}},
        {"figures_alone_too_wide_all_shrink", {60, 20, 60}, {true, false, true}, 70, {30, 10, 30}},
        {"nothing_to_give_all_shrink", {50, 50}, {true, true}, 50, {25, 25}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments are natural widths, keep flags and the target width. In texts_give_way the
        // naturals total 120 for 90: the kept 20 and 40 stay, and the text column gets the 30
        // left. In figures_alone_too_wide the kept columns alone need 120 of 70, so every column
        // scales by 70/140. Spare room grows every column in proportion, kept ones included.
        const QList<double> widths = fitColumns(c.natural, c.keep, c.width);
        ASSERT_EQ(widths.size(), c.expected.size());
        for (qsizetype i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << i;
        // Whatever the case, the widths add up to the target width.
        EXPECT_NEAR(std::accumulate(widths.begin(), widths.end(), 0.0), c.width, 1e-9);
    }
}

TEST(TablePdf, ALongListKeepsEveryRowOnOneLineUnderRepeatedTitles)
{
    TablePdf pdf;
    pdf.title = QStringLiteral("收付款流水");
    pdf.heading = {QStringLiteral("店铺：砾桥五金店"), QStringLiteral("期间：2026-11-01 至 2026-11-30")};
    pdf.columns = {{QStringLiteral("单据日期"), true},
                   {QStringLiteral("单据编号"), true},
                   {QStringLiteral("单位名称"), false},
                   {QStringLiteral("应收付金额"), true},
                   {QStringLiteral("备注"), false}};
    // Seventy-two rows with three-digit bill numbers and the row number as two-digit cents; the
    // day is i % 28 + 1, zero-padded.
    for (int i = 1; i <= 72; ++i)
        pdf.rows.append({QStringLiteral("2026-11-%1 09:30:00").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                         QStringLiteral("XSCK20261101093000%1").arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("城东批发部"), QStringLiteral("-1234567.%1").arg(i, 2, 10, QLatin1Char('0')),
                         // A comment far too long for its column is cut, never wrapped.
                         QStringLiteral("很长的备注").repeated(i == 5 ? 40 : 1)});
    pdf.totals = {QStringLiteral("合计"), {}, {}, QStringLiteral("-88888888.88"), {}};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flow.pdf"));
    ASSERT_EQ(pdf.write(path), QString());
    const pdfreadback::Shape shape = pdfreadback::shape(path);
    // A width of 841.9 points is landscape A4, and the 72 rows must take 2 to 4 pages.
    EXPECT_NEAR(shape.widthPt, 841.9, 1); // landscape A4
    EXPECT_GE(shape.pages, 2);
    EXPECT_LE(shape.pages, 4);
    EXPECT_TRUE(shape.outside.isEmpty()) << shape.outside.join(u' ').toStdString();

    // Form feeds separate the pages in the read-back text.
    const QStringList pages = pdfreadback::text(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), shape.pages);
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        // Every page repeats the title, heading parts, a column title and its page count. The
        // totals appear on the last page only.
        for (const QString &part : {QStringLiteral("收付款流水"), QStringLiteral("砾桥五金店"),
                                    QStringLiteral("2026-11-01 至 2026-11-30"), QStringLiteral("应收付金额"),
                                    QStringLiteral("第 %1 页，共 %2 页").arg(p + 1).arg(pages.size())})
            EXPECT_TRUE(pages[p].contains(pdfreadback::fold(part))) << part.toStdString();
        EXPECT_EQ(pages[p].contains(QStringLiteral("-88888888.88")), p + 1 == pages.size());
    }
    // Each row once, its date, number and amount on one line.
    const QStringList lines = pages.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    // Each bill number must sit on exactly one line, together with its amount and time, so no row
    // is wrapped or printed on two pages.
    for (int i = 1; i <= 72; ++i) {
        const QString num = QStringLiteral("XSCK20261101093000%1").arg(i, 3, 10, QLatin1Char('0'));
        const QStringList hits = lines.filter(num);
        ASSERT_EQ(hits.size(), 1) << num.toStdString();
        EXPECT_TRUE(hits[0].contains(QStringLiteral("-1234567.%1").arg(i, 2, 10, QLatin1Char('0'))));
        EXPECT_TRUE(hits[0].contains(QStringLiteral("09:30:00")));
    }
}

TEST(TablePdf, AFolderThatCannotBeWrittenIsSaidAndLeavesNothing)
{
    QTemporaryDir dir;
    TablePdf pdf;
    pdf.title = QStringLiteral("客户对账单");
    // The nested folders do not exist. write returns a message with a fixed prefix and creates no
    // file.
    const QString path = dir.filePath(QStringLiteral("no/such/folder/x.pdf"));
    EXPECT_TRUE(pdf.write(path).startsWith(QStringLiteral("无法写入文件")));
    EXPECT_FALSE(QFile::exists(path));
}

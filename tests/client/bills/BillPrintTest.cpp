// Printed bills, read back from the PDF they make.
#include "bills/BillPrint.h"

#include "PdfReadBack.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>

namespace {

// Builds a bill of `lineCount` lines, each 3 × 12.5 = 37.5. The payable is 37.5·n, 30 is paid, and
// the balance is 37.5·n − 30; for example, 3 lines give 112.5 and 82.5. The party name carries
// `<`, `>` and `&`, which must come out in the PDF as written.
PrintedBill sample(int lineCount)
{
    PrintedBill bill;
    bill.shopId = 7;
    bill.shopName = QStringLiteral("砾桥小店");
    bill.shopAddress = QStringLiteral("杭州市西湖区文三路 8 号");
    bill.shopPhone = QStringLiteral("0571-88886666");
    bill.title = QStringLiteral("采购单");
    bill.number = QStringLiteral("CGRK20261213101500123");
    bill.date = QStringLiteral("2026-12-13 10:15:00");
    bill.partyLabel = QStringLiteral("供应商");
    bill.party = QStringLiteral("清泉<饮品>&有限公司");
    bill.warehouse = QStringLiteral("主仓库");
    bill.account = QStringLiteral("基本户");
    for (int i = 1; i <= lineCount; ++i)
        bill.lines.append({QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("矿泉水%1").arg(i),
                           QStringLiteral("550ml"), QStringLiteral("瓶"), QStringLiteral("3"),
                           QStringLiteral("12.5"), QStringLiteral("37.5")});
    bill.payableLabel = QStringLiteral("合计金额");
    // `arg(double)` prints the shortest form, so 90 lines give "3375", not "3375.00".
    bill.payable = QStringLiteral("%1").arg(37.5 * lineCount);
    bill.paidLabel = QStringLiteral("实付金额");
    bill.paid = QStringLiteral("30");
    bill.balanceLabel = QStringLiteral("应付余额");
    bill.balance = QStringLiteral("%1").arg(37.5 * lineCount - 30);
    bill.operatorName = QStringLiteral("店长");
    bill.comment = QStringLiteral("月初进货");
    return bill;
}

} // namespace

TEST(BillPrintTest, CapitalsSignaturesAndPageNumbersAreOnEveryLayout)
{
    QTemporaryDir dir;
    // Sizes are in points. A height of 0 skips the height check because a receipt roll is as long
    // as its bill. Page counts are ranges because where a sheet breaks depends on the layout. The
    // capitals are the payable written out, e.g. 112.5 for 3 lines.
    const struct
    {
        const char *name;
        PrintLayout layout;
        int lines;
        double widthPt, heightPt; ///< 0: as long as the bill
        int minPages, maxPages;
        const char16_t *capitals;
    } cases[] = {
        {"a4_short", PrintLayout::A4, 3, 595.3, 841.9, 1, 1, u"壹佰壹拾贰元伍角整"},
        {"a4_runs_over_pages", PrintLayout::A4, 90, 595.3, 841.9, 2, 4, u"叁仟叁佰柒拾伍元整"},
        {"a5_one_line", PrintLayout::A5Landscape, 1, 595.3, 419.5, 1, 1, u"叁拾柒元伍角整"},
        {"a5_runs_over_pages", PrintLayout::A5Landscape, 40, 595.3, 419.5, 2, 6, u"壹仟伍佰元整"},
        {"receipt_short", PrintLayout::Receipt80, 3, 226.8, 0, 1, 1, u"壹佰壹拾贰元伍角整"},
        {"receipt_long_is_one_roll", PrintLayout::Receipt80, 90, 226.8, 0, 1, 1, u"叁仟叁佰柒拾伍元整"},
        {"form_one_line", PrintLayout::ThreePart, 1, 683.1, 263.9, 1, 1, u"叁拾柒元伍角整"},
        {"form_runs_over_pages", PrintLayout::ThreePart, 20, 683.1, 263.9, 2, 6, u"柒佰伍拾元整"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PrintedBill bill = sample(c.lines);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        // An empty string from `writeBillPdf` means success; any other text is the error and is
        // shown by the assertion.
        ASSERT_EQ(writeBillPdf(path, bill, c.layout), QString());
        const pdfreadback::Shape shape = pdfreadback::shape(path);
        EXPECT_NEAR(shape.widthPt, c.widthPt, 1.0);
        if (c.heightPt > 0)
            EXPECT_NEAR(shape.heightPt, c.heightPt, 1.0);
        EXPECT_GE(shape.pages, c.minPages);
        EXPECT_LE(shape.pages, c.maxPages);
        // `outside` collects whatever was drawn beyond the page edges and must stay empty on every
        // layout.
        EXPECT_TRUE(shape.outside.isEmpty()) << shape.outside.join(u' ').toStdString();

        const QString text = pdfreadback::text(path);
        for (const QString &part :
             {bill.shopName, bill.shopPhone, QStringLiteral("文三路"), bill.title, bill.number, bill.date,
              QStringLiteral("清泉<饮品>&有限公司"), bill.warehouse, bill.account, QStringLiteral("店长"),
              QStringLiteral("合计金额"), QStringLiteral("实付金额"), QStringLiteral("应付余额"),
              QStringLiteral("30.00"), QStringLiteral("经手人"), QStringLiteral("收货人"), QStringLiteral("制单"),
              QStringLiteral("人民币 ") + QString::fromUtf16(c.capitals)})
            EXPECT_TRUE(text.contains(pdfreadback::fold(part))) << part.toStdString() << "\n" << text.toStdString();
        // Every line, with its number, name, 规格 (standard), unit, quantity, price and amount.
        for (int i = 1; i <= c.lines; ++i) {
            const QString num = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString name = QStringLiteral("矿泉水%1").arg(i);
            EXPECT_TRUE(text.contains(num + QLatin1Char(' ') + name)) << num.toStdString();
        }
        EXPECT_EQ(text.count(QStringLiteral("550ml")), c.lines);
        // Each line prints 37.50 once. With a single line, the amount total and the payable are
        // also 37.50, giving 3 in all.
        EXPECT_EQ(text.count(QStringLiteral("37.50")), c.lines + (c.lines == 1 ? 2 : 0));
        // The quantity total and the amount total.
        EXPECT_TRUE(text.contains(QString::number(3 * c.lines))) << text.toStdString();
        // The amount total with two decimals: 3 lines give 112.50 and 90 lines give 3375.00.
        EXPECT_TRUE(text.contains(QStringLiteral("%1.%2").arg(int(37.5 * c.lines)).arg(QLatin1String(c.lines % 2 ? "50" : "00"))));
        for (int page = 1; page <= shape.pages; ++page)
            EXPECT_TRUE(text.contains(pdfreadback::fold(QStringLiteral("第 %1 页，共 %2 页").arg(page).arg(shape.pages))))
                << page;
        // The heading repeats on every sheet.
        EXPECT_EQ(text.count(bill.number), shape.pages);
    }
}

TEST(BillPrintTest, LineTotalsAreExact)
{
    QList<PrintedBillLine> lines;
    for (const char *q : {"0.1", "0.2", "", "1.05"})
        lines.append({{}, {}, {}, {}, QString::fromLatin1(q), {}, QStringLiteral("-0.1")});
    EXPECT_EQ(billColumnTotal(lines, &PrintedBillLine::quantity), QStringLiteral("1.35"));
    EXPECT_EQ(billColumnTotal(lines, &PrintedBillLine::amount), QStringLiteral("-0.4"));
}

TEST(BillPrintTest, EachShopRemembersItsOwnLayout)
{
    QTemporaryDir dir;
    setPrintSettingsFile(dir.filePath(QStringLiteral("print.ini")));
    PrintedBill other = sample(2);
    other.shopId = 8;
    {
        TFbillPrint dialog(sample(2));
        EXPECT_EQ(dialog.layout(), PrintLayout::A4);
        EXPECT_EQ(dialog.ComboBox_layout->count(), printLayouts().size());
        dialog.ComboBox_layout->setCurrentIndex(int(printLayouts().indexOf(PrintLayout::ThreePart)));
    }
    {
        TFbillPrint dialog(other);
        dialog.ComboBox_layout->setCurrentIndex(int(printLayouts().indexOf(PrintLayout::Receipt80)));
    }
    TFbillPrint again(sample(2));
    EXPECT_EQ(again.layout(), PrintLayout::ThreePart);
    EXPECT_EQ(TFbillPrint(other).layout(), PrintLayout::Receipt80);
    // "导出PDF" writes what the preview shows.
    const QString path = dir.filePath(QStringLiteral("bill.pdf"));
    ASSERT_TRUE(again.exportPdf(path));
    // 683.1 points is the three-part form's width, so the export follows the remembered layout.
    EXPECT_NEAR(pdfreadback::shape(path).widthPt, 683.1, 1.0);
    setPrintSettingsFile(QString());
}

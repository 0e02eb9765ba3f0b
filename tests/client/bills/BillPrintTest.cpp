// Printed bills, read back from the PDF they make.
#include "bills/BillPrint.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

PrintedBill sample(int lineCount)
{
    PrintedBill bill;
    bill.shopName = QStringLiteral("砾桥小店");
    bill.shopPhone = QStringLiteral("0571-88886666");
    bill.title = QStringLiteral("采购单");
    bill.number = QStringLiteral("CGRK20261213101500123");
    bill.date = QStringLiteral("2026-12-13 10:15:00");
    bill.partyLabel = QStringLiteral("供应商");
    bill.party = QStringLiteral("清泉<饮品>&有限公司");
    bill.warehouse = QStringLiteral("主仓库");
    for (int i = 1; i <= lineCount; ++i)
        bill.lines.append({QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("矿泉水%1").arg(i),
                           QStringLiteral("550ml"), QStringLiteral("瓶"), QStringLiteral("3"),
                           QStringLiteral("12.5"), QStringLiteral("37.5")});
    bill.payableLabel = QStringLiteral("合计金额");
    bill.payable = QStringLiteral("%1").arg(37.5 * lineCount);
    bill.paidLabel = QStringLiteral("实付金额");
    bill.paid = QStringLiteral("30");
    bill.balanceLabel = QStringLiteral("应付余额");
    bill.balance = QStringLiteral("%1").arg(37.5 * lineCount - 30);
    bill.operatorName = QStringLiteral("店长");
    bill.comment = QStringLiteral("月初进货");
    return bill;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text with blanks squeezed, so table cells read as words in a line. The CJK font
// names some glyphs by their radical code points (⼩ for 小, ⻓ for 长): those are folded back.
QString pdfText(const QString &path)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC)
        .replace(QChar(0x2ED3), QChar(0x957F))
        .replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
}

struct PdfShape
{
    int pages = 0;
    double widthPt = 0;
};

PdfShape pdfShape(const QString &path)
{
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    PdfShape shape;
    shape.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    shape.widthPt = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x")).match(info).captured(1).toDouble();
    return shape;
}

} // namespace

TEST(BillPrintTest, EachLayoutPrintsEveryPartOfTheBillOnItsPaper)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        PrintLayout layout;
        int lines;
        double widthPt;
        int minPages, maxPages;
    } cases[] = {
        {"a4_short", PrintLayout::A4, 3, 595.3, 1, 1},
        {"a4_runs_over_pages", PrintLayout::A4, 90, 595.3, 2, 6},
        {"receipt_short", PrintLayout::Receipt80, 3, 226.8, 1, 1},
        {"receipt_long_is_one_roll", PrintLayout::Receipt80, 90, 226.8, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PrintedBill bill = sample(c.lines);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        ASSERT_EQ(writeBillPdf(path, bill, c.layout), QString());
        const PdfShape shape = pdfShape(path);
        EXPECT_NEAR(shape.widthPt, c.widthPt, 1.0);
        EXPECT_GE(shape.pages, c.minPages);
        EXPECT_LE(shape.pages, c.maxPages);

        const QString text = pdfText(path);
        for (const QString &part :
             {bill.shopName, bill.shopPhone, bill.title, bill.number, bill.date, bill.party, bill.warehouse,
              QStringLiteral("店长"), QStringLiteral("合计金额"), QStringLiteral("实付金额"),
              QStringLiteral("应付余额"), QStringLiteral("30.00")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
        // Every line, with its number, name, 规格 (standard), unit, quantity, price and amount.
        for (int i = 1; i <= c.lines; ++i) {
            const QString num = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'));
            const QString name = QStringLiteral("矿泉水%1").arg(i);
            EXPECT_TRUE(text.contains(num + QLatin1Char(' ') + name)) << num.toStdString();
        }
        EXPECT_EQ(text.count(QStringLiteral("550ml")), c.lines);
        EXPECT_EQ(text.count(QStringLiteral("37.50")), c.lines);
        EXPECT_GE(text.count(QStringLiteral("12.5")), c.lines);
        EXPECT_TRUE(text.contains(QStringLiteral("%1.00").arg(37.5 * c.lines)) ||
                    text.contains(QStringLiteral("%1.50").arg(int(37.5 * c.lines))));
    }
}

TEST(BillPrintTest, TheChosenLayoutIsRememberedForTheNextPrint)
{
    QTemporaryDir dir;
    setPrintSettingsFile(dir.filePath(QStringLiteral("print.ini")));
    {
        TFbillPrint dialog(sample(2));
        EXPECT_EQ(dialog.layout(), PrintLayout::A4);
        dialog.ComboBox_layout->setCurrentIndex(1);
    }
    TFbillPrint again(sample(2));
    EXPECT_EQ(again.layout(), PrintLayout::Receipt80);
    // "导出PDF" writes what the preview shows.
    const QString path = dir.filePath(QStringLiteral("bill.pdf"));
    ASSERT_TRUE(again.exportPdf(path));
    EXPECT_NEAR(pdfShape(path).widthPt, 226.8, 1.0);
    setPrintSettingsFile(QString());
}

#include "bills/BillPrint.h"

#include "base/NumberText.h"
#include "templates/TemplateParts.h"
#include "widgets/Messages.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QString settingsFile;

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Money with two decimals; other text as it is.
QString money(const QString &text)
{
    double value = 0;
    if (!text.trimmed().isEmpty() && readNumber(text.trimmed(), &value))
        return QString::number(value, 'f', 2);
    return text;
}

// A price with at least two decimals, keeping any further ones it has ("1.2" → "1.20",
// "3.33333" stays).
QString price(const QString &text)
{
    double value = 0;
    if (text.trimmed().isEmpty() || !readNumber(text.trimmed(), &value))
        return text;
    const QString trimmed = text.trimmed();
    const qsizetype point = trimmed.indexOf(QLatin1Char('.'));
    const qsizetype decimals = point < 0 ? 0 : trimmed.size() - point - 1;
    return decimals >= 2 ? trimmed : QString::number(value, 'f', 2);
}

constexpr double kA4MarginMm = 15;
constexpr double kReceiptWidthMm = 80;
constexpr double kReceiptMarginMm = 4;
// Lines on one A4 page: a row never breaks across pages, and the heading repeats.
constexpr int kA4LinesPerPage = 30;

int a4Pages(const PrintedBill &bill)
{
    return std::max<int>(1, (int(bill.lines.size()) + kA4LinesPerPage - 1) / kA4LinesPerPage);
}

// One A4 page: the heading on every page, its share of the lines, the totals on the last.
QString a4Html(const PrintedBill &b, int first, int count, int page, int pages)
{
    QString html = QStringLiteral("<html><body style=\"font-size:10pt\">");
    html += QStringLiteral("<p align=\"center\" style=\"font-size:16pt\"><b>%1</b></p>").arg(esc(b.shopName));
    if (!b.shopPhone.isEmpty())
        html += QStringLiteral("<p align=\"center\">电话：%1</p>").arg(esc(b.shopPhone));
    html += QStringLiteral("<p align=\"center\" style=\"font-size:13pt\"><b>%1</b></p>").arg(esc(b.title));
    html += QStringLiteral("<table width=\"100%\" cellpadding=\"2\">"
                           "<tr><td>单号：%1</td><td align=\"right\">日期：%2</td></tr>"
                           "<tr><td>%3：%4</td><td align=\"right\">仓库：%5</td></tr></table>")
                .arg(esc(b.number), esc(b.date), esc(b.partyLabel), esc(b.party), esc(b.warehouse));
    html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                           "style=\"border-collapse:collapse\"><tr>"
                           "<th>序号</th><th>商品编号</th><th>商品名称</th><th>规格</th><th>单位</th>"
                           "<th>数量</th><th>单价</th><th>金额</th></tr>");
    for (int i = first; i < first + count && i < b.lines.size(); ++i) {
        const PrintedBillLine &l = b.lines[i];
        html += QStringLiteral("<tr><td align=\"right\">%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                               "<td align=\"right\">%6</td><td align=\"right\">%7</td><td align=\"right\">%8</td></tr>")
                    .arg(i + 1)
                    .arg(esc(l.num), esc(l.name), esc(l.standard), esc(l.unit), esc(l.quantity), esc(price(l.price)),
                         esc(money(l.amount)));
    }
    html += QStringLiteral("</table>");
    if (page == pages) {
        html += QStringLiteral("<table width=\"100%\" cellpadding=\"2\"><tr><td>%1：%2</td><td>%3：%4</td>"
                               "<td>%5：%6</td></tr><tr><td>操作员：%7</td><td colspan=\"2\">备注：%8</td></tr></table>")
                    .arg(esc(b.payableLabel), esc(money(b.payable)), esc(b.paidLabel), esc(money(b.paid)),
                         esc(b.balanceLabel), esc(money(b.balance)), esc(b.operatorName), esc(b.comment));
    }
    if (pages > 1)
        html += QStringLiteral("<p align=\"center\">第 %1 页，共 %2 页</p>").arg(page).arg(pages);
    return html + QStringLiteral("</body></html>");
}

QString receiptHtml(const PrintedBill &b)
{
    QString html = QStringLiteral("<html><body style=\"font-size:8pt\">");
    html += QStringLiteral("<p align=\"center\"><b style=\"font-size:11pt\">%1</b>").arg(esc(b.shopName));
    if (!b.shopPhone.isEmpty())
        html += QStringLiteral("<br>电话：%1").arg(esc(b.shopPhone));
    html += QStringLiteral("<br><b>%1</b></p>").arg(esc(b.title));
    html += QStringLiteral("<p>单号：%1<br>日期：%2<br>%3：%4<br>仓库：%5</p><hr>")
                .arg(esc(b.number), esc(b.date), esc(b.partyLabel), esc(b.party), esc(b.warehouse));
    for (const PrintedBillLine &l : b.lines) {
        const QString standard = l.standard.isEmpty() ? QString() : QStringLiteral(" ") + esc(l.standard);
        html += QStringLiteral("<p>%1 %2%3<br>&nbsp;&nbsp;%4%5 × %6 = %7</p>")
                    .arg(esc(l.num), esc(l.name), standard, esc(l.quantity), esc(l.unit), esc(price(l.price)),
                         esc(money(l.amount)));
    }
    html += QStringLiteral("<hr><p>%1：%2<br>%3：%4<br>%5：%6<br>操作员：%7")
                .arg(esc(b.payableLabel), esc(money(b.payable)), esc(b.paidLabel), esc(money(b.paid)),
                     esc(b.balanceLabel), esc(money(b.balance)), esc(b.operatorName));
    if (!b.comment.isEmpty())
        html += QStringLiteral("<br>备注：%1").arg(esc(b.comment));
    return html + QStringLiteral("</p></body></html>");
}

QString settingsPath()
{
    if (!settingsFile.isEmpty())
        return settingsFile;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("zhangfang/print.ini"));
}

} // namespace

QString billHtml(const PrintedBill &bill, PrintLayout layout)
{
    if (layout == PrintLayout::Receipt80)
        return receiptHtml(bill);
    QString html;
    const int pages = a4Pages(bill);
    for (int page = 1; page <= pages; ++page)
        html += a4Html(bill, (page - 1) * kA4LinesPerPage, kA4LinesPerPage, page, pages);
    return html;
}

void printBill(QPrinter &printer, const PrintedBill &bill, PrintLayout layout)
{
    const auto setPage = [&printer](QSizeF sizeMm, double marginMm) {
        printer.setPageLayout(QPageLayout(QPageSize(sizeMm, QPageSize::Millimeter, QString(),
                                                    QPageSize::ExactMatch),
                                          QPageLayout::Portrait,
                                          QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                          QPageLayout::Millimeter));
    };
    if (layout == PrintLayout::A4)
        setPage(QSizeF(210, 297), kA4MarginMm);
    else
        setPage(QSizeF(kReceiptWidthMm, 297), kReceiptMarginMm);

    if (layout == PrintLayout::Receipt80) {
        // A receipt is one page as long as its text: measured before the page is begun.
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&printer);
        doc.setHtml(receiptHtml(bill));
        doc.setTextWidth(printer.pageRect(QPrinter::DevicePixel).width());
        const double textMm = doc.size().height() / printer.resolution() * 25.4;
        setPage(QSizeF(kReceiptWidthMm, std::max(60.0, textMm + 2 * kReceiptMarginMm + 2)), kReceiptMarginMm);
    }

    // Laid out on the printer itself, in its pixels.
    QPainter painter(&printer);
    const auto draw = [&](const QString &html) {
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&printer);
        doc.setHtml(html);
        doc.setTextWidth(printer.pageRect(QPrinter::DevicePixel).width());
        doc.drawContents(&painter);
    };
    if (layout == PrintLayout::Receipt80) {
        draw(receiptHtml(bill));
        return;
    }
    const int pages = a4Pages(bill);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            printer.newPage();
        draw(a4Html(bill, (page - 1) * kA4LinesPerPage, kA4LinesPerPage, page, pages));
    }
}

QString writeBillPdf(const QString &path, const PrintedBill &bill, PrintLayout layout)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(bill.title + QLatin1Char(' ') + bill.number);
    printBill(printer, bill, layout);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return QStringLiteral("无法写入文件“%1”").arg(path);
    return QString();
}

PrintLayout rememberedPrintLayout()
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("bill/layout")).toString() == QLatin1String("receipt80") ? PrintLayout::Receipt80
                                                                                          : PrintLayout::A4;
}

void rememberPrintLayout(PrintLayout layout)
{
    QSettings ini(settingsPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("bill/layout"),
                 layout == PrintLayout::A4 ? QStringLiteral("a4") : QStringLiteral("receipt80"));
}

void setPrintSettingsFile(const QString &path)
{
    settingsFile = path;
}

void TFbillPrint::bShowForm(const PrintedBill &bill, QWidget *parent)
{
    TFbillPrint dialog(bill, parent);
    dialog.exec();
}

TFbillPrint::TFbillPrint(const PrintedBill &bill, QWidget *parent)
    : QDialog(parent), m_bill(bill), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("TFbillPrint"));
    setWindowTitle(QStringLiteral("打印 %1 %2").arg(bill.title, bill.number));
    resize(900, 760);

    ComboBox_layout = new QComboBox(this);
    ComboBox_layout->setObjectName(QStringLiteral("ComboBox_layout"));
    ComboBox_layout->addItem(QStringLiteral("A4"));
    ComboBox_layout->addItem(QStringLiteral("80毫米小票"));
    ComboBox_layout->setCurrentIndex(rememberedPrintLayout() == PrintLayout::A4 ? 0 : 1);

    Preview = new QPrintPreviewWidget(m_printer.get(), this);
    Preview->setObjectName(QStringLiteral("Preview"));
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, &TFbillPrint::render);

    BitBtn_print = templateparts::button(this, QStringLiteral("BitBtn_print"), QStringLiteral("打印…"));
    BitBtn_pdf = templateparts::button(this, QStringLiteral("BitBtn_pdf"), QStringLiteral("导出PDF…"));
    BitBtn_close = templateparts::button(this, QStringLiteral("BitBtn_close"), QStringLiteral("关闭"));
    connect(BitBtn_print, &QPushButton::clicked, this, &TFbillPrint::print);
    connect(BitBtn_pdf, &QPushButton::clicked, this, &TFbillPrint::choosePdf);
    connect(BitBtn_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(ComboBox_layout, &QComboBox::currentIndexChanged, this, [this] {
        rememberPrintLayout(layout());
        Preview->updatePreview();
        Preview->fitToWidth();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(templateparts::label(this, QStringLiteral("版式"), ComboBox_layout));
    top->addWidget(ComboBox_layout);
    top->addStretch(1);
    top->addWidget(BitBtn_print);
    top->addWidget(BitBtn_pdf);
    top->addWidget(BitBtn_close);
    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(top);
    layoutBox->addWidget(Preview, 1);
    Preview->fitToWidth();
    BitBtn_print->setFocus();
}

TFbillPrint::~TFbillPrint()
{
    // The preview paints on the printer: it goes first.
    delete Preview;
}

PrintLayout TFbillPrint::layout() const
{
    return ComboBox_layout->currentIndex() == 0 ? PrintLayout::A4 : PrintLayout::Receipt80;
}

void TFbillPrint::render(QPrinter *printer)
{
    printBill(*printer, m_bill, layout());
}

void TFbillPrint::print()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printBill(printer, m_bill, layout());
}

bool TFbillPrint::exportPdf(const QString &path)
{
    const QString problem = writeBillPdf(path, m_bill, layout());
    if (!problem.isEmpty()) {
        Messages::error(this, problem);
        return false;
    }
    return true;
}

void TFbillPrint::choosePdf()
{
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("%1%2.pdf").arg(m_bill.title, m_bill.number));
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("导出PDF"), proposed, QStringLiteral("PDF 文件 (*.pdf)"));
    if (!path.isEmpty())
        exportPdf(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf"));
}

#pragma once

#include "widgets/TablePdf.h"

#include <QDialog>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <memory>

class QComboBox;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

/// One printed line of a bill.
struct PrintedBillLine
{
    QString num, name, standard, unit, quantity, price, amount; ///< standard: the product's 规格
    QString productId; ///< not printed: where the 规格 and unit come from
};

/// Everything a printed bill shows, as texts.
struct PrintedBill
{
    int shopId = 0; ///< whose remembered layout applies
    QString shopName, shopAddress, shopPhone;
    QString title; ///< the bill kind, "采购单"
    QString number, date;
    QString partyLabel, party; ///< "供应商", the supplier's name
    QString warehouse;
    QString account; ///< the payment account
    QList<PrintedBillLine> lines;
    QString payableLabel, payable, paidLabel, paid, balanceLabel, balance; ///< an empty label: not printed
    QString operatorName, comment;
    QString itemTitle = QStringLiteral("商品");        ///< what the lines are: "商品编号", "商品名称"
    QString receiverLabel = QStringLiteral("收货人"); ///< the last signature: who took the goods or the money
};

/// The papers a bill is printed on.
enum class PrintLayout {
    A4,
    A5Landscape, ///< half an A4 sheet, turned
    Receipt80,   ///< the 80 mm roll of a receipt printer: one page as long as the bill
    ThreePart,   ///< continuous 241 × 93.1 mm form of dot-matrix printers, three copies
};

/// The sheet of a layout: size, margins and type sizes. The roll's height is the bill's own.
struct BillPaper
{
    QSizeF sizeMm;
    QMarginsF marginsMm;
    double bodyPt;  ///< lines, heading fields and totals
    double titlePt; ///< the shop's name and the bill's kind
    bool roll;      ///< lines stacked on a roll instead of a table on sheets
};
BillPaper billPaper(PrintLayout layout);

/// The layouts in the order the print window offers them, and each one's name there.
QList<PrintLayout> printLayouts();
QString printLayoutName(PrintLayout layout);

/// The total of a column of the lines (quantity or amount), exactly, as number text.
QString billColumnTotal(const QList<PrintedBillLine> &lines, QString PrintedBillLine::*column);

/// Sets the printer's page for the layout (a roll is one page as long as the bill) and
/// prints the bill on it, as many lines to a page as fit.
void printBill(QPrinter &printer, const PrintedBill &bill, PrintLayout layout);
/// Writes the printed bill as a PDF file; the reason in Chinese on failure, else empty text.
QString writeBillPdf(const QString &path, const PrintedBill &bill, PrintLayout layout);

/// The layout a shop chose last time (A4 when none), and remembering a shop's choice. The
/// choices are kept in "print.ini" of the user's configuration folder, one per shop.
PrintLayout rememberedPrintLayout(int shopId);
void rememberPrintLayout(int shopId, PrintLayout layout);
/// Tests keep the remembered choice in their own file. Empty: the user's folder.
void setPrintSettingsFile(const QString &path);

/// "打印": Qt's print preview of a bill, with the layout (remembered per shop), "打印…",
/// "导出PDF…" and "关闭".
class TFbillPrint : public QDialog
{
    Q_OBJECT
public:
    explicit TFbillPrint(const PrintedBill &bill, QWidget *parent = nullptr);
    ~TFbillPrint() override;

    static void bShowForm(const PrintedBill &bill, QWidget *parent);

    PrintLayout layout() const;
    /// Writes the PDF to a path (the save dialog's choice); shows a failure.
    bool exportPdf(const QString &path);

    QComboBox *ComboBox_layout;
    QPrintPreviewWidget *Preview;
    QPushButton *BitBtn_print;
    QPushButton *BitBtn_pdf;
    QPushButton *BitBtn_close;

private:
    void render(QPrinter *printer);
    void print();
    void choosePdf();

    PrintedBill m_bill;
    std::unique_ptr<QPrinter> m_printer; ///< the preview's; outlives the preview widget
};

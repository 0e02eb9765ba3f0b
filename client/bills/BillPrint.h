#pragma once

#include <QDialog>
#include <QList>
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
    QString shopName, shopPhone;
    QString title; ///< the bill kind, "采购单"
    QString number, date;
    QString partyLabel, party; ///< "供应商", the supplier's name
    QString warehouse;
    QList<PrintedBillLine> lines;
    QString payableLabel, payable, paidLabel, paid, balanceLabel, balance;
    QString operatorName, comment;
};

/// A4 sheet, or the 80 mm roll of a receipt printer.
enum class PrintLayout { A4, Receipt80 };

/// The bill as the HTML of its printed page.
QString billHtml(const PrintedBill &bill, PrintLayout layout);
/// Sets the printer's page for the layout (a receipt is one page as long as the bill) and
/// prints the bill on it.
void printBill(QPrinter &printer, const PrintedBill &bill, PrintLayout layout);
/// Writes the printed bill as a PDF file; the reason in Chinese on failure, else empty text.
QString writeBillPdf(const QString &path, const PrintedBill &bill, PrintLayout layout);

/// The layout chosen last time (A4 when none), and remembering a choice. The choice is kept
/// per user in "print.ini" of the user's configuration folder.
PrintLayout rememberedPrintLayout();
void rememberPrintLayout(PrintLayout layout);
/// Tests keep the remembered choice in their own file. Empty: the user's folder.
void setPrintSettingsFile(const QString &path);

/// "打印": Qt's print preview of a bill, with the layout ("A4" or "80毫米小票", remembered),
/// "打印…", "导出PDF…" and "关闭".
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

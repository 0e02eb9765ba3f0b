#pragma once

#include "bills/BillPrint.h"
#include "templates/U_modelReport.h"
#include "widgets/TablePdf.h"

#include <QDate>

#include <optional>

class PageHost;
class QPushButton;
class RecordGrid;
class RecordTable;

/// The cash flow ("收付款流水"): every money-moving bill of a date range, for all parties or
/// for one, with the amounts signed by the direction of the money and their sums. "导出PDF"
/// writes what the page shows, to hand to the party.
class TFgetAllBill : public TFmodelReport
{
    Q_OBJECT
public:
    explicit TFgetAllBill(PageHost &host, QWidget *parent = nullptr);

    /// A cash-flow tab for all parties.
    static bool bShowForm(PageHost &host);
    /// A cash-flow tab for one party, captioned rname + "流水账".
    static bool bShowFormPartyType(PageHost &host, int riPartyId, int riPartyType, const QString &rname);

    /// The refill: getAllBill.do for the page's party and the pickers' range.
    void LoadList();
    /// "导出PDF": asks for a file and writes the PDF there.
    void exportPdf();
    /// Writes the rows as shown, with the shop, the party, the range of the last refill and
    /// the sums, as a PDF file. False (and nothing left behind) when the file cannot be written.
    bool writePdf(const QString &path) const;
    /// What the PDF holds: the shown columns (a one-party flow without the party's), the
    /// rows as shown and the sums, under the shop, the party and the range of the last refill.
    TablePdf pdf() const;
    /// The payment or receipt bill of a row as printed; nothing for a row of another kind.
    std::optional<PrintedBill> paymentToPrint(int row) const;
    /// A double click: a purchase or sale bill opens read-only, a payment or receipt bill in
    /// its print preview.
    void openRow(int row);

    int iPartyType = 0;
    int iPartyId = 0;
    QString sPartyName; ///< the party of a one-party page, empty for all parties

    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    QPushButton *BitBtn_pdf;

private:
    void open();

    PageHost &m_host;
    QDate m_shownStart, m_shownEnd; // the range the rows were read for
};

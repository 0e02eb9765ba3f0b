#pragma once

#include "templates/U_modelMdic.h"
#include "widgets/TablePdf.h"

class PageHost;
class QPushButton;
class RecordGrid;
class RecordTable;

/// The statement of suppliers ("供应商对账单") or customers ("客户对账单"): per party the totals
/// due and paid and the balance. Its two bill buttons open the payment dialog; "查看单据" or a
/// double click opens the current party's cash flow.
class TFgetBillByPartyType : public TFmodelMdic
{
    Q_OBJECT
public:
    TFgetBillByPartyType(PageHost &host, int partyType, QWidget *parent = nullptr);

    /// A statement tab for party type 1 (suppliers) or 2 (customers).
    static bool bShowFind(PageHost &host, int riPartyType);

    /// The refill: getBillByPartyType.do with the search text; 10003 is an empty list.
    void LoadList();
    /// Opens the payment dialog of a kind; a saved bill reloads the statement.
    void addBill(int billType);
    /// "查看单据": the current row's party in a cash-flow tab; nothing on an empty list.
    void showBills();

    /// "导出PDF": the statement as shown, under the shop and the time it was read.
    TablePdf pdf() const;

    int iPartyType;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;
    QPushButton *BitBtn_pdf;

private:
    PageHost &m_host;
    QString m_shownSearch; // the search the rows were read for
};

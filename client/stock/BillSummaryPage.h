#pragma once

#include "templates/U_modelMdic.h"

#include <functional>

class PageHost;
class RecordGrid;
class RecordTable;

/// What tells the purchase summary from the sale summary: names, endpoint, columns, captions.
struct BillSummaryKind
{
    QString objectName;      ///< "TFgetAllPurchase"
    QString caption;         ///< "采购单汇总表"
    QString endpoint;        ///< "getAllPurchase.do?"
    QString filterKey;       ///< "purchaseType"
    QStringList filterTexts; ///< drop-down entries for the codes "0", "1", "-1"
    /// Fields 1–6 as (field name, JSON key); fields 7–13 are shared.
    QList<QPair<QString, QString>> ownColumns;
    QList<QPair<QString, QString>> kindCaptions; ///< "1"/"-1" to the bill kind shown
    QList<int> widths;                           ///< pixels, columns 1–13
    bool amountNeedsCostRight = false;           ///< "金额" shown only with the cost right
    /// Opens the read-only bill view with the current row's ten values in the call's order.
    std::function<void(PageHost &, const QStringList &)> openBill;
};

/// The shared list page of the purchase and sale summaries: the bills of the shop narrowed by
/// kind and bill number, each openable read-only with "查看单据" or a double click.
class BillSummaryPage : public TFmodelMdic
{
    Q_OBJECT
public:
    BillSummaryPage(PageHost &host, const BillSummaryKind &kind, QWidget *parent = nullptr);
    ~BillSummaryPage() override;

    /// Reloads the list with the kind chosen in the drop-down and the search text.
    void LoadList();
    /// "查看单据": the current row's bill, read-only (empty texts on an empty list).
    void showBill();

    /// The kind filter code sent by the last load ("0", "1" or "-1").
    QString sType;
    RecordTable *ds_DataSet;
    RecordGrid *DBGridEh1;

protected:
    void showEvent(QShowEvent *event) override;

    /// Loads a new page and docks it. Always true.
    static bool dockNew(PageHost &host, BillSummaryPage *page);

private:
    PageHost &m_host;
    const BillSummaryKind &m_kind;
};

#pragma once

#include "stock/BillSummaryPage.h"

/// The purchase summary ("采购单汇总表"): purchase bills and returns, "金额" only with the cost
/// right.
class TFgetAllPurchase : public BillSummaryPage
{
    Q_OBJECT
public:
    explicit TFgetAllPurchase(PageHost &host, QWidget *parent = nullptr) : BillSummaryPage(host, kind(), parent) {}

    /// Docks a new summary, loaded with "查询全部" and no search text. Always true.
    static bool bShowForm(PageHost &host);
    static const BillSummaryKind &kind();
};

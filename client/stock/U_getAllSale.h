#pragma once

#include "stock/BillSummaryPage.h"

/// The sale summary ("销售单汇总表"): sale bills and returns, "金额" always shown.
class TFgetAllSale : public BillSummaryPage
{
    Q_OBJECT
public:
    explicit TFgetAllSale(PageHost &host, QWidget *parent = nullptr) : BillSummaryPage(host, kind(), parent) {}

    /// Docks a new summary, loaded with "查询全部" and no search text. Always true.
    static bool bShowForm(PageHost &host);
    static const BillSummaryKind &kind();
};

#pragma once

#include "domain/bill_kind.h"
#include "domain/bookkeeping.h"

#include <string>

namespace zf {

/// How the business analysis groups a shop's purchases and sales.
enum class AnalysisView
{
    Day,
    Week, ///< weeks from Monday to Sunday
    Month,
    Product,
    Supplier,
    Customer,
    Bill, ///< the bills behind a row: the same filters narrowed to that row
};

/// The figure the product view ranks by, largest first.
enum class AnalysisRank
{
    SaleAmount,
    SaleQuantity,
    GrossProfit,
    PurchaseAmount,
    PurchaseQuantity,
};

/// One question to the business analysis. Zero ids filter nothing.
struct AnalysisQuery
{
    AnalysisView view = AnalysisView::Day;
    DayRange days;
    long long warehouseId = 0;
    /// A supplier keeps only purchases and their returns from it; a customer only sales and
    /// their returns to it.
    PartyType partyType = PartyType::None;
    long long partyId = 0;
    long long productTypeId = 0;
    long long productId = 0;
    AnalysisRank rank = AnalysisRank::SaleAmount;
    int top = 20; ///< rows of the product view; 0 for all
};

/// Which figures the asking user may see; hidden ones travel empty.
struct AnalysisSight
{
    bool purchases = false; ///< purchase quantities and amounts
    bool sales = false;     ///< sale quantities and amounts
    bool cost = false;      ///< cost of goods sold and gross profit
};

/// A row of the analysis: a period, product, party or bill with its net figures (returns
/// subtracted). A last row named "合计" totals the rows above it.
enum class AnalysisColumn
{
    Id,        ///< product, party or bill id; 0 for a period
    Num,       ///< product or party number, bill number; empty for a period
    Name,      ///< period label, product or party name, bill's party
    StartDate, ///< first day of the period, or the bill's date ("yyyy-MM-dd")
    EndDate,   ///< last day of the period, or the bill's date
    BillType,  ///< a bill's type (1–4); 0 on other rows
    WarehouseName, ///< a bill's warehouse; empty on other rows
    UserName,      ///< who made a bill; empty on other rows
    Comment,       ///< a bill's comment; empty on other rows
    PurchaseQuantity,
    PurchaseAmount,
    SaleQuantity,
    SaleAmount,
    CostAmount, ///< the sales at the unit cost stored on each sale line
    GrossProfit,
    Count
};

/// The business analysis of one shop: purchases, sales and gross profit over a range of days,
/// read from the stock movements, which carry each line's value at price and at cost.
class Analysis
{
public:
    /// Unauthorized when a named warehouse, party, product type or product is another shop's;
    /// Unauthorized when the product view ranks by a figure `sight` hides.
    static Report<AnalysisColumn> run(Database::Lease &lease, long long shopId, const AnalysisQuery &query,
                                      const AnalysisSight &sight);
};

/// Monday of the week of a "yyyy-MM-dd" day, as "yyyy-MM-dd".
std::string weekStart(const std::string &day);

} // namespace zf

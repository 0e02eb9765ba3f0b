/*
 * Answers one business-analysis query for a shop from its stock movements. run first refuses ranks
 * the user's sight hides and records of other shops. It then builds a movement filter limited to
 * the record types that the view, the party and the sight allow, and has the repository sum
 * movements by day, product, party or bill. Day sums are folded into Figures keyed by the start of
 * their week or month, and every period of the range becomes a row; keyed views are labelled from
 * names or bill heads and then sorted. A total row sums the rows, every figure is written as
 * millionths text, hidden columns are blanked, and dates pass between the helpers as yyyymmdd
 * integers.
 */
#include "domain/analysis.h"

#include "domain/decimal.h"
#include "domain/errors.h"
#include "store/analysis_repository.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

namespace zf {

namespace {

namespace chr = std::chrono;

// Net figures of a group of movements, wide so that no number of movements overflows them.
struct Figures
{
    // Each field holds millionths, the unit millionthsText writes out when the rows are built; add
    // keeps quantities and amounts net of returns.
    __int128 purchaseQuantity = 0;
    __int128 purchaseAmount = 0;
    __int128 saleQuantity = 0;
    __int128 saleAmount = 0;
    __int128 cost = 0;

    // Gross profit is sale value less the cost of the goods sold; a sale return lowers both, so
    // returning a sold item takes its profit back out.
    __int128 profit() const { return saleAmount - cost; }

    // Stored changes are signed (issues negative), values unsigned: a return subtracts.
    void add(const GroupSums &m)
    {
        // Only the four goods record types count; any other, such as a stocktaking's, is ignored.
        // Example: a sale of 3 is stored as change -3 and adds 3 to saleQuantity; a return of 1 of
        // it is stored as +1 and takes 1 away, leaving 2 sold.
        switch (m.recordType) {
        case static_cast<int>(BillKind::Purchase):
            purchaseQuantity += m.change;
            purchaseAmount += m.amount;
            break;
        case static_cast<int>(BillKind::PurchaseReturn):
            // A purchase return's change is already negative, so adding it lowers the purchased
            // quantity, while its unsigned amount is subtracted explicitly.
            purchaseQuantity += m.change;
            purchaseAmount -= m.amount;
            break;
        case static_cast<int>(BillKind::Sale):
            saleQuantity -= m.change;
            saleAmount += m.amount;
            cost += m.cost;
            break;
        case static_cast<int>(BillKind::SaleReturn):
            saleQuantity -= m.change;
            saleAmount -= m.amount;
            cost -= m.cost;
            break;
        default:
            break;
        }
    }

    // Merges another group's figures field by field; run uses it to build the total row from the
    // rows already chosen.
    void add(const Figures &o)
    {
        purchaseQuantity += o.purchaseQuantity;
        purchaseAmount += o.purchaseAmount;
        saleQuantity += o.saleQuantity;
        saleAmount += o.saleAmount;
        cost += o.cost;
    }

    // The figure the product view sorts on; a rank value outside the listed ones sorts as 0.
    __int128 ranked(AnalysisRank rank) const
    {
        switch (rank) {
        case AnalysisRank::SaleAmount:
            return saleAmount;
        case AnalysisRank::SaleQuantity:
            return saleQuantity;
        case AnalysisRank::GrossProfit:
            return profit();
        case AnalysisRank::PurchaseAmount:
            return purchaseAmount;
        case AnalysisRank::PurchaseQuantity:
            return purchaseQuantity;
        }
        return 0;
    }
};

// Splits a yyyymmdd number: the last two digits are the day, the two before them the month, and
// the rest the year.
chr::year_month_day dayOf(long long yyyymmdd)
{
    return chr::year_month_day{chr::year{static_cast<int>(yyyymmdd / 10000)},
                               chr::month{static_cast<unsigned>(yyyymmdd / 100 % 100)},
                               chr::day{static_cast<unsigned>(yyyymmdd % 100)}};
}

// Inverse of dayOf: year × 10000 + month × 100 + day.
long long numberOf(chr::year_month_day d)
{
    return static_cast<int>(d.year()) * 10000LL + static_cast<unsigned>(d.month()) * 100LL +
           static_cast<unsigned>(d.day());
}

// "yyyy-MM-dd…" as yyyymmdd.
long long numberOf(const std::string &date)
{
    // Reads the digits at positions 0–3, 5–6 and 8–9, so the separators are never looked at and
    // anything after the tenth character, such as a time, is ignored; non-digits in those places
    // make std::stoll throw.
    return std::stoll(date.substr(0, 4)) * 10000 + std::stoll(date.substr(5, 2)) * 100 + std::stoll(date.substr(8, 2));
}

// Formats a yyyymmdd number back as zero-padded "yyyy-MM-dd".
std::string textOf(long long yyyymmdd)
{
    char out[32];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
    return out;
}

long long mondayOf(long long yyyymmdd)
{
    // Works through sys_days so that stepping back crosses month and year ends correctly.
    const chr::sys_days day{dayOf(yyyymmdd)};
    const chr::weekday wd{day};
    // Days since Monday: Sunday (0) is the seventh day of its week.
    const unsigned back = (wd.c_encoding() + 6) % 7;
    return numberOf(chr::year_month_day{day - chr::days{back}});
}

// The period a day falls in, keyed by its first day, and the day after it ends.
long long periodStart(AnalysisView view, long long day)
{
    // Week periods start on their Monday; month periods start on day 01, made by replacing the
    // last two digits; day periods are the day itself.
    if (view == AnalysisView::Week)
        return mondayOf(day);
    if (view == AnalysisView::Month)
        return day / 100 * 100 + 1;
    return day;
}

// Last day of the period that begins at start: start plus 6 for a week, the calendar's last day of
// the month for a month (so February follows leap years), and the day itself otherwise.
long long periodEnd(AnalysisView view, long long start)
{
    const chr::sys_days first{dayOf(start)};
    if (view == AnalysisView::Week)
        return numberOf(chr::year_month_day{first + chr::days{6}});
    if (view == AnalysisView::Month) {
        const auto ymd = dayOf(start);
        return numberOf(chr::year_month_day{chr::sys_days{ymd.year() / ymd.month() / chr::last}});
    }
    return start;
}

// The following day, computed through sys_days so that a month or year end rolls over.
long long nextDay(long long day)
{
    return numberOf(chr::year_month_day{chr::sys_days{dayOf(day)} + chr::days{1}});
}

// Labels use the full period, not the part clipped to the query range: a week reads from its
// Monday to its Sunday, and a month reads "yyyy-MM".
std::string periodLabel(AnalysisView view, long long start)
{
    if (view == AnalysisView::Month)
        return textOf(start).substr(0, 7);
    if (view == AnalysisView::Week)
        return textOf(start) + " 至 " + textOf(periodEnd(view, start));
    return textOf(start);
}

// The three views whose rows are time periods rather than keyed records.
bool isPeriod(AnalysisView view)
{
    return view == AnalysisView::Day || view == AnalysisView::Week || view == AnalysisView::Month;
}

// A range this long by day is a mistake, not a question.
constexpr long long kMaxPeriods = 3700;

// Which goods record types the query can involve: purchases and their returns for a supplier party
// or view, sales and their returns for a customer party or view, and all four otherwise. A
// supplier view asked with a customer party gives an empty list.
std::vector<int> recordTypesOf(const AnalysisQuery &q)
{
    const std::vector<int> purchases = {recordTypeOf(BillKind::Purchase), recordTypeOf(BillKind::PurchaseReturn)};
    const std::vector<int> sales = {recordTypeOf(BillKind::Sale), recordTypeOf(BillKind::SaleReturn)};
    if (q.partyType == PartyType::Supplier || q.view == AnalysisView::Supplier)
        return q.partyType == PartyType::Customer ? std::vector<int>{} : purchases;
    if (q.partyType == PartyType::Customer || q.view == AnalysisView::Customer)
        return q.view == AnalysisView::Supplier ? std::vector<int>{} : sales;
    std::vector<int> all = purchases;
    all.insert(all.end(), sales.begin(), sales.end());
    return all;
}

void requireOwn(AnalysisRepository &repo, const char *table, long long id, long long shopId, const std::string &label)
{
    // An id of 0 names nothing and is not checked; any other id must belong to the shop, or the
    // call throws unauthorized.
    if (id != 0 && !repo.owns(table, shopId, id))
        throw unauthorized(label + "不存在或不属于本店铺: " + std::to_string(id));
}

void requireSight(const AnalysisQuery &q, const AnalysisSight &sight)
{
    // Only the product view ranks; the other views rely on the columns being blanked at the end of
    // run.
    if (q.view != AnalysisView::Product)
        return;
    switch (q.rank) {
    case AnalysisRank::SaleAmount:
    case AnalysisRank::SaleQuantity:
        if (!sight.sales)
            throw unauthorized("没有销售管理权限，不能按销售排行");
        break;
    case AnalysisRank::GrossProfit:
        if (!sight.cost)
            throw unauthorized("没有成本查看权限，不能按毛利排行");
        break;
    case AnalysisRank::PurchaseAmount:
    case AnalysisRank::PurchaseQuantity:
        if (!sight.purchases)
            throw unauthorized("没有采购管理权限，不能按采购排行");
        break;
    }
}

} // namespace

// Parses the first ten characters as a date and returns the Monday of that week in the same text
// form.
std::string weekStart(const std::string &day)
{
    return textOf(mondayOf(numberOf(day)));
}

Report<AnalysisColumn> Analysis::run(Database::Lease &lease, long long shopId, const AnalysisQuery &q,
                                     const AnalysisSight &sight)
{
    AnalysisRepository repo(lease);
    // Every permission and ownership check runs before anything is read.
    requireSight(q, sight);
    requireOwn(repo, "warehouses", q.warehouseId, shopId, "仓库");
    // The party id is checked only in the table its type names; with no party type it is not
    // checked, and the filter drops it.
    if (q.partyType == PartyType::Supplier)
        requireOwn(repo, "suppliers", q.partyId, shopId, "供应商");
    else if (q.partyType == PartyType::Customer)
        requireOwn(repo, "customers", q.partyId, shopId, "客户");
    requireOwn(repo, "product_types", q.productTypeId, shopId, "商品类型");
    requireOwn(repo, "products", q.productId, shopId, "商品");

    const long long firstDay = numberOf(q.days.from), lastDay = numberOf(q.days.to);
    // Example of the day-view cap: a range whose last day is 3699 days after its first (3700 days
    // counted inclusive) passes; one day more is refused.
    if (firstDay > lastDay)
        throw badInput("开始日期不能晚于结束日期");
    if (q.view == AnalysisView::Day &&
        chr::sys_days{dayOf(lastDay)} - chr::sys_days{dayOf(firstDay)} >= chr::days{kMaxPeriods})
        throw badInput("按日分析的日期范围不能超过" + std::to_string(kMaxPeriods) + "天");

    MovementFilter filter;
    filter.shopId = shopId;
    filter.from = q.days.from;
    filter.to = q.days.to;
    // Movements whose figures the user may not see are not read at all, so no bill of theirs
    // shows up either.
    for (int type : recordTypesOf(q)) {
        // Purchase record types need purchase sight and sale types need sale sight; types the user
        // may not see are left out of the filter.
        const bool purchase = type == recordTypeOf(BillKind::Purchase) || type == recordTypeOf(BillKind::PurchaseReturn);
        if (purchase ? sight.purchases : sight.sales)
            filter.recordTypes.push_back(type);
    }
    filter.warehouseId = q.warehouseId;
    filter.partyId = q.partyType == PartyType::None ? 0 : q.partyId;
    filter.productId = q.productId;
    filter.productTypeId = q.productTypeId;

    // Sums by the view's key and record type; the parts of a day (by the time of its
    // movements) are added up here into the period that starts on its first day.
    MovementGroup group = MovementGroup::Day;
    // Week and month views are read by day as well and folded into periods below, so the
    // repository is never asked to group by week or month.
    switch (q.view) {
    case AnalysisView::Day:
    case AnalysisView::Week:
    case AnalysisView::Month:
        group = MovementGroup::Day;
        break;
    case AnalysisView::Product:
        group = MovementGroup::Product;
        break;
    case AnalysisView::Supplier:
    case AnalysisView::Customer:
        group = MovementGroup::Party;
        break;
    case AnalysisView::Bill:
        group = MovementGroup::Bill;
        break;
    }
    std::unordered_map<long long, Figures> groups;
    repo.eachSum(filter, group, [&](const GroupSums &m) {
        // Several GroupSums may arrive for one key, one per record type, and the days of a week or
        // month share their period's start as key; add accumulates all of them.
        groups[group == MovementGroup::Day ? periodStart(q.view, m.key) : m.key].add(m);
    });

    using C = AnalysisColumn;
    using Rows = Report<AnalysisColumn>;
    Rows out;
    // Every column starts as an amount; the id and bill type are then marked as integers, and the
    // labels and dates as text.
    out.types.assign(Rows::kColumns, ColumnType::Amount);
    for (C c : {C::Id, C::BillType})
        out.types[Rows::at(c)] = ColumnType::Int;
    for (C c : {C::Num, C::Name, C::StartDate, C::EndDate, C::WarehouseName, C::UserName, C::Comment})
        out.types[Rows::at(c)] = ColumnType::Text;

    // A row before it is turned into text: its labels and its figures, kept wide until the end.
    struct Labelled
    {
        long long id = 0;
        std::string num, name, start, end;
        int billType = 0;
        std::string warehouseName, userName, comment;
        Figures figures;
    };
    std::vector<Labelled> rows;
    // Keyed rows and the total both cover the whole query range.
    const std::string rangeStart = textOf(firstDay), rangeEnd = textOf(lastDay);

    if (isPeriod(q.view)) {
        // Every period of the range has its row, so a chart shows the quiet days too; the first
        // and last are cut to the range, which is what their bills are drawn from.
        for (long long start = periodStart(q.view, firstDay); start <= lastDay;
             start = nextDay(periodEnd(q.view, start))) {
            Labelled row;
            row.name = periodLabel(q.view, start);
            // Start and end are clipped to the range, while the label keeps the full period.
            row.start = textOf(std::max(start, firstDay));
            row.end = textOf(std::min(periodEnd(q.view, start), lastDay));
            if (auto it = groups.find(start); it != groups.end())
                row.figures = it->second;
            rows.push_back(std::move(row));
        }
    } else {
        std::vector<long long> ids;
        for (const auto &entry : groups)
            ids.push_back(entry.first);
        // Ids are sorted before they are passed for names; the final order is set by the sorts
        // below.
        std::sort(ids.begin(), ids.end());
        std::map<long long, RecordName> names;
        std::map<long long, BillHead> heads;
        if (q.view == AnalysisView::Product)
            names = repo.names("products", shopId, ids);
        else if (q.view == AnalysisView::Supplier)
            names = repo.names("suppliers", shopId, ids);
        else if (q.view == AnalysisView::Customer)
            names = repo.names("customers", shopId, ids);
        else
            heads = repo.bills(shopId, ids);
        for (long long id : ids) {
            Labelled row;
            row.id = id;
            row.figures = groups.at(id);
            row.start = rangeStart;
            row.end = rangeEnd;
            // A bill id with no bill head is skipped, so its figures are also left out of the
            // total.
            if (q.view == AnalysisView::Bill) {
                const auto it = heads.find(id);
                if (it == heads.end())
                    continue;
                row.num = it->second.num;
                row.name = it->second.partyName;
                // A bill row's start and end both hold the bill's date.
                row.start = row.end = it->second.date;
                row.billType = it->second.billType;
                row.warehouseName = it->second.warehouseName;
                row.userName = it->second.userName;
                row.comment = it->second.comment;
            } else if (const auto it = names.find(id); it != names.end()) {
                row.num = it->second.num;
                row.name = it->second.name;
            } else {
                // An id with no name record keeps its figures under a placeholder name.
                row.name = "（无）";
            }
            rows.push_back(std::move(row));
        }
        if (q.view == AnalysisView::Product) {
            // The largest ranked figure comes first, and ties go by product number. When top is
            // positive only that many rows remain, and the total below then sums just those rows.
            std::sort(rows.begin(), rows.end(), [&](const Labelled &a, const Labelled &b) {
                const __int128 x = a.figures.ranked(q.rank), y = b.figures.ranked(q.rank);
                return x != y ? x > y : a.num < b.num;
            });
            if (q.top > 0 && rows.size() > static_cast<std::size_t>(q.top))
                rows.resize(static_cast<std::size_t>(q.top));
        } else if (q.view == AnalysisView::Bill) {
            std::sort(rows.begin(), rows.end(), [](const Labelled &a, const Labelled &b) {
                // Bills sort by date text, then number, then id.
                return std::tie(a.start, a.num, a.id) < std::tie(b.start, b.num, b.id);
            });
        } else {
            // Parties sort by number, then id.
            std::sort(rows.begin(), rows.end(),
                      [](const Labelled &a, const Labelled &b) { return std::tie(a.num, a.id) < std::tie(b.num, b.id); });
        }
    }

    // The total row sums the rows above it, as a footer would.
    Labelled total;
    // The total row has id 0 and spans the whole range.
    total.name = "合计";
    total.start = rangeStart;
    total.end = rangeEnd;
    for (const Labelled &row : rows)
        total.figures.add(row.figures);
    rows.push_back(std::move(total));

    for (const Labelled &row : rows) {
        std::vector<std::string> v(Rows::kColumns);
        // Periods and the total carry id 0 and bill type 0, written as "0".
        v[Rows::at(C::Id)] = std::to_string(row.id);
        v[Rows::at(C::Num)] = row.num;
        v[Rows::at(C::Name)] = row.name;
        v[Rows::at(C::StartDate)] = row.start;
        v[Rows::at(C::EndDate)] = row.end;
        v[Rows::at(C::BillType)] = std::to_string(row.billType);
        v[Rows::at(C::WarehouseName)] = row.warehouseName;
        v[Rows::at(C::UserName)] = row.userName;
        v[Rows::at(C::Comment)] = row.comment;
        const Figures &f = row.figures;
        v[Rows::at(C::PurchaseQuantity)] = millionthsText(f.purchaseQuantity);
        v[Rows::at(C::PurchaseAmount)] = millionthsText(f.purchaseAmount);
        v[Rows::at(C::SaleQuantity)] = millionthsText(f.saleQuantity);
        v[Rows::at(C::SaleAmount)] = millionthsText(f.saleAmount);
        v[Rows::at(C::CostAmount)] = millionthsText(f.cost);
        v[Rows::at(C::GrossProfit)] = millionthsText(f.profit());
        out.rows.push_back(std::move(v));
    }
    // Blanking runs on every row, the total included. Purchase and sale figures the user may not
    // see are already zero, because their movements were never read; cost is read whenever sales
    // are visible and is hidden only here.
    if (!sight.purchases)
        out.blank({C::PurchaseQuantity, C::PurchaseAmount});
    if (!sight.sales)
        out.blank({C::SaleQuantity, C::SaleAmount});
    if (!sight.cost)
        out.blank({C::CostAmount, C::GrossProfit});
    return out;
}

} // namespace zf

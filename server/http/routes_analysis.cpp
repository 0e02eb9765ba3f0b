// The business analysis: purchases, sales and gross profit of a range of days, grouped by
// period, product, party or bill.
#include "domain/analysis.h"
#include "domain/errors.h"
#include "http/bookkeeping_replies.h"
#include "http/service.h"

#include <array>

namespace zf {

namespace {

// Pairs the word a client sends with the enum value it selects; named() searches tables of these
// one entry at a time.
template <typename Value> struct Named
{
    const char *wire;
    Value value;
};

// The order here is also the order the allowed words are listed in when an unknown view is
// rejected.
constexpr std::array<Named<AnalysisView>, 7> kViews = {{
    {"day", AnalysisView::Day},
    {"week", AnalysisView::Week},
    {"month", AnalysisView::Month},
    {"product", AnalysisView::Product},
    {"supplier", AnalysisView::Supplier},
    {"customer", AnalysisView::Customer},
    {"bill", AnalysisView::Bill},
}};

constexpr std::array<Named<AnalysisRank>, 5> kRanks = {{
    {"saleAmount", AnalysisRank::SaleAmount},
    {"saleQuantity", AnalysisRank::SaleQuantity},
    {"grossProfit", AnalysisRank::GrossProfit},
    {"purchaseAmount", AnalysisRank::PurchaseAmount},
    {"purchaseQuantity", AnalysisRank::PurchaseQuantity},
}};

// The reply's keys, in the order of AnalysisColumn.
const std::vector<std::string> &analysisKeys()
{
    // Only the count is checked by the assertion below, not the order, so reordering
    // AnalysisColumn without reordering these keys would label the columns wrongly.
    static const std::vector<std::string> keys = {
        "id",           "num",           "name",           "startDate",    "endDate",
        "billType",     "warehouseName", "userName",       "comment",      "purchaseQuantity",
        "purchaseAmount", "saleQuantity", "saleAmount",    "costAmount",   "grossProfit",
    };
    static_assert(static_cast<std::size_t>(AnalysisColumn::Count) == 15);
    return keys;
}

// A missing key and a value of only blanks both come back empty, so callers treat them alike as
// "not sent".
std::string param(const Params &params, const std::string &key)
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : trimmed(it->second);
}

// The match is exact and case-sensitive; an empty text gives the fallback, and any other unknown
// word throws with every allowed word joined by "、", e.g.
// "分析方式只能是day、week、month、product、supplier、customer、bill: " followed by an excerpt of what was
// sent.
template <std::size_t N, typename Value>
Value named(const std::array<Named<Value>, N> &table, const std::string &text, const std::string &label, Value fallback)
{
    if (text.empty())
        return fallback;
    for (const auto &n : table)
        if (text == n.wire)
            return n.value;
    std::string allowed;
    for (const auto &n : table)
        allowed += (allowed.empty() ? "" : "、") + std::string(n.wire);
    throw badInput(label + "只能是" + allowed + ": " + excerpt(text));
}

// Zero stands for "no filter": it is returned for an absent or blank key, and any other text must
// pass parseId.
long long optionalId(const Params &params, const std::string &key, const std::string &label)
{
    const std::string text = param(params, key);
    return text.empty() ? 0 : parseId(text, label);
}

AnalysisQuery analysisQueryFromParams(const Params &params)
{
    AnalysisQuery q;
    q.view = named(kViews, param(params, "view"), "分析方式", AnalysisView::Day);
    // Only the first ten characters of each normalised date are kept, so whatever time was sent is
    // dropped and the range always covers whole days, from the start day's first second to the end
    // day's last.
    const std::string start = normalisedDateTime(param(params, "startDate"), "开始日期").substr(0, 10);
    const std::string end = normalisedDateTime(param(params, "endDate"), "结束日期").substr(0, 10);
    q.days = {start + " 00:00:00", end + " 23:59:59"};
    q.warehouseId = optionalId(params, "warehouseId", "仓库id");
    const std::string partyType = param(params, "partyType");
    // "1" selects suppliers and "2" customers, but without a party id the type falls back to None,
    // so a type alone filters nothing; empty and "0" mean no party filter, and any other value is
    // rejected.
    if (partyType == "1" || partyType == "2") {
        q.partyType = partyType == "1" ? PartyType::Supplier : PartyType::Customer;
        q.partyId = optionalId(params, "partyId", "单位id");
        if (q.partyId == 0)
            q.partyType = PartyType::None;
    } else if (!partyType.empty() && partyType != "0") {
        throw badInput("单位类型只能是0、1或2: " + excerpt(partyType));
    }
    q.productTypeId = optionalId(params, "productTypeId", "商品类型id");
    q.productId = optionalId(params, "productId", "商品id");
    q.rank = named(kRanks, param(params, "orderBy"), "排行依据", AnalysisRank::SaleAmount);
    const std::string top = param(params, "top");
    // Without "top" the default in AnalysisQuery stands; with it, parseId checks the text and the
    // cap of 10000 keeps the cast to int from overflowing.
    if (!top.empty()) {
        const long long n = parseId(top, "排行行数");
        if (n > 10000)
            throw badInput("排行行数不能超过10000: " + top);
        q.top = static_cast<int>(n);
    }
    return q;
}

} // namespace

void registerAnalysisRoutes(Service &service)
{
    Route r;
    // Any one of these rights opens the route; which figures the reply then carries is narrowed
    // per right by the sight built below.
    r.anyOf = {Right::Purchase, Right::Sale, Right::Finance};
    r.needsShopParam = true;
    r.handler = [](RequestContext &ctx) {
        const Principal &who = ctx.who;
        // Purchase figures as the purchase lists send them; sales to those who sell or read the
        // reports; cost and profit only with the cost right.
        const AnalysisSight sight{.purchases = who.has(Right::Purchase) || who.has(Right::Cost),
                                  .sales = who.has(Right::Sale) || who.has(Right::Finance),
                                  .cost = who.has(Right::Cost)};
        // The shop is taken from the signed-in principal, not from the request, and the reply's
        // columns follow analysisKeys in order.
        return listReply(Analysis::run(ctx.lease, who.shopId, analysisQueryFromParams(ctx.params), sight),
                         analysisKeys(), code::kOk, "");
    };
    service.addRoute("getBusinessAnalysis.do", r);
}

} // namespace zf

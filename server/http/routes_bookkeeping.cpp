// Bills, stock, money and reports: the endpoints that read and write the books.
#include "domain/bookkeeping.h"
#include "domain/errors.h"
#include "http/bookkeeping_form.h"
#include "http/bookkeeping_replies.h"
#include "http/service.h"

namespace zf {

namespace {

// Purchase prices and amounts go to those who buy, and to those who may see cost.
bool seesPurchasePrices(const Principal &who)
{
    return who.has(Right::Purchase) || who.has(Right::Cost);
}

// Routes require the shop parameter unless false is passed last, as the bill-by-id, stock list,
// stock-warning setting and product-change routes do.
Route route(std::vector<Right> anyOf, std::function<Reply(RequestContext &)> handler, bool needsShopParam = true)
{
    Route r;
    r.anyOf = std::move(anyOf);
    r.needsShopParam = needsShopParam;
    r.handler = std::move(handler);
    return r;
}

// Bookkeeping::post reports a refused bill by throwing, so the success reply is built only after
// the bill is stored; whether stock may fall below zero comes from the server's configuration, so
// the same bill can be accepted by one server and refused by another.
Reply saved(RequestContext &ctx, const BillInput &bill)
{
    Bookkeeping::post(ctx.lease, ctx.who.shopId, bill, ctx.service.config().allowNegativeStock);
    return {code::kOk, jsonString("保存成功")};
}

} // namespace

void registerBookkeepingRoutes(Service &service)
{
    // Reading a bill's lines needs only one of these rights; how much of the prices the caller
    // sees is decided per call by seesPurchasePrices.
    const std::vector<Right> details = {Right::Purchase, Right::Sale, Right::Finance};

    // The boolean given to goodsBillFromParams is false for purchases and true for sales, and the
    // same convention runs through goodsBillIdFromParams, billLineKeys, goodsBillKeys and
    // goodsBillQueryFromParams below.
    service.addRoute("addPurchaseBill.do", route({Right::Purchase}, [](RequestContext &ctx) {
                         return saved(ctx, goodsBillFromParams(ctx.params, false, ctx.who.userId));
                     }));
    service.addRoute("addSaleBill.do", route({Right::Sale}, [](RequestContext &ctx) {
                         return saved(ctx, goodsBillFromParams(ctx.params, true, ctx.who.userId));
                     }));
    service.addRoute("addBill.do", route({Right::Finance}, [](RequestContext &ctx) {
                         return saved(ctx, moneyBillFromParams(ctx.params, ctx.who.userId));
                     }));

    // Stocktaking goes through its own posting call, which is not given the negative-stock
    // setting.
    service.addRoute("addStocktakingBill.do", route({Right::Stock}, [](RequestContext &ctx) -> Reply {
                         Bookkeeping::postStocktaking(ctx.lease, ctx.who.shopId,
                                                      stocktakingFromParams(ctx.params, ctx.who.userId));
                         return {code::kOk, jsonString("保存成功")};
                     }));

    // The last argument tells billLines whether the caller may see purchase prices and amounts.
    service.addRoute("getPurchaseDetailById.do", route(details, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::billLines(ctx.lease, ctx.who.shopId, false,
                                                                 goodsBillIdFromParams(ctx.params, false),
                                                                 seesPurchasePrices(ctx.who)),
                                          billLineKeys(false), code::kOk, "");
                     }));
    service.addRoute("getSaleDetailById.do", route(details, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::billLines(ctx.lease, ctx.who.shopId, true,
                                                                 goodsBillIdFromParams(ctx.params, true),
                                                                 seesPurchasePrices(ctx.who)),
                                          billLineKeys(true), code::kOk, "");
                     }));
    service.addRoute("getBillById.do", route(
                                           details,
                                           [](RequestContext &ctx) -> Reply {
                                               Report<PaymentColumn> rows = Bookkeeping::billPayment(
                                                   ctx.lease, ctx.who.shopId, billIdFromParams(ctx.params));
                                               // The reply always has exactly one row: an id with
                                               // no payment still answers with one row of default
                                               // values, and any further rows are dropped before
                                               // writing.
                                               rows.rows.resize(1);
                                               std::string out;
                                               writeRows(out, rows, paymentKeys(), false);
                                               return {code::kOk, out};
                                           },
                                           false));

    service.addRoute("getAllStock.do",
                     route(
                         {Right::Stock, Right::Sale},
                         [](RequestContext &ctx) -> Reply {
                             // The query is parsed before streaming starts, so bad input is
                             // rejected before any row is written.
                             const StockQuery query = stockQueryFromParams(ctx.params);
                             // The cost right decides whether cost figures go out; when no stock
                             // row matches, the reply carries code::kNothing and the message
                             // instead.
                             return streamedStockList(
                                 ctx.who.has(Right::Cost), code::kNothing, "没有找到符合条件的库存",
                                 [&](const RowVisitor &visit) {
                                     Bookkeeping::eachStock(ctx.lease, ctx.who.shopId, query.warehouseId,
                                                            query.search, visit);
                                 });
                         },
                         false));
    // An empty result answers code::kNothing, while the movement, product-change, cash-flow and
    // bill-detail lists answer kOk with no rows.
    service.addRoute("getStockWarning.do", route({Right::Stock}, [](RequestContext &ctx) {
                         return listReply(
                             Bookkeeping::stockWarnings(ctx.lease, ctx.who.shopId, ctx.who.has(Right::Cost)),
                             stockKeys(), code::kNothing, "没有需要预警的库存");
                     }));
    service.addRoute("setStockWarning.do",
                     route(
                         {Right::Stock},
                         [](RequestContext &ctx) -> Reply {
                             Bookkeeping::setStockWarning(ctx.lease, ctx.who.shopId,
                                                          stockWarningFromParams(ctx.params));
                             return {code::kOk, jsonString("设置成功")};
                         },
                         false));
    service.addRoute("getAllStockRecord.do", route({Right::Stock}, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::movements(ctx.lease, ctx.who.shopId,
                                                                 movementQueryFromParams(ctx.params)),
                                          movementKeys(), code::kOk, "");
                     }));

    service.addRoute("getAllPurchase.do", route({Right::Purchase}, [](RequestContext &ctx) {
                         return listReply(
                             Bookkeeping::goodsBills(ctx.lease, ctx.who.shopId,
                                                     goodsBillQueryFromParams(ctx.params, false)),
                             goodsBillKeys(false), code::kNothing, "没有找到符合条件的采购单");
                     }));
    service.addRoute("getAllSale.do", route({Right::Sale}, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::goodsBills(ctx.lease, ctx.who.shopId,
                                                                  goodsBillQueryFromParams(ctx.params, true)),
                                          goodsBillKeys(true), code::kNothing, "没有找到符合条件的销售单");
                     }));
    service.addRoute("getProductChangeList.do",
                     route(
                         {Right::Finance},
                         [](RequestContext &ctx) {
                             // Two separate sight flags go to productChanges: the cost right, and
                             // the purchase-price sight that buyers have as well.
                             return listReply(Bookkeeping::productChanges(
                                                  ctx.lease, ctx.who.shopId,
                                                  productChangeQueryFromParams(ctx.params),
                                                  ctx.who.has(Right::Cost), seesPurchasePrices(ctx.who)),
                                              productChangeKeys(), code::kOk, "");
                         },
                         false));

    service.addRoute("getAllBill.do", route({Right::Finance}, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::cashFlow(ctx.lease, ctx.who.shopId,
                                                                cashFlowQueryFromParams(ctx.params)),
                                          cashFlowKeys(), code::kOk, "");
                     }));
    // Statements of account by party; no matching party answers code::kNothing.
    service.addRoute("getBillByPartyType.do", route({Right::Finance}, [](RequestContext &ctx) {
                         return listReply(Bookkeeping::statements(ctx.lease, ctx.who.shopId,
                                                                  statementQueryFromParams(ctx.params)),
                                          statementKeys(), code::kNothing, "没有找到符合条件的往来单位");
                     }));
}

} // namespace zf

/*
 * Turns the form parameters of the bookkeeping endpoints into the domain's typed requests. Private
 * helpers read trimmed text, ids, decimal amounts, whole-day ranges, bill numbers and comments.
 * Line arrays arrive as JSON text: topLevelElementsExceed bounds their size before parsing, then
 * eachLine walks the elements and hands each one with a product id to the per-line checks in
 * goodsLines or countedLines. The public readers fill the request fields one after another, so the
 * first bad field is the one the error names.
 */
#include "http/bookkeeping_form.h"

#include "domain/errors.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace zf {

namespace {

// The bulk import makes one purchase bill of up to 10,000 rows.
constexpr std::size_t kMaxBillLines = 10000;

std::string param(const Params &params, const std::string &key)
{
    // A missing key and a blank value both come back empty, so callers treat them alike.
    auto it = params.find(key);
    return it == params.end() ? std::string() : trimmed(it->second);
}

long long idParam(const Params &params, const std::string &key, const std::string &label)
{
    return parseId(requireParam(params, key, label), label);
}

Decimal decimalParam(const Params &params, const std::string &key, const std::string &label, bool emptyIsZero)
{
    // Examples: "" with emptyIsZero gives a zero Decimal, and without it an error. "12.5" is
    // parsed exactly and then rounded. A value that cannot be rounded, or that lies beyond
    // kMaxAmount in either sign, is refused as over the limit, and the message takes its sign from
    // the exact value.
    const std::string text = param(params, key);
    if (text.empty()) {
        if (emptyIsZero)
            return {};
        throw badInput(label + "不能为空");
    }
    auto exact = ExactDecimal::parse(text);
    if (!exact)
        throw badInput(label + "不是有效的数字: " + excerpt(text));
    auto d = exact->rounded();
    if (!d || d->millionths() > kMaxAmount || d->millionths() < -kMaxAmount)
        throw beyondLimit(label, text, exact->isNegative());
    return *d;
}

DayRange dayRange(const Params &params)
{
    // Both bounds are normalised and then cut to their date part, so any time of day is dropped
    // and the range always runs from the first second of the start day to the last second of the
    // end day.
    const std::string start = normalisedDateTime(param(params, "startDate"), "开始日期").substr(0, 10);
    const std::string end = normalisedDateTime(param(params, "endDate"), "结束日期").substr(0, 10);
    return {start + " 00:00:00", end + " 23:59:59"};
}

std::string checkedNumber(const Params &params, const std::string &key)
{
    std::string number = param(params, key);
    if (number.empty())
        throw badInput("单据编号不能为空");
    // The limit counts bytes, not characters, since size() counts the bytes of the UTF-8 text.
    if (number.size() > 64)
        throw badInput("单据编号过长: " + excerpt(number));
    checkPlainText(number, "单据编号", TextLines::Single);
    return number;
}

std::string checkedComment(const Params &params)
{
    std::string comment = param(params, "comment");
    // As with the number, 1000 bytes of UTF-8, not characters.
    if (comment.size() > 1000)
        throw badInput("备注过长");
    checkPlainText(comment, "备注", TextLines::Multi);
    return comment;
}

long long requireUser(long long userId)
{
    // A user id of 0 means the request carried no signed-in user.
    if (userId == 0)
        throw badInput("缺少参数: 用户id");
    return userId;
}

// Counts the elements of a JSON array by its separators at the top level, in one pass that
// stops as soon as there are too many: an oversized array is refused before it is parsed.
// Malformed text is left to the parser.
bool topLevelElementsExceed(const std::string &text, std::size_t limit)
{
    // Trace "[1,[2,3],{"a":"x,y"}]": only the two commas at depth 1 count. The comma inside [2,3]
    // is at depth 2, and the one in "x,y" is inside a string. Escaped quotes do not end a string.
    int depth = 0;
    bool inString = false, escaped = false;
    std::size_t separators = 0;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 1 && ++separators >= limit) {
            return true; // limit separators: more than limit elements
        }
    }
    return false;
}

// One element of a line array, an object whose members are texts.
class LineElement
{
public:
    // Keeps a reference to the element, so the element must outlive this object. In eachLine it is
    // an element of the parsed array, which lives through the loop.
    LineElement(const nlohmann::json &element, std::string where)
        : m_element(element), m_where(std::move(where))
    {
    }

    /// The member `key`, trimmed; empty when missing or null. BadInput naming `label` when it
    /// is no text.
    std::string member(const std::string &key, const std::string &label) const
    {
        // Callers check is_object before calling this, so find always searches an object's
        // members.
        auto it = m_element.find(key);
        if (it == m_element.end() || it->is_null())
            return {};
        if (!it->is_string())
            throw badInput(m_where + "的" + label + "必须是文本");
        return trimmed(it->get<std::string>());
    }
    /// "商品明细第3行": the element as messages name it.
    const std::string &where() const { return m_where; }

private:
    const nlohmann::json &m_element;
    std::string m_where;
};

// Reads the line array of a bill or a stocktaking (`label` names it in messages): at most
// kMaxBillLines elements, each an object. Elements without a product id (missing, empty or 0)
// are skipped; `read` gets every other one with its product id.
void eachLine(const std::string &text, const std::string &label,
              const std::function<void(long long productId, const LineElement &element)> &read)
{
    if (topLevelElementsExceed(text, kMaxBillLines))
        throw badInput(label + "超过" + std::to_string(kMaxBillLines) + "行");
    // With exceptions turned off, malformed text gives a discarded value instead of throwing, and
    // it is refused just below.
    const nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
    if (array.is_discarded() || !array.is_array())
        throw badInput(label + "不是有效的JSON数组");
    int n = 0;
    for (const nlohmann::json &json : array) {
        // n counts every element, skipped ones included, so messages number lines as they stand in
        // the array.
        const LineElement element(json, label + "第" + std::to_string(++n) + "行");
        if (!json.is_object())
            throw badInput(element.where() + "不是对象");
        // The product id must be a JSON string: a bare number such as 5 is refused as not text.
        const std::string product = element.member("productId", "商品id");
        if (product.empty())
            continue;
        const long long productId = parseId(product, "商品id");
        // An id text that parses to 0 is skipped like a missing one.
        if (productId != 0)
            read(productId, element);
    }
}

std::vector<BillLineInput> goodsLines(const std::string &text, const std::string &quantityKey,
                                      const std::string &priceKey)
{
    std::vector<BillLineInput> lines;
    eachLine(text, "商品明细", [&](long long productId, const LineElement &element) {
        const std::string quantity = element.member(quantityKey, "数量");
        const std::string price = element.member(priceKey, "单价");
        const auto q = ExactDecimal::parse(quantity);
        if (!q)
            throw badInput("数量不是有效的数字: " + excerpt(quantity));
        const auto roundedQuantity = q->rounded();
        if (!roundedQuantity)
            throw beyondLimit("数量", quantity, q->isNegative());
        // The check runs on the rounded value, so a quantity that rounds to zero millionths is
        // refused as well as zero and negatives.
        if (roundedQuantity->millionths() <= 0)
            throw badInput("数量必须大于0: " + excerpt(quantity));
        const auto p = ExactDecimal::parse(price);
        if (!p)
            throw badInput("单价不是有效的数字: " + excerpt(price));
        // The sign is checked before rounding, and a zero price is allowed.
        if (p->isNegative())
            throw badInput("单价不能为负数: " + excerpt(price));
        const auto roundedPrice = p->rounded();
        if (!roundedPrice)
            throw beyondLimit("单价", price, false);
        BillLineInput line;
        line.productId = productId;
        // The value comes from the digits as sent: 3 × 3.33333333333333 is 10, where the
        // price rounded to millionths would give 9.999999.
        line.amount = ExactDecimal::productRounded(*q, *p);
        if (!line.amount)
            throw beyondLimit("金额(数量×单价)", excerpt(quantity) + " × " + excerpt(price), false);
        line.quantity = *roundedQuantity;
        line.price = *roundedPrice;
        // The parsed price's own text is kept beside the rounded price.
        line.priceText = p->toString();
        lines.push_back(line);
    });
    return lines;
}

std::vector<StocktakingLine> countedLines(const std::string &text)
{
    std::vector<StocktakingLine> lines;
    eachLine(text, "盘点明细", [&](long long productId, const LineElement &element) {
        const std::string counted = element.member("stocktakingQuantity", "盘点数量");
        const auto q = ExactDecimal::parse(counted);
        if (!q)
            throw badInput(element.where() + "的盘点数量不是有效的数字: " + excerpt(counted));
        if (q->isNegative())
            throw badInput(element.where() + "的盘点数量不能为负数: " + excerpt(counted));
        const auto rounded = q->rounded();
        // Only the upper bound is checked here because negatives were refused above; a count of
        // zero is allowed.
        if (!rounded || rounded->millionths() > kMaxAmount)
            throw beyondLimit(element.where() + "的盘点数量", counted, false);
        lines.push_back({productId, *rounded});
    });
    return lines;
}

// The party type of a cash-flow or statement request: "1" suppliers, "2" customers.
PartyType partyTypeOf(const std::string &text)
{
    // Any text other than "1" means customers, so callers check the value first.
    return text == "1" ? PartyType::Supplier : PartyType::Customer;
}

} // namespace

BillInput goodsBillFromParams(const Params &params, bool sale, long long userId)
{
    // The prefix picks the key names: for a sale, "saleNum", "saleDate", "saleType",
    // "saleDetails", "saleQuantity" and "salePrice".
    const std::string p = sale ? "sale" : "purchase";
    const GoodsTrade trade = goodsTrade(sale);
    BillInput bill;
    bill.number = checkedNumber(params, p + "Num");
    bill.date = normalisedDateTime(param(params, p + "Date"), "单据日期");
    const std::string type = param(params, p + "Type");
    // "1" is the trade's normal bill and "-1" its return; anything else, the empty text included,
    // is refused.
    if (type == "1")
        bill.kind = trade.bill;
    else if (type == "-1")
        bill.kind = trade.ret;
    else
        throw badInput("单据类型只能是1或-1: " + excerpt(type));
    const std::string partyLabel = sale ? "客户id" : "供应商id";
    bill.partyId = idParam(params, sale ? "customerId" : "supplierId", partyLabel);
    bill.warehouseId = idParam(params, "warehouseId", "仓库id");
    bill.payTypeId = idParam(params, "payTypeId", "收付款账户id");
    bill.userId = requireUser(userId);
    bill.payable = decimalParam(params, "payableSum", "合计金额", true);
    bill.actual =
        decimalParam(params, "actualSum", ruleOf(bill.kind).moneySign > 0 ? "实收金额" : "实付金额", true);
    // decimalParam accepts negatives, so the actual sum is checked here; the payable and balance
    // sums may stay negative.
    if (bill.actual.millionths() < 0)
        throw badInput("实收付金额不能为负数: " + bill.actual.toString());
    bill.balance = decimalParam(params, "balanceSum", "余额", true);
    bill.comment = checkedComment(params);
    bill.lines = goodsLines(requireParam(params, p + "Details", "商品明细"), p + "Quantity", p + "Price");
    if (bill.lines.empty())
        throw badInput("单据没有商品明细");
    // Runs only after every line has been read and checked.
    checkAgreesWithItself(bill);
    return bill;
}

BillInput moneyBillFromParams(const Params &params, long long userId)
{
    BillInput bill;
    bill.number = checkedNumber(params, "billNum");
    bill.date = normalisedDateTime(param(params, "date"), "单据日期");
    const std::string type = param(params, "billType");
    const auto kind =
        type.size() == 1 && type[0] >= '0' && type[0] <= '9' ? billKindFromWire(type[0] - '0') : std::nullopt;
    if (!kind || !movesMoneyOnly(*kind))
        throw badInput("单据类型只能是5到8: " + excerpt(type));
    bill.kind = *kind;
    const std::string partyType = param(params, "partyType");
    // The party type must be exactly the decimal text of the kind's party value.
    if (partyType != std::to_string(static_cast<int>(ruleOf(bill.kind).party)))
        throw badInput("单位类型与单据类型不符: " + excerpt(partyType));
    bill.partyId = idParam(params, "partyId", "单位id");
    bill.payTypeId = idParam(params, "payTypeId", "收付款账户id");
    bill.userId = requireUser(userId);
    // An amount left empty is a slip, not a payment of nothing.
    bill.actual = decimalParam(params, "actualSum", "金额", false);
    if (bill.actual.millionths() < 0)
        throw badInput("金额不能为负数: " + bill.actual.toString());
    bill.comment = checkedComment(params);
    return bill;
}

StocktakingInput stocktakingFromParams(const Params &params, long long userId)
{
    StocktakingInput in;
    in.number = checkedNumber(params, "stocktakingNum");
    in.date = normalisedDateTime(param(params, "stocktakingDate"), "单据日期");
    in.warehouseId = idParam(params, "warehouseId", "仓库id");
    in.userId = requireUser(userId);
    in.comment = checkedComment(params);
    in.lines = countedLines(requireParam(params, "stocktakingDetails", "盘点明细"));
    if (in.lines.empty())
        throw badInput("单据没有盘点明细");
    return in;
}

StockQuery stockQueryFromParams(const Params &params)
{
    StockQuery query;
    // A filter left empty is its default: every warehouse.
    const std::string warehouse = param(params, "warehouseId");
    // An empty filter gives 0, which stands for every warehouse.
    query.warehouseId = warehouse.empty() ? 0 : parseId(warehouse, "仓库id");
    query.search = searchParam(params);
    return query;
}

StockWarningSetting stockWarningFromParams(const Params &params)
{
    StockWarningSetting setting;
    setting.stockId = idParam(params, "stockId", "库存id");
    auto limit = [&](const char *key, const char *label) {
        const std::string text = trimmed(requireParam(params, key, label));
        // At most nine digits and nothing but digits, so std::stoll cannot overflow and signs or
        // blanks never reach it; "007" is read as 7.
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            throw badInput(std::string(label) + "必须是非负整数: " + excerpt(text));
        return std::stoll(text);
    };
    setting.maxSafe = limit("maxSafeStock", "库存上限");
    setting.minSafe = limit("minSafeStock", "库存下限");
    const std::string warning = trimmed(requireParam(params, "stockWarning", "库存预警"));
    // The flag's form is checked before the two limits are compared.
    if (warning != "0" && warning != "1")
        throw badInput("库存预警只能是0或1: " + excerpt(warning));
    // Equal limits are refused too: a maximum of 5 and a minimum of 5 fail.
    if (setting.maxSafe <= setting.minSafe)
        throw badInput("库存上限必须大于库存下限");
    setting.warning = warning == "1";
    return setting;
}

MovementQuery movementQueryFromParams(const Params &params)
{
    MovementQuery query;
    query.productId = idParam(params, "productId", "商品id");
    query.warehouseId = idParam(params, "warehouseId", "仓库id");
    query.days = dayRange(params);
    return query;
}

GoodsBillQuery goodsBillQueryFromParams(const Params &params, bool sale)
{
    const GoodsTrade trade = goodsTrade(sale);
    GoodsBillQuery query;
    query.sale = sale;
    const std::string type = param(params, (sale ? "sale" : "purchase") + std::string("Type"));
    if (type == "1")
        query.kind = trade.bill;
    else if (type == "-1")
        query.kind = trade.ret;
    else if (type != "0" && !type.empty())
        throw badInput("单据类型只能是0、1或-1: " + excerpt(type));
    query.search = searchParam(params);
    return query;
}

long long goodsBillIdFromParams(const Params &params, bool sale)
{
    return idParam(params, sale ? "saleId" : "purchaseId", "单据id");
}

long long billIdFromParams(const Params &params)
{
    return idParam(params, "billId", "单据id");
}

ProductChangeQuery productChangeQueryFromParams(const Params &params)
{
    ProductChangeQuery query;
    query.warehouseId = idParam(params, "warehouseId", "仓库id");
    query.days = dayRange(params);
    return query;
}

CashFlowQuery cashFlowQueryFromParams(const Params &params)
{
    CashFlowQuery query;
    query.days = dayRange(params);
    const std::string partyType = param(params, "partyType");
    // The party id is read only when a party type is given; an empty id gives 0.
    if (partyType == "1" || partyType == "2") {
        query.partyType = partyTypeOf(partyType);
        const std::string partyText = param(params, "partyId");
        query.partyId = partyText.empty() ? 0 : parseId(partyText, "单位id");
    } else if (!partyType.empty() && partyType != "0") {
        throw badInput("单位类型只能是0、1或2: " + excerpt(partyType));
    }
    return query;
}

StatementQuery statementQueryFromParams(const Params &params)
{
    const std::string partyType = param(params, "partyType");
    // Unlike the cash flow, the statement needs a party type; empty or "0" is refused.
    if (partyType != "1" && partyType != "2")
        throw badInput("单位类型只能是1或2: " + excerpt(partyType));
    StatementQuery query;
    query.partyType = partyTypeOf(partyType);
    query.search = searchParam(params);
    return query;
}

} // namespace zf

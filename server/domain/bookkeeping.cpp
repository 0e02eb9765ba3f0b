#include "domain/bookkeeping.h"

#include "domain/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

namespace zf {

namespace {

constexpr long long kScale = Decimal::kScale;
// Largest line value or stock figure, in millionths (10^12 units): far from int64 overflow
// even summed over millions of rows.
constexpr long long kMaxAmount = 1000000000000LL * kScale;
// The bulk import makes one purchase bill of up to 10,000 rows.
constexpr std::size_t kMaxBillLines = 10000;

// How each bill kind moves stock and money, and which party it names.
struct KindRule
{
    int stockSign;   ///< +1 receipt, −1 issue, 0 none
    int moneySign;   ///< sign of `actualSum` on the account
    int partyType;   ///< 1 supplier, 2 customer
    const char *label;
};

KindRule ruleOf(BillKind kind)
{
    switch (kind) {
    case BillKind::Purchase:
        return {+1, -1, 1, "采购单"};
    case BillKind::PurchaseReturn:
        return {-1, +1, 1, "采购退货单"};
    case BillKind::Sale:
        return {-1, +1, 2, "销售单"};
    case BillKind::SaleReturn:
        return {+1, -1, 2, "销售退货单"};
    case BillKind::SupplierPayment:
        return {0, -1, 1, "供应商付款单"};
    case BillKind::SupplierReceipt:
        return {0, +1, 1, "供应商收款单"};
    case BillKind::CustomerReceipt:
        return {0, +1, 2, "客户收款单"};
    case BillKind::CustomerPayment:
        return {0, -1, 2, "客户付款单"};
    case BillKind::Stocktaking:
        return {0, 0, 0, "库存盘点单"};
    }
    throw std::logic_error("unknown bill kind");
}

std::string param(const Params &params, const std::string &key)
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : trimmed(it->second);
}

Decimal decimalParam(const Params &params, const std::string &key, const std::string &label, bool emptyIsZero)
{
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
        throw badInput(label + "超出范围: " + excerpt(text));
    return *d;
}

__int128 roundedDivideWide(__int128 n, __int128 d)
{
    __int128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    if (2 * r >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

long long roundedDivide(__int128 n, __int128 d)
{
    return static_cast<long long>(roundedDivideWide(n, d));
}

// Counts the elements of a JSON array by its separators at the top level, in one pass that
// stops as soon as there are too many: an oversized array is refused before it is parsed.
// Malformed text is left to the parser.
bool topLevelElementsExceed(const std::string &text, std::size_t limit)
{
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

std::vector<BillLineInput> parseLines(const std::string &text, const std::string &quantityKey,
                                      const std::string &priceKey)
{
    if (topLevelElementsExceed(text, kMaxBillLines))
        throw badInput("商品明细超过" + std::to_string(kMaxBillLines) + "行");
    nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
    if (array.is_discarded() || !array.is_array())
        throw badInput("商品明细不是有效的JSON数组");
    std::vector<BillLineInput> lines;
    int n = 0;
    for (const nlohmann::json &element : array) {
        const std::string where = "商品明细第" + std::to_string(++n) + "行";
        if (!element.is_object())
            throw badInput(where + "不是对象");
        auto member = [&](const std::string &key, const std::string &label) -> std::string {
            auto it = element.find(key);
            if (it == element.end() || it->is_null())
                return {};
            if (!it->is_string())
                throw badInput(where + "的" + label + "必须是文本");
            return trimmed(it->get<std::string>());
        };
        const std::string product = member("productId", "商品id");
        if (product.empty())
            continue;
        BillLineInput line;
        line.productId = parseId(product, "商品id");
        if (line.productId == 0)
            continue;
        const std::string quantity = member(quantityKey, "数量");
        const std::string price = member(priceKey, "单价");
        const auto q = ExactDecimal::parse(quantity);
        if (!q)
            throw badInput("数量不是有效的数字: " + excerpt(quantity));
        const auto roundedQuantity = q->rounded();
        if (!roundedQuantity)
            throw badInput("数量超出范围: " + excerpt(quantity));
        if (roundedQuantity->millionths() <= 0)
            throw badInput("数量必须大于0: " + excerpt(quantity));
        const auto p = ExactDecimal::parse(price);
        if (!p)
            throw badInput("单价不是有效的数字: " + excerpt(price));
        if (p->isNegative())
            throw badInput("单价不能为负数: " + excerpt(price));
        const auto roundedPrice = p->rounded();
        if (!roundedPrice)
            throw badInput("单价超出范围: " + excerpt(price));
        // The value comes from the digits as sent: 3 × 3.33333333333333 is 10, where the
        // price rounded to millionths would give 9.999999.
        line.amount = ExactDecimal::productRounded(*q, *p);
        if (!line.amount)
            throw badInput("金额超出范围: " + excerpt(quantity) + " × " + excerpt(price));
        line.quantity = *roundedQuantity;
        line.price = *roundedPrice;
        line.priceText = p->toString();
        lines.push_back(line);
    }
    return lines;
}

// The books must not hold a bill that contradicts itself. Clients form the payable from
// their own rounded line amounts (to four decimals), so a cent of difference is allowed.
void checkAgreesWithItself(const BillInput &bill)
{
    constexpr long long kTolerance = kScale / 100;
    if (bill.payable.millionths() < 0)
        throw badInput("合计金额不能为负数: " + bill.payable.toString());
    __int128 lines = 0;
    for (const BillLineInput &line : bill.lines)
        lines += lineAmount(line).millionths();
    const __int128 off = lines - bill.payable.millionths();
    if (off > kTolerance || off < -kTolerance)
        throw badInput("合计金额与商品明细的金额之和不符: 合计金额 " + bill.payable.toString() + "，明细金额之和 " +
                       millionthsText(lines));
    const Decimal expected = bill.payable - bill.actual;
    const long long balanceOff = bill.balance.millionths() - expected.millionths();
    if (balanceOff > kTolerance || balanceOff < -kTolerance)
        throw badInput("余额应为合计金额减实收付金额: 余额 " + bill.balance.toString() + "，应为 " + expected.toString());
}

std::string checkedNumber(const Params &params, const std::string &key)
{
    std::string number = param(params, key);
    if (number.empty())
        throw badInput("单据编号不能为空");
    if (number.size() > 64)
        throw badInput("单据编号过长: " + excerpt(number));
    return number;
}

std::string checkedComment(const Params &params)
{
    std::string comment = param(params, "comment");
    if (comment.size() > 1000)
        throw badInput("备注过长");
    return comment;
}

long long requireUser(long long userId)
{
    if (userId == 0)
        throw badInput("缺少参数: 用户id");
    return userId;
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A record a bill names: of the shop and in use.
RecordRef usable(BillRepository &repo, const std::string &table, const std::string &label, long long shopId,
                 long long id)
{
    auto ref = repo.findRecord(table, shopId, id);
    if (!ref)
        throw refused(label + "不存在: " + std::to_string(id));
    if (!ref->inUse)
        throw refused(label + "已停用: " + ref->num + " " + ref->name);
    return *ref;
}

long long postOnce(Database::Lease &lease, long long shopId, const BillInput &in, bool allowNegativeStock)
{
    BillRepository repo(lease);
    const KindRule rule = ruleOf(in.kind);

    BillRow bill;
    bill.shopId = shopId;
    bill.number = in.number;
    bill.billType = static_cast<int>(in.kind);
    bill.date = in.date;
    bill.partyType = rule.partyType;
    bill.partyId = in.partyId;
    bill.warehouseId = in.warehouseId;
    bill.payTypeId = in.payTypeId;
    bill.userId = in.userId;
    bill.payable = in.payable.millionths();
    bill.actual = in.actual.millionths();
    bill.balance = in.balance.millionths();
    bill.comment = in.comment;

    RecordRef warehouse;
    if (rule.stockSign != 0) {
        if (in.warehouseId == 0)
            throw refused("仓库必须选择");
        warehouse = usable(repo, "warehouses", "仓库", shopId, in.warehouseId);
    }
    if (in.partyId != 0) {
        const bool supplier = rule.partyType == 1;
        bill.partyName = usable(repo, supplier ? "suppliers" : "customers", supplier ? "供应商" : "客户", shopId,
                                in.partyId)
                             .name;
    } else if (rule.stockSign == 0) {
        throw refused("单位必须选择");
    }
    RecordRef account;
    if (in.payTypeId != 0)
        account = usable(repo, "pay_types", "收付款账户", shopId, in.payTypeId);
    else if (in.actual.millionths() != 0 || rule.stockSign == 0)
        throw refused("收付款账户必须选择");

    std::map<long long, RecordRef> products;
    for (const BillLineInput &line : in.lines)
        if (!products.count(line.productId))
            products.emplace(line.productId, usable(repo, "products", "商品", shopId, line.productId));

    auto billId = repo.insertBill(bill);
    if (!billId)
        throw refused("单据编号已存在: " + in.number);

    // Stock rows are locked in product order so that concurrent bills never wait on each
    // other in a cycle; the account is touched last for the same reason.
    std::map<long long, StockRow> stocks;
    for (const auto &entry : products)
        stocks.emplace(entry.first, repo.lockStock(shopId, in.warehouseId, entry.first));

    int lineNo = 0;
    for (const BillLineInput &line : in.lines) {
        StockRow &stock = stocks.at(line.productId);
        const long long quantity = line.quantity.millionths();
        const long long change = rule.stockSign * quantity;
        const long long before = stock.quantity;
        const long long after = before + change;
        if (after > kMaxAmount || after < -kMaxAmount)
            throw badInput("库存数量超出范围");
        if (change < 0 && after < 0 && !allowNegativeStock) {
            const RecordRef &p = products.at(line.productId);
            throw refused("库存不足: " + p.num + " " + warehouse.name + " 现有 " +
                          Decimal::fromMillionths(before).toString());
        }
        const long long amount = lineAmount(line).millionths();
        long long unitCost = stock.cost;
        if (in.kind == BillKind::Purchase) {
            // Moving weighted average; an oversold (negative) stock has no cost to average with.
            if (before > 0)
                stock.cost = roundedDivide(static_cast<__int128>(before) * stock.cost +
                                               static_cast<__int128>(amount) * kScale,
                                           after);
            else
                stock.cost = line.price.millionths();
            unitCost = line.price.millionths();
        }
        const long long costAmount =
            timesRounded(line.quantity, Decimal::fromMillionths(unitCost)).millionths();
        stock.quantity = after;
        repo.insertLine(*billId, ++lineNo, line.productId, quantity, line.price.millionths(), unitCost,
                        line.priceText);
        MovementRow m;
        m.shopId = shopId;
        m.billId = *billId;
        m.number = in.number;
        m.recordType = static_cast<int>(in.kind);
        m.warehouseId = in.warehouseId;
        m.productId = line.productId;
        m.oldQuantity = before;
        m.changeQuantity = change;
        m.amount = amount;
        m.costAmount = costAmount;
        m.date = in.date;
        repo.insertMovement(m);
    }
    for (const auto &entry : stocks)
        repo.updateStock(entry.second.id, entry.second.quantity, entry.second.cost);

    if (in.payTypeId != 0 && in.actual.millionths() != 0)
        if (!repo.addMoney(shopId, in.payTypeId, rule.moneySign * in.actual.millionths(), kMaxAmount))
            throw badInput("收付款账户的金额将超出范围: " + account.name);
    return *billId;
}

// Records named by id in a read request must be the shop's.
void requireOwn(BillRepository &repo, const std::string &table, long long id, long long shopId,
                const std::string &label)
{
    auto shop = repo.shopOf(table, id);
    if (!shop || *shop != shopId)
        throw unauthorized(label + "不存在或不属于本店铺: " + std::to_string(id));
}

const std::vector<ResultColumn> &stockColumns()
{
    static const std::vector<ResultColumn> columns = {
        {"stockId", ColumnType::Int},        {"productId", ColumnType::Int},     {"productNum", ColumnType::Text},
        {"productName", ColumnType::Text},   {"stockQuantity", ColumnType::Amount}, {"costPrice", ColumnType::Amount},
        {"minSafeStock", ColumnType::Int},   {"maxSafeStock", ColumnType::Int},  {"stockWarning", ColumnType::Int},
        {"buyPrice", ColumnType::Amount},    {"salePrice", ColumnType::Amount},  {"smallPhoto", ColumnType::Text},
        {"supplierId", ColumnType::Int},     {"warehouseId", ColumnType::Int},   {"warehouseNum", ColumnType::Text},
        {"warehouseName", ColumnType::Text},
    };
    return columns;
}

const std::vector<std::string> kStockExprs = {
    "s.id",       "s.product_id", "p.num",       "p.name",  "s.quantity",   "s.cost_price",
    "s.min_safe", "s.max_safe",   "s.warning",   "p.buy_price", "p.sale_price", "p.small_photo",
    "p.supplier_id", "s.warehouse_id", "w.num", "w.name",
};

const char *kStockFrom = "FROM stocks s JOIN products p ON p.id = s.product_id"
                         " JOIN warehouses w ON w.id = s.warehouse_id WHERE s.enterprise_id = ?";

std::string collate(Database::Lease &lease)
{
    return Database::byteOrder(lease.engine());
}

// Figures a caller may not see travel as empty values, so every row keeps its keys.
void blankColumns(ResultRows &rows, const std::vector<std::string> &keys)
{
    for (std::size_t c = 0; c < rows.columns.size(); ++c) {
        if (std::find(keys.begin(), keys.end(), rows.columns[c].key) == keys.end())
            continue;
        for (auto &row : rows.rows)
            row[c].clear();
    }
}

void blankCost(ResultRows &rows, bool withCost)
{
    if (!withCost)
        blankColumns(rows, {"costPrice"});
}

} // namespace

Decimal timesRounded(Decimal a, Decimal b)
{
    const long long v = roundedDivide(static_cast<__int128>(a.millionths()) * b.millionths(), kScale);
    const __int128 check = static_cast<__int128>(a.millionths()) * b.millionths() / kScale;
    if (check > kMaxAmount || check < -kMaxAmount)
        throw badInput("金额超出范围: " + a.toString() + " × " + b.toString());
    return Decimal::fromMillionths(v);
}

Decimal lineAmount(const BillLineInput &line)
{
    if (line.amount) {
        if (line.amount->millionths() > kMaxAmount || line.amount->millionths() < -kMaxAmount)
            throw badInput("金额超出范围: " + line.amount->toString());
        return *line.amount;
    }
    return timesRounded(line.quantity, line.price);
}

std::string normalisedDateTime(const std::string &raw, const std::string &label)
{
    const std::string text = trimmed(raw);
    if (text.empty())
        throw badInput(label + "不能为空");
    const auto bad = [&] { return badInput(label + "不是有效的日期: " + excerpt(text)); };
    std::size_t i = 0;
    auto number = [&](int minDigits, int maxDigits) {
        int value = 0, digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < maxDigits) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits < minDigits)
            throw bad();
        return value;
    };
    auto expect = [&](char c) {
        if (i >= text.size() || text[i] != c)
            throw bad();
        ++i;
    };
    const int year = number(4, 4);
    if (i >= text.size() || (text[i] != '-' && text[i] != '/'))
        throw bad();
    const char sep = text[i++];
    const int month = number(1, 2);
    expect(sep);
    const int day = number(1, 2);
    int hour = 0, minute = 0, second = 0;
    if (i < text.size()) {
        if (text[i] != ' ' && text[i] != 'T')
            throw bad();
        while (i < text.size() && (text[i] == ' ' || text[i] == 'T'))
            ++i;
        hour = number(1, 2);
        expect(':');
        minute = number(2, 2);
        if (i < text.size()) {
            expect(':');
            second = number(2, 2);
        }
    }
    if (i != text.size() || year < 1900 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        throw bad();
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

std::pair<std::string, std::string> dayRange(const Params &params)
{
    const std::string start = normalisedDateTime(param(params, "startDate"), "开始日期").substr(0, 10);
    const std::string end = normalisedDateTime(param(params, "endDate"), "结束日期").substr(0, 10);
    return {start + " 00:00:00", end + " 23:59:59"};
}

BillInput goodsBillFromParams(const Params &params, bool sale, long long userId)
{
    const std::string p = sale ? "sale" : "purchase";
    BillInput bill;
    bill.number = checkedNumber(params, p + "Num");
    bill.date = normalisedDateTime(param(params, p + "Date"), "单据日期");
    const std::string type = param(params, p + "Type");
    if (type == "1")
        bill.kind = sale ? BillKind::Sale : BillKind::Purchase;
    else if (type == "-1")
        bill.kind = sale ? BillKind::SaleReturn : BillKind::PurchaseReturn;
    else
        throw badInput("单据类型只能是1或-1: " + excerpt(type));
    bill.partyId = parseId(requireParam(params, sale ? "customerId" : "supplierId", sale ? "客户id" : "供应商id"),
                           sale ? "客户id" : "供应商id");
    bill.warehouseId = parseId(requireParam(params, "warehouseId", "仓库id"), "仓库id");
    bill.payTypeId = parseId(requireParam(params, "payTypeId", "收付款账户id"), "收付款账户id");
    bill.userId = requireUser(userId);
    bill.payable = decimalParam(params, "payableSum", "合计金额", true);
    bill.actual = decimalParam(params, "actualSum", sale == (type == "1") ? "实收金额" : "实付金额", true);
    if (bill.actual.millionths() < 0)
        throw badInput("实收付金额不能为负数: " + bill.actual.toString());
    bill.balance = decimalParam(params, "balanceSum", "余额", true);
    bill.comment = checkedComment(params);
    bill.lines = parseLines(requireParam(params, p + "Details", "商品明细"), p + "Quantity", p + "Price");
    if (bill.lines.empty())
        throw badInput("单据没有商品明细");
    checkAgreesWithItself(bill);
    return bill;
}

BillInput moneyBillFromParams(const Params &params, long long userId)
{
    BillInput bill;
    bill.number = checkedNumber(params, "billNum");
    bill.date = normalisedDateTime(param(params, "date"), "单据日期");
    const std::string type = param(params, "billType");
    if (type.size() != 1 || type[0] < '5' || type[0] > '8')
        throw badInput("单据类型只能是5到8: " + excerpt(type));
    bill.kind = static_cast<BillKind>(type[0] - '0');
    const std::string partyType = param(params, "partyType");
    if (partyType != std::to_string(ruleOf(bill.kind).partyType))
        throw badInput("单位类型与单据类型不符: " + excerpt(partyType));
    bill.partyId = parseId(requireParam(params, "partyId", "单位id"), "单位id");
    bill.payTypeId = parseId(requireParam(params, "payTypeId", "收付款账户id"), "收付款账户id");
    bill.userId = requireUser(userId);
    // An amount left empty is a slip, not a payment of nothing.
    bill.actual = decimalParam(params, "actualSum", "金额", false);
    if (bill.actual.millionths() < 0)
        throw badInput("金额不能为负数: " + bill.actual.toString());
    bill.comment = checkedComment(params);
    return bill;
}

long long Bookkeeping::post(Database::Lease &lease, long long shopId, const BillInput &bill, bool allowNegativeStock)
{
    for (int attempt = 1;; ++attempt) {
        try {
            long long id = 0;
            Database::inTransaction(lease, [&] { id = postOnce(lease, shopId, bill, allowNegativeStock); });
            return id;
        } catch (const std::exception &e) {
            if (attempt >= 5 || !BillRepository::isRetryableConflict(e))
                throw;
        }
    }
}

StocktakingInput stocktakingFromParams(const Params &params, long long userId)
{
    StocktakingInput in;
    in.number = checkedNumber(params, "stocktakingNum");
    in.date = normalisedDateTime(param(params, "stocktakingDate"), "单据日期");
    in.warehouseId = parseId(requireParam(params, "warehouseId", "仓库id"), "仓库id");
    in.userId = requireUser(userId);
    in.comment = checkedComment(params);
    const std::string text = requireParam(params, "stocktakingDetails", "盘点明细");
    if (topLevelElementsExceed(text, kMaxBillLines))
        throw badInput("盘点明细超过" + std::to_string(kMaxBillLines) + "行");
    const nlohmann::json array = nlohmann::json::parse(text, nullptr, false);
    if (array.is_discarded() || !array.is_array())
        throw badInput("盘点明细不是有效的JSON数组");
    int n = 0;
    for (const nlohmann::json &element : array) {
        const std::string where = "盘点明细第" + std::to_string(++n) + "行";
        if (!element.is_object())
            throw badInput(where + "不是对象");
        auto member = [&](const std::string &key, const std::string &label) -> std::string {
            auto it = element.find(key);
            if (it == element.end() || it->is_null())
                return {};
            if (!it->is_string())
                throw badInput(where + "的" + label + "必须是文本");
            return trimmed(it->get<std::string>());
        };
        const std::string product = member("productId", "商品id");
        if (product.empty())
            continue;
        StocktakingLine line;
        line.productId = parseId(product, "商品id");
        if (line.productId == 0)
            continue;
        const std::string counted = member("stocktakingQuantity", "盘点数量");
        const auto q = ExactDecimal::parse(counted);
        if (!q)
            throw badInput(where + "的盘点数量不是有效的数字: " + excerpt(counted));
        if (q->isNegative())
            throw badInput(where + "的盘点数量不能为负数: " + excerpt(counted));
        const auto rounded = q->rounded();
        if (!rounded || rounded->millionths() > kMaxAmount)
            throw badInput(where + "的盘点数量超出范围: " + excerpt(counted));
        line.counted = *rounded;
        in.lines.push_back(line);
    }
    if (in.lines.empty())
        throw badInput("单据没有盘点明细");
    return in;
}

namespace {

long long postStocktakingOnce(Database::Lease &lease, long long shopId, const StocktakingInput &in)
{
    BillRepository repo(lease);
    if (in.warehouseId == 0)
        throw refused("仓库必须选择");
    usable(repo, "warehouses", "仓库", shopId, in.warehouseId);

    std::map<long long, RecordRef> products;
    for (const StocktakingLine &line : in.lines) {
        const RecordRef product = usable(repo, "products", "商品", shopId, line.productId);
        if (!products.emplace(line.productId, product).second)
            throw refused("盘点明细中商品重复: " + product.num + " " + product.name);
    }

    BillRow bill;
    bill.shopId = shopId;
    bill.number = in.number;
    bill.billType = static_cast<int>(BillKind::Stocktaking);
    bill.date = in.date;
    bill.partyType = 0;
    bill.warehouseId = in.warehouseId;
    bill.userId = in.userId;
    bill.comment = in.comment;
    auto billId = repo.insertBill(bill);
    if (!billId)
        throw refused("单据编号已存在: " + in.number);

    // Locked in product order, as posting a bill does, so concurrent writers never wait in a
    // cycle; the change is taken against the stock as it stands under the lock.
    std::map<long long, StockRow> stocks;
    for (const auto &entry : products)
        stocks.emplace(entry.first, repo.lockStock(shopId, in.warehouseId, entry.first));

    int lineNo = 0;
    for (const StocktakingLine &line : in.lines) {
        StockRow &stock = stocks.at(line.productId);
        const long long before = stock.quantity;
        const long long after = line.counted.millionths();
        const long long change = after - before;
        repo.insertLine(*billId, ++lineNo, line.productId, after, 0, stock.cost, "");
        if (change == 0)
            continue;
        // The gain or loss is valued at the stock's unit cost.
        const long long value =
            timesRounded(Decimal::fromMillionths(change < 0 ? -change : change), Decimal::fromMillionths(stock.cost))
                .millionths();
        MovementRow m;
        m.shopId = shopId;
        m.billId = *billId;
        m.number = in.number;
        m.recordType = kStocktakingRecordType;
        m.warehouseId = in.warehouseId;
        m.productId = line.productId;
        m.oldQuantity = before;
        m.changeQuantity = change;
        m.amount = value;
        m.costAmount = value;
        m.date = in.date;
        repo.insertMovement(m);
        stock.quantity = after;
    }
    for (const auto &entry : stocks)
        repo.updateStock(entry.second.id, entry.second.quantity, entry.second.cost);
    return *billId;
}

} // namespace

long long Bookkeeping::postStocktaking(Database::Lease &lease, long long shopId, const StocktakingInput &input)
{
    for (int attempt = 1;; ++attempt) {
        try {
            long long id = 0;
            Database::inTransaction(lease, [&] { id = postStocktakingOnce(lease, shopId, input); });
            return id;
        } catch (const std::exception &e) {
            if (attempt >= 5 || !BillRepository::isRetryableConflict(e))
                throw;
        }
    }
}

namespace {

// The stock rows of a shop, of one warehouse or all (0), matching a search.
std::pair<std::string, std::vector<SqlValue>> stockQuery(Database::Lease &lease, BillRepository &repo,
                                                         long long shopId, long long warehouseId,
                                                         const std::string &search)
{
    std::string tail = kStockFrom;
    std::vector<SqlValue> binds = {shopId};
    if (warehouseId != 0) {
        requireOwn(repo, "warehouses", warehouseId, shopId, "仓库");
        // One warehouse holds one stock row per product: read along the shop's products in
        // number order, which is then the whole order, instead of sorting the joined rows.
        tail = "FROM products p JOIN stocks s ON s.product_id = p.id AND s.warehouse_id = ?"
               " JOIN warehouses w ON w.id = s.warehouse_id WHERE p.enterprise_id = ? AND s.enterprise_id = ?";
        binds = {warehouseId, shopId, shopId};
    }
    if (!search.empty()) {
        tail += " AND (LOWER(p.num) LIKE LOWER(?) ESCAPE '\\' OR LOWER(p.name) LIKE LOWER(?) ESCAPE '\\'"
                " OR LOWER(p.barcode) LIKE LOWER(?) ESCAPE '\\')";
        for (int i = 0; i < 3; ++i)
            binds.push_back(containsPattern(search));
    }
    tail += " ORDER BY p.num" + collate(lease);
    if (warehouseId == 0)
        tail += ", w.num" + collate(lease) + ", s.id";
    return {tail, binds};
}

} // namespace

const std::vector<ResultColumn> &Bookkeeping::stockColumns()
{
    return zf::stockColumns();
}

ResultRows Bookkeeping::stock(Database::Lease &lease, long long shopId, long long warehouseId,
                              const std::string &search, bool withCost)
{
    BillRepository repo(lease);
    auto [tail, binds] = stockQuery(lease, repo, shopId, warehouseId, search);
    ResultRows rows = repo.select(stockColumns(), kStockExprs, tail, binds);
    blankCost(rows, withCost);
    return rows;
}

void Bookkeeping::eachStock(Database::Lease &lease, long long shopId, long long warehouseId,
                            const std::string &search, const RowVisitor &visit)
{
    BillRepository repo(lease);
    auto [tail, binds] = stockQuery(lease, repo, shopId, warehouseId, search);
    repo.each(kStockExprs, tail, binds, visit);
}

ResultRows Bookkeeping::stockWarnings(Database::Lease &lease, long long shopId, bool withCost)
{
    BillRepository repo(lease);
    std::string tail = std::string(kStockFrom) +
                       " AND s.warning = 1 AND (s.quantity < s.min_safe * 1000000 OR s.quantity > s.max_safe * 1000000)"
                       " ORDER BY p.num" + collate(lease) + ", w.num" + collate(lease) + ", s.id";
    ResultRows rows = repo.select(stockColumns(), kStockExprs, tail, {shopId});
    blankCost(rows, withCost);
    return rows;
}

void Bookkeeping::setStockWarning(Database::Lease &lease, long long shopId, const Params &params)
{
    BillRepository repo(lease);
    const long long stockId = parseId(requireParam(params, "stockId", "库存id"), "库存id");
    auto limit = [&](const char *key, const char *label) {
        const std::string text = trimmed(requireParam(params, key, label));
        if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
            throw badInput(std::string(label) + "必须是非负整数: " + excerpt(text));
        return std::stoll(text);
    };
    const long long maxSafe = limit("maxSafeStock", "库存上限");
    const long long minSafe = limit("minSafeStock", "库存下限");
    const std::string warning = trimmed(requireParam(params, "stockWarning", "库存预警"));
    if (warning != "0" && warning != "1")
        throw badInput("库存预警只能是0或1: " + excerpt(warning));
    if (maxSafe <= minSafe)
        throw badInput("库存上限必须大于库存下限");
    requireOwn(repo, "stocks", stockId, shopId, "库存记录");
    repo.setStockWarning(stockId, maxSafe, minSafe, warning == "1" ? 1 : 0);
}

ResultRows Bookkeeping::movements(Database::Lease &lease, long long shopId, const Params &params)
{
    BillRepository repo(lease);
    const long long productId = parseId(requireParam(params, "productId", "商品id"), "商品id");
    const long long warehouseId = parseId(requireParam(params, "warehouseId", "仓库id"), "仓库id");
    const auto [from, to] = dayRange(params);
    requireOwn(repo, "warehouses", warehouseId, shopId, "仓库");
    requireOwn(repo, "products", productId, shopId, "商品");
    static const std::vector<ResultColumn> columns = {
        {"recordId", ColumnType::Int},      {"recordNum", ColumnType::Text},       {"recordType", ColumnType::Int},
        {"warehouseId", ColumnType::Int},   {"warehouseName", ColumnType::Text},   {"productId", ColumnType::Int},
        {"productName", ColumnType::Text},  {"changeQuantity", ColumnType::Amount}, {"oldQuantity", ColumnType::Amount},
        {"date", ColumnType::Text},
    };
    return repo.select(columns,
                       {"r.id", "r.record_num", "r.record_type", "r.warehouse_id", "w.name", "r.product_id", "p.name",
                        "r.change_quantity", "r.old_quantity", "r.record_date"},
                       "FROM stock_records r JOIN warehouses w ON w.id = r.warehouse_id"
                       " JOIN products p ON p.id = r.product_id"
                       " WHERE r.warehouse_id = ? AND r.product_id = ? AND r.record_date >= ? AND r.record_date <= ?"
                       " ORDER BY r.record_date, r.id",
                       {warehouseId, productId, from, to});
}

ResultRows Bookkeeping::goodsBills(Database::Lease &lease, long long shopId, bool sale, const Params &params)
{
    const std::string p = sale ? "sale" : "purchase";
    const int bill = sale ? 3 : 1, ret = sale ? 4 : 2;
    const std::string type = param(params, p + "Type");
    std::string tail = "FROM bills b LEFT JOIN warehouses w ON w.id = b.warehouse_id"
                       " LEFT JOIN users u ON u.id = b.user_id WHERE b.enterprise_id = ?";
    std::vector<SqlValue> binds = {shopId};
    if (type == "0" || type.empty()) {
        tail += " AND b.bill_type IN (?, ?)";
        binds.push_back(static_cast<long long>(bill));
        binds.push_back(static_cast<long long>(ret));
    } else if (type == "1" || type == "-1") {
        tail += " AND b.bill_type = ?";
        binds.push_back(static_cast<long long>(type == "1" ? bill : ret));
    } else {
        throw badInput("单据类型只能是0、1或-1: " + excerpt(type));
    }
    const std::string search = searchParam(params);
    if (!search.empty()) {
        tail += " AND LOWER(b.bill_num) LIKE LOWER(?) ESCAPE '\\'";
        binds.push_back(containsPattern(search));
    }
    tail += " ORDER BY b.bill_date, b.bill_num" + collate(lease) + ", b.id";
    const std::string signedTotal =
        "CASE WHEN b.bill_type = " + std::to_string(ret) + " THEN -b.payable_sum ELSE b.payable_sum END";
    const std::vector<ResultColumn> columns = {
        {p + "Id", ColumnType::Int},
        {p + "Num", ColumnType::Text},
        {p + "Date", ColumnType::Text},
        {sale ? "customerID" : "supplierId", ColumnType::Int},
        {sale ? "customerName" : "supplierName", ColumnType::Text},
        {p + "Type", ColumnType::Int},
        {"totalPrice", ColumnType::Number},
        {"warehouseId", ColumnType::Int},
        {"warehouseName", ColumnType::Text},
        {"userId", ColumnType::Int},
        {"userName", ColumnType::Text},
        {"billId", ColumnType::Int},
        {"comment", ColumnType::Text},
    };
    return BillRepository(lease).select(
        columns,
        {"b.id", "b.bill_num", "b.bill_date", "b.party_id", "b.party_name",
         "CASE WHEN b.bill_type = " + std::to_string(ret) + " THEN -1 ELSE 1 END", signedTotal, "b.warehouse_id",
         "COALESCE(w.name, '')", "b.user_id", "COALESCE(u.user_name, '')", "b.id", "b.comment"},
        tail, binds);
}

ResultRows Bookkeeping::billLines(Database::Lease &lease, long long shopId, bool sale, const Params &params,
                                  bool withPurchasePrices)
{
    const std::string p = sale ? "sale" : "purchase";
    BillRepository repo(lease);
    const long long billId = parseId(requireParam(params, p + "Id", "单据id"), "单据id");
    auto type = repo.billTypeOf(shopId, billId);
    const bool matches = type && (sale ? (*type == 3 || *type == 4) : (*type == 1 || *type == 2));
    if (!matches)
        throw unauthorized(std::string(sale ? "销售单" : "采购单") + "不存在或不属于本店铺: " +
                           std::to_string(billId));
    std::vector<ResultColumn> columns = {
        {"productId", ColumnType::Int},    {"productNum", ColumnType::Text},   {"productName", ColumnType::Text},
        {p + "Quantity", ColumnType::Amount}, {p + "Price", ColumnType::Amount}, {"smallPhoto", ColumnType::Text},
        {"priceText", ColumnType::Text},
    };
    constexpr std::size_t kPrice = 4, kPriceText = 6;
    ResultRows lines = repo.select(
        columns, {"l.product_id", "p.num", "p.name", "l.quantity", "l.price", "p.small_photo", "l.price_text"},
        "FROM bill_lines l JOIN products p ON p.id = l.product_id WHERE l.bill_id = ? ORDER BY l.line_no", {billId});
    // A price reads back as it was sent; lines stored before the text was kept have only the
    // price in millionths.
    for (auto &row : lines.rows) {
        if (!row[kPriceText].empty())
            row[kPrice] = std::move(row[kPriceText]);
        row.pop_back();
    }
    lines.columns.pop_back();
    if (!sale && !withPurchasePrices)
        blankColumns(lines, {"purchasePrice"});
    return lines;
}

ResultRows Bookkeeping::billPayment(Database::Lease &lease, long long shopId, const Params &params)
{
    BillRepository repo(lease);
    const long long billId = parseId(requireParam(params, "billId", "单据id"), "单据id");
    static const std::vector<ResultColumn> columns = {
        {"billId", ColumnType::Int},        {"billNum", ColumnType::Text},      {"billType", ColumnType::Int},
        {"payTypeId", ColumnType::Int},     {"payTypeName", ColumnType::Text},  {"payableSum", ColumnType::Amount},
        {"actualSum", ColumnType::Amount},  {"balanceSum", ColumnType::Amount},
    };
    ResultRows rows = repo.select(columns,
                                  {"b.id", "b.bill_num", "b.bill_type", "b.pay_type_id", "COALESCE(t.name, '')",
                                   "b.payable_sum", "b.actual_sum", "b.balance_sum"},
                                  "FROM bills b LEFT JOIN pay_types t ON t.id = b.pay_type_id"
                                  " WHERE b.id = ? AND b.enterprise_id = ?",
                                  {billId, shopId});
    if (rows.rows.empty())
        throw unauthorized("单据不存在或不属于本店铺: " + std::to_string(billId));
    return rows;
}

ResultRows Bookkeeping::productChanges(Database::Lease &lease, long long shopId, const Params &params, bool withCost,
                                       bool withPurchasePrices)
{
    BillRepository repo(lease);
    const long long warehouseId = parseId(requireParam(params, "warehouseId", "仓库id"), "仓库id");
    const auto [from, to] = dayRange(params);
    requireOwn(repo, "warehouses", warehouseId, shopId, "仓库");

    const std::map<long long, MovementSums> sums = repo.movementSums(warehouseId, from, to);
    std::vector<long long> ids;
    for (const auto &entry : sums)
        ids.push_back(entry.first);
    const auto names = repo.productNames(shopId, ids);
    // Rows in product-number order (byte order, as every other list).
    std::vector<std::pair<std::pair<std::string, long long>, const MovementSums *>> ordered;
    for (const auto &[id, s] : sums) {
        auto it = names.find(id);
        ordered.push_back({{it == names.end() ? std::string() : it->second.first, id}, &s});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    ResultRows out;
    out.columns = {
        {"productName", ColumnType::Text},       {"saleCdQuantity", ColumnType::Amount},
        {"saleThQuantity", ColumnType::Amount},  {"purchaseRkQuantity", ColumnType::Amount},
        {"purchaseThQuantity", ColumnType::Amount}, {"saleCdPrice", ColumnType::Amount},
        {"saleThPrice", ColumnType::Amount},     {"allSalePrice", ColumnType::Amount},
        {"allMl", ColumnType::Amount},           {"allSaleQuantity", ColumnType::Amount},
        {"purchaseRkPrice", ColumnType::Amount}, {"purchaseThPrice", ColumnType::Amount},
        {"allPurchasePrice", ColumnType::Amount}, {"allPurchaseQuantity", ColumnType::Amount},
        {"avgCostPrice", ColumnType::Amount},    {"changeQuantity", ColumnType::Amount},
    };
    // Sums of many movements may pass the range of one amount: they are formed and written wide.
    std::vector<__int128> total(out.columns.size(), 0);
    auto emit = [&](const std::string &name, const std::vector<__int128> &v) {
        std::vector<std::string> row = {name};
        for (std::size_t c = 1; c < v.size(); ++c)
            row.push_back(millionthsText(v[c]));
        out.rows.push_back(std::move(row));
    };
    for (const auto &[key, sp] : ordered) {
        const MovementSums &m = *sp;
        // Stored changes are signed: issues (sales, purchase returns) are negative.
        const __int128 sold = -m.quantity[3], saleReturned = m.quantity[4];
        const __int128 bought = m.quantity[1], purchaseReturned = -m.quantity[2];
        const __int128 saleQty = sold - saleReturned, saleValue = m.amount[3] - m.amount[4];
        const __int128 cogs = m.cost[3] - m.cost[4];
        const __int128 avg = saleQty == 0 ? 0 : roundedDivideWide(cogs * kScale, saleQty);
        const std::vector<__int128> v = {0,
                                          sold,
                                          saleReturned,
                                          bought,
                                          purchaseReturned,
                                          m.amount[3],
                                          m.amount[4],
                                          saleValue,
                                          saleValue - cogs,
                                          saleQty,
                                          m.amount[1],
                                          m.amount[2],
                                          m.amount[1] - m.amount[2],
                                          bought - purchaseReturned,
                                          avg,
                                          m.quantity[5]};
        for (std::size_t c = 1; c < v.size(); ++c)
            total[c] += v[c];
        auto name = names.find(key.second);
        emit(name == names.end() ? std::string() : name->second.second, v);
    }
    // The client totals every column itself and drops this row; it sums like the client does.
    emit("合计", total);
    if (!withCost)
        blankColumns(out, {"avgCostPrice", "allMl"});
    if (!withPurchasePrices)
        blankColumns(out, {"purchaseRkPrice", "purchaseThPrice", "allPurchasePrice"});
    return out;
}

ResultRows Bookkeeping::cashFlow(Database::Lease &lease, long long shopId, const Params &params)
{
    const auto [from, to] = dayRange(params);
    const std::string partyType = param(params, "partyType");
    std::string tail = "FROM bills b LEFT JOIN users u ON u.id = b.user_id LEFT JOIN pay_types t ON t.id = b.pay_type_id"
                       " WHERE b.enterprise_id = ? AND b.bill_date >= ? AND b.bill_date <= ?";
    std::vector<SqlValue> binds = {shopId, from, to};
    if (partyType == "1" || partyType == "2") {
        tail += " AND b.party_type = ?";
        binds.push_back(static_cast<long long>(partyType[0] - '0'));
        const std::string partyText = param(params, "partyId");
        const long long partyId = partyText.empty() ? 0 : parseId(partyText, "单位id");
        if (partyId != 0) {
            tail += " AND b.party_id = ?";
            binds.push_back(partyId);
        }
    } else if (!partyType.empty() && partyType != "0") {
        throw badInput("单位类型只能是0、1或2: " + excerpt(partyType));
    }
    // A stocktaking moves goods, not money.
    tail += " AND b.bill_type <> ?";
    binds.push_back(static_cast<long long>(BillKind::Stocktaking));
    tail += " ORDER BY b.bill_date, b.bill_num" + collate(lease) + ", b.id";
    static const std::vector<ResultColumn> columns = {
        {"billId", ColumnType::Int},         {"billNum", ColumnType::Text},    {"date", ColumnType::Text},
        {"userId", ColumnType::Int},         {"userName", ColumnType::Text},   {"billType", ColumnType::Int},
        {"payTypeId", ColumnType::Int},      {"payTypeName", ColumnType::Text}, {"payableSum", ColumnType::Number},
        {"actualSum", ColumnType::Number},   {"partyId", ColumnType::Int},     {"partyName", ColumnType::Text},
        {"partyType", ColumnType::Int},      {"comment", ColumnType::Text},
    };
    return BillRepository(lease).select(columns,
                                        {"b.id", "b.bill_num", "b.bill_date", "b.user_id", "COALESCE(u.user_name, '')",
                                         "b.bill_type", "b.pay_type_id", "COALESCE(t.name, '')", "b.payable_sum",
                                         "b.actual_sum", "b.party_id", "b.party_name", "b.party_type", "b.comment"},
                                        tail, binds);
}

ResultRows Bookkeeping::statements(Database::Lease &lease, long long shopId, const Params &params)
{
    const std::string partyType = param(params, "partyType");
    if (partyType != "1" && partyType != "2")
        throw badInput("单位类型只能是1或2: " + excerpt(partyType));
    const bool supplier = partyType == "1";
    // Owed: goods bills less their returns. Paid: what moved on those bills plus the
    // payment bills, each signed by the direction of the money for that party. Summed wide:
    // the bills of years may pass the range of one amount.
    static const int supplierPayable[9] = {0, 1, -1, 0, 0, 0, 0, 0, 0};
    static const int supplierActual[9] = {0, 1, -1, 0, 0, 1, -1, 0, 0};
    static const int customerPayable[9] = {0, 0, 0, 1, -1, 0, 0, 0, 0};
    static const int customerActual[9] = {0, 0, 0, 1, -1, 0, 0, 1, -1};
    BillRepository repo(lease);
    const auto sums = repo.partySums(shopId, supplier ? 1 : 2, supplier ? supplierPayable : customerPayable,
                                     supplier ? supplierActual : customerActual);

    std::string tail = std::string("FROM ") + (supplier ? "suppliers" : "customers") + " x WHERE x.enterprise_id = ?";
    std::vector<SqlValue> binds = {shopId};
    const std::string search = searchParam(params);
    if (!search.empty()) {
        tail += " AND LOWER(x.name) LIKE LOWER(?) ESCAPE '\\'";
        binds.push_back(containsPattern(search));
    }
    tail += " ORDER BY x.num" + collate(lease) + ", x.id";
    const ResultRows parties = repo.select(
        {{"partyId", ColumnType::Int}, {"partyNum", ColumnType::Text}, {"partyName", ColumnType::Text},
         {"valid", ColumnType::Int}},
        {"x.id", "x.num", "x.name", "x.valid"}, tail, binds);

    ResultRows out;
    out.columns = {
        {"partyId", ColumnType::Int},          {"partyNum", ColumnType::Text},        {"partyName", ColumnType::Text},
        {"partyType", ColumnType::Int},        {"allPayableSum", ColumnType::Number}, {"allActualSum", ColumnType::Number},
    };
    for (const auto &row : parties.rows) {
        const auto it = sums.find(std::stoll(row[0]));
        // Parties in use, and disabled ones that still have bills.
        if (row[3] != "0" && it == sums.end())
            continue;
        const BillRepository::PartySums none;
        const BillRepository::PartySums &s = it == sums.end() ? none : it->second;
        out.rows.push_back({row[0], row[1], row[2], partyType, millionthsText(s.payable), millionthsText(s.actual)});
    }
    return out;
}

} // namespace zf

/*
 * Posts bills and stocktakings into the store and reads the shop's stock, movement, bill,
 * product-change, cash-flow and statement reports. A posting runs inside postWithRetries. It
 * checks the number for a repeat, resolves the records it names, writes the header and locks the
 * stock rows in product order. It then applies each line (quantity, weighted-average cost for
 * purchases, line and movement rows), writes the stocks back and books money on the account. Reads
 * build SQL tails whose joins all match the shop, with values bound in placeholder order, and
 * ReportRead ties each report's column enum to its types and expressions. Values are integer
 * millionths, widened to __int128 wherever products or sums may pass the range of one amount.
 */
#include "domain/bookkeeping.h"

#include "domain/errors.h"
#include "domain/masterdata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace zf {

namespace {

constexpr long long kScale = Decimal::kScale;

// Rounds half away from zero for a positive divisor: 7/2 gives q 3 and r 1, and since 2·1 ≥ 2 the
// result becomes 4; −7/2 gives q −3 and |r| 1, so it becomes −4.
__int128 roundedDivideWide(__int128 n, __int128 d)
{
    __int128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    if (2 * r >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

// Narrows the result to 64 bits; timesRounded checks the range of the wide product itself.
long long roundedDivide(__int128 n, __int128 d)
{
    return static_cast<long long>(roundedDivideWide(n, d));
}

// Month must be 1–12. February has 29 days in years divisible by 4, except in centuries not
// divisible by 400.
int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// ---- posting ----

// A record a bill names: of the shop and in use.
RecordRef usable(BillRepository &repo, const std::string &table, const std::string &label, long long shopId,
                 long long id)
{
    // The record must exist for the shop and be in use; the refusal names the missing id, or the
    // disabled record's number and name.
    auto ref = repo.findRecord(table, shopId, id);
    if (!ref)
        throw refused(label + "不存在: " + std::to_string(id));
    if (!ref->inUse)
        throw refused(label + "已停用: " + ref->num + " " + ref->name);
    return *ref;
}

// The content of two bills compares equal when everything the sender chose is the same; what
// the service derives (party name, unit cost) and who sent it are not part of it.
bool sameContent(const BillRow &a, const BillRow &b)
{
    // Number and shop are already equal, since the stored bill was found by them; party name,
    // party type and user are left out of the comparison.
    return a.billType == b.billType && a.date == b.date && a.partyId == b.partyId &&
           a.warehouseId == b.warehouseId && a.payTypeId == b.payTypeId && a.payable == b.payable &&
           a.actual == b.actual && a.balance == b.balance && a.comment == b.comment;
}

// Returns when the shop has not used the number yet. The same bill again (a re-send after a
// lost reply) is answered as stored and changes nothing; anything else under the number is
// refused.
void requireNumberFree(BillRepository &repo, const BillRow &header, const std::vector<StoredLine> &lines)
{
    // Throws alreadyStored rather than refused only when both the header content and the stored
    // lines equal the new ones.
    const auto stored = repo.findBill(header.shopId, header.number);
    if (!stored)
        return;
    if (sameContent(stored->header, header) && stored->lines == lines)
        throw alreadyStored();
    throw refused("单据编号已存在: " + header.number);
}

// Writes a bill's header. The number was free when checked; a concurrent writer may have taken
// it since, and the unique key tells.
long long writeHeader(BillRepository &repo, const BillRow &header, const std::vector<StoredLine> &lines)
{
    // An empty id means the insert was rejected. Checking again tells a concurrent identical bill
    // (alreadyStored) from a different one; if no bill is found even then, the number is still
    // refused.
    auto billId = repo.insertBill(header);
    if (!billId) {
        requireNumberFree(repo, header, lines);
        throw refused("单据编号已存在: " + header.number);
    }
    return *billId;
}

// Stock rows are locked in product order so that concurrent writers never wait on each other
// in a cycle; a bill's account is touched after them for the same reason.
std::map<long long, StockRow> lockStocks(BillRepository &repo, long long shopId, long long warehouseId,
                                         const std::map<long long, RecordRef> &products)
{
    // The std::map iterates products by ascending id, which fixes the lock order.
    std::map<long long, StockRow> stocks;
    for (const auto &entry : products)
        stocks.emplace(entry.first, repo.lockStock(shopId, warehouseId, entry.first));
    return stocks;
}

void storeStocks(BillRepository &repo, long long shopId, const std::map<long long, StockRow> &stocks)
{
    // Quantities and costs that the lines changed in memory are written back once, after all the
    // lines.
    for (const auto &entry : stocks)
        repo.updateStock(shopId, entry.second.id, entry.second.quantity, entry.second.cost);
}

// Runs one posting in a transaction, again when PostgreSQL gives up on it as a conflict.
long long postWithRetries(Database::Lease &lease, const std::function<long long()> &postOnce)
{
    // Up to five attempts, each running postOnce from the start inside inTransaction. Errors other
    // than retryable conflicts, and the fifth failure, are rethrown to the caller.
    for (int attempt = 1;; ++attempt) {
        try {
            long long id = 0;
            Database::inTransaction(lease, [&] { id = postOnce(); });
            return id;
        } catch (const std::exception &e) {
            if (attempt >= 5 || !BillRepository::isRetryableConflict(e))
                throw;
        }
    }
}

// One bill written with its effects, step by step inside the caller's transaction.
class BillPosting
{
public:
    // m_in is held by reference, so the input must outlive the posting.
    BillPosting(Database::Lease &lease, long long shopId, const BillInput &in, bool allowNegativeStock)
        : m_repo(lease), m_shopId(shopId), m_in(in), m_rule(ruleOf(in.kind)),
          m_allowNegativeStock(allowNegativeStock)
    {
    }

    long long run()
    {
        // A repeat is recognised before any rule is checked again: the records it names may
        // have changed since it was stored.
        const std::vector<StoredLine> lines = storedLines();
        // At this point header() has no party name yet; sameContent ignores that field, so the
        // repeat check needs no reference lookups.
        requireNumberFree(m_repo, header(), lines);
        resolveReferences();
        // header() now carries the resolved party name.
        m_billId = writeHeader(m_repo, header(), lines);
        // Stock rows are locked only after the header is in, and always in product-id order.
        m_stocks = lockStocks(m_repo, m_shopId, m_in.warehouseId, m_products);
        int lineNo = 0;
        // Lines are numbered from 1 in input order.
        for (const BillLineInput &line : m_in.lines)
            applyLine(line, ++lineNo);
        storeStocks(m_repo, m_shopId, m_stocks);
        // Money is booked last, after the stock rows, keeping the lock order described above.
        bookMoney();
        return m_billId;
    }

private:
    // Every record the bill names must be the shop's and in use; what a kind needs is required.
    void resolveReferences()
    {
        // A warehouse is required only for kinds that move stock.
        if (m_rule.stockSign != 0) {
            if (m_in.warehouseId == 0)
                throw refused("仓库必须选择");
            m_warehouse = usable(m_repo, "warehouses", "仓库", m_shopId, m_in.warehouseId);
        }
        // Goods bills may name no party; payments and receipts must name one.
        if (m_in.partyId != 0) {
            const bool supplier = m_rule.party == PartyType::Supplier;
            m_partyName = usable(m_repo, supplier ? "suppliers" : "customers", supplier ? "供应商" : "客户",
                                 m_shopId, m_in.partyId)
                              .name;
        } else if (m_rule.stockSign == 0) {
            throw refused("单位必须选择");
        }
        // An account is needed whenever money moves on the bill, and always for payments and
        // receipts.
        if (m_in.payTypeId != 0)
            m_account = usable(m_repo, "pay_types", "收付款账户", m_shopId, m_in.payTypeId);
        else if (m_in.actual.millionths() != 0 || m_rule.stockSign == 0)
            throw refused("收付款账户必须选择");
        // A product that appears on several lines is looked up once; each of its lines then
        // applies to the same stock row in turn.
        for (const BillLineInput &line : m_in.lines)
            if (!m_products.count(line.productId))
                m_products.emplace(line.productId,
                                   usable(m_repo, "products", "商品", m_shopId, line.productId));
    }

    // The lines in the form they are stored, for the repeat check: product, quantity and price in
    // millionths, and the price as sent.
    std::vector<StoredLine> storedLines() const
    {
        std::vector<StoredLine> lines;
        lines.reserve(m_in.lines.size());
        for (const BillLineInput &line : m_in.lines)
            lines.push_back({line.productId, line.quantity.millionths(), line.price.millionths(), line.priceText});
        return lines;
    }

    BillRow header() const
    {
        BillRow bill;
        bill.shopId = m_shopId;
        bill.number = m_in.number;
        bill.billType = toWire(m_in.kind);
        bill.date = m_in.date;
        // The party type comes from the kind's rule, not from the input.
        bill.partyType = static_cast<int>(m_rule.party);
        bill.partyId = m_in.partyId;
        bill.partyName = m_partyName;
        bill.warehouseId = m_in.warehouseId;
        bill.payTypeId = m_in.payTypeId;
        bill.userId = m_in.userId;
        bill.payable = m_in.payable.millionths();
        bill.actual = m_in.actual.millionths();
        bill.balance = m_in.balance.millionths();
        bill.comment = m_in.comment;
        return bill;
    }

    // Moves the line's stock, costs it and writes the line and its movement.
    void applyLine(const BillLineInput &line, int lineNo)
    {
        StockRow &stock = m_stocks.at(line.productId);
        const long long quantity = line.quantity.millionths();
        // Example: a quantity of 2.5 is 2500000 millionths; a purchase records +2500000 and a sale
        // −2500000.
        const long long change = m_rule.stockSign * quantity;
        const long long before = stock.quantity;
        const long long after = before + change;
        // The resulting stock must stay within ±kMaxAmount in either direction; the flag tells
        // whether it went below.
        if (after > kMaxAmount || after < -kMaxAmount) {
            const RecordRef &p = m_products.at(line.productId);
            throw beyondLimit("库存数量",
                              p.num + " " + m_warehouse.name + " 现有 " +
                                  Decimal::fromMillionths(before).toString() + "，变动 " +
                                  Decimal::fromMillionths(change).toString(),
                              after < 0);
        }
        // Only issues can be refused for shortage: a receipt onto an already negative stock passes
        // even if the stock stays negative, and allowNegativeStock lifts the check.
        if (change < 0 && after < 0 && !m_allowNegativeStock) {
            const RecordRef &p = m_products.at(line.productId);
            throw refused("库存不足: " + p.num + " " + m_warehouse.name + " 现有 " +
                          Decimal::fromMillionths(before).toString());
        }
        const long long amount = lineAmount(line).millionths();
        long long unitCost = stock.cost;
        // Example of the average: 10 on hand at cost 4, bought 10 for 60, gives (10·4 + 60) / 20 =
        // 5. With nothing or less on hand, the line's price becomes the cost.
        if (m_in.kind == BillKind::Purchase) {
            // Moving weighted average; an oversold (negative) stock has no cost to average with.
            if (before > 0)
                stock.cost = roundedDivide(static_cast<__int128>(before) * stock.cost +
                                               static_cast<__int128>(amount) * kScale,
                                           after);
            else
                stock.cost = line.price.millionths();
            // A purchase line is costed at its own price; every other kind is costed at the
            // stock's unit cost as it stands, so a sale return comes back at the current cost, not
            // at the cost of the original sale.
            unitCost = line.price.millionths();
        }
        // The quantity is unsigned here, so costAmount is unsigned like amount; the movement's
        // record type and change carry the direction.
        const long long costAmount =
            timesRounded(line.quantity, Decimal::fromMillionths(unitCost)).millionths();
        // Updated in memory, so a later line for the same product starts from this quantity.
        stock.quantity = after;
        // The unit cost used is stored on the line beside the price.
        m_repo.insertLine(m_shopId, m_billId, lineNo, line.productId, quantity, line.price.millionths(),
                          unitCost, line.priceText);
        // The movement keeps the quantity before it, the signed change and both values, which the
        // reports sum by record type.
        m_repo.insertMovement({.shopId = m_shopId,
                               .billId = m_billId,
                               .number = m_in.number,
                               .recordType = recordTypeOf(m_in.kind),
                               .warehouseId = m_in.warehouseId,
                               .productId = line.productId,
                               .oldQuantity = before,
                               .changeQuantity = change,
                               .amount = amount,
                               .costAmount = costAmount,
                               .date = m_in.date,
                               .partyId = m_in.partyId});
    }

    void bookMoney()
    {
        // Nothing is booked without an account or without an actual sum.
        if (m_in.payTypeId == 0 || m_in.actual.millionths() == 0)
            return;
        // The actual sum is signed by the kind's money direction; a false result from addMoney
        // means the balance would pass ±kMaxAmount.
        if (!m_repo.addMoney(m_shopId, m_in.payTypeId, m_rule.moneySign * m_in.actual.millionths(),
                             kMaxAmount))
            throw badInput("收付款账户的金额将超出范围(-" + std::to_string(kMaxUnits) + "至" +
                           std::to_string(kMaxUnits) + "): " + m_account.name);
    }

    BillRepository m_repo;
    const long long m_shopId;
    const BillInput &m_in;
    const KindRule m_rule;
    const bool m_allowNegativeStock;

    RecordRef m_warehouse;
    std::string m_partyName;
    RecordRef m_account;
    std::map<long long, RecordRef> m_products; ///< by id: the order stock rows are locked in
    long long m_billId = 0;
    std::map<long long, StockRow> m_stocks;
};

long long postStocktakingOnce(Database::Lease &lease, long long shopId, const StocktakingInput &in)
{
    BillRepository repo(lease);
    BillRow header;
    header.shopId = shopId;
    header.number = in.number;
    header.billType = toWire(BillKind::Stocktaking);
    header.date = in.date;
    header.partyType = static_cast<int>(PartyType::None);
    header.warehouseId = in.warehouseId;
    header.userId = in.userId;
    header.comment = in.comment;
    std::vector<StoredLine> counted;
    counted.reserve(in.lines.size());
    for (const StocktakingLine &line : in.lines)
        counted.push_back({line.productId, line.counted.millionths(), 0, ""});
    // As with bills, the repeat check comes before any record is validated.
    requireNumberFree(repo, header, counted);

    if (in.warehouseId == 0)
        throw refused("仓库必须选择");
    usable(repo, "warehouses", "仓库", shopId, in.warehouseId);
    std::map<long long, RecordRef> products;
    for (const StocktakingLine &line : in.lines) {
        // Each product may appear on one line only; a second line for it is refused.
        const RecordRef product = usable(repo, "products", "商品", shopId, line.productId);
        if (!products.emplace(line.productId, product).second)
            throw refused("盘点明细中商品重复: " + product.num + " " + product.name);
    }

    // The header is written before any stock row is locked, as for bills.
    const long long billId = writeHeader(repo, header, counted);

    // The change is taken against the stock as it stands under the lock.
    std::map<long long, StockRow> stocks = lockStocks(repo, shopId, in.warehouseId, products);
    int lineNo = 0;
    for (const StocktakingLine &line : in.lines) {
        StockRow &stock = stocks.at(line.productId);
        const long long before = stock.quantity;
        const long long after = line.counted.millionths();
        // Example: a stock of 8 counted as 5 gives change −3, and the line stores 5.
        const long long change = after - before;
        // The line is stored even when nothing changed, together with the stock's unit cost.
        repo.insertLine(shopId, billId, ++lineNo, line.productId, after, 0, stock.cost, "");
        // An unchanged count writes no movement.
        if (change == 0)
            continue;
        // The gain or loss is valued at the stock's unit cost.
        const long long value = timesRounded(Decimal::fromMillionths(change < 0 ? -change : change),
                                             Decimal::fromMillionths(stock.cost))
                                    .millionths();
        // Example value: a loss of 3 at cost 4 is valued at 12 and stored as both amount and cost
        // amount; the sign stays on the change.
        repo.insertMovement({.shopId = shopId,
                             .billId = billId,
                             .number = in.number,
                             .recordType = recordTypeOf(BillKind::Stocktaking),
                             .warehouseId = in.warehouseId,
                             .productId = line.productId,
                             .oldQuantity = before,
                             .changeQuantity = change,
                             .amount = value,
                             .costAmount = value,
                             .date = in.date});
        // Only changed rows are updated in memory; storeStocks then writes back every locked row.
        stock.quantity = after;
    }
    storeStocks(repo, shopId, stocks);
    return billId;
}

// ---- reading ----

// Records named by id in a read request must be the shop's.
void requireOwn(BillRepository &repo, const std::string &table, long long id, long long shopId,
                const std::string &label)
{
    // Every id is checked as given, 0 included; here 0 is not taken as "no filter".
    if (!repo.owns(table, shopId, id))
        throw unauthorized(label + "不存在或不属于本店铺: " + std::to_string(id));
}

// One column of a report read from the store: its type and the expression that gives it.
template <typename Column> struct Selected
{
    Column column;
    ColumnType type;
    // SQL placed in the select list as written.
    std::string expr;
};

// A report's read, its columns listed in the order of their enum.
template <typename Column> struct ReportRead
{
    // Each column's position (Report::at) must equal the number of columns listed before it, so
    // the list is in enum order with none skipped, and the count must reach kColumns; otherwise
    // logic_error is thrown, on first use for the static reads.
    ReportRead(std::initializer_list<Selected<Column>> columns)
    {
        for (const Selected<Column> &c : columns) {
            if (Report<Column>::at(c.column) != types.size())
                throw std::logic_error("report columns out of order");
            types.push_back(c.type);
            exprs.push_back(c.expr);
        }
        if (types.size() != Report<Column>::kColumns)
            throw std::logic_error("report columns missing");
    }

    Report<Column> run(BillRepository &repo, const std::string &tail,
                       const std::vector<SqlValue> &binds) const
    {
        Report<Column> report;
        // Assigns the selected rows into the ResultRows part of the report.
        static_cast<ResultRows &>(report) = repo.select(types, exprs, tail, binds);
        return report;
    }

    // Parallel lists: types[i] is the type of exprs[i].
    std::vector<ColumnType> types;
    std::vector<std::string> exprs;
};

const ReportRead<StockColumn> &stockRead()
{
    using C = StockColumn;
    // Built on first use and shared by stock, eachStock, stockTypes and stockWarnings.
    static const ReportRead<StockColumn> read = {
        {C::StockId, ColumnType::Int, "s.id"},
        {C::ProductId, ColumnType::Int, "s.product_id"},
        {C::ProductNum, ColumnType::Text, "p.num"},
        {C::ProductName, ColumnType::Text, "p.name"},
        {C::Quantity, ColumnType::Amount, "s.quantity"},
        {C::CostPrice, ColumnType::Amount, "s.cost_price"},
        {C::MinSafe, ColumnType::Int, "s.min_safe"},
        {C::MaxSafe, ColumnType::Int, "s.max_safe"},
        {C::Warning, ColumnType::Int, "s.warning"},
        {C::BuyPrice, ColumnType::Amount, "p.buy_price"},
        {C::SalePrice, ColumnType::Amount, "p.sale_price"},
        {C::SmallPhoto, ColumnType::Text, "p.small_photo"},
        {C::SupplierId, ColumnType::Int, "p.supplier_id"},
        {C::WarehouseId, ColumnType::Int, "s.warehouse_id"},
        {C::WarehouseNum, ColumnType::Text, "w.num"},
        {C::WarehouseName, ColumnType::Text, "w.name"},
    };
    return read;
}

// Joins between a shop's tables match the shop as well as the id: that is what a database
// sharded by shop joins within one node, and what its keys (shop, id) are looked up by.
const char *kStockFrom = "FROM stocks s JOIN products p ON p.enterprise_id = s.enterprise_id AND p.id = s.product_id"
                         " JOIN warehouses w ON w.enterprise_id = s.enterprise_id AND w.id = s.warehouse_id"
                         " WHERE s.enterprise_id = ?";

// The engine's clause for byte-order sorting, appended after each text ORDER BY key so that lists
// sort the same on every engine.
std::string collate(Database::Lease &lease)
{
    return Database::byteOrder(lease.engine());
}

// The stock rows of a shop, of one warehouse or all (0), matching a search.
std::pair<std::string, std::vector<SqlValue>> stockQuery(Database::Lease &lease, BillRepository &repo,
                                                         long long shopId, long long warehouseId,
                                                         const std::string &search)
{
    std::string tail = kStockFrom;
    // One bind, the shop id, for the placeholder in kStockFrom.
    std::vector<SqlValue> binds = {shopId};
    if (warehouseId != 0) {
        requireOwn(repo, "warehouses", warehouseId, shopId, "仓库");
        // One warehouse holds one stock row per product: read along the shop's products in
        // number order, which is then the whole order, instead of sorting the joined rows.
        tail =
            "FROM products p JOIN stocks s ON s.enterprise_id = p.enterprise_id AND s.product_id = p.id"
            " AND s.warehouse_id = ? JOIN warehouses w ON w.enterprise_id = s.enterprise_id AND w.id = s.warehouse_id"
            " WHERE p.enterprise_id = ? AND s.enterprise_id = ?";
        // Binds follow the placeholders in order: the warehouse in the join, then the shop for
        // products and again for stocks.
        binds = {warehouseId, shopId, shopId};
    }
    if (!search.empty()) {
        tail += " AND (LOWER(p.num) LIKE LOWER(?) ESCAPE '\\' OR LOWER(p.name) LIKE LOWER(?) ESCAPE '\\'"
                " OR LOWER(p.barcode) LIKE LOWER(?) ESCAPE '\\')";
        // The same search pattern is bound once each for number, name and barcode.
        for (int i = 0; i < 3; ++i)
            binds.emplace_back(containsPattern(search));
    }
    // Product number orders the rows; across warehouses the warehouse number and stock id follow,
    // so the order is total.
    tail += " ORDER BY p.num" + collate(lease);
    if (warehouseId == 0)
        tail += ", w.num" + collate(lease) + ", s.id";
    return {tail, binds};
}

} // namespace

// The books must not hold a bill that contradicts itself. Clients form the payable from
// their own rounded line amounts (to four decimals), so a cent of difference is allowed.
void checkAgreesWithItself(const BillInput &bill)
{
    // kScale / 100 is 0.01 in millionths, that is 10000.
    constexpr long long kTolerance = kScale / 100;
    if (bill.payable.millionths() < 0)
        throw badInput("合计金额不能为负数: " + bill.payable.toString());
    // Summed wide, then held to kMaxAmount. Example: a payable of 10.00 against lines of 10.004 is
    // off by 0.004 and passes; lines of 10.02 are refused.
    __int128 lines = 0;
    for (const BillLineInput &line : bill.lines)
        lines += lineAmount(line).millionths();
    if (lines > kMaxAmount)
        throw beyondLimit("商品明细的金额之和", millionthsText(lines), false);
    const __int128 off = lines - bill.payable.millionths();
    if (off > kTolerance || off < -kTolerance)
        throw badInput("合计金额与商品明细的金额之和不符: 合计金额 " + bill.payable.toString() +
                       "，明细金额之和 " + millionthsText(lines));
    // The balance must equal payable minus actual, within the same cent.
    const Decimal expected = bill.payable - bill.actual;
    const long long balanceOff = bill.balance.millionths() - expected.millionths();
    if (balanceOff > kTolerance || balanceOff < -kTolerance)
        throw badInput("余额应为合计金额减实收付金额: 余额 " + bill.balance.toString() + "，应为 " +
                       expected.toString());
}

Decimal timesRounded(Decimal a, Decimal b)
{
    // Example: 2.5 × 1.2 is 2500000 × 1200000 = 3·10¹², divided by 10⁶ to 3000000, that is 3.
    const long long v = roundedDivide(static_cast<__int128>(a.millionths()) * b.millionths(), kScale);
    // The truncated wide product decides the range check; v is returned only after that check
    // passes.
    const __int128 check = static_cast<__int128>(a.millionths()) * b.millionths() / kScale;
    if (check > kMaxAmount || check < -kMaxAmount)
        throw beyondLimit("金额(数量×单价)", a.toString() + " × " + b.toString(), check < 0);
    return Decimal::fromMillionths(v);
}

Decimal lineAmount(const BillLineInput &line)
{
    // An explicit line amount overrides quantity × price but is held to the same range.
    if (line.amount) {
        if (line.amount->millionths() > kMaxAmount || line.amount->millionths() < -kMaxAmount)
            throw beyondLimit("金额(数量×单价)", line.amount->toString(), line.amount->millionths() < 0);
        return *line.amount;
    }
    return timesRounded(line.quantity, line.price);
}

std::string normalisedDateTime(const std::string &raw, const std::string &label)
{
    // Accepts yyyy-M-d with '-' or '/' (the same separator both times) and an optional time after
    // spaces or a 'T', as H:mm or H:mm:ss. The year must be from 1900, the day within its month
    // and the hour at most 23. The output is "yyyy-MM-dd HH:mm:ss", with a missing time written as
    // 00:00:00.
    const std::string text = trimmed(raw);
    if (text.empty())
        throw badInput(label + "不能为空");
    // bad only builds the exception; each failing check throws it.
    const auto bad = [&] { return badInput(label + "不是有效的日期: " + excerpt(text)); };
    std::size_t i = 0;
    // Reads at least minDigits and at most maxDigits digits starting at i; a fifth year digit is
    // left in place and then fails the separator check.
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
    // The time is optional; anything after the date must start with a space or a 'T'.
    if (i < text.size()) {
        if (text[i] != ' ' && text[i] != 'T')
            throw bad();
        while (i < text.size() && (text[i] == ' ' || text[i] == 'T'))
            ++i;
        hour = number(1, 2);
        expect(':');
        minute = number(2, 2);
        // Seconds are optional.
        if (i < text.size()) {
            expect(':');
            second = number(2, 2);
        }
    }
    // The whole text must be consumed, and every field must be in range.
    if (i != text.size() || year < 1900 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        throw bad();
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

long long Bookkeeping::post(Database::Lease &lease, long long shopId, const BillInput &bill, bool allowNegativeStock)
{
    // Each attempt constructs a fresh BillPosting, so no member state from a failed attempt
    // carries into the next one.
    return postWithRetries(lease, [&] { return BillPosting(lease, shopId, bill, allowNegativeStock).run(); });
}

long long Bookkeeping::postStocktaking(Database::Lease &lease, long long shopId, const StocktakingInput &input)
{
    return postWithRetries(lease, [&] { return postStocktakingOnce(lease, shopId, input); });
}

const std::vector<ColumnType> &Bookkeeping::stockTypes()
{
    return stockRead().types;
}

Report<StockColumn> Bookkeeping::stock(Database::Lease &lease, long long shopId, long long warehouseId,
                                       const std::string &search, bool withCost)
{
    BillRepository repo(lease);
    auto [tail, binds] = stockQuery(lease, repo, shopId, warehouseId, search);
    Report<StockColumn> rows = stockRead().run(repo, tail, binds);
    // Without withCost, the cost price column is blanked.
    if (!withCost)
        rows.blank({StockColumn::CostPrice});
    return rows;
}

void Bookkeeping::eachStock(Database::Lease &lease, long long shopId, long long warehouseId,
                            const std::string &search, const RowVisitor &visit)
{
    BillRepository repo(lease);
    auto [tail, binds] = stockQuery(lease, repo, shopId, warehouseId, search);
    // Rows go to visit as they are read, with no column types and no blanking.
    repo.each(stockRead().exprs, tail, binds, visit);
}

Report<StockColumn> Bookkeeping::stockWarnings(Database::Lease &lease, long long shopId, bool withCost)
{
    BillRepository repo(lease);
    std::string tail = std::string(kStockFrom) +
                       " AND s.warning = 1 AND (s.quantity < s.min_safe * 1000000 OR s.quantity > s.max_safe * 1000000)"
                       " ORDER BY p.num" + collate(lease) + ", w.num" + collate(lease) + ", s.id";
    Report<StockColumn> rows = stockRead().run(repo, tail, {shopId});
    if (!withCost)
        rows.blank({StockColumn::CostPrice});
    return rows;
}

void Bookkeeping::setStockWarning(Database::Lease &lease, long long shopId,
                                  const StockWarningSetting &setting)
{
    BillRepository repo(lease);
    // The stock row must be the shop's before its setting changes; the repository takes maxSafe
    // before minSafe.
    requireOwn(repo, "stocks", setting.stockId, shopId, "库存记录");
    repo.setStockWarning(shopId, setting.stockId, setting.maxSafe, setting.minSafe, setting.warning ? 1 : 0);
}

Report<MovementColumn> Bookkeeping::movements(Database::Lease &lease, long long shopId,
                                              const MovementQuery &query)
{
    BillRepository repo(lease);
    requireOwn(repo, "warehouses", query.warehouseId, shopId, "仓库");
    requireOwn(repo, "products", query.productId, shopId, "商品");
    using C = MovementColumn;
    // The inner select takes every movement up to the end day, so that earlier ones feed the
    // running sum; the outer WHERE then keeps only those from the start day. The binds follow that
    // order: shop, warehouse, product, end, start.
    static const ReportRead<MovementColumn> read = {
        {C::RecordId, ColumnType::Int, "r.id"},
        {C::RecordNum, ColumnType::Text, "r.record_num"},
        {C::RecordType, ColumnType::Int, "r.record_type"},
        {C::WarehouseId, ColumnType::Int, "r.warehouse_id"},
        {C::WarehouseName, ColumnType::Text, "w.name"},
        {C::ProductId, ColumnType::Int, "r.product_id"},
        {C::ProductName, ColumnType::Text, "p.name"},
        {C::ChangeQuantity, ColumnType::Amount, "r.change_quantity"},
        {C::OldQuantity, ColumnType::Amount, "r.running_old"},
        {C::Date, ColumnType::Text, "r.record_date"},
    };
    // The stock before each movement is the sum of the changes listed before it (by date, then
    // posting order), so the rows chain even when a bill was dated before ones already posted.
    return read.run(
        repo,
        "FROM (SELECT s.*, CAST(COALESCE(SUM(s.change_quantity) OVER (ORDER BY s.record_date, s.id"
        " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS BIGINT) AS running_old"
        " FROM stock_records s WHERE s.enterprise_id = ? AND s.warehouse_id = ? AND s.product_id = ?"
        " AND s.record_date <= ?) r"
        " JOIN warehouses w ON w.enterprise_id = r.enterprise_id AND w.id = r.warehouse_id"
        " JOIN products p ON p.enterprise_id = r.enterprise_id AND p.id = r.product_id"
        " WHERE r.record_date >= ? ORDER BY r.record_date, r.id",
        {shopId, query.warehouseId, query.productId, query.days.to, query.days.from});
}

Report<GoodsBillColumn> Bookkeeping::goodsBills(Database::Lease &lease, long long shopId,
                                                const GoodsBillQuery &query)
{
    const GoodsTrade trade = goodsTrade(query.sale);
    std::string tail = "FROM bills b LEFT JOIN warehouses w"
                       " ON w.enterprise_id = b.enterprise_id AND w.id = b.warehouse_id"
                       " LEFT JOIN users u ON u.enterprise_id = b.enterprise_id AND u.id = b.user_id"
                       " WHERE b.enterprise_id = ?";
    std::vector<SqlValue> binds = {shopId};
    // One kind when one is asked for; otherwise the side's goods kind and its return.
    if (query.kind) {
        tail += " AND b.bill_type = ?";
        binds.push_back(static_cast<long long>(toWire(*query.kind)));
    } else {
        tail += " AND b.bill_type IN (?, ?)";
        binds.push_back(static_cast<long long>(toWire(trade.bill)));
        binds.push_back(static_cast<long long>(toWire(trade.ret)));
    }
    if (!query.search.empty()) {
        tail += " AND LOWER(b.bill_num) LIKE LOWER(?) ESCAPE '\\'";
        binds.push_back(containsPattern(query.search));
    }
    // Sorted by date, then bill number in byte order, then id.
    tail += " ORDER BY b.bill_date, b.bill_num" + collate(lease) + ", b.id";
    // Returns are listed with their total negative and their type -1.
    const std::string isReturn = "b.bill_type = " + std::to_string(toWire(trade.ret));
    using C = GoodsBillColumn;
    // Not static, because its expressions depend on which side is asked.
    const ReportRead<GoodsBillColumn> read = {
        {C::Id, ColumnType::Int, "b.id"},
        {C::Num, ColumnType::Text, "b.bill_num"},
        {C::Date, ColumnType::Text, "b.bill_date"},
        {C::PartyId, ColumnType::Int, "b.party_id"},
        {C::PartyName, ColumnType::Text, "b.party_name"},
        {C::Type, ColumnType::Int, "CASE WHEN " + isReturn + " THEN -1 ELSE 1 END"},
        {C::TotalPrice, ColumnType::Number,
         "CASE WHEN " + isReturn + " THEN -b.payable_sum ELSE b.payable_sum END"},
        {C::WarehouseId, ColumnType::Int, "b.warehouse_id"},
        {C::WarehouseName, ColumnType::Text, "COALESCE(w.name, '')"},
        {C::UserId, ColumnType::Int, "b.user_id"},
        {C::UserName, ColumnType::Text, "COALESCE(u.user_name, '')"},
        {C::BillId, ColumnType::Int, "b.id"},
        {C::Comment, ColumnType::Text, "b.comment"},
    };
    BillRepository repo(lease);
    return read.run(repo, tail, binds);
}

Report<BillLineColumn> Bookkeeping::billLines(Database::Lease &lease, long long shopId, bool sale,
                                              long long billId, bool withPurchasePrices)
{
    BillRepository repo(lease);
    // The bill must exist for the shop and be a goods kind of the side asked; an unknown bill and
    // a bill of another kind get the same unauthorized error.
    const auto type = repo.billTypeOf(shopId, billId);
    const auto kind = type ? billKindFromWire(*type) : std::nullopt;
    if (!kind || !goodsTrade(sale).holds(*kind))
        throw unauthorized(std::string(sale ? "销售单" : "采购单") + "不存在或不属于本店铺: " +
                           std::to_string(billId));
    using C = BillLineColumn;
    static const ReportRead<BillLineColumn> lineRead = {
        {C::ProductId, ColumnType::Int, "l.product_id"}, {C::ProductNum, ColumnType::Text, "p.num"},
        {C::ProductName, ColumnType::Text, "p.name"},    {C::Quantity, ColumnType::Amount, "l.quantity"},
        {C::Price, ColumnType::Amount, "l.price"},       {C::SmallPhoto, ColumnType::Text, "p.small_photo"},
    };
    // The price as it was sent is read after the report's columns and folded into its price.
    ReportRead<BillLineColumn> read = lineRead;
    // price_text is appended as column kColumns, after every report column. After reading, it
    // replaces the price when it is non-empty and is then dropped from every row and from the
    // types.
    read.types.push_back(ColumnType::Text);
    read.exprs.push_back("l.price_text");
    Report<BillLineColumn> lines = read.run(
        repo,
        "FROM bill_lines l JOIN products p ON p.enterprise_id = l.enterprise_id AND p.id = l.product_id"
        " WHERE l.enterprise_id = ? AND l.bill_id = ? ORDER BY l.line_no",
        {shopId, billId});
    // A price reads back as it was sent; lines stored before the text was kept have only the
    // price in millionths.
    constexpr std::size_t priceText = Report<BillLineColumn>::kColumns;
    for (auto &row : lines.rows) {
        if (!row[priceText].empty())
            row[lines.at(C::Price)] = std::move(row[priceText]);
        row.pop_back();
    }
    lines.types.pop_back();
    // Purchase prices are blanked without withPurchasePrices; sale prices are always shown.
    if (!sale && !withPurchasePrices)
        lines.blank({C::Price});
    return lines;
}

Report<PaymentColumn> Bookkeeping::billPayment(Database::Lease &lease, long long shopId, long long billId)
{
    BillRepository repo(lease);
    using C = PaymentColumn;
    static const ReportRead<PaymentColumn> read = {
        {C::BillId, ColumnType::Int, "b.id"},
        {C::BillNum, ColumnType::Text, "b.bill_num"},
        {C::BillType, ColumnType::Int, "b.bill_type"},
        {C::PayTypeId, ColumnType::Int, "b.pay_type_id"},
        {C::PayTypeName, ColumnType::Text, "COALESCE(t.name, '')"},
        {C::PayableSum, ColumnType::Amount, "b.payable_sum"},
        {C::ActualSum, ColumnType::Amount, "b.actual_sum"},
        {C::BalanceSum, ColumnType::Amount, "b.balance_sum"},
    };
    // Reads a bill of any kind belonging to the shop; when none is found, the result is
    // unauthorized.
    Report<PaymentColumn> rows = read.run(repo,
                                          "FROM bills b LEFT JOIN pay_types t"
                                          " ON t.enterprise_id = b.enterprise_id AND t.id = b.pay_type_id"
                                          " WHERE b.id = ? AND b.enterprise_id = ?",
                                          {billId, shopId});
    if (rows.rows.empty())
        throw unauthorized("单据不存在或不属于本店铺: " + std::to_string(billId));
    return rows;
}

Report<ProductChangeColumn> Bookkeeping::productChanges(Database::Lease &lease, long long shopId,
                                                        const ProductChangeQuery &query, bool withCost,
                                                        bool withPurchasePrices)
{
    BillRepository repo(lease);
    requireOwn(repo, "warehouses", query.warehouseId, shopId, "仓库");

    // Per product, arrays of sums indexed by record type, so recordTypeOf picks a kind's entry
    // below.
    const std::map<long long, MovementSums> sums =
        repo.movementSums(shopId, query.warehouseId, query.days.from, query.days.to);
    std::vector<long long> ids;
    for (const auto &entry : sums)
        ids.push_back(entry.first);
    // Maps id to (number, name); the number is the sort key, the name the label.
    const auto names = repo.productNames(shopId, ids);
    // Rows in product-number order (byte order, as every other list).
    std::vector<std::pair<std::pair<std::string, long long>, const MovementSums *>> ordered;
    for (const auto &[id, s] : sums) {
        auto it = names.find(id);
        // Products with no name entry get an empty number and sort ahead of numbered ones; ties go
        // by id.
        ordered.push_back({{it == names.end() ? std::string() : it->second.first, id}, &s});
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });

    using C = ProductChangeColumn;
    using Rows = Report<ProductChangeColumn>;
    Rows out;
    // Every column but the name is an amount.
    out.types.assign(Rows::kColumns, ColumnType::Amount);
    out.types[Rows::at(C::ProductName)] = ColumnType::Text;
    // Sums of many movements may pass the range of one amount: they are formed and written wide.
    using Sums = std::array<__int128, Rows::kColumns>;
    Sums total{};
    auto emit = [&](const std::string &name, const Sums &v) {
        std::vector<std::string> row(Rows::kColumns);
        for (std::size_t c = 0; c < v.size(); ++c)
            row[c] = millionthsText(v[c]);
        row[Rows::at(C::ProductName)] = name;
        out.rows.push_back(std::move(row));
    };
    for (const auto &[key, sp] : ordered) {
        const MovementSums &m = *sp;
        const auto quantity = [&](BillKind kind) { return m.quantity[recordTypeOf(kind)]; };
        const auto amount = [&](BillKind kind) { return m.amount[recordTypeOf(kind)]; };
        const auto cost = [&](BillKind kind) { return m.cost[recordTypeOf(kind)]; };
        // Stored changes are signed: issues (sales, purchase returns) are negative.
        const __int128 sold = -quantity(BillKind::Sale), saleReturned = quantity(BillKind::SaleReturn);
        const __int128 bought = quantity(BillKind::Purchase),
                       purchaseReturned = -quantity(BillKind::PurchaseReturn);
        const __int128 saleQty = sold - saleReturned;
        const __int128 saleValue = amount(BillKind::Sale) - amount(BillKind::SaleReturn);
        const __int128 cogs = cost(BillKind::Sale) - cost(BillKind::SaleReturn);
        // Average unit cost of net sales, 0 when the net quantity is zero. Example: a cost of 30
        // over 4 sold gives 30·10⁶·10⁶ / 4·10⁶ = 7500000, that is 7.5.
        const __int128 avg = saleQty == 0 ? 0 : roundedDivideWide(cogs * kScale, saleQty);
        Sums v{};
        v[Rows::at(C::SoldQuantity)] = sold;
        v[Rows::at(C::SaleReturnedQuantity)] = saleReturned;
        v[Rows::at(C::BoughtQuantity)] = bought;
        v[Rows::at(C::PurchaseReturnedQuantity)] = purchaseReturned;
        // Sale and return values are stored unsigned; the net columns are their differences.
        v[Rows::at(C::SaleValue)] = amount(BillKind::Sale);
        v[Rows::at(C::SaleReturnValue)] = amount(BillKind::SaleReturn);
        v[Rows::at(C::NetSaleValue)] = saleValue;
        v[Rows::at(C::Margin)] = saleValue - cogs;
        v[Rows::at(C::NetSaleQuantity)] = saleQty;
        v[Rows::at(C::PurchaseValue)] = amount(BillKind::Purchase);
        v[Rows::at(C::PurchaseReturnValue)] = amount(BillKind::PurchaseReturn);
        v[Rows::at(C::NetPurchaseValue)] = amount(BillKind::Purchase) - amount(BillKind::PurchaseReturn);
        v[Rows::at(C::NetPurchaseQuantity)] = bought - purchaseReturned;
        v[Rows::at(C::AverageCost)] = avg;
        // The stocktaking change keeps its sign: a gain is positive, a loss negative.
        v[Rows::at(C::StocktakingChange)] = quantity(BillKind::Stocktaking);
        for (std::size_t c = 0; c < v.size(); ++c)
            total[c] += v[c];
        auto name = names.find(key.second);
        emit(name == names.end() ? std::string() : name->second.second, v);
    }
    // The client totals every column itself and drops this row; it sums like the client does.
    emit("合计", total);
    // Blanking runs after the total is built, so the total row is blanked as well.
    if (!withCost)
        out.blank({C::AverageCost, C::Margin});
    if (!withPurchasePrices)
        out.blank({C::PurchaseValue, C::PurchaseReturnValue, C::NetPurchaseValue});
    return out;
}

Report<CashFlowColumn> Bookkeeping::cashFlow(Database::Lease &lease, long long shopId,
                                             const CashFlowQuery &query)
{
    // Both ends of the date range are inclusive on the bill date.
    std::string tail = "FROM bills b LEFT JOIN users u ON u.enterprise_id = b.enterprise_id AND u.id = b.user_id"
                       " LEFT JOIN pay_types t ON t.enterprise_id = b.enterprise_id AND t.id = b.pay_type_id"
                       " WHERE b.enterprise_id = ? AND b.bill_date >= ? AND b.bill_date <= ?";
    std::vector<SqlValue> binds = {shopId, query.days.from, query.days.to};
    if (query.partyType != PartyType::None) {
        tail += " AND b.party_type = ?";
        binds.push_back(static_cast<long long>(query.partyType));
        // A party id is applied only together with a party type.
        if (query.partyId != 0) {
            tail += " AND b.party_id = ?";
            binds.push_back(query.partyId);
        }
    }
    // A stocktaking moves goods, not money.
    tail += " AND b.bill_type <> ?";
    binds.push_back(static_cast<long long>(toWire(BillKind::Stocktaking)));
    tail += " ORDER BY b.bill_date, b.bill_num" + collate(lease) + ", b.id";
    using C = CashFlowColumn;
    static const ReportRead<CashFlowColumn> read = {
        {C::BillId, ColumnType::Int, "b.id"},
        {C::BillNum, ColumnType::Text, "b.bill_num"},
        {C::Date, ColumnType::Text, "b.bill_date"},
        {C::UserId, ColumnType::Int, "b.user_id"},
        {C::UserName, ColumnType::Text, "COALESCE(u.user_name, '')"},
        {C::BillType, ColumnType::Int, "b.bill_type"},
        {C::PayTypeId, ColumnType::Int, "b.pay_type_id"},
        {C::PayTypeName, ColumnType::Text, "COALESCE(t.name, '')"},
        {C::PayableSum, ColumnType::Number, "b.payable_sum"},
        {C::ActualSum, ColumnType::Number, "b.actual_sum"},
        {C::PartyId, ColumnType::Int, "b.party_id"},
        {C::PartyName, ColumnType::Text, "b.party_name"},
        {C::PartyType, ColumnType::Int, "b.party_type"},
        {C::Comment, ColumnType::Text, "b.comment"},
    };
    BillRepository repo(lease);
    return read.run(repo, tail, binds);
}

Report<StatementColumn> Bookkeeping::statements(Database::Lease &lease, long long shopId,
                                                const StatementQuery &query)
{
    const bool supplier = query.partyType == PartyType::Supplier;
    const int partyType = static_cast<int>(query.partyType);
    // Owed: goods bills less their returns. Paid: what moved on those bills plus the payment
    // bills. Both are signed by the direction of the money for that party: what leaves the
    // shop is paid to a supplier, what comes in is paid by a customer. Summed wide: the bills
    // of years may pass the range of one amount.
    const int direction = supplier ? -1 : +1;
    struct Owed
    {
        __int128 payable = 0;
        __int128 actual = 0;
    };
    BillRepository repo(lease);
    std::map<long long, Owed> owed;
    for (const auto &[party, byType] : repo.partyBillSums(shopId, partyType)) {
        for (const auto &[type, sums] : byType) {
            const auto kind = billKindFromWire(type);
            // Only kinds that name this party type count; unknown type numbers are skipped.
            if (!kind || ruleOf(*kind).party != query.partyType)
                continue;
            const KindRule rule = ruleOf(*kind);
            Owed &o = owed[party];
            // Payments and receipts move no stock, so they add to actual only.
            if (rule.stockSign != 0)
                o.payable += direction * rule.moneySign * sums.payable;
            o.actual += direction * rule.moneySign * sums.actual;
        }
    }

    // The party list, optionally searched by name, ordered by number and then id.
    std::string tail = std::string("FROM ") + (supplier ? "suppliers" : "customers") + " x WHERE x.enterprise_id = ?";
    std::vector<SqlValue> binds = {shopId};
    if (!query.search.empty()) {
        tail += " AND LOWER(x.name) LIKE LOWER(?) ESCAPE '\\'";
        binds.push_back(containsPattern(query.search));
    }
    tail += " ORDER BY x.num" + collate(lease) + ", x.id";
    // Indices of the four selected columns, in select order.
    enum PartyField
    {
        Id,
        Num,
        Name,
        Valid
    };
    const ResultRows parties =
        repo.select({ColumnType::Int, ColumnType::Text, ColumnType::Text, ColumnType::Int},
                    {"x.id", "x.num", "x.name", "x.valid"}, tail, binds);

    using C = StatementColumn;
    using Rows = Report<StatementColumn>;
    Rows out;
    out.types.assign(Rows::kColumns, ColumnType::Number);
    out.types[Rows::at(C::PartyId)] = ColumnType::Int;
    out.types[Rows::at(C::PartyNum)] = ColumnType::Text;
    out.types[Rows::at(C::PartyName)] = ColumnType::Text;
    out.types[Rows::at(C::PartyType)] = ColumnType::Int;
    const std::string partyTypeText = std::to_string(partyType);
    for (const auto &party : parties.rows) {
        const auto it = owed.find(std::stoll(party[Id]));
        // Parties in use, and disabled ones that still have bills.
        if (party[Valid] != "0" && it == owed.end())
            continue;
        const Owed none;
        // A party listed without bills shows zeros.
        const Owed &o = it == owed.end() ? none : it->second;
        std::vector<std::string> row(Rows::kColumns);
        row[Rows::at(C::PartyId)] = party[Id];
        row[Rows::at(C::PartyNum)] = party[Num];
        row[Rows::at(C::PartyName)] = party[Name];
        row[Rows::at(C::PartyType)] = partyTypeText;
        row[Rows::at(C::Payable)] = millionthsText(o.payable);
        row[Rows::at(C::Actual)] = millionthsText(o.actual);
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace zf

/*
 * Posts about a month of generated bills for the demo shop, building each BillInput here and
 * handing it to Bookkeeping::post. lookUp first maps record numbers and account names to ids and
 * prices. dayAt, dateText and billNumber turn a day offset into bill date text and a bill number.
 * A fixed-seed generator gives the same quantities, picks and paid shares on every run, while the
 * dates follow the current clock. Opening purchases are posted first so that later sales find
 * stock, and a sale that fails with DomainError is dropped; the run ends by turning on the stock
 * warning for P012.
 */
#include "domain/demo_bills.h"

#include "domain/bookkeeping.h"
#include "domain/errors.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <random>

namespace zf {

namespace {

// Keys are record numbers ("P001", "S002", "W001") or account names, so bill lines can be written
// by readable key; buy and sale hold each product's suggested prices, and supplierOf may map to an
// empty string.
struct Ids
{
    std::map<std::string, long long> products, suppliers, customers, warehouses, accounts;
    std::map<std::string, Decimal> buy, sale;
    std::map<std::string, std::string> supplierOf; // product number → supplier number
};

// Passes isValid "0", which listFilter turns into includeDisabled false, so disabled products get
// no bills; column 0 is each kind's Key field, the record id.
Ids lookUp(Database::Lease &lease, long long shopId)
{
    Ids ids;
    auto fill = [&](const char *kindName, const char *numKey, std::map<std::string, long long> &into) {
        const Kind &kind = kindByName(kindName);
        for (const Record &r : MasterData::list(lease, kind, shopId, {{"isValid", "0"}}))
            into[r.values[kind.indexOf(numKey)]] = std::stoll(r.values[0]);
    };
    fill("Supplier", "supplierNum", ids.suppliers);
    fill("Customer", "customerNum", ids.customers);
    fill("Warehouse", "warehouseNum", ids.warehouses);
    fill("PayType", "payTypeName", ids.accounts);
    const Kind &product = kindByName("Product");
    for (const Record &r : MasterData::list(lease, product, shopId, {{"isValid", "0"}})) {
        const std::string num = r.values[product.indexOf("productNum")];
        ids.products[num] = std::stoll(r.values[0]);
        ids.buy[num] = *Decimal::parse(r.values[product.indexOf("buyPrice")]);
        ids.sale[num] = *Decimal::parse(r.values[product.indexOf("salePrice")]);
        // supplierNum is the joined COALESCE(s.num, ''), so a product without a supplier maps to
        // an empty string, which addDemoBills replaces with S004.
        ids.supplierOf[num] = r.values[product.indexOf("supplierNum")];
    }
    return ids;
}

// The moment `daysAgo` days before now at the given local hour and minute.
std::tm dayAt(int daysAgo, int hour, int minute)
{
    // The hour, minute and second are overwritten below, so only the calendar date of now minus
    // daysAgo × 86400 seconds is kept.
    std::time_t t = std::time(nullptr) - static_cast<std::time_t>(daysAgo) * 86400;
    std::tm tm{};
    // The fields are set directly without mktime, so only year through second are meaningful
    // afterwards; dateText and billNumber read nothing else.
    localtime_r(&t, &tm);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    return tm;
}

std::string dateText(const std::tm &tm)
{
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// The client's own numbering: prefix, date and time, then a sequence in place of milliseconds.
std::string billNumber(const char *prefix, const std::tm &tm, int seq)
{
    char out[64];
    // The sequence is not padded: prefix "CGRK" with seq 12 appends "12" after the fourteen date
    // and time digits.
    std::snprintf(out, sizeof out, "%s%04d%02d%02d%02d%02d%02d%d", prefix, tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, seq);
    return out;
}

} // namespace

void addDemoBills(Database::Lease &lease, long long shopId, long long userId)
{
    const Ids ids = lookUp(lease, shopId);
    // A fixed seed makes the draws below repeat on every run.
    std::mt19937 rng(20261213);
    // Shared by post and money and raised once per bill, so two bills at the same minute still get
    // different numbers.
    int seq = 0;
    // at() throws std::out_of_range when a demo warehouse or account is missing.
    const long long mainStore = ids.warehouses.at("W001"), shelf = ids.warehouses.at("W002");
    const long long cash = ids.accounts.at("现金"), wechat = ids.accounts.at("微信收款");

    auto post = [&](BillKind kind, const char *prefix, const std::tm &when, long long party, long long warehouse,
                    long long account, std::vector<BillLineInput> lines, int paidPercent) {
        BillInput bill;
        bill.kind = kind;
        bill.number = billNumber(prefix, when, ++seq);
        bill.date = dateText(when);
        bill.partyId = party;
        bill.warehouseId = warehouse;
        bill.userId = userId;
        bill.lines = std::move(lines);
        for (const BillLineInput &l : bill.lines)
            bill.payable = bill.payable + timesRounded(l.quantity, l.price);
        // The payable is cut to whole hundreds of millionths before scaling: 12.345678 at 60 gives
        // 12345678 / 100 = 123456, then × 60 = 7407360, which is 7.40736.
        bill.actual = Decimal::fromMillionths(bill.payable.millionths() / 100 * paidPercent);
        bill.balance = bill.payable - bill.actual;
        // A bill with nothing paid names no account.
        bill.payTypeId = bill.actual.millionths() == 0 ? 0 : account;
        try {
            Bookkeeping::post(lease, shopId, bill, false);
        } catch (const DomainError &) {
            // A random sale larger than what is left on the shelf is simply not made.
        }
    };
    // Money-only bills with no lines and no warehouse, paid in whole yuan; errors are not caught,
    // so a refused one stops addDemoBills.
    auto money = [&](BillKind kind, const char *prefix, const std::tm &when, long long party, long long account,
                     long long yuan) {
        BillInput bill;
        bill.kind = kind;
        bill.number = billNumber(prefix, when, ++seq);
        bill.date = dateText(when);
        bill.partyId = party;
        bill.payTypeId = account;
        bill.userId = userId;
        bill.actual = Decimal::fromInteger(yuan);
        bill.comment = "演示数据";
        Bookkeeping::post(lease, shopId, bill, false);
    };

    // Opening stock, one purchase per supplier into the main store and a few goods onto the shelf.
    std::map<std::string, std::vector<BillLineInput>> opening;
    // One line per product, grouped by supplier so each supplier gets a single opening bill; P012
    // gets only 6 units, every other product 40 to 99.
    for (const auto &[num, id] : ids.products) {
        const std::string supplier = ids.supplierOf.at(num).empty() ? "S004" : ids.supplierOf.at(num);
        const long long quantity = num == "P012" ? 6 : 40 + static_cast<long long>(rng() % 60);
        opening[supplier].push_back({id, Decimal::fromInteger(quantity), ids.buy.at(num)});
    }
    // Opening bills are stamped 09:07, 09:14, … in supplier-number order, thirty days ago.
    int minute = 0;
    for (auto &[supplier, lines] : opening)
        post(BillKind::Purchase, "CGRK", dayAt(30, 9, minute += 7), ids.suppliers.at(supplier), mainStore, cash,
             std::move(lines), supplier == "S003" ? 60 : 100);
    // The shelf warehouse gets only P001 and P004, which is why shelf sales below sell only P001.
    post(BillKind::Purchase, "CGRK", dayAt(30, 10, 30), ids.suppliers.at("S001"), shelf, wechat,
         {{ids.products.at("P001"), Decimal::fromInteger(48), ids.buy.at("P001")},
          {ids.products.at("P004"), Decimal::fromInteger(24), ids.buy.at("P004")}},
         100);

    // A month of trade: a few sales a day, weekly restocks, now and then a return or a payment.
    std::vector<std::string> selling;
    // P012 never sells at random, so its 6 units stay until the sale of 4 five days ago leaves
    // exactly 2.
    for (const auto &entry : ids.products)
        if (entry.first != "P012")
            selling.push_back(entry.first);
    std::vector<long long> customers;
    for (const auto &entry : ids.customers)
        customers.push_back(entry.second);
    // Days 29 down to 0, so the last bills fall on today.
    for (int day = 29; day >= 0; --day) {
        // One to three sales a day, each with one to three lines of one to five units.
        const int sales = 1 + static_cast<int>(rng() % 3);
        for (int s = 0; s < sales; ++s) {
            std::vector<BillLineInput> lines;
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int l = 0; l < count; ++l) {
                const std::string &num = selling[rng() % selling.size()];
                lines.push_back({ids.products.at(num), Decimal::fromInteger(1 + rng() % 5), ids.sale.at(num)});
            }
            // One sale in four goes to the shelf; its drawn lines are replaced by one P001 line,
            // but those draws still advance the generator.
            const bool onShelf = rng() % 4 == 0;
            if (onShelf)
                lines = {{ids.products.at("P001"), Decimal::fromInteger(1 + rng() % 3), ids.sale.at("P001")}};
            // Sale s of the day is stamped 10:15, 13:15 or 16:15; one in five is half paid.
            post(BillKind::Sale, "XSRK", dayAt(day, 10 + s * 3, 15), customers[rng() % customers.size()],
                 onShelf ? shelf : mainStore, rng() % 2 ? cash : wechat, std::move(lines), rng() % 5 == 0 ? 50 : 100);
        }
        // day % 7 == 3 picks days 24, 17, 10 and 3 for restocks; P002 comes in at 2.4 instead of
        // its suggested price.
        if (day % 7 == 3)
            post(BillKind::Purchase, "CGRK", dayAt(day, 8, 30), ids.suppliers.at("S001"), mainStore, cash,
                 {{ids.products.at("P001"), Decimal::fromInteger(24), ids.buy.at("P001")},
                  {ids.products.at("P002"), Decimal::fromInteger(24), *Decimal::parse("2.4")}},
                 100);
    }
    // These returns and the payments below use fixed dates and parties so that each bill kind
    // appears at least once.
    post(BillKind::PurchaseReturn, "CGTH", dayAt(20, 16, 0), ids.suppliers.at("S002"), mainStore, cash,
         {{ids.products.at("P005"), Decimal::fromInteger(4), ids.buy.at("P005")}}, 100);
    post(BillKind::SaleReturn, "XSTH", dayAt(12, 17, 10), ids.customers.at("C002"), mainStore, cash,
         {{ids.products.at("P009"), Decimal::fromInteger(2), ids.sale.at("P009")}}, 100);
    post(BillKind::Sale, "XSRK", dayAt(5, 15, 45), ids.customers.at("C004"), mainStore, wechat,
         {{ids.products.at("P012"), Decimal::fromInteger(4), ids.sale.at("P012")}}, 100);

    money(BillKind::SupplierPayment, "GYSFK", dayAt(22, 11, 0), ids.suppliers.at("S003"), cash, 300);
    money(BillKind::SupplierReceipt, "GYSTK", dayAt(19, 11, 20), ids.suppliers.at("S002"), cash, 15);
    money(BillKind::CustomerReceipt, "KHCK", dayAt(9, 14, 0), ids.customers.at("C003"), wechat, 120);
    money(BillKind::CustomerPayment, "KHTK", dayAt(3, 16, 30), ids.customers.at("C002"), cash, 10);

    // Two boxes of nuts left, under a safety stock of 5: the warning list shows it.
    const Report<StockColumn> nuts = Bookkeeping::stock(lease, shopId, mainStore, "P012", true);
    if (!nuts.rows.empty())
        Bookkeeping::setStockWarning(lease, shopId,
                                     {.stockId = std::stoll(nuts.value(0, StockColumn::StockId)),
                                      .maxSafe = 30,
                                      .minSafe = 5,
                                      .warning = true});
}

} // namespace zf

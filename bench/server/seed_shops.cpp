// Seeds many shops with a year of trade for the load proof, through the domain code the
// endpoints call: Accounts::createShop/createUser, MasterData::add, checkAgreesWithItself and
// Bookkeeping::post, each bill in its own transaction as from the endpoint.
//
// A request at a time over the network is far too slow for a thousand shops on a small machine,
// so by default each shop is first written that way into a scratch SQLite database in memory
// (the same statements the service sends to either engine), and its rows are then copied to the
// target in one transaction with multi-row inserts: every id moved by the shop's block
// (shop i: i × 100,000), the password hash replaced by one made with the service's settings.
// --direct posts straight into the target instead; the tests compare both ways row for row.
// On PostgreSQL the seeding sessions commit without waiting for the disk (synchronous_commit
// off), which changes when the rows reach the disk, not what they are.
//
// Shop i (from --first) gets the same master data and bills whatever the other shops are, so a
// database of 10 shops and one of 1,000 hold identical shops 1–10. Names carry the shop's
// number ("店0007商品0042"), so a reader can tell whose row it holds.
//
//   zf_seed_shops --db URL --shops N [--first 1] [--products 200-2000] [--lines-per-shop 2000]
//                 [--threads 2] [--password TEXT] [--seed 26] [--direct 1]
// Prints one line of JSON: shops, products, bills, lines, refused, seconds, cpuSeconds.
#include "domain/accounts.h"
#include "domain/bookkeeping.h"
#include "domain/errors.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "store/database.h"

#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zf;

namespace {

struct Options
{
    std::string db;
    int shops = 0;
    int first = 1;
    int minProducts = 200, maxProducts = 2000;
    int linesPerShop = 2000;
    int threads = 2;
    std::string password = "proof password 1";
    unsigned long long seed = 26;
    bool direct = false;
};

// Every id of a shop's rows lies in its own block, so copied shops never collide.
constexpr long long kIdBlock = 100000;
// The shop's tables in the order their references need, and the columns holding ids: "id" and
// every "…_id" (all of them name rows of the same shop, or 0 for none).
const char *const kShopTables[] = {"enterprises", "users",      "product_types", "suppliers",
                                   "customers",   "warehouses", "pay_types",     "products",
                                   "bills",       "bill_lines", "stocks",        "stock_records"};

struct Totals
{
    std::atomic<long long> products{0}, bills{0}, lines{0}, refused{0};
};

std::string tag(int shop)
{
    char out[16];
    std::snprintf(out, sizeof out, "%04d", shop);
    return out;
}

std::string shopName(int shop)
{
    return "压测店铺" + tag(shop);
}

// Day `day` (0–364) of 2026 at the given time, as bills store it.
std::string dateOf(int day, int hour, int minute)
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1 + day;
    tm.tm_hour = 12;
    timegm(&tm); // normalises the day of the year into month and day
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hour,
                  minute);
    return out;
}

long long addRecord(Database::Lease &lease, const char *kind, long long shopId, const Params &params)
{
    return MasterData::add(lease, kindByName(kind), shopId, params);
}

class ShopSeeder
{
public:
    ShopSeeder(Database &db, Accounts &accounts, const Options &o, Totals &totals, int shop)
        : m_db(db), m_accounts(accounts), m_o(o), m_totals(totals), m_shop(shop), m_tag(tag(shop)),
          m_rng(o.seed * 1000003ULL + static_cast<unsigned long long>(shop))
    {
    }

    void run()
    {
        m_shopId = m_accounts.createShop(shopName(m_shop), "0571-" + m_tag);
        m_userId = m_accounts.createUser({shopName(m_shop), "1", "店长" + m_tag, m_o.password, true, {}});
        Database::Lease lease(m_db);
        if (lease.engine() == Engine::PostgreSQL)
            lease.session() << "SET synchronous_commit = off";
        masterData(lease);
        trade(lease);
    }

    long long shopId() const { return m_shopId; }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    void masterData(Database::Lease &lease)
    {
        const Kind &typeKind = kindByName("ProductType");
        const std::string typeId = MasterData::list(lease, typeKind, m_shopId, {}).at(0).values[0];
        for (int i = 1, n = pick(2, 4); i <= n; ++i)
            m_warehouses.push_back(addRecord(lease, "Warehouse", m_shopId,
                                             {{"warehouseNum", "W" + std::to_string(i)},
                                              {"warehouseName", "店" + m_tag + "仓库" + std::to_string(i)}}));
        for (int i = 1, n = pick(3, 8); i <= n; ++i)
            m_suppliers.push_back(addRecord(lease, "Supplier", m_shopId,
                                            {{"supplierNum", "S" + std::to_string(i)},
                                             {"supplierName", "店" + m_tag + "供应商" + std::to_string(i)}}));
        for (int i = 1, n = pick(3, 10); i <= n; ++i)
            m_customers.push_back(addRecord(lease, "Customer", m_shopId,
                                            {{"customerNum", "C" + std::to_string(i)},
                                             {"customerName", "店" + m_tag + "客户" + std::to_string(i)}}));
        for (const char *name : {"现金", "银行", "微信收款"})
            m_payTypes.push_back(addRecord(lease, "PayType", m_shopId, {{"payTypeName", name}}));
        const int products = pick(m_o.minProducts, m_o.maxProducts);
        for (int i = 1; i <= products; ++i) {
            char num[16];
            std::snprintf(num, sizeof num, "P%04d", i);
            const long long buyCents = pick(50, 20000);
            const long long saleCents = buyCents + buyCents * pick(10, 60) / 100;
            Product p;
            p.buy = Decimal::fromMillionths(buyCents * 10000);
            p.sale = Decimal::fromMillionths(saleCents * 10000);
            p.id = addRecord(lease, "Product", m_shopId,
                             {{"productNum", num},
                              {"productName", "店" + m_tag + "商品" + std::string(num + 1)},
                              {"productTypeId", typeId},
                              {"supplierId", std::to_string(m_suppliers[i % m_suppliers.size()])},
                              {"barcode", "69" + m_tag + std::string(num + 1) + "0"},
                              {"buyPrice", p.buy.toString()},
                              {"salePrice", p.sale.toString()}});
            m_products.push_back(p);
        }
        m_totals.products += products;
    }

    struct Product
    {
        long long id = 0;
        Decimal buy, sale;
    };

    // A year of trade: opening purchases of the goods it sells, then purchases, sales, returns,
    // payments and receipts spread over the days, in date order, until the line budget is spent.
    void trade(Database::Lease &lease)
    {
        const std::size_t hot = std::min<std::size_t>(m_products.size(), 150);
        int budget = m_o.linesPerShop;
        // Opening stock: the goods the shop sells, 20 lines a bill, spread over the warehouses.
        std::vector<BillLineInput> lines;
        for (std::size_t i = 0; i < hot && budget > 0; ++i, --budget) {
            lines.push_back({m_products[i].id, Decimal::fromInteger(pick(200, 600)), m_products[i].buy});
            if (lines.size() == 20 || i + 1 == hot || budget == 1) {
                goods(lease, BillKind::Purchase, 0, 8, m_warehouses[i % m_warehouses.size()], std::move(lines), 0);
                lines.clear();
            }
        }
        int goodsBills = 0;
        while (budget > 0) {
            const int day = std::min(364, 1 + (m_o.linesPerShop - budget) * 364 / std::max(1, m_o.linesPerShop));
            const long long warehouse = m_warehouses[pick(0, static_cast<int>(m_warehouses.size()) - 1)];
            const int roll = pick(1, 100);
            const BillKind kind = roll <= 35   ? BillKind::Purchase
                                  : roll <= 39 ? BillKind::PurchaseReturn
                                  : roll <= 94 ? BillKind::Sale
                                               : BillKind::SaleReturn;
            const bool takes = kind == BillKind::Sale || kind == BillKind::PurchaseReturn;
            const int want = std::min(budget, pick(1, 20));
            std::vector<BillLineInput> bill;
            std::map<long long, bool> used;
            for (int tries = 0; static_cast<int>(bill.size()) < want && tries < want * 4; ++tries) {
                const std::size_t i = pick(1, 10) <= 8 ? pick(0, static_cast<int>(hot) - 1)
                                                       : pick(0, static_cast<int>(m_products.size()) - 1);
                const Product &p = m_products[i];
                if (used[p.id])
                    continue;
                const long long quantity = pick(1, 20);
                long long &stock = m_stock[{warehouse, p.id}];
                if (takes && stock < quantity)
                    continue;
                used[p.id] = true;
                const bool sale = kind == BillKind::Sale || kind == BillKind::SaleReturn;
                bill.push_back({p.id, Decimal::fromInteger(quantity), sale ? p.sale : p.buy});
            }
            if (bill.empty())
                continue; // nothing of it in that warehouse: another bill instead

            budget -= static_cast<int>(bill.size());
            goods(lease, kind, day, pick(8, 20), warehouse, std::move(bill), pick(0, 2) * 50);
            if (++goodsBills % 8 == 0)
                money(lease, day);
        }
    }

    void goods(Database::Lease &lease, BillKind kind, int day, int hour, long long warehouse,
               std::vector<BillLineInput> lines, int paidPercent)
    {
        const bool sale = kind == BillKind::Sale || kind == BillKind::SaleReturn;
        const bool returns = kind == BillKind::PurchaseReturn || kind == BillKind::SaleReturn;
        BillInput bill;
        bill.kind = kind;
        bill.number = std::string(sale ? (returns ? "XSTH" : "XSRK") : (returns ? "CGTH" : "CGRK")) + m_tag + "-" +
                      std::to_string(++m_seq);
        bill.date = dateOf(day, hour, pick(0, 59));
        bill.partyId = sale ? m_customers[pick(0, static_cast<int>(m_customers.size()) - 1)]
                            : m_suppliers[pick(0, static_cast<int>(m_suppliers.size()) - 1)];
        bill.warehouseId = warehouse;
        bill.userId = m_userId;
        bill.lines = std::move(lines);
        for (const BillLineInput &l : bill.lines)
            bill.payable = bill.payable + timesRounded(l.quantity, l.price);
        bill.actual = Decimal::fromMillionths(bill.payable.millionths() / 10000 * paidPercent);
        bill.balance = bill.payable - bill.actual;
        bill.payTypeId = bill.actual.millionths() == 0 ? 0 : m_payTypes[pick(0, 2)];
        if (post(lease, bill)) {
            const long long sign = kind == BillKind::Purchase || kind == BillKind::SaleReturn ? 1 : -1;
            for (const BillLineInput &l : bill.lines)
                m_stock[{warehouse, l.productId}] += sign * l.quantity.millionths() / Decimal::kScale;
            m_totals.lines += static_cast<long long>(bill.lines.size());
        }
    }

    void money(Database::Lease &lease, int day)
    {
        static const BillKind kinds[] = {BillKind::SupplierPayment, BillKind::SupplierReceipt,
                                         BillKind::CustomerReceipt, BillKind::CustomerPayment};
        const int k = pick(0, 9) < 8 ? (pick(0, 1) ? 0 : 2) : (pick(0, 1) ? 1 : 3);
        const bool supplier = k < 2;
        BillInput bill;
        bill.kind = kinds[k];
        bill.number = "ZJ" + m_tag + "-" + std::to_string(++m_seq);
        bill.date = dateOf(day, pick(8, 20), pick(0, 59));
        bill.partyId = supplier ? m_suppliers[pick(0, static_cast<int>(m_suppliers.size()) - 1)]
                                : m_customers[pick(0, static_cast<int>(m_customers.size()) - 1)];
        bill.payTypeId = m_payTypes[pick(0, 2)];
        bill.userId = m_userId;
        bill.actual = Decimal::fromMillionths(static_cast<long long>(pick(100, 500000)) * 10000);
        post(lease, bill);
    }

    bool post(Database::Lease &lease, const BillInput &bill)
    {
        try {
            if (!bill.lines.empty())
                checkAgreesWithItself(bill);
            Bookkeeping::post(lease, m_shopId, bill, false);
            ++m_totals.bills;
            return true;
        } catch (const DomainError &e) {
            // Not expected: the model keeps sales within stock. Counted and shown, never hidden.
            if (++m_totals.refused <= 10)
                std::cerr << "zf_seed_shops: " << shopName(m_shop) << " " << bill.number << ": " << e.what() << '\n';
            return false;
        }
    }

    Database &m_db;
    Accounts &m_accounts;
    const Options &m_o;
    Totals &m_totals;
    int m_shop;
    std::string m_tag;
    std::mt19937_64 m_rng;
    long long m_shopId = 0, m_userId = 0;
    int m_seq = 0;
    std::vector<long long> m_warehouses, m_suppliers, m_customers, m_payTypes;
    std::vector<Product> m_products;
    std::map<std::pair<long long, long long>, long long> m_stock; // whole units per warehouse and product
};

bool isIdColumn(const std::string &name)
{
    return name == "id" || (name.size() > 3 && name.compare(name.size() - 3, 3, "_id") == 0);
}

// Copies every row of the one shop in `scratch` to `target` with its ids moved by `offset`.
void copyShop(Database::Lease &scratch, Database::Lease &target, long long offset, const std::string &passwordHash)
{
    soci::session &from = scratch.session();
    soci::session &to = target.session();
    Database::inTransaction(target, [&] {
        for (const char *table : kShopTables) {
            std::vector<std::string> columns;
            {
                soci::rowset<soci::row> info = (from.prepare << "PRAGMA table_info(" << table << ")");
                for (const soci::row &r : info)
                    columns.push_back(r.get<std::string>(1));
            }
            std::string select = "SELECT ";
            for (std::size_t c = 0; c < columns.size(); ++c)
                select += (c ? ", CAST(" : "CAST(") + columns[c] + " AS TEXT)";
            select += std::string(" FROM ") + table + " ORDER BY id";
            std::vector<std::string> values;
            const std::size_t perRow = columns.size();
            const std::size_t rowsPerInsert = std::max<std::size_t>(1, 4000 / perRow);
            auto flush = [&] {
                if (values.empty())
                    return;
                std::string insert = std::string("INSERT INTO ") + table + " (";
                for (std::size_t c = 0; c < perRow; ++c)
                    insert += (c ? ", " : "") + columns[c];
                insert += ") VALUES ";
                int n = 0;
                for (std::size_t r = 0; r < values.size() / perRow; ++r) {
                    insert += r ? ", (" : "(";
                    for (std::size_t c = 0; c < perRow; ++c)
                        insert += (c ? ", :v" : ":v") + std::to_string(n++);
                    insert += ")";
                }
                soci::statement st(to);
                for (std::string &v : values)
                    st.exchange(soci::use(v));
                st.alloc();
                st.prepare(insert);
                st.define_and_bind();
                st.execute(true);
                values.clear();
            };
            soci::rowset<soci::row> rows = (from.prepare << select);
            for (const soci::row &r : rows) {
                for (std::size_t c = 0; c < perRow; ++c) {
                    std::string v = r.get<std::string>(c);
                    if (isIdColumn(columns[c]) && v != "0")
                        v = std::to_string(std::stoll(v) + offset);
                    else if (columns[c] == "password_hash")
                        v = passwordHash;
                    if (columns[c] == "id" && std::stoll(r.get<std::string>(c)) >= kIdBlock)
                        throw std::runtime_error(std::string("a shop holds too many rows in ") + table);
                    values.push_back(std::move(v));
                }
                if (values.size() / perRow == rowsPerInsert)
                    flush();
            }
            flush();
        }
    });
}

// Moves PostgreSQL's id sequences past the copied ids; SQLite takes the largest id anyway.
void advanceSequences(Database::Lease &target)
{
    if (target.engine() != Engine::PostgreSQL)
        return;
    for (const char *table : kShopTables)
        target.session() << "SELECT setval(pg_get_serial_sequence('" << table << "', 'id'), "
                         << "GREATEST(1, (SELECT COALESCE(MAX(id), 0) FROM " << table << ")))";
}

bool parseArgs(int argc, char **argv, Options &o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--db")
            o.db = value;
        else if (key == "--shops")
            o.shops = std::stoi(value);
        else if (key == "--first")
            o.first = std::stoi(value);
        else if (key == "--products") {
            const auto dash = value.find('-');
            o.minProducts = std::stoi(value.substr(0, dash));
            o.maxProducts = dash == std::string::npos ? o.minProducts : std::stoi(value.substr(dash + 1));
        } else if (key == "--lines-per-shop")
            o.linesPerShop = std::stoi(value);
        else if (key == "--threads")
            o.threads = std::stoi(value);
        else if (key == "--password")
            o.password = value;
        else if (key == "--seed")
            o.seed = std::stoull(value);
        else if (key == "--direct")
            o.direct = value == "1";
        else
            return false;
    }
    return argc % 2 == 1 && !o.db.empty() && o.shops > 0 && o.first > 0 && o.minProducts > 0 &&
           o.maxProducts >= o.minProducts && o.linesPerShop > 0 && o.threads > 0;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    try {
        if (!parseArgs(argc, argv, o)) {
            std::cerr << "usage: zf_seed_shops --db URL --shops N [--first 1] [--products 200-2000]"
                         " [--lines-per-shop 2000] [--threads 2] [--password TEXT] [--seed 26]\n";
            return 2;
        }
    } catch (const std::exception &) {
        std::cerr << "zf_seed_shops: a number is not valid\n";
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        Database db(DatabaseUrl::parse(o.db), static_cast<std::size_t>(o.threads) + 2);
        db.migrate();
        Accounts accounts(db, {});
        const std::string passwordHash = accounts.hashPassword(o.password);
        // The scratch databases' users get the cheapest hash; the copy replaces it.
        AccountsConfig cheap;
        cheap.opsLimit = 1;
        cheap.memLimit = 8192;
        Totals totals;
        std::atomic<int> next{o.first};
        std::mutex failed;
        std::string failure;
        std::vector<std::thread> workers;
        for (int t = 0; t < o.threads; ++t)
            workers.emplace_back([&] {
                for (int shop; (shop = next++) < o.first + o.shops;) {
                    try {
                        if (o.direct) {
                            ShopSeeder(db, accounts, o, totals, shop).run();
                            continue;
                        }
                        Database scratch(DatabaseUrl::parse("sqlite::memory:"), 1);
                        {
                            Database::Lease lease(scratch);
                            lease.session() << "PRAGMA synchronous=OFF";
                        }
                        scratch.migrate();
                        Accounts scratchAccounts(scratch, cheap);
                        ShopSeeder seeder(scratch, scratchAccounts, o, totals, shop);
                        seeder.run();
                        if (seeder.shopId() != 1)
                            throw std::runtime_error("the scratch shop is not the first");
                        Database::Lease from(scratch), to(db);
                        if (to.engine() == Engine::PostgreSQL)
                            to.session() << "SET synchronous_commit = off";
                        copyShop(from, to, shop * kIdBlock, passwordHash);
                    } catch (const std::exception &e) {
                        std::lock_guard lock(failed);
                        failure = shopName(shop) + ": " + e.what();
                        next = o.first + o.shops;
                    }
                }
            });
        for (auto &w : workers)
            w.join();
        {
            Database::Lease lease(db);
            advanceSequences(lease);
        }
        if (!failure.empty()) {
            std::cerr << "zf_seed_shops: " << db.url().scrubbed(failure) << '\n';
            return 1;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("{\"shops\": %d, \"products\": %lld, \"bills\": %lld, \"lines\": %lld, \"refused\": %lld, "
                    "\"seconds\": %.1f, \"cpuSeconds\": %.1f}\n",
                    o.shops, totals.products.load(), totals.bills.load(), totals.lines.load(), totals.refused.load(),
                    seconds, cpuSeconds());
        return totals.refused > 0 ? 1 : 0;
    } catch (const std::exception &e) {
        std::cerr << "zf_seed_shops: " << e.what() << '\n';
        return 1;
    }
}

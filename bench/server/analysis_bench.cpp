// The business analysis over a year of 1,000,000 movements: each view of one month, over HTTP.
// Runs on a SQLite file, and on PostgreSQL too when ZF_BENCH_PG_URL names a server (a
// database is made there for the run and dropped again).
#include "domain/bill_kind.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "harness/served_service.h"
#include "store/bill_repository.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>

#include <sys/resource.h>

namespace zf {
namespace {

constexpr long long kMovements = 1000000;
constexpr int kProducts = 1000, kTypes = 10, kSuppliers = 50, kCustomers = 300, kWarehouses = 3;

/// A served shop with a year of history, one per engine, made on first use.
class YearShop
{
public:
    static YearShop &get(const std::string &engine)
    {
        static std::map<std::string, std::unique_ptr<YearShop>> shops;
        auto &shop = shops[engine];
        if (!shop)
            shop.reset(new YearShop(engine));
        return *shop;
    }

    std::string post(const std::vector<std::pair<std::string, std::string>> &lines)
    {
        auto all = lines;
        all.emplace_back("enterpriseId", std::to_string(m_shop));
        auto res = m_client->Post("/getBusinessAnalysis.do", {{"Authorization", "Bearer " + m_token}},
                                  encodeForm(all), "application/x-www-form-urlencoded");
        if (!res || res->status != 200 || res->body.find("\"returnCode\":10001") == std::string::npos)
            throw std::runtime_error("getBusinessAnalysis.do failed: " + (res ? res->body : httplib::to_string(res.error())));
        return res->body;
    }

    std::string warehouse, customer, productType;

private:
    explicit YearShop(const std::string &engine)
    {
        ServedOptions options;
        options.engine = engine;
        options.folderPrefix = "zf-bench-analysis-";
        options.threads = 2;
        m_served = std::make_unique<ServedService>(options);
        Accounts &accounts = m_served->service().accounts();
        m_shop = accounts.createShop("分析店铺", "");
        accounts.createUser({"分析店铺", "1", "店长", "bench password", true, {}});
        m_token = accounts.login("分析店铺", "1", "bench password").token;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_served->port());
        m_client->set_read_timeout(60, 0);
        seed();
    }

    // Master records through the domain, the year of movements through the bulk path that
    // writes what posting bills writes: ten lines a bill, of one party, warehouse and day.
    void seed()
    {
        Database::Lease lease(m_served->db());
        const std::string shop = std::to_string(m_shop);
        auto add = [&](const char *kind, Params p) {
            p["enterpriseId"] = shop;
            return MasterData::add(lease, kindByName(kind), m_shop, p);
        };
        std::vector<long long> types, products, suppliers, customers, warehouses;
        for (int i = 0; i < kTypes; ++i)
            types.push_back(add("ProductType", {{"productTypeName", "类型" + std::to_string(i)}}));
        for (int i = 0; i < kSuppliers; ++i)
            suppliers.push_back(add("Supplier", {{"supplierNum", "S" + std::to_string(1000 + i)}, {"supplierName", "供应商" + std::to_string(i)}}));
        for (int i = 0; i < kCustomers; ++i)
            customers.push_back(add("Customer", {{"customerNum", "C" + std::to_string(1000 + i)}, {"customerName", "客户" + std::to_string(i)}}));
        for (int i = 0; i < kWarehouses; ++i)
            warehouses.push_back(add("Warehouse", {{"warehouseNum", "W" + std::to_string(i)}, {"warehouseName", "仓库" + std::to_string(i)}}));
        for (int i = 0; i < kProducts; ++i)
            products.push_back(add("Product", {{"productNum", "P" + std::to_string(100000 + i)},
                                               {"productName", "商品" + std::to_string(i)},
                                               {"productTypeId", std::to_string(types[i % kTypes])}}));
        warehouse = std::to_string(warehouses[0]);
        customer = std::to_string(customers[0]);
        productType = std::to_string(types[0]);

        std::mt19937 rng(7);
        static const BillKind goods[] = {BillKind::Purchase, BillKind::PurchaseReturn, BillKind::Sale,
                                         BillKind::Sale, BillKind::Sale, BillKind::SaleReturn};
        const auto last = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31};
        std::vector<MovementRow> rows;
        rows.reserve(kMovements);
        MovementRow m;
        for (long long i = 0; i < kMovements; ++i) {
            if (i % 10 == 0) {
                const BillKind kind = goods[rng() % 6];
                const bool purchase = kind == BillKind::Purchase || kind == BillKind::PurchaseReturn;
                m.shopId = m_shop;
                m.billId = 1 + i / 10;
                m.number = "B" + std::to_string(i / 10);
                m.recordType = recordTypeOf(kind);
                m.warehouseId = warehouses[rng() % warehouses.size()];
                m.partyId = purchase ? suppliers[rng() % suppliers.size()] : customers[rng() % customers.size()];
                const auto day = std::chrono::year_month_day{last - std::chrono::days{364 - i * 365 / kMovements}};
                const long long second = i / 10 % 36000 + 28800;
                char date[40];
                std::snprintf(date, sizeof date, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(day.year()),
                              static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), second / 3600,
                              second / 60 % 60, second % 60);
                m.date = date;
            }
            const int sign = ruleOf(static_cast<BillKind>(m.recordType)).stockSign;
            m.productId = products[rng() % products.size()];
            const long long quantity = (1 + rng() % 20) * 1000000;
            m.oldQuantity = 0;
            m.changeQuantity = sign * quantity;
            m.amount = quantity / 1000000 * static_cast<long long>(3000000 + rng() % 5000000);
            m.costAmount = quantity / 1000000 * 2500000;
            rows.push_back(m);
        }
        Database::inTransaction(lease, [&] {
            BillRepository(lease).insertMovements(rows);
            insertBills(lease, rows);
        });
        // What autovacuum (PostgreSQL) or a maintenance run (SQLite) leaves behind.
        lease.session() << (lease.engine() == Engine::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE");
    }

    // The header of each bill the movements name, as posting writes it (the bill view reads them).
    void insertBills(Database::Lease &lease, const std::vector<MovementRow> &rows)
    {
        std::vector<long long> id, shop, party, wh;
        std::vector<int> type, partyType;
        std::vector<std::string> num, date;
        auto flush = [&] {
            if (id.empty())
                return;
            lease.session() << "INSERT INTO bills (id, enterprise_id, bill_num, bill_type, bill_date, party_type,"
                               " party_id, warehouse_id) VALUES (:id, :shop, :num, :type, :date, :ptype, :party, :wh)",
                soci::use(id), soci::use(shop), soci::use(num), soci::use(type), soci::use(date),
                soci::use(partyType), soci::use(party), soci::use(wh);
            for (auto *v : {&id, &shop, &party, &wh})
                v->clear();
            type.clear();
            partyType.clear();
            num.clear();
            date.clear();
        };
        for (std::size_t i = 0; i < rows.size(); i += 10) {
            const MovementRow &m = rows[i];
            id.push_back(m.billId);
            shop.push_back(m.shopId);
            num.push_back(m.number);
            type.push_back(m.recordType);
            date.push_back(m.date);
            partyType.push_back(m.recordType <= 2 ? 1 : 2);
            party.push_back(m.partyId);
            wh.push_back(m.warehouseId);
            if (id.size() == 2000)
                flush();
        }
        flush();
    }

    std::unique_ptr<ServedService> m_served;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    long long m_shop = 0;
};

std::vector<std::string> engines()
{
    std::vector<std::string> out = {"sqlite"};
    if (const char *pg = std::getenv("ZF_BENCH_PG_URL"); pg && *pg) {
        ::setenv("ZF_TEST_PG_URL", pg, 1);
        out.push_back("postgresql");
    }
    return out;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// One month of the year (December) in `view`, with the extra form lines `more` refer to.
void monthView(benchmark::State &state, const std::string &engine, const std::string &view, const std::string &more)
{
    YearShop &shop = YearShop::get(engine);
    std::vector<std::pair<std::string, std::string>> lines = {
        {"startDate", "2026-12-01"}, {"endDate", "2026-12-31"}, {"view", view}};
    if (more == "warehouse")
        lines.emplace_back("warehouseId", shop.warehouse);
    else if (more == "customer")
        lines.insert(lines.end(), {{"partyType", "2"}, {"partyId", shop.customer}});
    else if (more == "productType")
        lines.emplace_back("productTypeId", shop.productType);
    else if (!more.empty())
        lines.emplace_back("orderBy", more);
    std::size_t bytes = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const std::string body = shop.post(lines);
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    // The service runs in this process: its CPU beside the wall time, which other work on the
    // machine stretches (a PostgreSQL server's own CPU is not in it).
    state.counters["process_cpu_ms"] =
        (processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(state.iterations());
}

const bool registered = [] {
    const std::pair<const char *, const char *> views[] = {
        {"day", ""},           {"week", ""},           {"month", ""},
        {"product", "saleAmount"}, {"product", "saleQuantity"}, {"product", "grossProfit"},
        {"supplier", ""},      {"customer", ""},      {"day", "warehouse"},
        {"day", "customer"},   {"product", "productType"}, {"bill", "customer"},
    };
    for (const std::string &engine : engines())
        for (auto [view, more] : views) {
            const std::string name = "BM_AnalysisMonthOfAYear/" + engine + "/" + view + (*more ? std::string("/") + more : "");
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) { monthView(state, engine, view, more); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(10)
                ->Repetitions(3)
                ->ReportAggregatesOnly(true);
        }
    return true;
}();

} // namespace
} // namespace zf

BENCHMARK_MAIN();

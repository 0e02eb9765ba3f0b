// Bookkeeping speed over HTTP on a SQLite file (WAL, synchronous=FULL): writing a bill,
// listing a large stock, and the purchase–sale–stock summary over a long history.
#include "domain/bookkeeping.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "harness/served_service.h"
#include "store/bill_repository.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <soci/soci.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace zf {
namespace {

/// A served database with one shop, shared by the benchmarks of this run.
class BenchShop
{
public:
    static BenchShop &get()
    {
        static BenchShop shop;
        return shop;
    }

    /// Posts form lines over HTTP; returns the reply body. `ownConnection` uses a connection of
    /// its own, for a second writer on another thread.
    std::string post(const std::string &endpoint, const std::vector<std::pair<std::string, std::string>> &lines,
                     bool ownConnection = false)
    {
        const std::string body = encodeForm(lines);
        std::unique_ptr<httplib::Client> own;
        if (ownConnection) {
            own = std::make_unique<httplib::Client>("127.0.0.1", m_served->port());
            own->set_read_timeout(60, 0);
        }
        auto res = (own ? own : m_client)->Post(("/" + endpoint + "?").c_str(), {{"Authorization", "Bearer " + m_token}}, body,
                                  "application/x-www-form-urlencoded");
        if (!res || res->status != 200 || res->body.find("\"returnCode\":10001") == std::string::npos)
            throw std::runtime_error(endpoint + " failed: " + (res ? res->body : httplib::to_string(res.error())));
        return res->body;
    }

    Database &db() { return m_served->db(); }
    long long shop() const { return m_shop; }
    std::string shopText() const { return std::to_string(m_shop); }

    /// Adds `count` products in one transaction; returns their ids.
    std::vector<long long> addProducts(int count, const std::string &prefix)
    {
        Database::Lease lease(db());
        std::vector<long long> ids;
        Database::inTransaction(lease, [&] {
            for (int i = 0; i < count; ++i) {
                long long id = 0;
                std::string num = prefix + std::to_string(100000 + i), name = "商品" + num;
                lease.session() << "INSERT INTO products (enterprise_id, num, name, product_type_id, buy_price, sale_price)"
                                   " VALUES (:s, :n, :m, :t, 1000000, 2000000) RETURNING id",
                    soci::use(m_shop), soci::use(num), soci::use(name), soci::use(m_type), soci::into(id);
                ids.push_back(id);
            }
        });
        return ids;
    }

    long long addWarehouse(const std::string &num)
    {
        Database::Lease lease(db());
        return MasterData::add(lease, kindByName("Warehouse"), m_shop,
                               {{"warehouseNum", num}, {"warehouseName", "仓库" + num}});
    }

    long long userId() const { return m_userId; }
    std::string supplier, account;

private:
    BenchShop()
    {
        ServedOptions options;
        options.folderPrefix = "zf-bench-";
        options.poolSize = 4;
        options.threads = 2;
        m_served = std::make_unique<ServedService>(options);
        Accounts &accounts = m_served->service().accounts();
        m_shop = accounts.createShop("基准店铺", "");
        accounts.createUser({"基准店铺", "1", "店长", "bench password", true, {}});
        auto login = accounts.login("基准店铺", "1", "bench password");
        m_token = login.token;
        m_userId = login.user.id;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_served->port());
        m_client->set_read_timeout(60, 0);

        Database::Lease lease(db());
        m_type = std::stoll(MasterData::list(lease, kindByName("ProductType"), m_shop, {})[0].values[0]);
        supplier = std::to_string(MasterData::add(lease, kindByName("Supplier"), m_shop,
                                                  {{"supplierNum", "S1"}, {"supplierName", "供应商"}}));
        account = std::to_string(MasterData::add(lease, kindByName("PayType"), m_shop, {{"payTypeName", "现金"}}));
    }

    std::unique_ptr<ServedService> m_served;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    long long m_shop = 0, m_type = 0, m_userId = 0;
};

void BM_AddPurchaseBill20Lines(benchmark::State &state)
{
    BenchShop &shop = BenchShop::get();
    static const std::vector<long long> products = shop.addProducts(20, "B");
    static const long long warehouse = shop.addWarehouse("WB");
    std::string details = "[";
    for (std::size_t i = 0; i < products.size(); ++i)
        details += std::string(i ? "," : "") + "\r\n  {\r\n    \"productId\":\"" + std::to_string(products[i]) +
                   "\",\r\n    \"purchaseQuantity\":\"3\",\r\n    \"purchasePrice\":\"2.35\"\r\n  }";
    details += "\r\n]";
    static int number = 0;
    for (auto _ : state) {
        shop.post("addPurchaseBill.do", {{"purchaseNum", "CGRK" + std::to_string(++number)},
                                         {"purchaseDate", "2026-03-05 10:00:00"},
                                         {"supplierId", shop.supplier},
                                         {"purchaseType", "1"},
                                         {"warehouseId", std::to_string(warehouse)},
                                         {"userId", std::to_string(shop.userId())},
                                         {"payTypeId", shop.account},
                                         {"supplierName", "供应商"},
                                         {"payableSum", "141"},
                                         {"actualSum", "141"},
                                         {"balanceSum", "0"},
                                         {"comment", ""},
                                         {"enterpriseId", shop.shopText()},
                                         {"purchaseDetails", details}});
    }
}
BENCHMARK(BM_AddPurchaseBill20Lines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(100)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The largest bill there is (the bulk import's 10,000 rows) and how long it keeps another
// writer waiting: a one-line bill sent the given milliseconds after it starts.
void BM_AddPurchaseBill10000LinesWithAnotherWriter(benchmark::State &state)
{
    BenchShop &shop = BenchShop::get();
    static const std::vector<long long> products = shop.addProducts(1000, "M");
    static const long long warehouse = shop.addWarehouse("WL");
    auto details = [&](int lines) {
        std::string out = "[";
        for (int i = 0; i < lines; ++i)
            out += std::string(i ? "," : "") + "\r\n  {\r\n    \"productId\":\"" + std::to_string(products[i % 1000]) +
                   "\",\r\n    \"purchaseQuantity\":\"3\",\r\n    \"purchasePrice\":\"2.35\"\r\n  }";
        return out + "\r\n]";
    };
    static const std::string big = details(10000), small = details(1);
    static int number = 0;
    auto bill = [&](const std::string &lines, const std::string &payable, bool ownConnection) {
        shop.post("addPurchaseBill.do", {{"purchaseNum", "CGRK-L" + std::to_string(++number)},
                                         {"purchaseDate", "2026-03-05 10:00:00"},
                                         {"supplierId", shop.supplier},
                                         {"purchaseType", "1"},
                                         {"warehouseId", std::to_string(warehouse)},
                                         {"userId", std::to_string(shop.userId())},
                                         {"payTypeId", "0"},
                                         {"payableSum", payable},
                                         {"actualSum", "0"},
                                         {"balanceSum", payable},
                                         {"enterpriseId", shop.shopText()},
                                         {"purchaseDetails", lines}},
                  ownConnection);
    };
    double waited = 0;
    for (auto _ : state) {
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
            const auto started = std::chrono::steady_clock::now();
            bill(small, "7.05", true);
            waited += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        });
        bill(big, "70500", false);
        other.join();
    }
    state.counters["other_writer_ms"] = waited / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AddPurchaseBill10000LinesWithAnotherWriter)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)
    ->Repetitions(3)->ReportAggregatesOnly(true);

// A warehouse holding stock of 10,000 products, from one opening purchase.
long long stockWarehouse()
{
    BenchShop &shop = BenchShop::get();
    static const long long warehouse = [&] {
        const long long wh = shop.addWarehouse("WS");
        BillInput bill;
        bill.kind = BillKind::Purchase;
        bill.number = "OPENING-STOCK";
        bill.date = "2026-01-01 08:00:00";
        bill.warehouseId = wh;
        bill.userId = shop.userId();
        for (long long id : shop.addProducts(10000, "S"))
            bill.lines.push_back({id, Decimal::fromInteger(10), Decimal::fromInteger(3)});
        Database::Lease lease(shop.db());
        Bookkeeping::post(lease, shop.shop(), bill, false);
        return wh;
    }();
    return warehouse;
}

void BM_GetAllStock10000Products(benchmark::State &state)
{
    BenchShop &shop = BenchShop::get();
    const long long warehouse = stockWarehouse();
    for (auto _ : state) {
        std::string body = shop.post("getAllStock.do", {{"warehouseId", std::to_string(warehouse)}, {"data", ""}, {"pageSize", "0"}});
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_GetAllStock10000Products)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same rows read from the store without HTTP and JSON, to tell the query from the reply.
void BM_Stock10000Products_StoreOnly(benchmark::State &state)
{
    BenchShop &shop = BenchShop::get();
    const long long warehouse = stockWarehouse();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        Database::Lease lease(shop.db());
        Bookkeeping::eachStock(lease, shop.shop(), warehouse, "", [&](const std::string_view *) { ++rows; });
    }
    if (rows != 10000)
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_Stock10000Products_StoreOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A search by product number among the 10,000 (S100120 … S100129).
void BM_GetAllStock10000Products_Search(benchmark::State &state)
{
    BenchShop &shop = BenchShop::get();
    const long long warehouse = stockWarehouse();
    for (auto _ : state) {
        std::string body =
            shop.post("getAllStock.do", {{"warehouseId", std::to_string(warehouse)}, {"data", "s10012"}, {"pageSize", "0"}});
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_GetAllStock10000Products_Search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Movements of 1,000 products spread evenly over `days` days before 2026-12-31, in one
// warehouse; the report then asks for December.
long long warehouseWithHistory(const std::string &num, long long movements, int days)
{
    BenchShop &shop = BenchShop::get();
    static const std::vector<long long> products = shop.addProducts(1000, "H");
    const long long wh = shop.addWarehouse(num);
    std::mt19937 rng(7);
    std::vector<MovementRow> rows;
    rows.reserve(static_cast<std::size_t>(movements));
    const auto last = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31};
    for (long long i = 0; i < movements; ++i) {
        MovementRow m;
        m.shopId = shop.shop();
        m.billId = 1 + i / 10;
        m.number = "H" + std::to_string(i / 10);
        // One of the four goods kinds, moving 2 units in its direction.
        static const BillKind goods[] = {BillKind::Purchase, BillKind::PurchaseReturn, BillKind::Sale,
                                         BillKind::SaleReturn};
        const BillKind kind = goods[rng() % 4];
        m.recordType = recordTypeOf(kind);
        m.warehouseId = wh;
        m.productId = products[rng() % products.size()];
        m.changeQuantity = ruleOf(kind).stockSign * 2000000;
        m.amount = 7000000;
        m.costAmount = 5000000;
        const auto day = std::chrono::year_month_day{last - std::chrono::days{days - 1 - i * days / movements}};
        const long long second = i % 36000 + 28800;
        char date[40];
        std::snprintf(date, sizeof date, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), second / 3600,
                      second / 60 % 60, second % 60);
        m.date = date;
        rows.push_back(std::move(m));
    }
    Database::Lease lease(shop.db());
    Database::inTransaction(lease, [&] { BillRepository(lease).insertMovements(rows); });
    return wh;
}

void summary(benchmark::State &state, long long warehouse)
{
    for (auto _ : state) {
        std::string body = BenchShop::get().post("getProductChangeList.do", {{"warehouseId", std::to_string(warehouse)},
                                                                             {"startDate", "2026-12-01"},
                                                                             {"endDate", "2026-12-31"},
                                                                             {"pageSize", "0"}});
        benchmark::DoNotOptimize(body);
    }
}

void BM_ProductChangeListOneMonthOfAYear(benchmark::State &state)
{
    static const long long warehouse = warehouseWithHistory("WY", 1000000, 365);
    summary(state, warehouse);
}
BENCHMARK(BM_ProductChangeListOneMonthOfAYear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10)
    ->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ProductChangeListOneMonthOfAMonth(benchmark::State &state)
{
    static const long long warehouse = warehouseWithHistory("WM", 1000000 * 31 / 365, 31);
    summary(state, warehouse);
}
BENCHMARK(BM_ProductChangeListOneMonthOfAMonth)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10)
    ->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace zf

BENCHMARK_MAIN();

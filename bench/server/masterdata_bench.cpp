// Master-data latency over loopback HTTP with 10,000 products in one shop, on SQLite with
// synchronous=FULL: the whole product list, a selective search, and adds one after another.
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "harness/served_service.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <iostream>

using namespace zf;

namespace {

constexpr int kProducts = 10000;
const char *kShop = "压测店铺";

// Built once by fixture() and shared by all four benchmarks, so each benchmark sees the rows the
// earlier ones added.
struct Fixture
{
    std::unique_ptr<ServedService> served;
    std::string token;
    std::string shopId;
    std::string typeId;
    // Raised by every add iteration across all repetitions, so each posted productNum (N1, N2, …)
    // is new to the shop.
    int added = 0;

    Fixture()
    {
        ServedOptions options;
        options.folderPrefix = "zf-bench-";
        options.poolSize = 5;
        options.threads = 4;
        // Loading the rows is not what is measured: one transaction, no syncs.
        options.prepare = [this](Database &loader, const AccountsConfig &accountsConfig) {
            Accounts accounts(loader, accountsConfig);
            long long shop = accounts.createShop(kShop, "", "");
            accounts.createUser({kShop, "1", "压测", "bench password", true, {}});
            Database::Lease lease(loader);
            // Set on this lease's session only, for the bulk load.
            lease.session() << "PRAGMA synchronous=OFF";
            const Kind &types = kindByName("ProductType");
            // The id is the first value of the first product-type row matching that name; every
            // seeded product uses it.
            typeId = MasterData::list(lease, types, shop, {{"data", "默认商品类型"}}).front().values[0];
            shopId = std::to_string(shop);
            lease.session() << "BEGIN";
            RecordRepository products(lease, kindByName("Product"));
            for (int i = 1; i <= kProducts; ++i) {
                char num[16];
                // Numbers run P00001 to P10000, so the selective search for "P0123" matches
                // exactly P01230 to P01239.
                std::snprintf(num, sizeof num, "P%05d", i);
                Record r{{"0", num, "商品" + std::string(num), typeId, "", "0", "", "", "12.5", "19.9", "500ml",
                          "A", "瓶", "杭州", "69" + std::to_string(1000000 + i), "", "", "0"}};
                products.insert(shop, r);
            }
            lease.session() << "COMMIT";
        };
        served = std::make_unique<ServedService>(options);
        auto reply =
            post("loginByUserNum.do",
                 encodeForm({{"enterpriseName", kShop}, {"userNum", "1"}, {"passWord", "bench password"}}));
        // The login goes out while token is still empty, so post sends it without an Authorization
        // header.
        token = nlohmann::json::parse(reply)["data"]["token"];
    }

    // A new connection per request, as the desktop client makes.
    std::string post(const std::string &endpoint, const std::string &body)
    {
        // Connection setup is therefore part of every measured request.
        httplib::Client client("127.0.0.1", served->port());
        httplib::Headers headers;
        if (!token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        auto res = client.Post(("/" + endpoint + "?").c_str(), headers, body, "application/x-www-form-urlencoded");
        // A transport failure or non-200 status throws, which ends the benchmark instead of timing
        // an error reply.
        if (!res || res->status != 200)
            throw std::runtime_error("request failed: " + endpoint);
        return res->body;
    }
};

Fixture &fixture()
{
    // A function-local static is built on the first call; each benchmark calls this before its
    // timed loop, so the seeding is never timed.
    static Fixture f;
    return f;
}

// An expectedRows of 0 checks only returnCode; any other value also requires data to hold exactly
// that many rows.
void checkCode(benchmark::State &state, const std::string &reply, std::size_t expectedRows)
{
    auto j = nlohmann::json::parse(reply);
    if (j["returnCode"] != 10001 || (expectedRows && j["data"].size() != expectedRows))
        state.SkipWithError(("unexpected reply: " + reply.substr(0, 200)).c_str());
}

void BM_GetAllProduct_AllRows(benchmark::State &state)
{
    Fixture &f = fixture();
    const std::string body = "enterpriseId=" + f.shopId + "&supplierId=0&data=&isValid=0&pageSize=0";
    std::string reply;
    for (auto _ : state)
        reply = f.post("getAllProduct.do", body);
    // Only the last reply is checked, after the timed loop, so parsing it is not measured.
    checkCode(state, reply, kProducts);
    // Reports the reply size, to set against the time spent on transport.
    state.counters["bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_GetAllProduct_AllRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same list without HTTP and JSON, to tell storage time from transport time.
void BM_ListProducts_StoreOnly(benchmark::State &state)
{
    Fixture &f = fixture();
    const Kind &products = kindByName("Product");
    std::size_t rows = 0;
    for (auto _ : state) {
        // Each iteration leases a connection from the served service's own pool, so the lease is
        // part of the measured time.
        Database::Lease lease(f.served->db());
        // Same filter as the HTTP request (empty data, isValid 0), so the row counts of both
        // benchmarks should agree.
        rows = MasterData::list(lease, products, std::stoll(f.shopId), {{"data", ""}, {"isValid", "0"}}).size();
    }
    if (rows != kProducts)
        state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ListProducts_StoreOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetAllProduct_Selective(benchmark::State &state)
{
    Fixture &f = fixture();
    const std::string body = "enterpriseId=" + f.shopId + "&supplierId=0&data=P0123&isValid=0&pageSize=0";
    std::string reply;
    for (auto _ : state)
        reply = f.post("getAllProduct.do", body);
    checkCode(state, reply, 10); // P01230 … P01239
}
BENCHMARK(BM_GetAllProduct_Selective)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Each repetition adds to a growing table: the first runs against 10,000 products plus the
// selective and listing rows, later ones against more.
void BM_AddProduct_Sequential(benchmark::State &state)
{
    Fixture &f = fixture();
    std::string reply;
    for (auto _ : state) {
        const std::string body = "productNum=N" + std::to_string(++f.added) +
                                 "&productName=%E6%96%B0&standard=&type=&unit=&area=&barcode=&buyPrice=1.5"
                                 "&salePrice=2&supplierId=0&productTypeId=" +
                                 f.typeId + "&smallPhoto=&comment=&valid=0&enterpriseId=" + f.shopId;
        reply = f.post("addProduct.do", body);
    }
    checkCode(state, reply, 0);
    // Makes the report also show adds per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddProduct_Sequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();

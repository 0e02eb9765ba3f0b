// The books stay consistent over a seeded random sequence of bills of all eight kinds: the
// reports are checked against a model kept in exact decimals, so both databases must agree.
#include "books_fixture.h"

#include "domain/decimal.h"

#include <map>
#include <random>

namespace zf::test {
namespace {

long long cents(std::mt19937 &rng, long long max)
{
    return std::uniform_int_distribution<long long>(0, max)(rng) * 10000; // millionths
}

std::string dec(long long millionths)
{
    return Decimal::fromMillionths(millionths).toString();
}

long long millionths(const nlohmann::json &v)
{
    const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
    auto d = Decimal::parse(text);
    if (!d)
        throw std::runtime_error("not a decimal: " + text);
    return d->millionths();
}

struct ModelBill
{
    int kind;
    long long partyId;
    long long payable;
    long long actual;
};

TEST_F(BooksTest, RandomBillSequencesKeepTheBooksConsistent)
{
    constexpr int kBills = 300;
    std::mt19937 rng(20261213);
    const std::vector<std::string> warehouses = {warehouse, warehouse2};
    const std::vector<std::string> accounts = {cash, wechat};
    const std::vector<std::string> suppliers = {supplier, supplier2}, customers = {customer, customer2};

    std::map<std::pair<std::string, std::string>, long long> stock; // (warehouse, product) → quantity
    std::map<std::string, long long> money;
    std::map<std::string, ModelBill> bills;                         // by number
    struct Flow
    {
        long long qty[5] = {0, 0, 0, 0, 0};   // by record type 1–4
        long long value[5] = {0, 0, 0, 0, 0};
    };
    std::map<std::pair<std::string, std::string>, Flow> flows;
    int refusedForStock = 0;

    for (int i = 0; i < kBills; ++i) {
        SCOPED_TRACE(i);
        const int kind = std::uniform_int_distribution<int>(1, 8)(rng);
        char date[32];
        std::snprintf(date, sizeof date, "2026-01-%02d %02d:%02d:00", 1 + i / 20, 8 + (i % 20) / 2, (i % 2) * 30);
        const std::string num = "B" + std::to_string(i);
        const std::string account = accounts[rng() % 2];
        ModelBill model{kind, 0, 0, 0};
        Answer a;
        if (kind <= 4) {
            const bool sale = kind >= 3;
            const std::string wh = warehouses[rng() % 2];
            const std::string party = (sale ? customers : suppliers)[rng() % 2];
            std::vector<Line> lines;
            std::vector<std::pair<std::string, std::pair<long long, long long>>> parsed;
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int l = 0; l < count; ++l) {
                const std::string product = products[rng() % products.size()];
                const long long q = cents(rng, 2000) + 10000, p = cents(rng, 5000);
                lines.push_back({product, dec(q), dec(p)});
                parsed.push_back({product, {q, p}});
                model.payable += q / 10000 * (p / 10000) * 100; // cents × cents, in millionths
            }
            model.actual = cents(rng, model.payable / 10000);
            model.partyId = std::stoll(party);
            const int sign = kind == 1 || kind == 4 ? 1 : -1;
            auto after = stock;
            bool enough = true;
            for (const auto &[product, qp] : parsed) {
                long long &s = after[{wh, product}];
                s += sign * qp.first;
                enough = enough && s >= 0;
            }
            const std::string p = sale ? "sale" : "purchase";
            a = post(sale ? "addSaleBill.do" : "addPurchaseBill.do",
                     {{p + "Num", num},
                      {p + "Date", date},
                      {sale ? "customerId" : "supplierId", party},
                      {p + "Type", kind == 1 || kind == 3 ? "1" : "-1"},
                      {"warehouseId", wh},
                      {"userId", userId()},
                      {"payTypeId", account},
                      {sale ? "customerName" : "supplierName", ""},
                      {"payableSum", dec(model.payable)},
                      {"actualSum", dec(model.actual)},
                      {"balanceSum", dec(model.payable - model.actual)},
                      {"comment", ""},
                      {"enterpriseId", id()},
                      {p + "Details", detailsJson(p, lines)}});
            if (!enough) {
                EXPECT_EQ(a.code, 10005) << a.body;
                ++refusedForStock;
                continue;
            }
            stock = after;
            for (const auto &[product, qp] : parsed) {
                Flow &f = flows[{wh, product}];
                f.qty[kind] += qp.first;
                f.value[kind] += qp.first / 10000 * (qp.second / 10000) * 100;
            }
        } else {
            const std::string party = (kind <= 6 ? suppliers : customers)[rng() % 2];
            model.partyId = std::stoll(party);
            model.actual = cents(rng, 10000);
            a = post("addBill.do", {{"billNum", num},     {"date", date},         {"userId", userId()},
                                    {"billType", std::to_string(kind)}, {"payTypeId", account},
                                    {"actualSum", dec(model.actual)},   {"partyId", party}, {"partyName", ""},
                                    {"partyType", kind <= 6 ? "1" : "2"}, {"comment", ""}, {"enterpriseId", id()}});
        }
        ASSERT_EQ(a.code, 10001) << a.body;
        const int moneySign = kind == 2 || kind == 3 || kind == 6 || kind == 7 ? 1 : -1;
        money[account] += moneySign * model.actual;
        bills[num] = model;
    }
    EXPECT_GT(refusedForStock, 0) << "the sequence should also meet the stock guard";

    // Every stock equals the sum of its movements, and each movement starts where the last ended.
    for (const std::string &wh : warehouses) {
        std::map<std::string, long long> shown;
        for (const auto &row : stockRows(wh))
            shown[std::to_string(row["productId"].get<long long>())] = millionths(row["stockQuantity"]);
        for (const std::string &product : products) {
            SCOPED_TRACE(wh + "/" + product);
            auto it = stock.find({wh, product});
            const long long expected = it == stock.end() ? 0 : it->second;
            EXPECT_EQ(shown.count(product) ? shown[product] : 0, expected);
            Answer moves = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", product}, {"warehouseId", wh},
                                                         {"startDate", "2026-01-01"}, {"endDate", "2026-01-31"}, {"pageSize", "0"}});
            ASSERT_EQ(moves.code, 10001) << moves.body;
            long long running = 0;
            for (const auto &m : moves.data) {
                EXPECT_EQ(millionths(m["oldQuantity"]), running) << m.dump();
                running += millionths(m["changeQuantity"]);
            }
            EXPECT_EQ(running, expected);
        }
    }

    // Account money is the sum of the signed actual sums.
    for (const std::string &account : accounts)
        EXPECT_EQ(moneyOf(account), dec(money[account])) << account;

    // The cash flow lists exactly the bills that were accepted, unsigned.
    Answer flow = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                         {"startDate", "2026-01-01"}, {"endDate", "2026-01-31"}, {"pageSize", "0"}});
    ASSERT_EQ(flow.code, 10001) << flow.body;
    ASSERT_EQ(flow.data.size(), bills.size());
    std::map<std::string, long long> owed, paid; // per party "type/id"
    for (const auto &row : flow.data) {
        const std::string num = row["billNum"];
        SCOPED_TRACE(num);
        ASSERT_TRUE(bills.count(num));
        const ModelBill &b = bills[num];
        EXPECT_EQ(row["billType"].get<int>(), b.kind);
        EXPECT_EQ(millionths(row["payableSum"]), b.payable);
        EXPECT_EQ(millionths(row["actualSum"]), b.actual);
        EXPECT_EQ(row["partyId"].get<long long>(), b.partyId);
        const std::string party = std::to_string(row["partyType"].get<int>()) + "/" + std::to_string(b.partyId);
        const int sign = b.kind == 2 || b.kind == 4 || b.kind == 6 || b.kind == 8 ? -1 : 1;
        if (b.kind <= 4)
            owed[party] += sign * b.payable;
        paid[party] += sign * b.actual;
    }

    // Statements agree with the bills.
    for (const char *type : {"1", "2"}) {
        Answer statement = post("getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", type}, {"data", ""}});
        ASSERT_EQ(statement.code, 10001) << statement.body;
        ASSERT_EQ(statement.data.size(), 2u);
        for (const auto &row : statement.data) {
            const std::string party = std::string(type) + "/" + std::to_string(row["partyId"].get<long long>());
            SCOPED_TRACE(party);
            EXPECT_EQ(millionths(row["allPayableSum"]), owed[party]);
            EXPECT_EQ(millionths(row["allActualSum"]), paid[party]);
        }
    }

    // The summary: per product figures from the accepted lines, and "合计" the sum of the rows.
    for (const std::string &wh : warehouses) {
        Answer summary = env().post("getProductChangeList.do", {{"warehouseId", wh}, {"startDate", "2026-01-01"},
                                                                {"endDate", "2026-01-31"}, {"pageSize", "0"}},
                                    token);
        ASSERT_EQ(summary.code, 10001) << summary.body;
        ASSERT_GE(summary.data.size(), 2u);
        const nlohmann::json &total = summary.data.back();
        EXPECT_EQ(total["productName"], "合计");
        std::map<std::string, long long> sums;
        for (std::size_t r = 0; r + 1 < summary.data.size(); ++r)
            for (auto it = summary.data[r].begin(); it != summary.data[r].end(); ++it)
                if (it.key() != "productName")
                    sums[it.key()] += millionths(it.value());
        EXPECT_EQ(sums.size(), 15u);
        for (const auto &[key, sum] : sums)
            EXPECT_EQ(millionths(total[key]), sum) << key;
        for (std::size_t r = 0; r + 1 < summary.data.size(); ++r) {
            const nlohmann::json &row = summary.data[r];
            static const char *names[] = {"矿泉水", "绿茶", "橙汁"};
            std::string product;
            for (std::size_t p = 0; p < products.size(); ++p)
                if (row["productName"] == names[p])
                    product = products[p];
            SCOPED_TRACE(wh + "/" + product);
            const Flow &f = flows[{wh, product}];
            EXPECT_EQ(millionths(row["purchaseRkQuantity"]), f.qty[1]);
            EXPECT_EQ(millionths(row["purchaseThQuantity"]), f.qty[2]);
            EXPECT_EQ(millionths(row["saleCdQuantity"]), f.qty[3]);
            EXPECT_EQ(millionths(row["saleThQuantity"]), f.qty[4]);
            EXPECT_EQ(millionths(row["allPurchasePrice"]), f.value[1] - f.value[2]);
            EXPECT_EQ(millionths(row["allSalePrice"]), f.value[3] - f.value[4]);
        }
    }
}

} // namespace
} // namespace zf::test

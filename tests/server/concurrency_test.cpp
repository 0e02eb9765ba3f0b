// Several clients posting bills on the same products at once.
#include "books_fixture.h"

#include "domain/decimal.h"

#include <set>
#include <thread>

namespace zf::test {
namespace {

TEST_F(BooksTest, ConcurrentClientsKeepStockMoneyAndNumbersExact)
{
    constexpr int kClients = 4;
    constexpr int kBillsEach = 200;
    // Enough stock up front that every sale can go through whatever the interleaving.
    ASSERT_EQ(goodsBill(false, "START", "1", {{products[0], "10000", "1"}, {products[1], "10000", "1"},
                                              {products[2], "10000", "1"}}, "0", "0").code,
              10001);
    const std::string user = userId();

    struct Tally
    {
        int purchases = 0, sales = 0, duplicates = 0, other = 0;
        std::string firstOther;
    };
    std::vector<Tally> tallies(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            Tally &t = tallies[c];
            for (int j = 0; j < kBillsEach; ++j) {
                // Every tenth bill reuses a number all clients send: only one of them may win.
                const std::string num = j % 10 == 0 ? "SHARED" + std::to_string(j) : "C" + std::to_string(c) + "-" + std::to_string(j);
                const bool sale = j % 2 == 1;
                const std::string p = sale ? "sale" : "purchase";
                // Lines in a different product order per client, so locks are asked for in any order.
                std::vector<Line> lines;
                for (int k = 0; k < 3; ++k)
                    lines.push_back({products[(k + c) % 3], sale ? "1" : "2", sale ? "2.5" : "1.5"});
                Answer a;
                try {
                    a = env().post(sale ? "addSaleBill.do" : "addPurchaseBill.do",
                                   {{p + "Num", num},
                                    {p + "Date", "2026-04-01 12:00:00"},
                                    {sale ? "customerId" : "supplierId", sale ? customer : supplier},
                                    {p + "Type", "1"},
                                    {"warehouseId", warehouse},
                                    {"userId", user},
                                    {"payTypeId", cash},
                                    {"payableSum", sale ? "7.5" : "9"},
                                    {"actualSum", sale ? "7.5" : "9"},
                                    {"balanceSum", "0"},
                                    {"enterpriseId", id()},
                                    // Each client's bill differs, so a shared number is a clash
                                    // and not the same bill sent again.
                                    {"comment", "client " + std::to_string(c)},
                                    {p + "Details", detailsJson(p, lines)}},
                                   token);
                } catch (const std::exception &e) {
                    a.code = -1;
                    a.body = e.what();
                }
                if (a.code == 10001)
                    ++(sale ? t.sales : t.purchases);
                else if (a.code == 10005 && num.rfind("SHARED", 0) == 0)
                    ++t.duplicates;
                else if (t.other++ == 0)
                    t.firstOther = std::to_string(a.status) + " " + a.body;
            }
        });
    }
    for (std::thread &t : clients)
        t.join();

    Tally sum;
    for (const Tally &t : tallies) {
        EXPECT_EQ(t.other, 0) << t.firstOther;
        sum.purchases += t.purchases;
        sum.sales += t.sales;
        sum.duplicates += t.duplicates;
    }
    const int shared = kBillsEach / 10;
    EXPECT_EQ(sum.duplicates, shared * (kClients - 1)) << "each shared number is accepted exactly once";

    const long long expected = 10000 + 2LL * sum.purchases - sum.sales;
    for (const std::string &product : products)
        EXPECT_EQ(stockOf(product, warehouse), std::to_string(expected)) << product;
    // 9 paid per purchase, 7.5 received per sale, in halves to stay in integers
    const long long halves = -18LL * sum.purchases + 15LL * sum.sales;
    EXPECT_EQ(moneyOf(cash), Decimal::fromMillionths(halves * 500000).toString());

    std::set<std::string> numbers;
    std::size_t rows = 0;
    for (const char *endpoint : {"getAllPurchase.do", "getAllSale.do"}) {
        const std::string kind = std::string(endpoint) == "getAllSale.do" ? "sale" : "purchase";
        Answer a = post(endpoint, {{"enterpriseId", id()}, {kind + "Type", "0"}, {"data", ""}, {"pageSize", "0"}});
        ASSERT_EQ(a.code, 10001) << a.body;
        for (const auto &row : a.data) {
            numbers.insert(row[kind + "Num"].get<std::string>());
            ++rows;
        }
    }
    EXPECT_EQ(rows, static_cast<std::size_t>(sum.purchases + sum.sales + 1));
    EXPECT_EQ(numbers.size(), rows) << "no number stored twice";
}

} // namespace
} // namespace zf::test

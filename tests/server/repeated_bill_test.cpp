// A bill sent again under its number: the same content is answered as stored and changes
// nothing, other content is refused, and a number is only ever taken within one shop.
#include "books_fixture.h"

#include "domain/masterdata.h"

#include <cctype>
#include <functional>
#include <thread>

namespace zf::test {
namespace {

class RepeatedBillTest;
using Send = std::function<Answer(RepeatedBillTest &)>;

struct Case
{
    const char *what;
    Send first;
    int firstCode;
    Send between; ///< sent after the first bill when set, must succeed
    Send second;
    int code;
    std::string message;
    // The books after both: stock of P001 in the main warehouse, money of the cash account,
    // number of bills the shop's cash flow lists (stocktakings are not among them).
    std::string stock;
    std::string money;
    std::size_t bills;
};

class RepeatedBillTest : public BooksTest, public ::testing::WithParamInterface<Case>
{
public:
    using BooksTest::goodsBill;
    using BooksTest::products;

    Answer purchase(const std::string &num, const std::string &quantity, const std::string &kind = "1")
    {
        return goodsBill(false, num, kind, {{products[0], quantity, "2"}, {products[1], "1", "3"}}, "4");
    }
    Answer sale(const std::string &num, const std::string &quantity)
    {
        return goodsBill(true, num, "1", {{products[0], quantity, "5"}}, "5");
    }
    Answer payment(const std::string &num, const std::string &actual) { return moneyBill(num, 5, supplier, actual); }
    Answer stocktaking(const std::string &num, const std::string &counted)
    {
        return env().post("addStocktakingBill.do",
                          {{"stocktakingNum", num},
                           {"stocktakingDate", "2026-03-07 18:00:00"},
                           {"warehouseId", warehouse},
                           {"comment", "月末盘点"},
                           {"enterpriseId", id()},
                           {"userId", userId()},
                           {"stocktakingDetails", "[{\"productId\":\"" + products[0] + "\",\"stocktakingQuantity\":\"" +
                                                      counted + "\"}]"}},
                          token);
    }
    /// A payment under `num` in a shop of its own, with its own supplier and account.
    Answer paymentInAnotherShop(const std::string &num)
    {
        auto [otherId, otherToken] = otherShop();
        std::string otherSupplier, otherCash;
        {
            Database::Lease lease(env().db());
            const std::string shop = std::to_string(otherId);
            otherSupplier = std::to_string(MasterData::add(lease, kindByName("Supplier"), otherId,
                                                           {{"supplierNum", "S001"}, {"supplierName", "别人的供应商"},
                                                            {"enterpriseId", shop}}));
            otherCash = std::to_string(
                MasterData::add(lease, kindByName("PayType"), otherId, {{"payTypeName", "现金"}, {"enterpriseId", shop}}));
        }
        return env().post("addBill.do",
                          {{"billNum", num}, {"date", "2026-03-06 09:00:00"}, {"billType", "5"}, {"payTypeId", otherCash},
                           {"actualSum", "7"}, {"partyId", otherSupplier}, {"partyType", "1"}, {"enterpriseId", std::to_string(otherId)}},
                          otherToken);
    }

    std::size_t billCount()
    {
        Answer all = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                            {"startDate", "2000-01-01"}, {"endDate", "2100-01-01"}, {"pageSize", "0"}});
        return all.data.is_array() ? all.data.size() : 0;
    }
};

TEST_P(RepeatedBillTest, TheSecondBillUnderANumberIsRecognisedOrRefused)
{
    const Case &c = GetParam();
    Answer first = c.first(*this);
    ASSERT_EQ(first.code, c.firstCode) << first.body;
    if (c.between) {
        Answer between = c.between(*this);
        ASSERT_EQ(between.code, 10001) << between.body;
    }
    Answer second = c.second(*this);
    EXPECT_EQ(second.code, c.code) << second.body;
    ASSERT_TRUE(second.data.is_string()) << second.body;
    EXPECT_EQ(second.data.get<std::string>(), c.message);
    EXPECT_EQ(stockOf(products[0], warehouse), c.stock);
    EXPECT_EQ(moneyOf(cash), c.money);
    EXPECT_EQ(billCount(), c.bills);
}

// Stock bought in a bill of its own before the case's bills.
Answer stockUp(RepeatedBillTest &t)
{
    return t.goodsBill(false, "QC", "1", {{t.products[0], "5", "1"}}, "0", "0");
}

INSTANTIATE_TEST_SUITE_P(
    Books, RepeatedBillTest,
    ::testing::Values(
        Case{"identical purchase", [](auto &t) { return t.purchase("N1", "5"); }, 10001, {},
             [](auto &t) { return t.purchase("N1", "5"); }, 10001, "单据已保存", "5", "-4", 1},
        Case{"one line's quantity differs", [](auto &t) { return t.purchase("N1", "5"); }, 10001, {},
             [](auto &t) { return t.purchase("N1", "6"); }, 10005, "单据编号已存在: N1", "5", "-4", 1},
        Case{"another kind under the number", [](auto &t) { return t.purchase("N1", "5"); }, 10001, {},
             [](auto &t) { return t.sale("N1", "1"); }, 10005, "单据编号已存在: N1", "5", "-4", 1},
        Case{"the return of the same lines", [](auto &t) { return t.purchase("N1", "5"); }, 10001, {},
             [](auto &t) { return t.purchase("N1", "5", "-1"); }, 10005, "单据编号已存在: N1", "5", "-4", 1},
        // The stock is gone by the time it comes again: still recognised, not refused as oversold.
        Case{"identical sale of the whole stock", stockUp, 10001, [](auto &t) { return t.sale("N2", "5"); },
             [](auto &t) { return t.sale("N2", "5"); }, 10001, "单据已保存", "0", "5", 2},
        Case{"identical payment", [](auto &t) { return t.payment("N3", "7"); }, 10001, {},
             [](auto &t) { return t.payment("N3", "7"); }, 10001, "单据已保存", "0", "-7", 1},
        Case{"payment of another amount", [](auto &t) { return t.payment("N3", "7"); }, 10001, {},
             [](auto &t) { return t.payment("N3", "8"); }, 10005, "单据编号已存在: N3", "0", "-7", 1},
        Case{"identical stocktaking", stockUp, 10001, [](auto &t) { return t.stocktaking("N4", "3"); },
             [](auto &t) { return t.stocktaking("N4", "3"); }, 10001, "单据已保存", "3", "0", 1},
        Case{"another shop under the number", [](auto &t) { return t.payment("N5", "7"); }, 10001, {},
             [](auto &t) { return t.paymentInAnotherShop("N5"); }, 10001, "保存成功", "0", "-7", 1},
        Case{"refused as oversold, then possible", [](auto &t) { return t.sale("N6", "3"); }, 10005, stockUp,
             [](auto &t) { return t.sale("N6", "3"); }, 10001, "保存成功", "2", "5", 2}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Clients sending the same bill at once, as an outbox and its user's second try may: one
// stores it, the others are told it is stored, and it moves the books once.
TEST_F(BooksTest, TheSameBillSentConcurrentlyIsStoredOnce)
{
    const std::string user = userId();
    std::vector<std::thread> senders;
    std::vector<Answer> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i)
        senders.emplace_back([&, i] { answers[i] = goodsBill(false, "SAME1", "1", {{products[0], "5", "2"}}, "10"); });
    for (std::thread &t : senders)
        t.join();
    int stored = 0, recognised = 0;
    for (const Answer &a : answers) {
        EXPECT_EQ(a.code, 10001) << a.body;
        stored += a.data == "保存成功";
        recognised += a.data == "单据已保存";
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(recognised, 3);
    EXPECT_EQ(stockOf(products[0], warehouse), "5");
    EXPECT_EQ(moneyOf(cash), "-10");
}

} // namespace
} // namespace zf::test

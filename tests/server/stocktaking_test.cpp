// Stocktaking over HTTP: the counted quantities set the stock, every difference is a movement
// of its own type, and the summary shows it; refused counts change nothing.
#include "books_fixture.h"

#include <functional>

namespace zf::test {
namespace {

struct Count
{
    std::string productId;
    std::string quantity;
};

class StocktakingTest : public BooksTest
{
protected:
    // Builds the stocktakingDetails array by hand, with a comma before every entry but the first.
    // Two counts give "[\r\n  {...},\r\n  {...}\r\n]" and no counts give "[\r\n]". Field values
    // are pasted in as written, so the cases can send an empty product id, "abc" or "1e13"
    // exactly.
    Answer stocktaking(const std::string &num, const std::vector<Count> &counts, const std::string &wh = "",
                       const std::string &date = "2026-03-07 18:00:00", const std::string &who = "")
    {
        std::string details = "[";
        for (std::size_t i = 0; i < counts.size(); ++i)
            details += std::string(i ? "," : "") + "\r\n  {\"productId\":\"" + counts[i].productId +
                       "\",\"stocktakingQuantity\":\"" + counts[i].quantity + "\"}";
        details += "\r\n]";
        return withDetails(num, details, wh, date, who);
    }

    // Posts a stocktaking bill with any details text, so malformed arrays can be sent too. An
    // empty wh means the fixture's warehouse. An empty who sends with the fixture's token and adds
    // its userId. Any other token is sent with no userId, so the server takes the user from that
    // token.
    Answer withDetails(const std::string &num, const std::string &details, const std::string &wh = "",
                       const std::string &date = "2026-03-07 18:00:00", const std::string &who = "")
    {
        Lines lines = {{"stocktakingNum", num},
                       {"stocktakingDate", date},
                       {"warehouseId", wh.empty() ? warehouse : wh},
                       {"comment", "月末盘点"},
                       {"enterpriseId", id()},
                       {"stocktakingDetails", details}};
        // Another caller's request leaves the user to its token.
        if (who.empty())
            lines.push_back({"userId", userId()});
        return env().post("addStocktakingBill.do", lines, who.empty() ? token : who);
    }

    // Fetches every March stock record of one product in one warehouse, in the server's order; the
    // tests read the last as the newest. A failed query is reported, but its data is still
    // returned, so the caller's size check fails as well.
    nlohmann::json movementsOf(const std::string &product, const std::string &wh)
    {
        Answer a = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", product}, {"warehouseId", wh},
                                                 {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"pageSize", "0"}});
        EXPECT_EQ(a.code, 10001) << a.body;
        return a.data;
    }
};

TEST_F(StocktakingTest, CountedQuantitiesSetTheStockAndEachDifferenceIsAMovement)
{
    // Sets the book stock before the count. The first bill brings 10 of products[0] at 2 and 4 of
    // products[1] at 3. The second takes 3 of products[0] for 15 paid by wechat, leaving 7 and 4.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "10", "2"}, {products[1], "4", "3"}}).code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "3", "5"}}, "15", wechat, "", "2026-03-06 10:00:00").code, 10001);

    // Book: P001 7, P002 4, P003 none. Counted: 5 (loss 2), 4 (no change), 2.5 (gain, new stock row).
    Answer a = stocktaking("PD1", {{products[0], "5"}, {products[1], "4"}, {products[2], "2.5"}, {"", "9"}});
    ASSERT_EQ(a.code, 10001) << a.body;
    EXPECT_EQ(a.data, "保存成功");

    EXPECT_EQ(stockOf(products[0], warehouse), "5");
    EXPECT_EQ(stockOf(products[1], warehouse), "4");
    EXPECT_EQ(stockOf(products[2], warehouse), "2.5");
    // The second warehouse never received anything, so its stock stays 0 through the count.
    EXPECT_EQ(stockOf(products[0], warehouse2), "0") << "only the counted warehouse moves";

    // For each product, gives the March movements expected, purchase and sale first, and the
    // values the count's movement should carry. A null change marks a count equal to the book,
    // which writes no movement.
    const struct
    {
        std::size_t product;
        std::size_t movements;  ///< in March, the stocktaking's last when it wrote one
        const char *oldQuantity;
        const char *change;
    } expected[] = {{0, 3, "7", "-2"}, {1, 1, nullptr, nullptr}, {2, 1, "0", "2.5"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(products[e.product]);
        const nlohmann::json moves = movementsOf(products[e.product], warehouse);
        ASSERT_EQ(moves.size(), e.movements);
        const nlohmann::json &last = moves.back();
        if (!e.change) {
            EXPECT_NE(last["recordNum"], "PD1") << "an unchanged count writes no movement";
            continue;
        }
        EXPECT_EQ(last["recordNum"], "PD1");
        EXPECT_EQ(last["recordType"].get<int>(), 5);
        EXPECT_EQ(last["oldQuantity"], e.oldQuantity);
        EXPECT_EQ(last["changeQuantity"], e.change);
        EXPECT_EQ(last["date"], "2026-03-07 18:00:00");
    }

    Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-03-01"},
                                                            {"endDate", "2026-03-31"}, {"pageSize", "0"}},
                                token);
    ASSERT_EQ(summary.code, 10001) << summary.body;
    ASSERT_EQ(summary.data.size(), 4u);
    // Rows come out as the three products and then the total: 0.5 = -2 + 0 + 2.5.
    const std::pair<const char *, const char *> changes[] = {{"矿泉水", "-2"}, {"绿茶", "0"}, {"橙汁", "2.5"}, {"合计", "0.5"}};
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(summary.data[r]["productName"], changes[r].first);
        EXPECT_EQ(summary.data[r]["changeQuantity"], changes[r].second) << changes[r].first;
    }
    EXPECT_EQ(summary.data[0]["saleCdQuantity"], "3") << "the count leaves the other columns alone";

    Answer flow = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                         {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"pageSize", "0"}});
    ASSERT_EQ(flow.code, 10001) << flow.body;
    // Only CG1 and XS1 move money. PD1 adds no bill, and the cash and wechat balances stay where
    // those two left them.
    EXPECT_EQ(flow.data.size(), 2u) << "a stocktaking moves no money: " << flow.body;
    EXPECT_EQ(moneyOf(cash), "0");
    EXPECT_EQ(moneyOf(wechat), "15");
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "2") << "a count leaves the unit cost";

    // A later count is taken against the stock as it then stands.
    ASSERT_EQ(stocktaking("PD2", {{products[0], "0"}}, "", "2026-03-08").code, 10001);
    // PD2 counts 0 against the 5 left by PD1, so its movement is -5, not -7 from the earlier book.
    EXPECT_EQ(stockOf(products[0], warehouse), "0");
    EXPECT_EQ(movementsOf(products[0], warehouse).back()["changeQuantity"], "-5");
    // The number PD2, now held by a stocktaking, is refused for a goods bill.
    EXPECT_EQ(goodsBill(true, "PD2", "1", {{products[1], "1", "5"}}).data, "单据编号已存在: PD2")
        << "bill numbers are unique across every kind";
}

TEST_F(StocktakingTest, RefusedCountsChangeNothing)
{
    // This is the only stock in play: 5 of products[0] with one movement, which the checks at the
    // end expect unchanged.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "5", "2"}}).code, 10001);
    // Another shop's warehouse, type and product are written straight to the database, so they
    // exist but belong elsewhere. The lease lives only inside the block.
    auto [otherShopId, otherToken] = otherShop();
    std::string foreignWarehouse, foreignProduct;
    {
        Database::Lease lease(env().db());
        foreignWarehouse = std::to_string(MasterData::add(lease, kindByName("Warehouse"), otherShopId,
                                                          {{"warehouseNum", "W1"}, {"warehouseName", "别人的仓库"}}));
        const std::string type = std::to_string(MasterData::add(lease, kindByName("ProductType"), otherShopId,
                                                                {{"productTypeName", "别人的类型"}}));
        foreignProduct = std::to_string(MasterData::add(lease, kindByName("Product"), otherShopId,
                                                        {{"productNum", "X1"}, {"productName", "别人的商品"},
                                                         {"productTypeId", type}}));
    }
    // This user holds only the stock right. Its accepted count is on products[1], so the stock
    // checked at the end is untouched.
    env().service().accounts().createUser({shopName, "4", "库管", kPassword, false, {Right::Stock}});
    const std::string keeper = login(shopName, "4", kPassword);
    ASSERT_EQ(stocktaking("PD-KEEPER", {{products[1], "1"}}, "", "2026-03-07", keeper).code, 10001)
        << "the stock right is enough";

    // Each case must be refused with the given code and a message that starts with the given text;
    // an empty message accepts any text. All cases reuse PD1, so one that got through would turn
    // the later ones into taken-number refusals.
    const struct
    {
        const char *what;
        std::function<Answer()> send;
        int code;
        std::string message; ///< expected start of the message
    } cases[] = {
        {"product named twice", [&] { return stocktaking("PD1", {{products[0], "1"}, {products[2], "1"}, {products[0], "2"}}); },
         10005, "盘点明细中商品重复: P001 矿泉水"},
        {"another shop's product", [&] { return stocktaking("PD1", {{products[0], "1"}, {foreignProduct, "1"}}); }, 10005,
         "商品不存在: " + foreignProduct},
        {"disabled product", [&] { return stocktaking("PD1", {{disabledProduct, "1"}}); }, 10005, "商品已停用: P009"},
        {"another shop's warehouse", [&] { return stocktaking("PD1", {{products[0], "1"}}, foreignWarehouse); }, 10005,
         "仓库不存在"},
        {"disabled warehouse", [&] { return stocktaking("PD1", {{products[0], "1"}}, closedWarehouse); }, 10005, "仓库已停用"},
        {"no warehouse", [&] { return stocktaking("PD1", {{products[0], "1"}}, "0"); }, 10005, "仓库必须选择"},
        {"taken number", [&] { return stocktaking("CG1", {{products[0], "1"}}); }, 10005, "单据编号已存在: CG1"},
        {"negative count", [&] { return stocktaking("PD1", {{products[0], "1"}, {products[1], "-1"}}); }, 10004,
         "盘点明细第2行的盘点数量不能为负数: -1"},
        {"count not a number", [&] { return stocktaking("PD1", {{products[0], "abc"}}); }, 10004,
         "盘点明细第1行的盘点数量不是有效的数字: abc"},
        {"empty count", [&] { return stocktaking("PD1", {{products[0], ""}}); }, 10004, "盘点明细第1行的盘点数量不是有效的数字"},
        {"count beyond the range", [&] { return stocktaking("PD1", {{products[0], "1e13"}}); }, 10004,
         "盘点明细第1行的盘点数量不能超过1000000000000: 1e13"},
        {"no lines", [&] { return stocktaking("PD1", {{"", "1"}}); }, 10004, "单据没有盘点明细"},
        {"not an array", [&] { return withDetails("PD1", "{\"productId\":\"1\"}"); }, 10004, "盘点明细不是有效的JSON数组"},
        {"a number where text belongs",
         [&] { return withDetails("PD1", "[{\"productId\":" + products[0] + ",\"stocktakingQuantity\":\"1\"}]"); }, 10004,
         "盘点明细第1行的商品id必须是文本"},
        {"empty number", [&] { return stocktaking("", {{products[0], "1"}}); }, 10004, "单据编号不能为空"},
        {"bad date", [&] { return stocktaking("PD1", {{products[0], "1"}}, "", "2026-02-30"); }, 10004,
         "单据日期不是有效的日期"},
        {"clerk without the stock right", [&] { return stocktaking("PD1", {{products[0], "1"}}, "", "2026-03-07", clerkToken); },
         10006, ""},
        {"another shop's user", [&] { return stocktaking("PD1", {{products[0], "1"}}, "", "2026-03-07", otherToken); }, 10006,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = c.send();
        EXPECT_EQ(a.code, c.code) << a.body;
        ASSERT_TRUE(a.data.is_string()) << a.body;
        // rfind from position 0 can only match at the start, so the message is compared as a
        // prefix.
        EXPECT_EQ(a.data.get<std::string>().rfind(c.message, 0), 0u) << a.data;
    }
    // After every refusal the stock is as CG1 left it, and products[2] still has no movement.
    EXPECT_EQ(stockOf(products[0], warehouse), "5");
    EXPECT_EQ(stockOf(products[2], warehouse), "0");
    EXPECT_EQ(movementsOf(products[0], warehouse).size(), 1u);
    EXPECT_EQ(movementsOf(products[2], warehouse).size(), 0u);
}

} // namespace
} // namespace zf::test

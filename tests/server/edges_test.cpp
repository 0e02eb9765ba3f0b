// The service as a whole at its edges: date ranges at the last second of a day, each right on
// its own, and filters sent empty.
#include "books_fixture.h"

#include "domain/rights.h"

#include <functional>
#include <set>

namespace zf::test {
namespace {

std::string textOf(const nlohmann::json &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The sum of one key over rows, exactly.
std::string sumOf(const nlohmann::json &rows, const std::string &key)
{
    Decimal sum;
    for (const auto &row : rows)
        if (auto d = Decimal::parse(textOf(row.at(key))))
            sum = sum + *d;
    return sum.toString();
}

class EdgesTest : public BooksTest
{
protected:
    /// Logs in a new user holding exactly `rights`.
    std::string userWith(const std::set<Right> &rights)
    {
        const std::string num = std::to_string(100 + ++m_users);
        env().service().accounts().createUser({shopName, num, "用户" + num, kPassword, false, rights});
        return login(shopName, num, kPassword);
    }

private:
    int m_users = 0;
};

// Every endpoint that takes a date range counts a bill at 23:59:59 of its end day and none at
// 00:00:00 of the next; the quantities 1, 2, 4, 8 tell which bills were counted.
TEST_F(EdgesTest, DateRangesEndWithTheLastSecondOfTheirEndDay)
{
    const std::pair<const char *, const char *> bills[] = {
        {"2026-03-04 23:59:59", "1"},
        {"2026-03-05 00:00:00", "2"},
        {"2026-03-05 23:59:59", "4"},
        {"2026-03-06 00:00:00", "8"},
    };
    int n = 0;
    for (auto [date, quantity] : bills)
        ASSERT_EQ(goodsBill(false, "CG" + std::to_string(++n), "1", {{products[0], quantity, "1"}}, "0", "",
                            "", date)
                      .code,
                  10001);
    struct Endpoint
    {
        const char *name;
        Lines lines;
        std::function<std::string(const nlohmann::json &)> counted;
    } endpoints[] = {
        {"getAllStockRecord.do",
         {{"enterpriseId", id()}, {"productId", products[0]}, {"warehouseId", warehouse}},
         [](const nlohmann::json &rows) { return sumOf(rows, "changeQuantity"); }},
        {"getProductChangeList.do",
         {{"warehouseId", warehouse}},
         [](const nlohmann::json &rows) {
             return rows.empty() ? std::string("0") : textOf(rows.back().at("purchaseRkQuantity"));
         }},
        {"getAllBill.do",
         {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"}},
         [](const nlohmann::json &rows) { return sumOf(rows, "payableSum"); }},
        {"getBusinessAnalysis.do",
         {{"enterpriseId", id()}, {"view", "month"}},
         [](const nlohmann::json &rows) { return textOf(rows.back().at("purchaseQuantity")); }},
    };
    const struct
    {
        const char *start, *end, *counted;
    } ranges[] = {
        {"2026-03-05", "2026-03-05", "6"},  {"2026-03-04", "2026-03-05", "7"},
        {"2026-03-05", "2026-03-06", "14"}, {"2026-03-06", "2026-03-06", "8"},
        {"2026-03-04", "2026-03-04", "1"},  {"2026-03-07", "2026-03-31", "0"},
    };
    for (const Endpoint &e : endpoints) {
        SCOPED_TRACE(e.name);
        for (const auto &r : ranges) {
            SCOPED_TRACE(std::string(r.start) + " – " + r.end);
            Lines lines = e.lines;
            lines.emplace_back("startDate", r.start);
            lines.emplace_back("endDate", r.end);
            Answer a = post(e.name, lines);
            ASSERT_EQ(a.code, 10001) << a.body;
            EXPECT_EQ(e.counted(a.data), r.counted);
        }
    }
}

// A user holding one right may use the endpoints of that right and the reads every user of the
// shop may use, and is refused (10006) everywhere else. Allowed requests are left incomplete,
// so nothing is written.
TEST_F(EdgesTest, EachRightOnItsOwnOpensItsEndpointsOnly)
{
    using R = Right;
    const struct
    {
        const char *name;
        std::set<Right> anyOf; ///< empty: every user of the shop
    } endpoints[] = {
        {"getAllProduct.do", {}},
        {"getAllProductType.do", {}},
        {"getAllSupplier.do", {}},
        {"getAllCustomer.do", {}},
        {"getAllPayType.do", {}},
        {"getAllWarehouse.do", {}},
        {"addProduct.do", {R::Product}},
        {"setProduct.do", {R::Product}},
        {"addProductType.do", {R::Product}},
        {"setProductType.do", {R::Product}},
        {"uploadPicture.do", {R::Product, R::Enterprise}},
        {"addSupplier.do", {R::Supplier}},
        {"setSupplier.do", {R::Supplier}},
        {"addCustomer.do", {R::Customer}},
        {"setCustomer.do", {R::Customer}},
        {"addPayType.do", {R::Enterprise}},
        {"setPayType.do", {R::Enterprise}},
        {"addWarehouse.do", {R::Stock}},
        {"setWarehouse.do", {R::Stock}},
        {"addPurchaseBill.do", {R::Purchase}},
        {"getAllPurchase.do", {R::Purchase}},
        {"addSaleBill.do", {R::Sale}},
        {"getAllSale.do", {R::Sale}},
        {"getPurchaseDetailById.do", {R::Purchase, R::Sale, R::Finance}},
        {"getSaleDetailById.do", {R::Purchase, R::Sale, R::Finance}},
        {"getBillById.do", {R::Purchase, R::Sale, R::Finance}},
        {"getAllStock.do", {R::Stock, R::Sale}},
        {"getStockWarning.do", {R::Stock}},
        {"setStockWarning.do", {R::Stock}},
        {"getAllStockRecord.do", {R::Stock}},
        {"addStocktakingBill.do", {R::Stock}},
        {"addBill.do", {R::Finance}},
        {"getAllBill.do", {R::Finance}},
        {"getBillByPartyType.do", {R::Finance}},
        {"getProductChangeList.do", {R::Finance}},
        {"getBusinessAnalysis.do", {R::Purchase, R::Sale, R::Finance}},
    };
    std::vector<std::set<Right>> holders = {{}};
    for (const RightInfo &info : allRights())
        holders.push_back({info.right});
    for (const std::set<Right> &rights : holders) {
        SCOPED_TRACE(rights.empty() ? "no right" : rightInfo(*rights.begin()).name);
        const std::string who = userWith(rights);
        for (const auto &e : endpoints) {
            SCOPED_TRACE(e.name);
            bool allowed = e.anyOf.empty();
            for (Right r : rights)
                allowed = allowed || e.anyOf.count(r);
            Answer a = env().post(e.name, {{"enterpriseId", id()}}, who);
            if (allowed) {
                EXPECT_NE(a.code, 10006) << a.body;
            } else {
                EXPECT_EQ(a.code, 10006) << a.body;
                EXPECT_NE(textOf(a.data).find("权限"), std::string::npos) << a.body;
            }
        }
    }
    EXPECT_EQ(stockRows(warehouse).size(), 0u) << "no allowed request wrote anything";
}

// Every endpoint that carries a cost figure sends it only to users with the cost right,
// whatever other right lets them read it.
TEST_F(EdgesTest, CostFiguresOnlyWithTheCostRightOnEveryEndpointThatCarriesThem)
{
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "4", "1.5"}}).code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "1", "3"}}, "3").code, 10001);
    const std::string stockId = textOf(stockRows(warehouse)[0]["stockId"]);
    ASSERT_EQ(
        post("setStockWarning.do",
             {{"stockId", stockId}, {"minSafeStock", "10"}, {"maxSafeStock", "20"}, {"stockWarning", "1"}})
            .code,
        10001);
    const struct
    {
        const char *name;
        Lines lines;
        std::vector<const char *> costKeys;
    } endpoints[] = {
        {"getAllStock.do", {{"warehouseId", warehouse}, {"data", ""}}, {"costPrice"}},
        {"getAllStock.do", {{"warehouseId", "0"}, {"data", ""}}, {"costPrice"}},
        {"getStockWarning.do", {{"enterpriseId", id()}}, {"costPrice"}},
        {"getProductChangeList.do",
         {{"warehouseId", warehouse}, {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}},
         {"avgCostPrice", "allMl"}},
        {"getBusinessAnalysis.do",
         {{"enterpriseId", id()}, {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"view", "product"}},
         {"costAmount", "grossProfit"}},
    };
    const struct
    {
        std::set<Right> rights;
        bool seesCost;
    } users[] = {
        {{Right::Stock}, false},   {{Right::Stock, Right::Cost}, true},
        {{Right::Sale}, false},    {{Right::Sale, Right::Cost}, true},
        {{Right::Finance}, false}, {{Right::Finance, Right::Cost}, true},
    };
    for (const auto &u : users) {
        const std::string who = userWith(u.rights);
        int read = 0;
        for (const auto &e : endpoints) {
            SCOPED_TRACE(std::string(e.name) + (u.seesCost ? " with cost" : " without cost") + " " +
                         rightInfo(*u.rights.begin()).name);
            Answer a = env().post(e.name, e.lines, who);
            if (a.code == 10006)
                continue;
            ASSERT_EQ(a.code, 10001) << a.body;
            ASSERT_FALSE(a.data.empty());
            ++read;
            for (const auto &row : a.data)
                for (const char *key : e.costKeys)
                    EXPECT_EQ(textOf(row.at(key)).empty(), !u.seesCost) << key << ": " << row.dump();
        }
        EXPECT_GT(read, 0) << "every user reads at least one endpoint with cost";
    }
}

// A filter sent empty reads as its default: `data=` matches all, `isValid=` lists all as when
// it is left out, and an empty id or type filter is "all" as 0 is.
TEST_F(EdgesTest, EmptyFilterValuesReadAsTheirDefaults)
{
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "4", "1.5"}}).code, 10001);
    ASSERT_EQ(goodsBill(false, "CG2", "1", {{products[1], "2", "1"}}, "0", "", warehouse2).code, 10001);
    ASSERT_EQ(goodsBill(false, "CT1", "-1", {{products[0], "1", "1.5"}}).code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "1", "3"}}, "3").code, 10001);
    ASSERT_EQ(goodsBill(true, "XT1", "-1", {{products[0], "1", "3"}}, "3").code, 10001);
    ASSERT_EQ(moneyBill("FK1", 5, supplier, "2").code, 10001);
    const struct
    {
        const char *name;
        Lines empty, byDefault;
    } cases[] = {
        {"getAllProduct.do",
         {{"enterpriseId", id()}, {"supplierId", ""}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}, {"supplierId", "0"}}},
        {"getAllProduct.do",
         {{"enterpriseId", id()}, {"supplierId", " "}, {"data", "  "}, {"isValid", "1"}},
         {{"enterpriseId", id()}, {"supplierId", "0"}, {"isValid", "1"}}},
        {"getAllProductType.do",
         {{"enterpriseId", id()}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}}},
        {"getAllSupplier.do",
         {{"enterpriseId", id()}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}, {"isValid", "1"}}},
        {"getAllCustomer.do",
         {{"enterpriseId", id()}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}}},
        {"getAllWarehouse.do",
         {{"enterpriseId", id()}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}, {"isValid", "1"}}},
        {"getAllPayType.do",
         {{"enterpriseId", id()}, {"data", ""}, {"isValid", ""}},
         {{"enterpriseId", id()}}},
        {"getAllStock.do", {{"warehouseId", ""}, {"data", ""}}, {{"warehouseId", "0"}}},
        {"getAllPurchase.do",
         {{"enterpriseId", id()}, {"purchaseType", ""}, {"data", ""}},
         {{"enterpriseId", id()}, {"purchaseType", "0"}}},
        {"getAllSale.do",
         {{"enterpriseId", id()}, {"saleType", ""}, {"data", ""}},
         {{"enterpriseId", id()}, {"saleType", "0"}}},
        {"getAllBill.do",
         {{"enterpriseId", id()},
          {"partyType", ""},
          {"partyId", ""},
          {"startDate", "2026-01-01"},
          {"endDate", "2026-12-31"}},
         {{"enterpriseId", id()},
          {"partyType", "0"},
          {"partyId", "0"},
          {"startDate", "2026-01-01"},
          {"endDate", "2026-12-31"}}},
        {"getAllBill.do",
         {{"enterpriseId", id()},
          {"partyType", "1"},
          {"partyId", ""},
          {"startDate", "2026-01-01"},
          {"endDate", "2026-12-31"}},
         {{"enterpriseId", id()},
          {"partyType", "1"},
          {"partyId", "0"},
          {"startDate", "2026-01-01"},
          {"endDate", "2026-12-31"}}},
        {"getBillByPartyType.do",
         {{"enterpriseId", id()}, {"partyType", "1"}, {"data", ""}},
         {{"enterpriseId", id()}, {"partyType", "1"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + encodeLines(c.empty));
        Answer empty = post(c.name, c.empty), byDefault = post(c.name, c.byDefault);
        ASSERT_EQ(empty.code, 10001) << empty.body;
        EXPECT_EQ(empty.body, byDefault.body);
        EXPECT_GT(empty.data.size(), 1u) << "a filter that matches more than one row";
    }
    // `isValid=` lists the disabled records too, as "1" does; "0" leaves them out.
    Answer all = post("getAllWarehouse.do", {{"enterpriseId", id()}, {"isValid", ""}});
    Answer inUse = post("getAllWarehouse.do", {{"enterpriseId", id()}, {"isValid", "0"}});
    EXPECT_EQ(all.data.size(), 3u);
    EXPECT_EQ(inUse.data.size(), 2u);
}

} // namespace
} // namespace zf::test

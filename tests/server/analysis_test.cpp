// The business analysis over a small month of bills whose figures are worked out by hand.
#include "books_fixture.h"

#include "domain/bill_kind.h"
#include "domain/rights.h"
#include "store/bill_repository.h"

#include <set>

namespace zf::test {
namespace {

// Strings compare as they are, and numbers and other JSON values compare as their dumped text,
// e.g. 7.5 as "7.5".
std::string textOf(const nlohmann::json &v)
{
    return v.is_string() ? v.get<std::string>() : v.dump();
}

/// Net figures of one analysis row, as text: purchase quantity and amount, sale quantity and
/// amount, cost, gross profit.
struct Figures
{
    // Each member is the expected textOf text of the matching answer field.
    const char *pq, *pa, *sq, *sa, *cost, *profit;
};

class AnalysisTest : public BooksTest
{
protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs first; the shopId, products, suppliers, customers and
        // warehouses used below come from it.
        BooksTest::SetUp();
        Database::Lease lease(env().db());
        // A product type 零食 with its one product P004 薯片 lets a test filter by type; P004 trades
        // only in April.
        snacks = std::to_string(
            MasterData::add(lease, kindByName("ProductType"), shopId, {{"enterpriseId", id()}, {"productTypeName", "零食"}}));
        chips = std::to_string(MasterData::add(lease, kindByName("Product"), shopId,
                                               {{"enterpriseId", id()},
                                                {"productNum", "P004"},
                                                {"productName", "薯片"},
                                                {"productTypeId", snacks}}));
        // 2026-03-01 is a Sunday. Every bill of March by hand:
        //   CG1 S001 W001 03-02  P001 10 × 2, P002 5 × 4      (costs: P001 2, P002 4)
        //   CG2 S002 W002 03-03  P001 10 × 3                  (cost P001 in W002: 3)
        //   CT1 S001 W001 03-04  P001 2 × 2 returned
        //   XS1 C001 W001 03-05  P001 4 × 5 (cost 8), P002 2 × 7 (cost 8)
        //   XS2 C002 W002 03-10  P001 3 × 6 (cost 9)
        //   XT1 C001 W001 03-11  P001 1 × 5 returned (cost 2)
        //   XS3 C002 W001 03-06  P002 1 × 30 (cost 4), posted last, dated back
        // and in April: XS4 C001 W001 04-01 P001 1 × 5 (cost 2), CG4 S002 W001 04-02 P004 3 × 1,
        // XS5 C001 W001 04-03 P004 1 × 2.5 (cost 1).
        const struct
        {
            // sale picks the endpoint and the key prefix, and kind "-1" makes the bill a return.
            bool sale;
            const char *num, *kind;
            std::string party, wh;
            const char *date;
            std::vector<Line> lines;
        } bills[] = {
            {false, "CG1", "1", supplier, warehouse, "2026-03-02 09:00:00", {{products[0], "10", "2"}, {products[1], "5", "4"}}},
            {false, "CG2", "1", supplier2, warehouse2, "2026-03-03 09:00:00", {{products[0], "10", "3"}}},
            {false, "CT1", "-1", supplier, warehouse, "2026-03-04 09:00:00", {{products[0], "2", "2"}}},
            {true, "XS1", "1", customer, warehouse, "2026-03-05 10:00:00", {{products[0], "4", "5"}, {products[1], "2", "7"}}},
            {true, "XS2", "1", customer2, warehouse2, "2026-03-10 10:00:00", {{products[0], "3", "6"}}},
            {true, "XT1", "-1", customer, warehouse, "2026-03-11 10:00:00", {{products[0], "1", "5"}}},
            {true, "XS3", "1", customer2, warehouse, "2026-03-06 18:30:00", {{products[1], "1", "30"}}},
            {true, "XS4", "1", customer, warehouse, "2026-04-01 00:00:00", {{products[0], "1", "5"}}},
            {false, "CG4", "1", supplier2, warehouse, "2026-04-02 09:00:00", {{chips, "3", "1"}}},
            {true, "XS5", "1", customer, warehouse, "2026-04-03 23:59:59", {{chips, "1", "2.5"}}},
        };
        // Bills post in the listed order, so XS3 goes in after XT1 even though it is dated
        // earlier.
        for (const auto &b : bills) {
            const std::string p = b.sale ? "sale" : "purchase";
            // Bills are left unpaid: actualSum is 0 and the whole payable is the balance, with
            // payTypeId 0.
            const std::string payable = payableOf(b.lines).toString();
            Answer a = post(b.sale ? "addSaleBill.do" : "addPurchaseBill.do",
                            {{p + "Num", b.num},
                             {p + "Date", b.date},
                             {b.sale ? "customerId" : "supplierId", b.party},
                             {p + "Type", b.kind},
                             {"warehouseId", b.wh},
                             {"userId", userId()},
                             {"payTypeId", "0"},
                             {"payableSum", payable},
                             {"actualSum", "0"},
                             {"balanceSum", payable},
                             {"enterpriseId", id()},
                             {p + "Details", detailsJson(p, b.lines)}});
            // Every post must succeed with 10001 before any test runs.
            ASSERT_EQ(a.code, 10001) << b.num << ": " << a.body;
        }
    }

    // Adds the shop's enterpriseId to the lines and asks the service using the fixture's token, or
    // using who when it is given.
    Answer analysis(Lines lines, const std::string &who = "")
    {
        lines.emplace_back("enterpriseId", id());
        return env().post("getBusinessAnalysis.do", lines, who.empty() ? token : who);
    }

    static void expectFigures(const nlohmann::json &row, const Figures &f)
    {
        // The row's JSON is shown alongside any figure that fails.
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(textOf(row.at("purchaseQuantity")), f.pq);
        EXPECT_EQ(textOf(row.at("purchaseAmount")), f.pa);
        EXPECT_EQ(textOf(row.at("saleQuantity")), f.sq);
        EXPECT_EQ(textOf(row.at("saleAmount")), f.sa);
        EXPECT_EQ(textOf(row.at("costAmount")), f.cost);
        EXPECT_EQ(textOf(row.at("grossProfit")), f.profit);
    }

    // Creates a user numbered 101, 102 and so on with the given rights, and returns what logging
    // in as that user gives, which analysis then uses as the token.
    std::string userWith(const std::set<Right> &rights)
    {
        const std::string num = std::to_string(100 + ++m_users);
        env().service().accounts().createUser({shopName, num, "用户" + num, kPassword, false, rights});
        return login(shopName, num, kPassword);
    }

    std::string snacks, chips;

private:
    // Counts the users made in this test, so each one gets a new number.
    int m_users = 0;
};

// All of March 2026, which holds seven of the ten bills.
const Lines kMarch = {{"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}};

// Returns a copy of lines with more appended; the caller's lines are left as they were.
Lines with(Lines lines, const Lines &more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

TEST_F(AnalysisTest, PeriodsSplitTheRangeAndKeepEveryPeriodWithReturnsSubtracted)
{
    // Weeks run Monday to Sunday, so March opens with the week from 02-23 clipped to 03-01 and
    // ends with the week to 04-05 clipped to 03-31. The second week nets purchases of 10 + 5 + 10
    // − 2 = 23 for 20 + 20 + 30 − 4 = 66. It nets sales of 4 + 2 + 1 = 7 for 20 + 14 + 30 = 64, at
    // a cost of 8 + 8 + 4 = 20, for a profit of 44.
    const struct
    {
        const char *view;
        Lines range;
        struct Row
        {
            const char *name, *start, *end;
            Figures f;
        };
        std::vector<Row> rows; ///< the total row last
    } cases[] = {
        {"week",
         kMarch,
         {{"2026-02-23 至 2026-03-01", "2026-03-01", "2026-03-01", {"0", "0", "0", "0", "0", "0"}},
          {"2026-03-02 至 2026-03-08", "2026-03-02", "2026-03-08", {"23", "66", "7", "64", "20", "44"}},
          {"2026-03-09 至 2026-03-15", "2026-03-09", "2026-03-15", {"0", "0", "2", "13", "7", "6"}},
          {"2026-03-16 至 2026-03-22", "2026-03-16", "2026-03-22", {"0", "0", "0", "0", "0", "0"}},
          {"2026-03-23 至 2026-03-29", "2026-03-23", "2026-03-29", {"0", "0", "0", "0", "0", "0"}},
          {"2026-03-30 至 2026-04-05", "2026-03-30", "2026-03-31", {"0", "0", "0", "0", "0", "0"}},
          {"合计", "2026-03-01", "2026-03-31", {"23", "66", "9", "77", "27", "50"}}}},
        {"month",
         {{"startDate", "2026-02-15"}, {"endDate", "2026-04-10"}},
         {{"2026-02", "2026-02-15", "2026-02-28", {"0", "0", "0", "0", "0", "0"}},
          {"2026-03", "2026-03-01", "2026-03-31", {"23", "66", "9", "77", "27", "50"}},
          {"2026-04", "2026-04-01", "2026-04-10", {"3", "3", "2", "7.5", "3", "4.5"}},
          {"合计", "2026-02-15", "2026-04-10", {"26", "69", "11", "84.5", "30", "54.5"}}}},
        // The back-dated XS3 counts on its own day, not on the day it was posted.
        {"day",
         {{"startDate", "2026-03-05"}, {"endDate", "2026-03-07"}},
         {{"2026-03-05", "2026-03-05", "2026-03-05", {"0", "0", "6", "34", "16", "18"}},
          {"2026-03-06", "2026-03-06", "2026-03-06", {"0", "0", "1", "30", "4", "26"}},
          {"2026-03-07", "2026-03-07", "2026-03-07", {"0", "0", "0", "0", "0", "0"}},
          {"合计", "2026-03-05", "2026-03-07", {"0", "0", "7", "64", "20", "44"}}}},
    };
    // Each view's rows must come in order, each with its name and the range it covers clipped to
    // the dates asked.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.view);
        Answer a = analysis(with(c.range, {{"view", c.view}}));
        ASSERT_EQ(a.code, 10001) << a.body;
        ASSERT_EQ(a.data.size(), c.rows.size()) << a.body;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(a.data[i]["name"], c.rows[i].name);
            EXPECT_EQ(a.data[i]["startDate"], c.rows[i].start);
            EXPECT_EQ(a.data[i]["endDate"], c.rows[i].end);
            expectFigures(a.data[i], c.rows[i].f);
        }
    }
}

TEST_F(AnalysisTest, ProductsRankByTheChosenFigureAndTheTotalSumsTheRowsShown)
{
    // Per product in March, P001 buys 10 + 10 − 2 = 18 for 46 and sells 4 + 3 − 1 = 6 for 33 at a
    // cost of 15. P002 buys 5 for 20 and sells 3 for 44 at a cost of 12. P004 has no March
    // movement and is not listed.
    const Figures water = {"18", "46", "6", "33", "15", "18"}, tea = {"5", "20", "3", "44", "12", "32"};
    const struct
    {
        // top "" sets no limit, 20 is more than the products there are, and 1 keeps only the first
        // product.
        const char *orderBy, *top;
        std::vector<std::pair<const char *, Figures>> rows;
        Figures total;
    } cases[] = {
        {"saleAmount", "", {{"P002", tea}, {"P001", water}}, {"23", "66", "9", "77", "27", "50"}},
        {"saleQuantity", "20", {{"P001", water}, {"P002", tea}}, {"23", "66", "9", "77", "27", "50"}},
        {"grossProfit", "20", {{"P002", tea}, {"P001", water}}, {"23", "66", "9", "77", "27", "50"}},
        {"purchaseAmount", "1", {{"P001", water}}, water},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orderBy);
        Answer a = analysis(with(kMarch, {{"view", "product"}, {"orderBy", c.orderBy}, {"top", c.top}}));
        ASSERT_EQ(a.code, 10001) << a.body;
        // One row per product shown, plus the 合计 row.
        ASSERT_EQ(a.data.size(), c.rows.size() + 1) << a.body;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(a.data[i]["num"], c.rows[i].first);
            expectFigures(a.data[i], c.rows[i].second);
        }
        EXPECT_EQ(a.data.back()["name"], "合计");
        // With top 1 the total equals P001 alone, because it sums only the rows shown.
        expectFigures(a.data.back(), c.total);
    }
}

TEST_F(AnalysisTest, FiltersNarrowEveryView)
{
    // Each case's figures follow from the bills in SetUp. For example, S001 is CG1's 15 for 40
    // less CT1's 2 for 4, giving 13 for 36. C001 is XS1's 6 for 34 at a cost of 16 less XT1's 1
    // for 5 at a cost of 2, giving 5 for 29 at 14.
    const struct
    {
        const char *what;
        Lines lines;
        std::vector<std::pair<const char *, Figures>> rows; ///< by num, the total last
    } cases[] = {
        {"suppliers", with(kMarch, {{"view", "supplier"}}),
         {{"S001", {"13", "36", "0", "0", "0", "0"}}, {"S002", {"10", "30", "0", "0", "0", "0"}},
          {"", {"23", "66", "0", "0", "0", "0"}}}},
        {"customers", with(kMarch, {{"view", "customer"}}),
         {{"C001", {"0", "0", "5", "29", "14", "15"}}, {"C002", {"0", "0", "4", "48", "13", "35"}},
          {"", {"0", "0", "9", "77", "27", "50"}}}},
        {"one warehouse", with(kMarch, {{"view", "product"}, {"warehouseId", warehouse2}}),
         {{"P001", {"10", "30", "3", "18", "9", "9"}}, {"", {"10", "30", "3", "18", "9", "9"}}}},
        {"one customer keeps only its sales",
         with(kMarch, {{"view", "product"}, {"partyType", "2"}, {"partyId", customer2}}),
         {{"P002", {"0", "0", "1", "30", "4", "26"}},
          {"P001", {"0", "0", "3", "18", "9", "9"}},
          {"", {"0", "0", "4", "48", "13", "35"}}}},
        {"one supplier keeps only its purchases",
         with(kMarch, {{"view", "month"}, {"partyType", "1"}, {"partyId", supplier}}),
         {{"", {"13", "36", "0", "0", "0", "0"}}, {"", {"13", "36", "0", "0", "0", "0"}}}},
        {"one product type",
         {{"startDate", "2026-04-01"}, {"endDate", "2026-04-30"}, {"view", "product"}, {"productTypeId", snacks}},
         {{"P004", {"3", "3", "1", "2.5", "1", "1.5"}}, {"", {"3", "3", "1", "2.5", "1", "1.5"}}}},
        {"one product", with(kMarch, {{"view", "customer"}, {"productId", products[1]}}),
         {{"C001", {"0", "0", "2", "14", "8", "6"}}, {"C002", {"0", "0", "1", "30", "4", "26"}},
          {"", {"0", "0", "3", "44", "12", "32"}}}},
    };
    // Rows without a number, such as the month rows and the total, are matched with an empty num.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = analysis(c.lines);
        ASSERT_EQ(a.code, 10001) << a.body;
        ASSERT_EQ(a.data.size(), c.rows.size()) << a.body;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(a.data[i]["num"], c.rows[i].first);
            expectFigures(a.data[i], c.rows[i].second);
        }
    }
}

// Two sales whose sums pass 64 bits: the database's sums would overflow (SQLite stops with
// an error), the figures stay exact all the same.
TEST_F(AnalysisTest, SumsPastSixtyFourBitsStayExact)
{
    {
        // Two identical sale movements go straight into the store without passing through the bill
        // endpoint; the lease ends with the block, before the service is asked.
        Database::Lease lease(env().db());
        MovementRow m;
        m.shopId = shopId;
        m.billId = 999999;
        m.number = "XS9";
        m.recordType = recordTypeOf(BillKind::Sale);
        m.warehouseId = std::stoll(warehouse);
        m.productId = std::stoll(products[0]);
        m.partyId = std::stoll(customer);
        m.date = "2026-05-10 10:00:00";
        // A sale stores its quantity as negative, and the answer shows it as a positive sale
        // quantity.
        m.changeQuantity = -5'000'000'000'000'000'000;
        // Each raw value fits in 64 bits on its own, but any two of them together pass the signed
        // 64-bit limit of about 9.22 × 10^18.
        m.amount = 6'000'000'000'000'000'000;
        m.costAmount = 4'000'000'000'000'000'000;
        BillRepository(lease).insertMovements({m, m});
    }
    // The expected texts equal the doubled raw values divided by 1,000,000. For example, 2 × 6 ×
    // 10^18 = 1.2 × 10^19 shows as 12000000000000, and the profit is 12 − 8 = 4 × 10^12.
    const Figures big = {"0", "0", "10000000000000", "12000000000000", "8000000000000", "4000000000000"};
    for (const char *view : {"day", "month", "product", "customer"}) {
        SCOPED_TRACE(view);
        Answer a = analysis({{"startDate", "2026-05-10"}, {"endDate", "2026-05-10"}, {"view", view}});
        ASSERT_EQ(a.code, 10001) << a.body;
        // One row for the day, month, product or customer, plus the total.
        ASSERT_EQ(a.data.size(), 2u) << a.body;
        expectFigures(a.data[0], big);
        expectFigures(a.data[1], big);
    }
}

// Double-clicking a row asks for the bills behind it: the same filters narrowed to the row.
TEST_F(AnalysisTest, TheBillsBehindARowAreListedByDate)
{
    // Bills come in date order, so XS3, dated 03-06, comes before XS2 of 03-10 even though XS3 was
    // posted later. Type 3 is a sale and type 4 a sale return, whose amount counts as negative.
    const struct
    {
        const char *what;
        Lines lines;
        std::vector<std::tuple<const char *, int, const char *>> bills; ///< number, type, sale amount
    } cases[] = {
        {"a customer's month", with(kMarch, {{"partyType", "2"}, {"partyId", customer2}}),
         {{"XS3", 3, "30"}, {"XS2", 3, "18"}}},
        {"a product's week",
         {{"startDate", "2026-03-09"}, {"endDate", "2026-03-15"}, {"productId", products[0]}},
         {{"XS2", 3, "18"}, {"XT1", 4, "-5"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = analysis(with(c.lines, {{"view", "bill"}}));
        ASSERT_EQ(a.code, 10001) << a.body;
        // The extra row is the total, which follows the bills.
        ASSERT_EQ(a.data.size(), c.bills.size() + 1) << a.body;
        for (std::size_t i = 0; i < c.bills.size(); ++i) {
            EXPECT_EQ(a.data[i]["num"], std::get<0>(c.bills[i]));
            EXPECT_EQ(a.data[i]["billType"], std::get<1>(c.bills[i]));
            EXPECT_EQ(textOf(a.data[i]["saleAmount"]), std::get<2>(c.bills[i]));
            // Each bill row carries a positive id.
            EXPECT_GT(a.data[i]["id"].get<long long>(), 0);
        }
    }
    Answer a = analysis(with(kMarch, {{"view", "bill"}, {"partyType", "2"}, {"partyId", customer2}}));
    ASSERT_EQ(a.code, 10001);
    // A bill row's startDate is the bill's full date and time.
    EXPECT_EQ(a.data[0]["startDate"], "2026-03-06 18:30:00");
}

TEST_F(AnalysisTest, AnotherShopsMovementsNeverCountAndItsRecordsAreRefused)
{
    // otherShop gives a second shop's id and token.
    const auto [other, otherToken] = otherShop();
    long long otherWarehouse = 0;
    {
        Database::Lease lease(env().db());
        // The other shop's own warehouse, used below as a filter that this shop is refused.
        otherWarehouse = MasterData::add(lease, kindByName("Warehouse"), other,
                                         {{"enterpriseId", std::to_string(other)}, {"warehouseNum", "W001"}, {"warehouseName", "别家仓库"}});
        // A sale of the other shop dated inside the month, even naming this shop's warehouse,
        // product and customer.
        MovementRow m;
        m.shopId = other;
        m.billId = 999999;
        m.number = "X-OTHER";
        m.recordType = 3;
        m.warehouseId = std::stoll(warehouse);
        m.productId = std::stoll(products[0]);
        // Figures this large would show plainly in any total they leaked into.
        m.changeQuantity = -1000000000;
        m.amount = 1000000000;
        m.costAmount = 1;
        m.date = "2026-03-05 12:00:00";
        m.partyId = std::stoll(customer);
        Database::inTransaction(lease, [&] { BillRepository(lease).insertMovements({m}); });
    }
    // Every view's total is March's own, with the foreign sale left out.
    const std::pair<const char *, Figures> totals[] = {
        {"month", {"23", "66", "9", "77", "27", "50"}},
        {"product", {"23", "66", "9", "77", "27", "50"}},
        {"bill", {"23", "66", "9", "77", "27", "50"}},
        {"customer", {"0", "0", "9", "77", "27", "50"}},
    };
    for (const auto &[view, total] : totals) {
        SCOPED_TRACE(view);
        Answer a = analysis(with(kMarch, {{"view", view}}));
        ASSERT_EQ(a.code, 10001) << a.body;
        expectFigures(a.data.back(), total);
    }
    // The other shop's warehouse and the ids 999999 are each expected to be refused with 10006.
    const Lines foreign[] = {
        {{"warehouseId", std::to_string(otherWarehouse)}},
        {{"productTypeId", "999999"}},
        {{"partyType", "2"}, {"partyId", "999999"}},
        {{"productId", "999999"}},
    };
    for (const Lines &lines : foreign) {
        SCOPED_TRACE(lines.front().first);
        Answer a = analysis(with(kMarch, lines));
        EXPECT_EQ(a.code, 10006) << a.body;
    }
}

TEST_F(AnalysisTest, FiguresFollowTheUsersRights)
{
    // Sale and Finance see sales, Purchase sees purchases, and only Finance together with Cost
    // sees cost and profit; hidden figures come back as empty text.
    const struct
    {
        std::set<Right> rights;
        bool purchases, sales, cost;
    } users[] = {
        {{Right::Sale}, false, true, false},
        {{Right::Purchase}, true, false, false},
        {{Right::Finance}, false, true, false},
        {{Right::Finance, Right::Cost}, true, true, true},
    };
    for (const auto &u : users) {
        SCOPED_TRACE(rightsToText(u.rights));
        const std::string who = userWith(u.rights);
        Answer a = analysis(with(kMarch, {{"view", "month"}}), who);
        ASSERT_EQ(a.code, 10001) << a.body;
        const nlohmann::json &total = a.data.back();
        EXPECT_EQ(textOf(total["purchaseAmount"]), u.purchases ? "66" : "");
        EXPECT_EQ(textOf(total["saleAmount"]), u.sales ? "77" : "");
        EXPECT_EQ(textOf(total["costAmount"]), u.cost ? "27" : "");
        EXPECT_EQ(textOf(total["grossProfit"]), u.cost ? "50" : "");
        // The bills of a trade the user may not see are not listed either.
        Answer bills = analysis(with(kMarch, {{"view", "bill"}}), who);
        ASSERT_EQ(bills.code, 10001) << bills.body;
        // March holds the total row, three purchase bills (CG1, CG2, CT1) and four sale bills
        // (XS1, XS2, XT1, XS3).
        EXPECT_EQ(bills.data.size(), 1u + (u.purchases ? 3 : 0) + (u.sales ? 4 : 0));
        // Ranking by a hidden figure would reveal it.
        Answer ranked = analysis(with(kMarch, {{"view", "product"}, {"orderBy", "grossProfit"}}), who);
        EXPECT_EQ(ranked.code, u.cost ? 10001 : 10006) << ranked.body;
    }
}

TEST_F(AnalysisTest, BadQuestionsAreRefusedNamingTheField)
{
    // Each refusal answers 10004 and names the field or rule in its data text; the last case asks
    // for a day view over almost 27 years.
    const struct
    {
        Lines lines;
        const char *says;
    } cases[] = {
        {{{"startDate", "2026-03-01"}}, "结束日期"},
        {{{"startDate", "2026-03-31"}, {"endDate", "2026-03-01"}}, "开始日期不能晚于结束日期"},
        {with(kMarch, {{"view", "year"}}), "分析方式"},
        {with(kMarch, {{"orderBy", "name"}, {"view", "product"}}), "排行依据"},
        {with(kMarch, {{"partyType", "3"}, {"partyId", "1"}}), "单位类型"},
        {with(kMarch, {{"warehouseId", "abc"}}), "仓库id"},
        {with(kMarch, {{"top", "-1"}}), "排行行数"},
        {{{"startDate", "2000-01-01"}, {"endDate", "2026-12-31"}, {"view", "day"}}, "按日分析"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        Answer a = analysis(c.lines);
        EXPECT_EQ(a.code, 10004) << a.body;
        EXPECT_NE(textOf(a.data).find(c.says), std::string::npos) << a.body;
    }
}

} // namespace
} // namespace zf::test

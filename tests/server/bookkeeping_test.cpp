// Bills, stock, money and reports over HTTP: replies, keys, figures and refusals.
#include "books_fixture.h"

#include "domain/bookkeeping.h"
#include "domain/errors.h"

#include <set>

namespace zf::test {
namespace {

// Exercises the bookkeeping endpoints over HTTP through the BooksTest fixture. Each test posts
// goods bills (purchases, sales and their returns) or money bills with goodsBill, moneyBill or
// post, then reads back stock, accounts, bill lists, stock movements and the change summary. It
// checks reply codes, key sets, figures held as text, and refusal messages. The codes expected are
// 10001 for success, 10003 for an empty list, 10004 for malformed or out-of-range input, 10005 for
// a bill the books refuse, and 10006 for a missing right or a record of another shop or user.
// keysOf and sorted compare key sets regardless of order, and text reads ids the way the client
// does. A few tests call Bookkeeping::post directly under a database lease, either to store a line
// without its price text or to allow negative stock.
std::vector<std::string> keysOf(const nlohmann::json &row)
{
    std::vector<std::string> keys;
    // Iterating a JSON object visits each member, and key() gives its name; the values are ignored
    // because these checks only ask which keys a row carries.
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    // Sorting here, and in sorted() below, makes the comparison independent of the order in which
    // the server writes the members.
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Taking the vector by value lets a braced list of expected names be sorted in place and returned,
// so it lines up with keysOf().
std::vector<std::string> sorted(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

/// A member read as text, as the client reads it: strings unchanged, numbers in decimal.
std::string text(const nlohmann::json &v)
{
    if (v.is_string())
        return v.get<std::string>();
    // Some ids arrive as JSON numbers, for instance billId, which the tests read with get<long
    // long>. An id of 17 becomes "17", ready to send back as a request parameter.
    if (v.is_number_integer())
        return std::to_string(v.get<long long>());
    // Any other value, such as a floating-point number or a boolean, is written by dump() in its
    // JSON form, so comparing it as text relies on that form.
    return v.dump();
}

TEST_F(BooksTest, PurchaseAndSaleMoveStockAndMoneyAndReadBack)
{
    // A purchase (first argument false) of kind 1 with lines of product, quantity and price. It is
    // worth 10 × 2 + 4 × 3.5 = 34, and the fifth argument, 30, is what is paid from cash, as
    // moneyOf(cash) shows below. The third line names no product and is dropped.
    Answer bought = goodsBill(false, "CGRK1", "1", {{products[0], "10", "2"}, {products[1], "4", "3.5"}, {"", "9", "9"}}, "30");
    ASSERT_EQ(bought.code, 10001) << bought.body;
    EXPECT_EQ(bought.data, "保存成功");
    // A sale of 3 at 5 = 15, paid into the wechat account, so that account ends at 15 while cash
    // carries only the purchase.
    Answer sold = goodsBill(true, "XSRK1", "1", {{products[0], "3", "5"}}, "15", wechat);
    ASSERT_EQ(sold.code, 10001) << sold.body;

    // Only the two products that moved get stock rows, P001 first, and every figure in them is
    // text.
    nlohmann::json stock = stockRows(warehouse);
    ASSERT_EQ(stock.size(), 2u);
    EXPECT_EQ(keysOf(stock[0]), sorted({"stockId", "productId", "productNum", "productName", "stockQuantity", "costPrice",
                                        "minSafeStock", "maxSafeStock", "stockWarning", "buyPrice", "salePrice",
                                        "smallPhoto", "supplierId", "warehouseId", "warehouseNum", "warehouseName"}));
    EXPECT_EQ(stock[0]["productNum"], "P001");
    // 10 bought − 3 sold = 7. The cost is the single purchase price, 2, because a sale does not
    // move the average.
    EXPECT_EQ(stock[0]["stockQuantity"], "7");
    EXPECT_EQ(stock[0]["costPrice"], "2");
    EXPECT_EQ(stock[0]["smallPhoto"], "P001.png");
    EXPECT_EQ(stock[0]["warehouseName"], "主仓库");
    EXPECT_EQ(stock[1]["stockQuantity"], "4");
    EXPECT_EQ(moneyOf(cash), "-30");
    EXPECT_EQ(moneyOf(wechat), "15");

    // Kind 0 lists receipts and returns alike, as the four rows counted in
    // ABillMustAgreeWithItself show; an empty search matches every number.
    Answer list = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}, {"pageSize", "0"}});
    ASSERT_EQ(list.code, 10001) << list.body;
    ASSERT_EQ(list.data.size(), 1u);
    const nlohmann::json &row = list.data[0];
    EXPECT_EQ(keysOf(row), sorted({"purchaseId", "purchaseNum", "purchaseDate", "supplierId", "supplierName",
                                   "purchaseType", "totalPrice", "warehouseId", "warehouseName", "userId", "userName",
                                   "billId", "comment"}));
    EXPECT_EQ(row["purchaseNum"], "CGRK1");
    EXPECT_EQ(row["purchaseDate"], "2026-03-05 10:00:00");
    EXPECT_EQ(row["supplierName"], "清泉饮品");
    EXPECT_EQ(row["userName"], "店长");
    // Unlike the stock figures, the bill total travels as a JSON number.
    EXPECT_TRUE(row["totalPrice"].is_number());

    // text() makes the id usable as a parameter whether the list sent it as a number or as a
    // string.
    Answer lines = post("getPurchaseDetailById.do", {{"enterpriseId", id()}, {"purchaseId", text(row["purchaseId"])}});
    ASSERT_EQ(lines.code, 10001) << lines.body;
    ASSERT_EQ(lines.data.size(), 2u) << "the line without a product is not stored";
    EXPECT_EQ(keysOf(lines.data[1]),
              sorted({"productId", "productNum", "productName", "purchaseQuantity", "purchasePrice", "smallPhoto"}));
    EXPECT_EQ(lines.data[1]["productName"], "绿茶");
    EXPECT_EQ(lines.data[1]["purchaseQuantity"], "4");
    EXPECT_EQ(lines.data[1]["purchasePrice"], "3.5");

    // The bill linked to the purchase records the payment: the account's name and the 30 actually
    // paid. Here actualSum is text, while getAllBill.do gives it as a number.
    Answer payment = env().post("getBillById.do", {{"billId", text(row["billId"])}}, token);
    ASSERT_EQ(payment.code, 10001) << payment.body;
    EXPECT_EQ(payment.data["payTypeName"], "现金");
    EXPECT_EQ(payment.data["actualSum"], "30");

    // The search "xsrk" finds XSRK1, so matching ignores letter case. Kind 1 lists sales only, not
    // sale returns.
    Answer sales = post("getAllSale.do", {{"enterpriseId", id()}, {"saleType", "1"}, {"data", "xsrk"}, {"pageSize", "0"}});
    ASSERT_EQ(sales.code, 10001) << sales.body;
    ASSERT_EQ(sales.data.size(), 1u);
    // The customer id key is spelt customerID, unlike the other id keys, and the test pins that
    // spelling.
    EXPECT_TRUE(sales.data[0].contains("customerID"));
    EXPECT_EQ(sales.data[0]["customerName"], "文三路便利店");
    Answer saleLines = post("getSaleDetailById.do", {{"enterpriseId", id()}, {"saleId", text(sales.data[0]["saleId"])}});
    ASSERT_EQ(saleLines.code, 10001);
    EXPECT_EQ(saleLines.data[0]["saleQuantity"], "3");
    EXPECT_EQ(saleLines.data[0]["salePrice"], "5");

    // One product in one warehouse over a single day gives two movement rows: the purchase, then
    // the sale.
    Answer moves = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", products[0]}, {"warehouseId", warehouse},
                                                 {"startDate", "2026-03-05"}, {"endDate", "2026-03-05"}, {"pageSize", "0"}});
    ASSERT_EQ(moves.code, 10001) << moves.body;
    ASSERT_EQ(moves.data.size(), 2u);
    EXPECT_EQ(keysOf(moves.data[0]), sorted({"recordId", "recordNum", "recordType", "warehouseId", "warehouseName",
                                             "productId", "productName", "changeQuantity", "oldQuantity", "date"}));
    // Type 3 marks the sale. Its row shows the stock before it (10) and the signed change (−3),
    // and 10 − 3 gives the 7 read above.
    EXPECT_EQ(text(moves.data[1]["recordType"]), "3");
    EXPECT_EQ(moves.data[1]["recordNum"], "XSRK1");
    EXPECT_EQ(moves.data[1]["oldQuantity"], "10");
    EXPECT_EQ(moves.data[1]["changeQuantity"], "-3");
}

TEST_F(BooksTest, ReturnsAreNegativeInSummariesAndCostFollowsTheMovingAverage)
{
    // Receipts of 10 at 2 and of 5 at 3.1 make 15 units in stock, with an average cost set by
    // both.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "10", "2"}}).code, 10001);
    ASSERT_EQ(goodsBill(false, "CG2", "1", {{products[0], "5", "3.1"}}).code, 10001);
    // (10 × 2 + 5 × 3.1) ÷ 15 = 2.366666…, kept to millionths
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "2.366667");
    // Then come a purchase return of 1 (kind −1), a sale of 6 and a sale return of 2, leaving 15 −
    // 1 − 6 + 2 = 10.
    ASSERT_EQ(goodsBill(false, "CT1", "-1", {{products[0], "1", "3"}}, "3").code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "6", "5"}}, "30").code, 10001);
    ASSERT_EQ(goodsBill(true, "XT1", "-1", {{products[0], "2", "5"}}, "10").code, 10001);
    EXPECT_EQ(stockOf(products[0], warehouse), "10");
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "2.366667") << "only receipts move the cost";

    // Kind −1 lists returns only, and the return's 1 × 3 is reported as −3.
    Answer returns = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "-1"}, {"data", ""}, {"pageSize", "0"}});
    ASSERT_EQ(returns.data.size(), 1u);
    EXPECT_EQ(text(returns.data[0]["purchaseType"]), "-1");
    EXPECT_EQ(text(returns.data[0]["totalPrice"]), "-3") << "a return's total is negative in the list";
    Answer saleReturns = post("getAllSale.do", {{"enterpriseId", id()}, {"saleType", "-1"}, {"data", ""}, {"pageSize", "0"}});
    ASSERT_EQ(saleReturns.data.size(), 1u);
    EXPECT_EQ(text(saleReturns.data[0]["totalPrice"]), "-10");

    // The change summary covers the month for one warehouse. It has a row for each product that
    // moved plus a closing total row, hence two rows.
    Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-03-01"},
                                                            {"endDate", "2026-03-31"}, {"pageSize", "0"}},
                                token);
    ASSERT_EQ(summary.code, 10001) << summary.body;
    ASSERT_EQ(summary.data.size(), 2u);
    const nlohmann::json &r = summary.data[0];
    // Receipts of 10 × 2 + 5 × 3.1 = 35.5 less the 3 returned give 32.5 over 15 − 1 = 14 units.
    // Sales of 30 less the 10 returned give 20 over 6 − 2 = 4 units.
    const std::pair<const char *, const char *> expected[] = {
        {"productName", "矿泉水"},   {"saleCdQuantity", "6"},       {"saleThQuantity", "2"},
        {"purchaseRkQuantity", "15"}, {"purchaseThQuantity", "1"},  {"saleCdPrice", "30"},
        {"saleThPrice", "10"},       {"allSalePrice", "20"},        {"allSaleQuantity", "4"},
        {"purchaseRkPrice", "35.5"}, {"purchaseThPrice", "3"},      {"allPurchasePrice", "32.5"},
        {"allPurchaseQuantity", "14"}, {"changeQuantity", "0"},
        // cost of goods sold: 6 × 2.366667 − 2 × 2.366667 = 9.466668; margin 20 − 9.466668
        {"allMl", "10.533332"},      {"avgCostPrice", "2.366667"},
    };
    // SCOPED_TRACE names the key, so a failing figure reports which member it was.
    for (auto [key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(r[key], value);
    }
    // The total row is named 合计 and repeats the single product's margin.
    EXPECT_EQ(summary.data[1]["productName"], "合计");
    EXPECT_EQ(summary.data[1]["allMl"], "10.533332");
}

// Amount 10 over quantity 3 gives the client a price of 3.33333333333333; the line is worth
// 10, as the payable says, and the price reads back as it was entered.
TEST_F(BooksTest, APriceWithManyDecimalsKeepsTheLineAmountExactAndReadsBackAsSent)
{
    // Every parameter is spelled out here. The second line's quantity 1.5E1 is 15 and its price
    // 1e-6 is one millionth, so that line is worth 0.000015. The payable of 10 differs from
    // 10.000015 by far less than a cent, so the bill agrees with itself.
    Answer a = post("addPurchaseBill.do",
                    {{"purchaseNum", "CG-THIRDS"}, {"purchaseDate", "2026-03-05 10:00:00"}, {"supplierId", supplier},
                     {"purchaseType", "1"}, {"warehouseId", warehouse}, {"userId", userId()}, {"payTypeId", cash},
                     {"payableSum", "10"}, {"actualSum", "10"}, {"balanceSum", "0"}, {"enterpriseId", id()},
                     {"purchaseDetails", detailsJson("purchase", {{products[0], "3", "3.33333333333333"},
                                                                  {products[1], "1.5E1", "1e-6"}})}});
    ASSERT_EQ(a.code, 10001) << a.body;

    Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-03-01"},
                                                            {"endDate", "2026-03-31"}, {"pageSize", "0"}},
                                token);
    ASSERT_EQ(summary.code, 10001) << summary.body;
    // Two products plus the total row.
    ASSERT_EQ(summary.data.size(), 3u);
    // The first line is worth the 10 paid, not 3 × 3.333333 = 9.999999.
    EXPECT_EQ(summary.data[0]["purchaseRkPrice"], "10");
    EXPECT_EQ(summary.data[1]["purchaseRkPrice"], "0.000015");
    EXPECT_EQ(summary.data[1]["purchaseRkQuantity"], "15");
    EXPECT_EQ(moneyOf(cash), "-10");
    // The average cost is 10 ÷ 3, kept to millionths.
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "3.333333");

    Answer list = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "1"}, {"data", ""}, {"pageSize", "0"}});
    ASSERT_EQ(list.data.size(), 1u);
    EXPECT_EQ(text(list.data[0]["totalPrice"]), "10");
    Answer lines = post("getPurchaseDetailById.do", {{"enterpriseId", id()}, {"purchaseId", text(list.data[0]["purchaseId"])}});
    ASSERT_EQ(lines.code, 10001) << lines.body;
    ASSERT_EQ(lines.data.size(), 2u);
    // Prices read back as the text that was sent, while quantities are normalised: 1.5E1 reads
    // back as 15.
    EXPECT_EQ(lines.data[0]["purchasePrice"], "3.33333333333333");
    EXPECT_EQ(lines.data[0]["purchaseQuantity"], "3");
    EXPECT_EQ(lines.data[1]["purchasePrice"], "1E-6") << "in the client's own number form";
    EXPECT_EQ(lines.data[1]["purchaseQuantity"], "15");

    // A line stored without its price text (as before the text was kept) reads back in millionths.
    Database::Lease lease(env().db());
    BillInput sale;
    sale.kind = BillKind::Sale;
    sale.number = "XS-MILLIONTHS";
    sale.date = "2026-03-05 11:00:00";
    sale.partyId = std::stoll(customer);
    sale.warehouseId = std::stoll(warehouse);
    sale.userId = std::stoll(userId());
    // One unit at 4.25, built from Decimal values rather than client text, so the line carries no
    // price text.
    sale.lines = {{std::stoll(products[0]), Decimal::fromInteger(1), *Decimal::parse("4.25")}};
    // The last argument false refuses negative stock; the 3 units bought above cover this sale of
    // 1. The return value is the new sale's id.
    const long long saleId = Bookkeeping::post(lease, shopId, sale, false);
    Answer saleLines = post("getSaleDetailById.do", {{"enterpriseId", id()}, {"saleId", std::to_string(saleId)}});
    ASSERT_EQ(saleLines.code, 10001) << saleLines.body;
    EXPECT_EQ(saleLines.data[0]["salePrice"], "4.25");
}

TEST_F(BooksTest, NumbersBeyondTheRangeAreRefusedNamingTheField)
{
    // Worked numbers for the cases: 1000000 × 1000000.5 = 1,000,000,500,000 and 999999999999 × 2 ≈
    // 2 × 10^12, both past 10^12. 1E-7 is below half a millionth, so it rounds to zero.
    struct Case
    {
        const char *what;
        std::string quantity, price, payable;
        const char *message;
    } cases[] = {
        {"price beyond 10^12", "1", "1.5E20", "0", "单价不能超过1000000000000: 1.5E20"},
        {"quantity beyond 10^12", "1234567890123456", "1", "0", "数量不能超过1000000000000: 1234567890123456"},
        {"line value beyond 10^12", "1000000", "1000000.5", "0",
         "金额(数量×单价)不能超过1000000000000: 1000000 × 1000000.5"},
        // The quantity itself is in range; what is too large is the amount it makes.
        {"quantity just below 10^12 at a price of 2", "999999999999", "2", "0",
         "金额(数量×单价)不能超过1000000000000: 999999999999 × 2"},
        {"payable beyond 10^12", "1", "1", "1E13", "合计金额不能超过1000000000000: 1E13"},
        {"payable below −10^12", "1", "1", "-1E13", "合计金额不能低于-1000000000000: -1E13"},
        {"price not a number", "1", "3.3.3", "0", "单价不是有效的数字: 3.3.3"},
        {"quantity rounding to nothing", "1E-7", "1", "0", "数量必须大于0: 1E-7"},
    };
    // A fresh bill number for each case keeps a duplicate-number refusal from hiding the one under
    // test.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No account and nothing paid. A payable of 0 does not match the lines either, so the
        // exact messages show that range and number checks come before the payable is compared
        // with the lines.
        Answer a = post("addPurchaseBill.do", {{"purchaseNum", "CG-R" + std::to_string(++n)}, {"purchaseDate", "2026-03-05"},
                                               {"supplierId", supplier}, {"purchaseType", "1"}, {"warehouseId", warehouse},
                                               {"userId", userId()}, {"payTypeId", "0"}, {"actualSum", "0"},
                                               {"payableSum", c.payable}, {"enterpriseId", id()},
                                               {"purchaseDetails", detailsJson("purchase", {{products[0], c.quantity, c.price}})}});
        EXPECT_EQ(a.code, 10004) << a.body;
        EXPECT_EQ(a.data, c.message);
    }
    // None of the refused bills left stock behind.
    EXPECT_EQ(stockOf(products[0], warehouse), "0");
}

// The payable is the sum of the line amounts and the balance what is left of it, each to a
// cent: clients round their footer sums to four decimals.
TEST_F(BooksTest, ABillMustAgreeWithItself)
{
    // Worked numbers: 3 × 1.23456789 = 3.70370367 is sent as 3.7037. 2 × 5 + 0.5 = 10.5 against a
    // payable of 10.51, and a balance of 0.51 against the 0.5 sent, are each within a cent. 10.02
    // and 6.02 are two cents off and are refused.
    struct Case
    {
        const char *what;
        const char *type;
        std::vector<Line> lines;
        const char *payable, *actual, *balance;
        const char *message; ///< nullptr: accepted
    } cases[] = {
        {"amount 10 over quantity 3", "1", {{products[0], "3", "3.33333333333333"}}, "10", "10", "0", nullptr},
        {"footer rounded to four decimals", "1", {{products[0], "3", "1.23456789"}}, "3.7037", "0", "3.7037", nullptr},
        {"a cent off either way", "1", {{products[0], "2", "5"}, {products[1], "1", "0.5"}}, "10.51", "10", "0.5", nullptr},
        {"a return, payable positive", "-1", {{products[0], "1", "2"}}, "2", "2", "0", nullptr},
        {"negative payable", "1", {{products[0], "1", "0"}}, "-5", "0", "-5", "合计金额不能为负数: -5"},
        {"payable off by two cents", "1", {{products[0], "2", "5"}}, "10.02", "0", "10.02",
         "合计金额与商品明细的金额之和不符: 合计金额 10.02，明细金额之和 10"},
        {"payable of nothing", "1", {{products[0], "2", "5"}}, "0", "0", "0",
         "合计金额与商品明细的金额之和不符: 合计金额 0，明细金额之和 10"},
        {"balance not payable − actual", "1", {{products[0], "2", "5"}}, "10", "4", "0",
         "余额应为合计金额减实收付金额: 余额 0，应为 6"},
        {"balance off by two cents", "1", {{products[0], "2", "5"}}, "10", "4", "6.02",
         "余额应为合计金额减实收付金额: 余额 6.02，应为 6"},
    };
    // Numbering each bill apart keeps the refusals about the figures, not about a repeated number.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = post("addPurchaseBill.do",
                        {{"purchaseNum", "CG-SELF" + std::to_string(++n)}, {"purchaseDate", "2026-03-05 10:00:00"},
                         {"supplierId", supplier}, {"purchaseType", c.type}, {"warehouseId", warehouse},
                         {"userId", userId()}, {"payTypeId", cash}, {"payableSum", c.payable}, {"actualSum", c.actual},
                         {"balanceSum", c.balance}, {"enterpriseId", id()},
                         {"purchaseDetails", detailsJson("purchase", c.lines)}});
        // Accepted cases only need the success code; refused ones must also match the message
        // exactly.
        if (!c.message) {
            EXPECT_EQ(a.code, 10001) << a.body;
            continue;
        }
        EXPECT_EQ(a.code, 10004) << a.body;
        EXPECT_EQ(a.data, c.message);
    }
    Answer listed = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}, {"pageSize", "0"}});
    // The four accepted cases are stored. The purchase return is among them, because kind 0 lists
    // both kinds.
    EXPECT_EQ(listed.data.size(), 4u) << "only the bills that agree with themselves are stored";
}

TEST_F(BooksTest, RefusedBillsChangeNothing)
{
    // Five units at 2 with 10 paid from cash: the state that the checks at the end expect to find
    // unchanged.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "5", "2"}}, "10").code, 10001);
    // A second shop with its own token. Its warehouse is added straight through MasterData so a
    // bill of this shop can name it.
    auto [otherShopId, otherToken] = otherShop();
    std::string foreignWarehouse;
    {
        // The block ends the lease before any request below is sent.
        Database::Lease lease(env().db());
        foreignWarehouse = std::to_string(MasterData::add(lease, kindByName("Warehouse"), otherShopId,
                                                          {{"warehouseNum", "W1"}, {"warehouseName", "别人的仓库"}}));
    }
    // Each case carries its own sender, so goodsBill, moneyBill and raw addBill.do requests share
    // one loop. The expected message is a prefix, and an empty one accepts any text.
    struct Case
    {
        const char *what;
        std::function<Answer()> send;
        int code;
        std::string message; ///< expected start of the message
    } cases[] = {
        {"duplicate number", [&] { return goodsBill(true, "CG1", "1", {{products[0], "1", "2"}}); }, 10005, "单据编号已存在: CG1"},
        {"another shop's warehouse",
         [&] { return goodsBill(false, "CG2", "1", {{products[0], "1", "2"}}, "0", "", foreignWarehouse); }, 10005, "仓库不存在"},
        {"disabled warehouse",
         [&] { return goodsBill(false, "CG2", "1", {{products[0], "1", "2"}}, "0", "", closedWarehouse); }, 10005, "仓库已停用"},
        {"disabled product", [&] { return goodsBill(false, "CG2", "1", {{disabledProduct, "1", "2"}}); }, 10005, "商品已停用: P009"},
        {"insufficient stock", [&] { return goodsBill(true, "XS1", "1", {{products[0], "3", "2"}, {products[0], "3", "2"}}); },
         10005, "库存不足: P001 主仓库 现有 2"},
        {"return beyond stock", [&] { return goodsBill(false, "CT1", "-1", {{products[1], "1", "2"}}); }, 10005, "库存不足: P002"},
        {"account missing with money", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "2"}}, "2", "0"); }, 10005,
         "收付款账户必须选择"},
        {"quantity not a number", [&] { return goodsBill(true, "XS1", "1", {{products[0], "abc", "2"}}); }, 10004,
         "数量不是有效的数字: abc"},
        {"price beyond the range", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "1e13"}}); }, 10004,
         "单价不能超过1000000000000: 1e13"},
        {"price NaN", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "NaN"}}); }, 10004, "单价不是有效的数字: NaN"},
        {"zero quantity", [&] { return goodsBill(true, "XS1", "1", {{products[0], "0", "2"}}); }, 10004, "数量必须大于0"},
        {"no lines", [&] { return goodsBill(true, "XS1", "1", {{"", "1", "2"}}); }, 10004, "单据没有商品明细"},
        {"kind not ±1", [&] { return goodsBill(true, "XS1", "2", {{products[0], "1", "2"}}); }, 10004, "单据类型"},
        {"bad date", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "2"}}, "0", "", "", "2026-02-30"); }, 10004,
         "单据日期不是有效的日期"},
        {"actual sum garbage", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "2"}}, "1,5"); }, 10004,
         "实收金额不是有效的数字: 1,5"},
        {"another user's id", [&] { return goodsBill(true, "XS1", "1", {{products[0], "1", "2"}}, "0", "", "", "2026-03-05", "999999"); },
         10006, ""},
        {"payment for the wrong party type",
         [&] {
             // Bill type 5 is the supplier payment used with partyType 1 elsewhere; here it is
             // sent with partyType 2, the customer side.
             return env().post("addBill.do", {{"billNum", "FK1"}, {"date", "2026-03-06"}, {"billType", "5"}, {"payTypeId", cash},
                                              {"actualSum", "5"}, {"partyId", supplier}, {"partyType", "2"}, {"enterpriseId", id()}},
                               token);
         },
         10004, "单位类型与单据类型不符"},
        {"payment with empty amount", [&] { return moneyBill("FK1", 5, supplier, ""); }, 10004, "金额不能为空"},
        {"payment to a customer id as supplier", [&] { return moneyBill("FK1", 5, customer2 + "0", "5"); }, 10005, "供应商不存在"},
        {"clerk writes a payment",
         [&] {
             return env().post("addBill.do", {{"billNum", "FK1"}, {"date", "2026-03-06"}, {"billType", "7"}, {"payTypeId", cash},
                                              {"actualSum", "5"}, {"partyId", customer}, {"partyType", "2"}, {"enterpriseId", id()}},
                               clerkToken);
         },
         10006, "没有统计查询权限"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the insufficient-stock case each line of 3 fits the 5 in stock, but the second line
        // meets the 2 left by the first, which is the figure the message reports.
        Answer a = c.send();
        EXPECT_EQ(a.code, c.code) << a.body;
        ASSERT_TRUE(a.data.is_string());
        // rfind at position 0 can only match at the start, so this checks that the message begins
        // with the expected text.
        EXPECT_EQ(a.data.get<std::string>().rfind(c.message, 0), 0u) << a.data;
    }
    // Stock, cash and the bill list still show only CG1: no refused bill, of goods or of money,
    // stored anything.
    EXPECT_EQ(stockOf(products[0], warehouse), "5");
    EXPECT_EQ(stockOf(products[1], warehouse), "0");
    EXPECT_EQ(moneyOf(cash), "-10");
    Answer all = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"}, {"startDate", "2000-01-01"},
                                        {"endDate", "2100-01-01"}, {"pageSize", "0"}});
    EXPECT_EQ(all.data.size(), 1u) << all.body;
}

TEST_F(BooksTest, ABillSentAgainAfterSuccessIsRecognisedAndChangesNothing)
{
    // The same purchase and payment are sent twice. The second time, both are recognised by their
    // numbers and answered with success but a different text.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string answer = attempt == 0 ? "保存成功" : "单据已保存";
        Answer a = goodsBill(false, "CGRK20260305100000123", "1", {{products[0], "2.5", "4"}}, "10");
        EXPECT_EQ(a.code, 10001) << a.body;
        EXPECT_EQ(a.data, answer);
        Answer paid = moneyBill("GYSFK1", 5, supplier, "7");
        EXPECT_EQ(paid.code, 10001) << paid.body;
        EXPECT_EQ(paid.data, answer);
    }
    // The purchase counts once: 2.5 units, and 2.5 × 4 = 10 paid plus the 7 payment gives −17 in
    // cash.
    EXPECT_EQ(stockOf(products[0], warehouse), "2.5");
    EXPECT_EQ(moneyOf(cash), "-17");
    Answer moves = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", products[0]}, {"warehouseId", warehouse},
                                                 {"startDate", "2026-01-01"}, {"endDate", "2026-12-31"}, {"pageSize", "0"}});
    // A single movement row, so the repeat wrote no second one.
    EXPECT_EQ(moves.data.size(), 1u);
}

// The movements list chains in the order it shows them: a bill dated before ones already
// posted starts from the stock of its own date, and a range that starts later opens at the
// stock of its first day.
TEST_F(BooksTest, MovementsChainInDateOrderWhateverOrderTheyWerePosted)
{
    // The later-dated bills are posted first: 50 in on the 10th, then 4 out on the 12th.
    ASSERT_EQ(goodsBill(false, "CG-LATE", "1", {{products[0], "50", "1"}}, "0", "", "", "2026-03-10 09:00:00").code, 10001);
    ASSERT_EQ(goodsBill(true, "XS-LATE", "1", {{products[0], "4", "2"}}, "0", "", "", "2026-03-12 09:00:00").code, 10001);
    // Posted last, dated first.
    ASSERT_EQ(goodsBill(false, "CG-EARLY", "1", {{products[0], "1", "1"}}, "0", "", "", "2026-03-01 09:00:00").code, 10001);
    struct Case
    {
        const char *from;
        std::vector<std::tuple<std::string, std::string, std::string>> rows; ///< number, before, change
    } cases[] = {
        {"2026-03-01", {{"CG-EARLY", "0", "1"}, {"CG-LATE", "1", "50"}, {"XS-LATE", "51", "-4"}}},
        {"2026-03-11", {{"XS-LATE", "51", "-4"}}},
    };
    // From the 1st, the chain runs 0 → 1 → 51 → 47 in date order. From the 11th, it opens at 51,
    // the stock left by the two earlier receipts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        Answer moves = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", products[0]},
                                                     {"warehouseId", warehouse}, {"startDate", c.from},
                                                     {"endDate", "2026-03-31"}, {"pageSize", "0"}});
        ASSERT_EQ(moves.code, 10001) << moves.body;
        ASSERT_EQ(moves.data.size(), c.rows.size()) << moves.body;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(moves.data[i]["recordNum"], std::get<0>(c.rows[i])) << moves.body;
            EXPECT_EQ(moves.data[i]["oldQuantity"], std::get<1>(c.rows[i])) << moves.body;
            EXPECT_EQ(moves.data[i]["changeQuantity"], std::get<2>(c.rows[i])) << moves.body;
        }
    }
}

TEST_F(BooksTest, BillDatesInEveryClientFormAndRangesOfWholeDays)
{
    // Each form sent on the left must be stored as the text on the right: slashes become dashes,
    // single-digit fields are padded and missing seconds are filled in.
    const std::pair<const char *, const char *> forms[] = {
        {"2026-03-05 23:59:59", "2026-03-05 23:59:59"},
        {"2026-03-05", "2026-03-05 00:00:00"},
        {"2026/3/6 9:05:07", "2026-03-06 09:05:07"},
        {"2026/3/4 0:00", "2026-03-04 00:00:00"},
        // Just outside the day asked for below, on either side.
        {"2026-03-04 23:59:59", "2026-03-04 23:59:59"},
        {"2026-03-06 00:00:00", "2026-03-06 00:00:00"},
        // Leap days: every fourth year, not a hundredth, yet a four-hundredth.
        {"2000-02-29 12:00:00", "2000-02-29 12:00:00"},
        {"2024-02-29", "2024-02-29 00:00:00"},
    };
    int n = 0;
    for (auto [sent, stored] : forms) {
        SCOPED_TRACE(sent);
        const std::string num = "XS" + std::to_string(++n);
        ASSERT_EQ(goodsBill(false, num, "1", {{products[0], "1", "1"}}, "0", "", "", sent).code, 10001);
        // Searching by the bill's own number picks out the row just stored.
        Answer a = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", num}, {"pageSize", "0"}});
        EXPECT_EQ(a.data[0]["purchaseDate"], stored);
    }
    // Only this supplier's bills dated on the 5th come back, at midnight and at 23:59:59. 23:59:59
    // on the 4th and midnight on the 6th fall outside, and the rows are ordered by date.
    Answer day = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "1"}, {"partyId", supplier},
                                        {"startDate", "2026-03-05"}, {"endDate", "2026-03-05"}, {"pageSize", "0"}});
    ASSERT_EQ(day.code, 10001) << day.body;
    ASSERT_EQ(day.data.size(), 2u) << "midnight and the last second of the day, not the days around";
    EXPECT_EQ(day.data[0]["date"], "2026-03-05 00:00:00");
    EXPECT_EQ(day.data[1]["date"], "2026-03-05 23:59:59");
    // A month of 13 in a range start is refused.
    Answer bad = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                        {"startDate", "2026-13-01"}, {"endDate", "2026-03-05"}, {"pageSize", "0"}});
    EXPECT_EQ(bad.code, 10004);
    // 1900 and 2100 are centuries not divisible by 400, 2026 is not a leap year, and April has 30
    // days. Each date must be refused both as a bill date and as a range start.
    for (const char *noDay : {"1900-02-29", "2100-02-29", "2026-02-29", "2026-04-31"}) {
        SCOPED_TRACE(noDay);
        EXPECT_EQ(goodsBill(false, std::string("XN") + noDay, "1", {{products[0], "1", "1"}}, "0", "", "", noDay).code, 10004);
        EXPECT_EQ(post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"}, {"startDate", noDay},
                                         {"endDate", "2026-12-31"}, {"pageSize", "0"}})
                      .code,
                  10004);
    }
}

TEST_F(BooksTest, CashFlowAndStatementsFollowTheBills)
{
    // Bills: a purchase of 100 with 60 paid, a return of 10 refunded, and supplier money bills of
    // type 5 (20) and type 6 (5). Then a sale of 80.5 paid in full, and customer money bills of
    // type 7 (50) and type 8 (0.5).
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "10", "10"}}, "60").code, 10001);
    ASSERT_EQ(goodsBill(false, "CT1", "-1", {{products[0], "1", "10"}}, "10").code, 10001);
    ASSERT_EQ(moneyBill("FK1", 5, supplier, "20").code, 10001);
    ASSERT_EQ(moneyBill("SK1", 6, supplier, "5").code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "2", "40.25"}}, "80.5").code, 10001);
    ASSERT_EQ(moneyBill("KS1", 7, customer, "50").code, 10001);
    ASSERT_EQ(moneyBill("KF1", 8, customer, "0.5").code, 10001);
    // −60 + 10 − 20 + 5 + 80.5 + 50 − 0.5
    EXPECT_EQ(moneyOf(cash), "65");

    Answer flow = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                         {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"pageSize", "0"}});
    ASSERT_EQ(flow.code, 10001) << flow.body;
    // All seven bills, goods and money alike, appear in the cash-flow list.
    ASSERT_EQ(flow.data.size(), 7u);
    EXPECT_EQ(keysOf(flow.data[0]), sorted({"billId", "billNum", "date", "userId", "userName", "billType", "payTypeId",
                                            "payTypeName", "payableSum", "actualSum", "partyId", "partyName", "partyType",
                                            "comment"}));
    // payable and actual travel unsigned as numbers; the client signs them by type
    EXPECT_EQ(flow.data[0]["billNum"], "CG1");
    // dump() shows the JSON number form: the payable is 100 from 10 × 10, and the actual sum is
    // 60.
    EXPECT_EQ(flow.data[0]["payableSum"].dump(), "100");
    EXPECT_EQ(flow.data[0]["actualSum"].dump(), "60");
    EXPECT_EQ(flow.data[0]["partyName"], "清泉饮品");
    // FK1, posted third, reads at index 3, so the list does not follow posting order.
    EXPECT_EQ(flow.data[3]["billNum"], "FK1");
    EXPECT_EQ(text(flow.data[3]["billType"]), "5");

    Answer one = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "2"}, {"partyId", customer},
                                        {"startDate", "2026-03-01"}, {"endDate", "2026-03-31"}, {"pageSize", "0"}});
    // The customer's three bills: XS1, KS1 and KF1.
    EXPECT_EQ(one.data.size(), 3u);

    Answer suppliers = post("getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", "1"}, {"data", ""}});
    ASSERT_EQ(suppliers.code, 10001) << suppliers.body;
    ASSERT_EQ(suppliers.data.size(), 2u) << "both suppliers in use, one without bills";
    EXPECT_EQ(keysOf(suppliers.data[0]),
              sorted({"partyId", "partyNum", "partyName", "partyType", "allPayableSum", "allActualSum"}));
    // actual: 60 paid − 10 returned + 20 paid − 5 received back
    EXPECT_EQ(suppliers.data[0]["allActualSum"].dump(), "65");
    EXPECT_EQ(suppliers.data[1]["allActualSum"].dump(), "0");
    Answer customers = post("getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", "2"}, {"data", "便利"}});
    ASSERT_EQ(customers.data.size(), 1u);
    // 80.5 from the sale + 50 received − 0.5 paid back = 130.
    EXPECT_EQ(customers.data[0]["allActualSum"].dump(), "130");
}

TEST_F(BooksTest, EmptyResultsAnswerTheirOwnCodes)
{
    // No bill is posted in this test, so every list below is empty.
    const std::string period[] = {"2026-03-01", "2026-03-31"};
    struct Case
    {
        const char *endpoint;
        Lines lines;
        int code;
    } cases[] = {
        {"getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}, {"pageSize", "0"}}, 10003},
        {"getAllSale.do", {{"enterpriseId", id()}, {"saleType", "0"}, {"data", ""}, {"pageSize", "0"}}, 10003},
        {"getAllStock.do", {{"warehouseId", warehouse}, {"data", ""}, {"pageSize", "0"}}, 10003},
        {"getStockWarning.do", {{"enterpriseId", id()}}, 10003},
        {"getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", "2"}, {"data", "没有这个客户"}}, 10003},
        {"getAllStockRecord.do",
         {{"enterpriseId", id()}, {"productId", products[0]}, {"warehouseId", warehouse}, {"startDate", period[0]},
          {"endDate", period[1]}, {"pageSize", "0"}},
         10001},
        {"getAllBill.do",
         {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"}, {"startDate", period[0]}, {"endDate", period[1]},
          {"pageSize", "0"}},
         10001},
    };
    // Record lists answer 10003 when nothing matches, while the movement list and the cash-flow
    // list answer 10001 with an empty array.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.endpoint);
        Answer a = post(c.endpoint, c.lines);
        EXPECT_EQ(a.code, c.code) << a.body;
        if (c.code == 10001) {
            EXPECT_EQ(a.data, nlohmann::json::array());
        }
    }
    Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", period[0]},
                                                            {"endDate", period[1]}, {"pageSize", "0"}},
                                token);
    // The summary still answers, holding only the total row.
    ASSERT_EQ(summary.code, 10001);
    ASSERT_EQ(summary.data.size(), 1u);
    EXPECT_EQ(summary.data[0]["productName"], "合计");
}

TEST_F(BooksTest, ReadsNamingAnotherShopsRecordsAreRefused)
{
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "1", "1"}}).code, 10001);
    // billId arrives as a JSON number. That id of this shop is then named as a purchase, sale and
    // bill id in the requests below.
    const long long bill = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}})
                               .data[0]["billId"]
                               .get<long long>();
    const long long stock = stockRows(warehouse)[0]["stockId"].get<long long>();
    auto [otherId, otherToken] = otherShop();
    const std::string other = std::to_string(otherId);
    const std::string range[] = {"2026-01-01", "2026-12-31"};
    // Each id a read names is checked, not just the first: the other shop's own warehouse
    // with this shop's product.
    const std::string otherWarehouse = [&] {
        Database::Lease lease(env().db());
        return std::to_string(MasterData::add(lease, kindByName("Warehouse"), otherId,
                                              {{"warehouseNum", "W001"}, {"warehouseName", "别家仓库"}}));
    }();
    // Every request carries the other shop's token and names something of this shop: its bill, its
    // warehouse or its stock row. The second stock-record case pairs this shop's product with the
    // other shop's own warehouse.
    const std::pair<const char *, Lines> cases[] = {
        {"getPurchaseDetailById.do", {{"enterpriseId", other}, {"purchaseId", std::to_string(bill)}}},
        {"getSaleDetailById.do", {{"enterpriseId", other}, {"saleId", std::to_string(bill)}}},
        {"getBillById.do", {{"billId", std::to_string(bill)}}},
        {"getAllStock.do", {{"warehouseId", warehouse}, {"data", ""}, {"pageSize", "0"}}},
        {"setStockWarning.do", {{"stockId", std::to_string(stock)}, {"maxSafeStock", "9"}, {"minSafeStock", "1"}, {"stockWarning", "1"}}},
        {"getAllStockRecord.do",
         {{"enterpriseId", other}, {"productId", products[0]}, {"warehouseId", warehouse}, {"startDate", range[0]}, {"endDate", range[1]}}},
        {"getAllStockRecord.do",
         {{"enterpriseId", other}, {"productId", products[0]}, {"warehouseId", otherWarehouse}, {"startDate", range[0]}, {"endDate", range[1]}}},
        {"getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", range[0]}, {"endDate", range[1]}, {"pageSize", "0"}}},
    };
    for (const auto &[endpoint, lines] : cases) {
        SCOPED_TRACE(endpoint);
        // Each of these is refused as not belonging to the caller.
        Answer a = env().post(endpoint, lines, otherToken);
        EXPECT_EQ(a.code, 10006) << a.body;
    }
    // stockWarning is compared as the number 0, so the refused setStockWarning.do left the row as
    // it was.
    EXPECT_EQ(stockRows(warehouse)[0]["stockWarning"], 0) << "the other shop changed nothing";
}

TEST_F(BooksTest, RightsPerEndpointAndCostOnlyWithTheCostRight)
{
    // Four units at 1.5, so the cost is 1.5.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "4", "1.5"}}).code, 10001);
    // The clerk holds purchase and sale only.
    nlohmann::json clerkStock = stockRows(warehouse, clerkToken);
    ASSERT_EQ(clerkStock.size(), 1u);
    EXPECT_EQ(clerkStock[0]["costPrice"], "");
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "1.5");
    const std::pair<const char *, Lines> refusedToClerk[] = {
        {"getStockWarning.do", {{"enterpriseId", id()}}},
        {"getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"}, {"startDate", "2026-01-01"}, {"endDate", "2026-12-31"}}},
        {"getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", "1"}, {"data", ""}}},
        {"getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-01-01"}, {"endDate", "2026-12-31"}}},
    };
    for (const auto &[endpoint, lines] : refusedToClerk) {
        SCOPED_TRACE(endpoint);
        EXPECT_EQ(env().post(endpoint, lines, clerkToken).code, 10006);
    }
    // An accountant holding Finance only is barred from the purchase list, yet may read one
    // purchase's lines.
    env().service().accounts().createUser({shopName, "3", "会计", kPassword, false, {Right::Finance}});
    const std::string accountant = login(shopName, "3", kPassword);
    EXPECT_EQ(env().post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}}, accountant).code, 10006);
    // The purchase id is found with the owner's token, since the accountant cannot list purchases.
    Answer bill = env().post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}}, token);
    EXPECT_EQ(env().post("getPurchaseDetailById.do", {{"enterpriseId", id()}, {"purchaseId", text(bill.data[0]["purchaseId"])}},
                         accountant)
                  .code,
              10001);
}

// Average cost and margin go only to the cost right; purchase prices and values only to the
// purchase or the cost right. Others get the same keys with empty values.
TEST_F(BooksTest, FiguresRevealingCostOrPurchasePricesFollowTheRights)
{
    // Four bought at 1.5 and one sold at 3 give purchases worth 6 and sales of 3. The sale costs
    // 1.5, so the margin is 3 − 1.5 = 1.5.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "4", "1.5"}}).code, 10001);
    ASSERT_EQ(goodsBill(true, "XS1", "1", {{products[0], "1", "3"}}, "3").code, 10001);
    const std::string purchaseId =
        text(post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", ""}}).data[0]["purchaseId"]);
    // The table expects the cost right to bring purchase prices with it, while Finance alone shows
    // neither.
    struct Case
    {
        const char *who;
        std::set<Right> rights;
        bool seesCost, seesPurchasePrices;
    } cases[] = {
        {"finance", {Right::Finance}, false, false},
        {"finance and cost", {Right::Finance, Right::Cost}, true, true},
        {"finance and purchase", {Right::Finance, Right::Purchase}, false, true},
        {"sale only", {Right::Sale}, false, false},
        {"purchase only", {Right::Purchase}, false, true},
    };
    int n = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        const std::string num = std::to_string(++n);
        env().service().accounts().createUser({shopName, num, c.who, kPassword, false, c.rights});
        const std::string who = login(shopName, num, kPassword);
        Answer lines = env().post("getPurchaseDetailById.do", {{"enterpriseId", id()}, {"purchaseId", purchaseId}}, who);
        ASSERT_EQ(lines.code, 10001) << lines.body;
        EXPECT_EQ(lines.data[0]["purchasePrice"], c.seesPurchasePrices ? "1.5" : "");
        EXPECT_EQ(lines.data[0]["purchaseQuantity"], "4");
        // Only users holding Finance are asked for the summary; the others would be refused as the
        // clerk is.
        if (!c.rights.count(Right::Finance))
            continue;
        Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-03-01"},
                                                                {"endDate", "2026-03-31"}},
                                    who);
        ASSERT_EQ(summary.code, 10001) << summary.body;
        // Both the product row and the total row must hide or show the same figures, since only
        // one product moved.
        for (const nlohmann::json &row : summary.data) {
            SCOPED_TRACE(row["productName"].get<std::string>());
            EXPECT_EQ(row["avgCostPrice"], c.seesCost ? "1.5" : "");
            EXPECT_EQ(row["allMl"], c.seesCost ? "1.5" : "");
            EXPECT_EQ(row["purchaseRkPrice"], c.seesPurchasePrices ? "6" : "");
            EXPECT_EQ(row["purchaseThPrice"], c.seesPurchasePrices ? "0" : "");
            EXPECT_EQ(row["allPurchasePrice"], c.seesPurchasePrices ? "6" : "");
            EXPECT_EQ(row["saleCdPrice"], "3") << "sale values are not cost";
        }
    }
}

TEST_F(BooksTest, StockWarningLimitsAndTheWarningList)
{
    // The main warehouse gets 3, 30 and 5 units, and the second warehouse 20 of the third product.
    // Against limits of 5 to 20, these lie below, above, on the minimum and on the maximum.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "3", "1"}, {products[1], "30", "1"}, {products[2], "5", "1"}})
                  .code,
              10001);
    ASSERT_EQ(goodsBill(false, "CG2", "1", {{products[2], "20", "1"}}, "0", "", warehouse2).code, 10001);
    nlohmann::json rows = stockRows(warehouse);
    // Rows are taken in product order: P001 is the low one, the next the high one, and the third
    // sits on the minimum.
    const std::string low = text(rows[0]["stockId"]), high = text(rows[1]["stockId"]);
    // Stocks standing exactly on a limit are within it.
    const std::string atMin = text(rows[2]["stockId"]), atMax = text(stockRows(warehouse2)[0]["stockId"]);
    // Each set of limits and flag here is refused with 10004. They include a maximum not above the
    // minimum, a negative maximum, an empty minimum and a flag of 2.
    struct Case
    {
        const char *max, *min, *warning;
        int code;
    } cases[] = {
        {"10", "10", "1", 10004}, {"5", "9", "1", 10004}, {"1.5", "0", "1", 10004},
        {"-1", "0", "1", 10004},  {"10", "", "1", 10004}, {"10", "5", "2", 10004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.max) + " " + c.min + " " + c.warning);
        Answer a = env().post("setStockWarning.do",
                              {{"stockId", low}, {"maxSafeStock", c.max}, {"minSafeStock", c.min}, {"stockWarning", c.warning}}, token);
        EXPECT_EQ(a.code, c.code) << a.body;
    }
    // No limits are switched on yet, so the warning list is empty.
    EXPECT_EQ(env().post("getStockWarning.do", {{"enterpriseId", id()}}, token).code, 10003);
    // The same limits go on all four stocks. Only the two outside 5 to 20 are warned, so a stock
    // standing on a limit counts as within it.
    for (const std::string &stockId : {low, high, atMin, atMax})
        ASSERT_EQ(env().post("setStockWarning.do", {{"stockId", stockId}, {"maxSafeStock", "20"}, {"minSafeStock", "5"}, {"stockWarning", "1"}},
                             token)
                      .code,
                  10001);
    Answer warned = env().post("getStockWarning.do", {{"enterpriseId", id()}}, token);
    ASSERT_EQ(warned.code, 10001) << warned.body;
    ASSERT_EQ(warned.data.size(), 2u) << "below the minimum and above the maximum";
    EXPECT_EQ(text(warned.data[0]["minSafeStock"]), "5");
    EXPECT_EQ(text(warned.data[0]["stockWarning"]), "1");
    // Switching the flag off on the high stock drops it from the list.
    ASSERT_EQ(env().post("setStockWarning.do", {{"stockId", high}, {"maxSafeStock", "20"}, {"minSafeStock", "5"}, {"stockWarning", "0"}}, token)
                  .code,
              10001);
    EXPECT_EQ(env().post("getStockWarning.do", {{"enterpriseId", id()}}, token).data.size(), 1u);
}

TEST_F(BooksTest, LineArraysInAnyLayoutAndBrokenOnes)
{
    const std::string p0 = products[0];
    struct Case
    {
        const char *what;
        std::string details;
        int code;
    } cases[] = {
        {"one line, no blanks", "[{\"productId\":\"" + p0 + "\",\"purchaseQuantity\":\"2\",\"purchasePrice\":\"1\"}]", 10001},
        {"members in another order", "[ {\"purchasePrice\":\"1\", \"productId\":\"" + p0 + "\", \"purchaseQuantity\":\"2\"} ]", 10001},
        {"not JSON", "[{\"productId\":", 10004},
        {"an object, not an array", "{\"productId\":\"" + p0 + "\"}", 10004},
        {"a number where a string belongs", "[{\"productId\":" + p0 + ",\"purchaseQuantity\":\"2\",\"purchasePrice\":\"1\"}]", 10004},
        {"empty array", "[]", 10004},
    };
    // Each accepted case stores 2 units, so the stock ends at 4. The payable of 2 with a balance
    // of 2 matches the single line of 2 × 1.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No userId is sent, and the two well-formed layouts are still accepted.
        Answer a = post("addPurchaseBill.do", {{"purchaseNum", "CG" + std::to_string(++n)}, {"purchaseDate", "2026-03-05"},
                                               {"supplierId", supplier}, {"purchaseType", "1"}, {"warehouseId", warehouse},
                                               {"payTypeId", "0"}, {"payableSum", "2"}, {"actualSum", "0"},
                                               {"balanceSum", "2"}, {"enterpriseId", id()},
                                               {"purchaseDetails", c.details}});
        EXPECT_EQ(a.code, c.code) << a.body;
    }
    EXPECT_EQ(stockOf(products[0], warehouse), "4");
}

// The bulk import turns up to 10,000 rows into one bill; more is refused before the array is
// parsed, even when the rest of it is not even JSON. (Storing a 10,000-line bill is timed by
// a benchmark.)
TEST_F(BooksTest, ABillHasAtMostTenThousandLines)
{
    // Elements without a product count as lines of the array but store nothing.
    auto emptiesThenALine = [&](int empties) {
        // The text holds empties + 1 elements, only the last with a product: 9999 gives 10,000
        // elements and 10000 gives 10,001.
        std::string out = "[";
        for (int i = 0; i < empties; ++i)
            out += "{\"productId\":\"\"},";
        return out + "{\"productId\":\"" + products[0] + "\",\"purchaseQuantity\":\"2\",\"purchasePrice\":\"0.5\"}]";
    };
    std::vector<Line> full;
    // 10,001 real lines cycling through three products at 0.5 each, so their payable is 5000.5.
    for (int i = 0; i < 10001; ++i)
        full.push_back({products[i % 3], "1", "0.5"});
    // The last case puts 20,000 commas inside a text, and they must not be counted as element
    // separators.
    struct Case
    {
        const char *what;
        std::string details;
        const char *payable;
        int code;
        const char *message;
    } cases[] = {
        {"10,000 elements", emptiesThenALine(9999), "1", 10001, "保存成功"},
        {"10,001 elements", emptiesThenALine(10000), "1", 10004, "商品明细超过10000行"},
        {"10,001 lines as the client lays them out", detailsJson("purchase", full), "5000.5", 10004,
         "商品明细超过10000行"},
        {"10,001 lines and then broken JSON", detailsJson("purchase", full) + ",{\"productId\":", "5000.5", 10004,
         "商品明细超过10000行"},
        {"commas inside texts do not count", "[{\"productId\":\"" + products[0] + "\",\"purchaseQuantity\":\"2\","
                                             "\"purchasePrice\":\"0.5\",\"comment\":\"" + std::string(20000, ',') + "\"}]",
         "1", 10001, "保存成功"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = post("addPurchaseBill.do",
                        {{"purchaseNum", "CG-MANY" + std::to_string(++n)}, {"purchaseDate", "2026-03-05 10:00:00"},
                         {"supplierId", supplier}, {"purchaseType", "1"}, {"warehouseId", warehouse},
                         {"userId", userId()}, {"payTypeId", "0"}, {"payableSum", c.payable}, {"actualSum", "0"},
                         {"balanceSum", c.payable}, {"enterpriseId", id()}, {"purchaseDetails", c.details}});
        EXPECT_EQ(a.code, c.code) << a.body.substr(0, 200);
        EXPECT_EQ(a.data, c.message);
    }
    // Two bills are stored, each of 2 units: the one with 10,000 elements and the one with the
    // long comment.
    EXPECT_EQ(stockOf(products[0], warehouse), "4");
}

// No number, name or phone is 200 characters long: a longer search is a slip or a probe and
// is refused on every list that searches, before it reaches the database.
TEST_F(BooksTest, SearchesBeyondTwoHundredCharactersAreRefused)
{
    // extra[e] holds the further parameters that endpoints[e] needs, paired by index.
    const Lines extra[] = {
        {{"supplierId", "0"}}, {}, {}, {}, {}, {}, {{"purchaseType", "0"}}, {{"saleType", "0"}},
        {{"warehouseId", warehouse}}, {{"partyType", "1"}},
    };
    const char *endpoints[] = {"getAllProduct.do",  "getAllProductType.do", "getAllSupplier.do", "getAllCustomer.do",
                               "getAllPayType.do",  "getAllWarehouse.do",   "getAllPurchase.do", "getAllSale.do",
                               "getAllStock.do",    "getBillByPartyType.do"};
    // 200 Chinese characters take 600 bytes in UTF-8, and they pass, so the limit counts
    // characters, not bytes.
    std::string chinese;
    for (int i = 0; i < 200; ++i)
        chinese += "茶";
    for (std::size_t e = 0; e < std::size(endpoints); ++e) {
        SCOPED_TRACE(endpoints[e]);
        // 201 ASCII characters and 49,999 are refused; exactly 200 Chinese ones pass.
        for (const auto &[data, refused] : {std::pair{std::string(201, 'a'), true}, std::pair{chinese, false},
                                            std::pair{std::string(49999, 'a'), true}}) {
            Lines lines = {{"enterpriseId", id()}, {"data", data}, {"isValid", "1"}, {"pageSize", "0"}};
            lines.insert(lines.end(), extra[e].begin(), extra[e].end());
            Answer a = post(endpoints[e], lines);
            if (refused) {
                EXPECT_EQ(a.code, 10004) << a.body.substr(0, 200);
                EXPECT_EQ(a.data, "搜索内容不能超过200个字");
            } else {
                // An accepted search may match nothing, so only the two refusal codes are ruled
                // out.
                EXPECT_NE(a.code, 10004) << a.body.substr(0, 200);
                EXPECT_NE(a.code, 10009) << a.body.substr(0, 200);
            }
        }
    }
}

// A refusal names the rejected value by its first 50 characters only: a megabyte sent is not
// a megabyte echoed.
TEST_F(BooksTest, RefusalsQuoteAShortPrefixOfTheRejectedValue)
{
    // Values of one mebibyte, 1 << 20 bytes.
    const std::string huge(1 << 20, '9'), hugeText(1 << 20, 'x');
    // The expected quote is the first 50 characters followed by an ellipsis.
    const std::string ninetyNine = std::string(50, '9') + "…", xs = std::string(50, 'x') + "…";
    std::string chinese;
    // 60 characters, more than the 50 that are quoted.
    for (int i = 0; i < 60; ++i)
        chinese += "茶";
    struct Case
    {
        const char *what;
        const char *endpoint;
        Lines lines;
        std::string message;
    } cases[] = {
        {"a price", "addPurchaseBill.do",
         {{"purchaseNum", "CG-Q1"}, {"purchaseDate", "2026-03-05"}, {"supplierId", supplier}, {"purchaseType", "1"},
          {"warehouseId", warehouse}, {"payTypeId", "0"}, {"actualSum", "0"}, {"enterpriseId", id()},
          {"purchaseDetails", detailsJson("purchase", {{products[0], "1", huge}})}},
         "单价不能超过1000000000000: " + ninetyNine},
        {"a date", "addPurchaseBill.do",
         {{"purchaseNum", "CG-Q2"}, {"purchaseDate", hugeText}, {"supplierId", supplier}, {"purchaseType", "1"},
          {"warehouseId", warehouse}, {"payTypeId", "0"}, {"enterpriseId", id()}},
         "单据日期不是有效的日期: " + xs},
        {"a bill kind", "addBill.do",
         {{"billNum", "FK-Q"}, {"date", "2026-03-06"}, {"billType", hugeText}, {"enterpriseId", id()}},
         "单据类型只能是5到8: " + xs},
        {"a supplier name", "addSupplier.do", {{"supplierNum", "S-Q"}, {"supplierName", hugeText}, {"enterpriseId", id()}},
         ""},
        {"a list scope", "getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", hugeText}},
         "显示范围只能是0或1: " + xs},
        {"Chinese is cut by characters", "getAllCustomer.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", chinese}},
         "显示范围只能是0或1: " + chinese.substr(0, 150) + "…"},
    };
    // The Chinese case is cut by characters: 50 of them take 150 bytes in UTF-8, hence substr(0,
    // 150).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = post(c.endpoint, c.lines);
        EXPECT_EQ(a.code, 10004);
        // Each answer stays under 400 bytes, whatever size of value was sent.
        EXPECT_LT(a.body.size(), 400u) << a.body.substr(0, 400);
        ASSERT_TRUE(a.data.is_string());
        // The supplier-name case fixes no message, only that it quotes the 50-character prefix.
        if (!c.message.empty()) {
            EXPECT_EQ(a.data, c.message);
        } else {
            EXPECT_NE(a.data.get<std::string>().find(xs), std::string::npos) << a.data;
        }
    }
}

TEST_F(BooksTest, NegativeStockOnlyWhenTheServerAllowsIt)
{
    // The third product has no stock here, so selling 2 of it needs negative stock.
    Database::Lease lease(env().db());
    BillInput sale;
    sale.kind = BillKind::Sale;
    sale.number = "XS-NEG";
    sale.date = "2026-03-05 10:00:00";
    sale.partyId = std::stoll(customer);
    sale.warehouseId = std::stoll(warehouse);
    sale.userId = std::stoll(userId());
    sale.lines = {{std::stoll(products[2]), Decimal::fromInteger(2), Decimal::fromInteger(3)}};
    // Without leave the sale throws DomainError. With leave it is stored under a positive id, and
    // the stock goes to −2.
    EXPECT_THROW(Bookkeeping::post(lease, shopId, sale, false), DomainError);
    EXPECT_GT(Bookkeeping::post(lease, shopId, sale, true), 0);
    EXPECT_EQ(stockOf(products[2], warehouse), "-2");

    // Receipts onto an oversold stock start the average afresh at their own price; once the
    // stock is positive the average runs on.
    ASSERT_EQ(goodsBill(false, "CG-N1", "1", {{products[2], "5", "3"}}).code, 10001);
    // Receiving 5 onto −2 leaves 3 units, costed at the receipt's own price of 3 rather than
    // blended with the oversold units.
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "3");
    // The next 3 at 4 blend with those 3 units at 3.
    ASSERT_EQ(goodsBill(false, "CG-N2", "1", {{products[2], "3", "4"}}).code, 10001);
    EXPECT_EQ(stockRows(warehouse)[0]["costPrice"], "3.5") << "(3 × 3 + 3 × 4) ÷ 6";
}

TEST_F(BooksTest, SellingExactlyTheWholeStockIsAllowedAndOneMillionthMoreIsNot)
{
    // P001 gets 5.5 units and P002 gets 2.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "5.5", "1"}, {products[1], "2", "1"}}).code, 10001);
    struct Case
    {
        const char *what;
        bool sale;
        std::vector<Line> lines;
        int code;
        const char *stockAfter;
    } cases[] = {
        {"the whole stock", true, {{products[0], "5.5", "2"}}, 10001, "0"},
        {"one millionth beyond it", true, {{products[0], "0.000001", "2"}}, 10005, "0"},
        {"returning the whole stock to the supplier", false, {{products[1], "2", "1"}}, 10001, "0"},
    };
    // The cases run in order on the same stock: the whole 5.5 is sold first, so the extra
    // millionth after it finds nothing left.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A sale is kind 1 and a purchase return is kind −1; the stock after each case is read for
        // its first line's product.
        Answer a = goodsBill(c.sale, "B" + std::to_string(++n), c.sale ? "1" : "-1", c.lines);
        EXPECT_EQ(a.code, c.code) << a.body;
        EXPECT_EQ(stockOf(c.lines[0].productId, warehouse), c.stockAfter);
    }
}

TEST_F(BooksTest, BlanksAroundBillParametersAreIgnored)
{
    // Each parameter in turn is sent padded with a blank on both sides.
    const char *keys[] = {"purchaseNum", "purchaseDate", "supplierId", "purchaseType", "warehouseId", "userId",
                          "payTypeId",   "payableSum",   "actualSum",  "balanceSum",   "enterpriseId"};
    int n = 0;
    for (const char *key : keys) {
        SCOPED_TRACE(key);
        const std::string num = "CG-B" + std::to_string(++n);
        Lines lines = {{"purchaseNum", num},     {"purchaseDate", "2026-03-05 10:00:00"},
                       {"supplierId", supplier}, {"purchaseType", "1"},
                       {"warehouseId", warehouse}, {"userId", userId()},
                       {"payTypeId", cash},      {"payableSum", "2"},
                       {"actualSum", "1"},       {"balanceSum", "1"},
                       {"enterpriseId", id()},   {"purchaseDetails", detailsJson("purchase", {{products[0], "1", "2"}})}};
        // Only the parameter under test is padded; the others go as they are.
        for (auto &[k, v] : lines)
            if (k == key)
                v = " " + v + " ";
        Answer a = post("addPurchaseBill.do", lines);
        ASSERT_EQ(a.code, 10001) << a.body;
        Answer listed = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", num}});
        ASSERT_EQ(listed.data.size(), 1u) << "stored under its number without the blanks";
        EXPECT_EQ(listed.data[0]["purchaseNum"], num);
        EXPECT_EQ(listed.data[0]["purchaseDate"], "2026-03-05 10:00:00");
    }
    // Eleven bills of 1 unit with 1 paid each give a stock of 11 and cash of −11.
    EXPECT_EQ(stockOf(products[0], warehouse), std::to_string(n));
    EXPECT_EQ(moneyOf(cash), "-" + std::to_string(n));
}

TEST_F(BooksTest, WildcardsInBillAndStockSearchesAreLiteral)
{
    // Numbers holding % and _, which SQL pattern searches treat as wildcards, plus a plain one.
    for (const char *num : {"CG%1", "CG_2", "CGX3"})
        ASSERT_EQ(goodsBill(false, num, "1", {{products[0], "1", "1"}}).code, 10001);
    struct Case
    {
        const char *search;
        std::size_t bills;
        std::size_t stocks;
    } cases[] = {
        {"%", 1, 0}, {"_", 1, 0}, {"G_", 1, 0}, {"cg", 3, 0}, {"", 3, 1}, {"P00_", 0, 0}, {"p001", 0, 1}, {"矿泉", 0, 1},
    };
    // If % or _ matched anything, "%" would find all three numbers and "P00_" would find P001;
    // instead each finds only a literal match. "cg" and "p001" show that case is ignored, and "矿泉"
    // finds the product by name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        Answer bills = post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", c.search}});
        // A search with no hit answers 10003, so sizes are compared only when rows are expected.
        EXPECT_EQ(bills.code, c.bills ? 10001 : 10003);
        EXPECT_EQ(c.bills ? bills.data.size() : 0u, c.bills);
        Answer stock = post("getAllStock.do", {{"warehouseId", warehouse}, {"data", c.search}, {"pageSize", "0"}});
        EXPECT_EQ(stock.code, c.stocks ? 10001 : 10003);
        EXPECT_EQ(c.stocks ? stock.data.size() : 0u, c.stocks);
    }
}

} // namespace
} // namespace zf::test

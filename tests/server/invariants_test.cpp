// The books stay consistent over a seeded random sequence of bills of all eight kinds and
// stocktakings: the reports are checked against a model kept in exact decimals, so both
// databases must agree.
#include "books_fixture.h"

#include "domain/decimal.h"

#include <map>
#include <random>
#include <regex>
#include <set>

namespace zf::test {
namespace {

// Draws a whole number of cents from 0 to max and returns it in millionths. One cent is 10,000
// millionths, so a draw of 125 gives 1,250,000, which is 1.25.
long long cents(std::mt19937 &rng, long long max)
{
    return std::uniform_int_distribution<long long>(0, max)(rng) * 10000; // millionths
}

// Gives the text the requests send for an amount held in millionths, as Decimal writes it.
std::string dec(long long millionths)
{
    return Decimal::fromMillionths(millionths).toString();
}

using Wide = __int128;

// Near the limit: a line of 1,000,000 units at up to 999,999.99 is worth up to 10^12, the
// largest amount a bill or an account may hold; sums of such lines pass int64 millionths.
constexpr long long kLimit = 1000000000000LL * Decimal::kScale;

/// A reported figure in millionths, wide: sums may pass the range of one amount.
Wide millionths(const nlohmann::json &v)
{
    // A figure sent as a JSON number is read through its dump, so it is parsed from the digits as
    // written and never passes through a double.
    const std::string text = v.is_string() ? v.get<std::string>() : v.dump();
    Wide whole = 0, fraction = 0;
    // decimals stays -1 until the point is seen and then counts fraction digits. A seventh
    // fraction digit, a second point or any other character throws.
    int decimals = -1;
    std::size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && decimals < 0) {
            decimals = 0;
        } else if (std::isdigit(static_cast<unsigned char>(text[i])) && decimals < 6) {
            (decimals < 0 ? whole : fraction) = (decimals < 0 ? whole : fraction) * 10 + (text[i] - '0');
            decimals += decimals < 0 ? 0 : 1;
        } else {
            throw std::runtime_error("not a decimal: " + text);
        }
    }
    // Pads the fraction to six digits. "12.5" gives whole 12 and fraction 5 with one decimal, so
    // fraction becomes 500,000 and the result is 12,500,000.
    for (int d = std::max(decimals, 0); d < 6; ++d)
        fraction *= 10;
    const Wide m = whole * Decimal::kScale + fraction;
    return text[0] == '-' ? -m : m;
}

std::string wideText(Wide m)
{
    return millionthsText(m);
}

// One accepted bill as the model expects the cash flow to list it. payable and actual are in
// millionths, and payable stays zero for the money-only kinds 5 to 8.
struct ModelBill
{
    int kind;
    long long partyId;
    long long payable;
    long long actual;
};

TEST_F(BooksTest, RandomBillSequencesKeepTheBooksConsistent)
{
    // The seeds are fixed, so the run repeats exactly. The counters checked after the loop rely on
    // this one sequence meeting every kind of refusal.
    constexpr int kBills = 300;
    std::mt19937 rng(20261213);
    std::mt19937 countRng(7);
    const std::vector<std::string> warehouses = {warehouse, warehouse2};
    const std::vector<std::string> accounts = {cash, wechat};
    const std::vector<std::string> suppliers = {supplier, supplier2}, customers = {customer, customer2};

    // Quantities are in millionths, and a pair absent from the map means zero.
    std::map<std::pair<std::string, std::string>, long long> stock; // (warehouse, product) → quantity
    // Balance per account in millionths. It is wide so that a balance beyond int64 can still be
    // compared with kLimit.
    std::map<std::string, Wide> money;
    std::map<std::string, ModelBill> bills;                         // by number
    struct Flow
    {
        // Index 0 is unused, and index 5 holds the net change from stocktakings.
        Wide qty[6] = {0, 0, 0, 0, 0, 0}; // by record type 1–5
        // Line values in millionths per kind, each worked out the same way as the payable.
        Wide value[6] = {0, 0, 0, 0, 0, 0};
    };
    std::map<std::pair<std::string, std::string>, Flow> flows;
    int refusedForStock = 0, refusedForRange = 0, stocktakings = 0, refusedTwice = 0;

    for (int i = 0; i < kBills; ++i) {
        SCOPED_TRACE(i);
        const int kind = std::uniform_int_distribution<int>(1, 8)(rng);
        char date[32];
        // Twenty bills a day, two per hour from 08:00, on the hour and on the half hour, so each
        // bill's time is later than the one before. Bill 45, for example, falls on the third day
        // at 10:30.
        std::snprintf(date, sizeof date, "2026-01-%02d %02d:%02d:00", 1 + i / 20, 8 + (i % 20) / 2, (i % 2) * 30);
        const std::string num = "B" + std::to_string(i);
        const std::string account = accounts[rng() % 2];
        // Before every sixth bill, a stocktaking of one warehouse, drawn from its own
        // generator so the bills stay the same sequence.
        if (i % 6 == 3) {
            const std::string wh = warehouses[countRng() % 2];
            // Now and then a product named twice, which refuses the whole count.
            const int count = 1 + static_cast<int>(countRng() % 3);
            std::vector<std::pair<std::string, long long>> counted;
            std::string details = "[";
            for (int l = 0; l < count; ++l) {
                const std::string product = products[countRng() % products.size()];
                // Often exactly the book quantity: no change, no movement.
                const auto book = stock.find({wh, product});
                // On a one-in-three draw, and only when the model already holds that pair, the
                // count repeats the book quantity. Otherwise it is a random quantity from 0 to
                // 20.00.
                const long long q = countRng() % 3 == 0 && book != stock.end() ? book->second : cents(countRng, 2000);
                counted.push_back({product, q});
                details += std::string(l ? "," : "") + "{\"productId\":\"" + product +
                           "\",\"stocktakingQuantity\":\"" + dec(q) + "\"}";
            }
            details += "]";
            Answer a = post("addStocktakingBill.do",
                            {{"stocktakingNum", "PD" + std::to_string(i)}, {"stocktakingDate", date}, {"warehouseId", wh},
                             {"userId", userId()}, {"comment", ""}, {"enterpriseId", id()},
                             {"stocktakingDetails", details}});
            // A count naming a product twice is expected to be refused as a whole, and the model
            // is left unchanged.
            std::set<std::string> named;
            for (const auto &c : counted)
                named.insert(c.first);
            if (named.size() != counted.size()) {
                EXPECT_EQ(a.code, 10005) << a.body;
                ++refusedTwice;
            } else {
                ASSERT_EQ(a.code, 10001) << a.body;
                for (const auto &[product, q] : counted) {
                    long long &s = stock[{wh, product}];
                    // The movement is the difference from the book quantity, and it may be
                    // negative or zero.
                    flows[{wh, product}].qty[5] += q - s;
                    s = q;
                }
                ++stocktakings;
            }
        }
        ModelBill model{kind, 0, 0, 0};
        Answer a;
        if (kind <= 4) {
            // Kinds 1 and 2 are purchases and 3 and 4 are sales. The odd kind of each pair is sent
            // with type 1 and the even kind with -1.
            const bool sale = kind >= 3;
            const std::string wh = warehouses[rng() % 2];
            const std::string party = (sale ? customers : suppliers)[rng() % 2];
            std::vector<Line> lines;
            std::vector<std::pair<std::string, std::pair<long long, long long>>> parsed;
            // About one bill in sixteen is a single line of 1,000,000 units at a price of up to
            // 999,999.99, so its payable can approach 10^12.
            const bool nearTheLimit = rng() % 16 == 0;
            const int count = nearTheLimit ? 1 : 1 + static_cast<int>(rng() % 3);
            for (int l = 0; l < count; ++l) {
                const std::string product = products[rng() % products.size()];
                // Ordinary lines hold from 1.00 to 21.00 units, so no line has a zero quantity.
                const long long q = nearTheLimit ? 1000000 * Decimal::kScale : cents(rng, 2000) + 10000;
                const long long p = cents(rng, nearTheLimit ? 99999999 : 5000);
                lines.push_back({product, dec(q), dec(p)});
                parsed.push_back({product, {q, p}});
                // Both figures are cut to cents before multiplying, which is exact because cents()
                // yields only whole cents. For 2.50 units at 12.50, this gives 250 × 1250 × 100 =
                // 31,250,000 millionths, which is 31.25.
                model.payable += q / 10000 * (p / 10000) * 100; // cents × cents, in millionths
            }
            // The amount paid now is any whole number of cents up to the payable.
            model.actual = cents(rng, model.payable / 10000);
            model.partyId = std::stoll(party);
            // Kinds 1 and 4 bring goods in, and kinds 2 and 3 take them out.
            const int sign = kind == 1 || kind == 4 ? 1 : -1;
            // The stock after this bill is worked out on a copy and kept only if the bill is
            // expected to be accepted. Any line that takes a pair below zero means the bill is
            // refused.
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
            // A stock refusal is expected before the range of the account is considered at all.
            if (!enough) {
                EXPECT_EQ(a.code, 10005) << a.body;
                ++refusedForStock;
                continue;
            }
            // Purchase returns and sales bring money into the account, while purchases and sale
            // returns take it out.
            const int moneySign = kind == 2 || kind == 3 ? 1 : -1;
            const Wide moneyAfter = money[account] + moneySign * model.actual;
            // An account may hold from -10^12 to 10^12. A bill that would take it outside this
            // range is expected to be refused with 10004, and it changes nothing in the model.
            if (moneyAfter > kLimit || moneyAfter < -kLimit) {
                EXPECT_EQ(a.code, 10004) << a.body;
                ++refusedForRange;
                continue;
            }
            // Only at this point is the bill known to be accepted, so the stock and the flows take
            // its lines.
            stock = after;
            for (const auto &[product, qp] : parsed) {
                Flow &f = flows[{wh, product}];
                f.qty[kind] += qp.first;
                f.value[kind] += qp.first / 10000 * (qp.second / 10000) * 100;
            }
        } else {
            // Kinds 5 and 6 name a supplier and are sent with party type 1. Kinds 7 and 8 name a
            // customer and are sent with party type 2.
            const std::string party = (kind <= 6 ? suppliers : customers)[rng() % 2];
            model.partyId = std::stoll(party);
            model.actual = cents(rng, 10000);
            a = post("addBill.do", {{"billNum", num},     {"date", date},         {"userId", userId()},
                                    {"billType", std::to_string(kind)}, {"payTypeId", account},
                                    {"actualSum", dec(model.actual)},   {"partyId", party}, {"partyName", ""},
                                    {"partyType", kind <= 6 ? "1" : "2"}, {"comment", ""}, {"enterpriseId", id()}});
            // Kinds 6 and 7 bring money in, and kinds 5 and 8 take it out.
            const int moneySign = kind == 6 || kind == 7 ? 1 : -1;
            const Wide after = money[account] + moneySign * model.actual;
            if (after > kLimit || after < -kLimit) {
                EXPECT_EQ(a.code, 10004) << a.body;
                ++refusedForRange;
                continue;
            }
        }
        ASSERT_EQ(a.code, 10001) << a.body;
        // These are the same signs as above, gathered for all eight kinds and applied only to an
        // accepted bill.
        const int moneySign = kind == 2 || kind == 3 || kind == 6 || kind == 7 ? 1 : -1;
        money[account] += moneySign * model.actual;
        bills[num] = model;
    }
    // These checks guard the seeds: a sequence that never met a refusal would leave those paths
    // untested without failing.
    EXPECT_GT(refusedForStock, 0) << "the sequence should also meet the stock guard";
    EXPECT_GT(refusedForRange, 0) << "the sequence should also meet the range of an account";
    EXPECT_GT(stocktakings, 0);
    EXPECT_GT(refusedTwice, 0) << "the sequence should also meet a product counted twice";

    // Every stock equals the sum of its movements, and each movement starts where the last ended.
    for (const std::string &wh : warehouses) {
        // Reported stock per product id. A product with no row counts as zero.
        std::map<std::string, long long> shown;
        for (const auto &row : stockRows(wh))
            shown[std::to_string(row["productId"].get<long long>())] = static_cast<long long>(millionths(row["stockQuantity"]));
        for (const std::string &product : products) {
            SCOPED_TRACE(wh + "/" + product);
            auto it = stock.find({wh, product});
            const long long expected = it == stock.end() ? 0 : it->second;
            EXPECT_EQ(shown.count(product) ? shown[product] : 0, expected);
            Answer moves = post("getAllStockRecord.do", {{"enterpriseId", id()}, {"productId", product}, {"warehouseId", wh},
                                                         {"startDate", "2026-01-01"}, {"endDate", "2026-01-31"}, {"pageSize", "0"}});
            ASSERT_EQ(moves.code, 10001) << moves.body;
            // Records come in order, each starting from the quantity the previous one left, and
            // the first starts from zero.
            long long running = 0;
            for (const auto &m : moves.data) {
                EXPECT_EQ(static_cast<long long>(millionths(m["oldQuantity"])), running) << m.dump();
                running += static_cast<long long>(millionths(m["changeQuantity"]));
            }
            EXPECT_EQ(running, expected);
        }
    }

    // Account money is the sum of the signed actual sums.
    for (const std::string &account : accounts)
        EXPECT_EQ(moneyOf(account), wideText(money[account])) << account;

    // The cash flow lists exactly the bills that were accepted, unsigned; a stocktaking moves
    // no money and is not among them.
    Answer flow = post("getAllBill.do", {{"enterpriseId", id()}, {"partyType", "0"}, {"partyId", "0"},
                                         {"startDate", "2026-01-01"}, {"endDate", "2026-01-31"}, {"pageSize", "0"}});
    ASSERT_EQ(flow.code, 10001) << flow.body;
    ASSERT_EQ(flow.data.size(), bills.size());
    // Per-party totals for the statements, keyed by party type and id, such as "1/" followed by a
    // supplier's id.
    std::map<std::string, Wide> owed, paid; // per party "type/id"
    for (const auto &row : flow.data) {
        const std::string num = row["billNum"];
        SCOPED_TRACE(num);
        ASSERT_TRUE(bills.count(num));
        const ModelBill &b = bills[num];
        EXPECT_EQ(row["billType"].get<int>(), b.kind);
        EXPECT_EQ(wideText(millionths(row["payableSum"])), wideText(b.payable));
        EXPECT_EQ(wideText(millionths(row["actualSum"])), wideText(b.actual));
        EXPECT_EQ(row["partyId"].get<long long>(), b.partyId);
        const std::string party = std::to_string(row["partyType"].get<int>()) + "/" + std::to_string(b.partyId);
        // Purchases, sales and kinds 5 and 7 count up. Returns and kinds 6 and 8 count down.
        const int sign = b.kind == 2 || b.kind == 4 || b.kind == 6 || b.kind == 8 ? -1 : 1;
        // Only goods bills add to what is owed. Money bills only add to what is paid.
        if (b.kind <= 4)
            owed[party] += sign * b.payable;
        paid[party] += sign * b.actual;
    }

    // Statements agree with the bills.
    for (const char *type : {"1", "2"}) {
        Answer statement = post("getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", type}, {"data", ""}});
        ASSERT_EQ(statement.code, 10001) << statement.body;
        // Each party type has two parties, the two suppliers or the two customers, and each has
        // its own row.
        ASSERT_EQ(statement.data.size(), 2u);
        // The sums are JSON numbers with more digits than a double holds: read them as sent.
        static const std::regex sums(R"("partyId":(\d+),[^}]*"allPayableSum":([-0-9.]+),"allActualSum":([-0-9.]+)\})");
        int rows = 0;
        // Each regex match is one statement row, capturing the party id and the two sums exactly
        // as sent. rows counts the matches.
        for (std::sregex_iterator m(statement.body.begin(), statement.body.end(), sums), end; m != end; ++m, ++rows) {
            const std::string party = std::string(type) + "/" + (*m)[1].str();
            SCOPED_TRACE(party);
            // A party with no accepted bill reads as zero from the map.
            EXPECT_EQ((*m)[2].str(), wideText(owed[party]));
            EXPECT_EQ((*m)[3].str(), wideText(paid[party]));
        }
        EXPECT_EQ(rows, 2);
    }

    // The summary: per product figures from the accepted lines, and "合计" the sum of the rows.
    for (const std::string &wh : warehouses) {
        Answer summary = env().post("getProductChangeList.do", {{"warehouseId", wh}, {"startDate", "2026-01-01"},
                                                                {"endDate", "2026-01-31"}, {"pageSize", "0"}},
                                    token);
        ASSERT_EQ(summary.code, 10001) << summary.body;
        // At least one product row plus the total row, which comes last.
        ASSERT_GE(summary.data.size(), 2u);
        const nlohmann::json &total = summary.data.back();
        EXPECT_EQ(total["productName"], "合计");
        std::map<std::string, Wide> sums;
        // Every column except the name is added over the product rows, in wide millionths.
        for (std::size_t r = 0; r + 1 < summary.data.size(); ++r)
            for (auto it = summary.data[r].begin(); it != summary.data[r].end(); ++it)
                if (it.key() != "productName")
                    sums[it.key()] += millionths(it.value());
        // The report is expected to carry exactly fifteen figure columns.
        EXPECT_EQ(sums.size(), 15u);
        for (const auto &[key, sum] : sums)
            EXPECT_EQ(wideText(millionths(total[key])), wideText(sum)) << key;
        for (std::size_t r = 0; r + 1 < summary.data.size(); ++r) {
            const nlohmann::json &row = summary.data[r];
            static const char *names[] = {"矿泉水", "绿茶", "橙汁"};
            std::string product;
            // Rows name products, not ids. The names are matched in the order of the fixture's
            // products.
            for (std::size_t p = 0; p < products.size(); ++p)
                if (row["productName"] == names[p])
                    product = products[p];
            SCOPED_TRACE(wh + "/" + product);
            const Flow &f = flows[{wh, product}];
            EXPECT_EQ(wideText(millionths(row["purchaseRkQuantity"])), wideText(f.qty[1]));
            EXPECT_EQ(wideText(millionths(row["purchaseThQuantity"])), wideText(f.qty[2]));
            EXPECT_EQ(wideText(millionths(row["saleCdQuantity"])), wideText(f.qty[3]));
            EXPECT_EQ(wideText(millionths(row["saleThQuantity"])), wideText(f.qty[4]));
            // The totals of purchase value and sale value are each net of their returns.
            EXPECT_EQ(wideText(millionths(row["allPurchasePrice"])), wideText(f.value[1] - f.value[2]));
            EXPECT_EQ(wideText(millionths(row["allSalePrice"])), wideText(f.value[3] - f.value[4]));
            // The change column is the net of the stocktakings recorded in qty[5].
            EXPECT_EQ(wideText(millionths(row["changeQuantity"])), wideText(f.qty[5]));
        }
    }
}

// Twelve payments of 10^12 and ten purchases worth nearly 10^12 each: an account stops at
// the limit with a clear refusal, and every sum over the bills is reported exactly.
TEST_F(BooksTest, AmountsNearTheLimitsNeverWrap)
{
    // The first payment takes the account to -10^12, its lower limit. Every later one would pass
    // that limit and must be refused with the range message.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        Answer a = moneyBill("FK-BIG" + std::to_string(i), 5, supplier, "1000000000000");
        if (i == 0) {
            EXPECT_EQ(a.code, 10001) << a.body;
        } else {
            EXPECT_EQ(a.code, 10004) << a.body;
            EXPECT_EQ(a.data, "收付款账户的金额将超出范围(-1000000000000至1000000000000): 现金");
        }
    }
    // The refused payments leave the balance exactly at the limit.
    EXPECT_EQ(moneyOf(cash), "-1000000000000");

    // payTypeId 0 with nothing paid, so no account moves. Each line of 1,000,000 units at
    // 999,999.99999999 is worth exactly 999,999,999,999.99.
    for (int i = 0; i < 10; ++i) {
        Answer a = post("addPurchaseBill.do",
                        {{"purchaseNum", "CG-BIG" + std::to_string(i)}, {"purchaseDate", "2026-03-05 10:00:00"},
                         {"supplierId", supplier}, {"purchaseType", "1"}, {"warehouseId", warehouse},
                         {"userId", userId()}, {"payTypeId", "0"}, {"payableSum", "999999999999.99"},
                         {"actualSum", "0"}, {"balanceSum", "999999999999.99"}, {"enterpriseId", id()},
                         {"purchaseDetails", detailsJson("purchase", {{products[0], "1000000", "999999.99999999"}})}});
        ASSERT_EQ(a.code, 10001) << a.body;
    }
    // Ten accepted lines of 1,000,000 units each.
    EXPECT_EQ(stockOf(products[0], warehouse), "10000000");

    Answer summary = env().post("getProductChangeList.do", {{"warehouseId", warehouse}, {"startDate", "2026-03-01"},
                                                            {"endDate", "2026-03-31"}, {"pageSize", "0"}},
                                token);
    ASSERT_EQ(summary.code, 10001) << summary.body;
    ASSERT_EQ(summary.data.size(), 2u);
    // Ten lines sum to 9,999,999,999,999.9, which is about 10^19 millionths and beyond the largest
    // int64. The figure must still come out exact.
    EXPECT_EQ(summary.data[0]["purchaseRkPrice"], "9999999999999.9");
    EXPECT_EQ(summary.data[0]["allPurchasePrice"], "9999999999999.9");
    // data[1] is the total row, carrying the single product's figure.
    EXPECT_EQ(summary.data[1]["purchaseRkPrice"], "9999999999999.9");

    Answer statement = post("getBillByPartyType.do", {{"enterpriseId", id()}, {"partyType", "1"}, {"data", ""}});
    ASSERT_EQ(statement.code, 10001) << statement.body;
    ASSERT_GE(statement.data.size(), 1u);
    // The statement's sums are JSON numbers, so they are looked for in the body as written. The
    // actual sum is the one payment that was accepted.
    EXPECT_NE(statement.body.find("\"allPayableSum\":9999999999999.9,"), std::string::npos) << statement.body;
    EXPECT_NE(statement.body.find("\"allActualSum\":1000000000000}"), std::string::npos) << statement.body;
}

} // namespace
} // namespace zf::test

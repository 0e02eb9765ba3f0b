// In-shop barcodes: the check digit rule and newShopBarcode.do, alone and with racing clients.
#include "server_env.h"

#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "domain/shop_codes.h"

#include <set>
#include <thread>

namespace zf::test {
namespace {

TEST(ShopCodeRule, CheckDigitsOfKnownNumbers)
{
    struct Case
    {
        const char *digits;
        std::optional<char> check;
    } cases[] = {
        {"400638133393", '1'}, // EAN-13
        {"690123456789", '2'}, // EAN-13, Chinese prefix
        {"9638507", '4'},      // EAN-8
        {"03600029145", '2'},  // UPC-A
        {"000000000000", '0'},
        {"", std::nullopt},
        {"69012345678x", std::nullopt},
        {"６９0", std::nullopt}, // full-width digits are not digits
    };
    // The empty string and the non-ASCII full-width digits must both yield nullopt, not a digit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(gs1CheckDigit(c.digits), c.check);
    }
}

TEST(ShopCodeRule, CodesAreInStoreEan13WithTheirCheckDigit)
{
    // Serial 1 becomes "20", the serial zero-padded to ten digits, and the check digit. With
    // weights 3 and 1 from the right, "200000000001" sums to 1·3 + 2·1 = 5, so the check digit is
    // (10 − 5) mod 10 = 5.
    EXPECT_EQ(shopCodeFor(1), "2000000000015");
    EXPECT_EQ(shopCodeFor(9'999'999'999), "2099999999998");
    for (long long serial : {1LL, 2LL, 10LL, 12345LL, 9'999'999'999LL}) {
        const std::string code = shopCodeFor(serial);
        SCOPED_TRACE(code);
        ASSERT_EQ(code.size(), 13u);
        EXPECT_EQ(code.substr(0, 2), "20");
        EXPECT_EQ(gs1CheckDigit(code.substr(0, 12)), code.back());
    }
}

class ShopCodeTest : public ShopTest
{
protected:
    // Asks for the shop's next code as the user whose token is given.
    Answer next(const std::string &who) { return env().post("newShopBarcode.do", {{"enterpriseId", id()}}, who); }

    /// A product of this shop carrying `barcode`, added as the product dialog would.
    void productWithBarcode(const std::string &num, const std::string &barcode, bool disabled = false)
    {
        // The product is written straight through MasterData on the tests' own session, not
        // through an endpoint. The lease holds that session for the whole helper.
        Database::Lease lease(env().db());
        // Takes the first product type the shop lists for the new product.
        Answer types = post("getAllProductType.do", {{"enterpriseId", id()}, {"data", ""}});
        ASSERT_EQ(types.code, 10001) << types.body;
        MasterData::add(lease, kindByName("Product"), shopId,
                        {{"productNum", num},
                         {"productName", "散装商品" + num},
                         {"productTypeId", std::to_string(types.data[0]["productTypeId"].get<long long>())},
                         {"barcode", barcode},
                         {"valid", disabled ? "1" : "0"},
                         {"enterpriseId", id()}});
    }
};

TEST_F(ShopCodeTest, HandsOutConsecutiveCodesSkippingThoseProductsCarry)
{
    // Codes 2 and 3 are taken already, one by a disabled product: both are skipped.
    productWithBarcode("P1", shopCodeFor(2));
    productWithBarcode("P2", shopCodeFor(3), true);
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) {
        Answer a = next(token);
        ASSERT_EQ(a.code, 10001) << a.body;
        got.push_back(a.data.get<std::string>());
    }
    // Serial 1 is free, 2 and 3 are carried, so three calls give 1, 4 and 5.
    EXPECT_EQ(got, (std::vector<std::string>{shopCodeFor(1), shopCodeFor(4), shopCodeFor(5)}));
}

TEST_F(ShopCodeTest, EachShopCountsOnItsOwn)
{
    ASSERT_EQ(next(token).data, shopCodeFor(1));
    auto [otherId, otherToken] = otherShop();
    // The other shop's counter starts at 1 even though this shop has already used 1.
    Answer other = env().post("newShopBarcode.do", {{"enterpriseId", std::to_string(otherId)}}, otherToken);
    ASSERT_EQ(other.code, 10001) << other.body;
    EXPECT_EQ(other.data, shopCodeFor(1));
    EXPECT_EQ(next(token).data, shopCodeFor(2));
}

TEST_F(ShopCodeTest, RefusesCallersWithoutTheProductRightOrOfAnotherShop)
{
    struct Case
    {
        const char *what;
        Lines lines;
        bool clerk;
        int code;
    };
    auto [otherId, otherToken] = otherShop();
    (void)otherToken;
    // 10006 marks rights or shop refusals, and also the tokenless call below; 10004 marks a
    // missing or non-numeric shop id.
    const Case cases[] = {
        {"clerk without the product right", {{"enterpriseId", id()}}, true, 10006},
        {"another shop's id", {{"enterpriseId", std::to_string(otherId)}}, false, 10006},
        {"no shop id", {}, false, 10004},
        {"shop id not a number", {{"enterpriseId", "abc"}}, false, 10004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(env().post("newShopBarcode.do", c.lines, c.clerk ? clerkToken : token).code, c.code);
    }
    EXPECT_EQ(env().post("newShopBarcode.do", {{"enterpriseId", id()}}).code, 10006) << "without a token";
    // None of the refused calls used up a code.
    EXPECT_EQ(next(token).data, shopCodeFor(1));
}

TEST_F(ShopCodeTest, RacingClientsNeverGetTheSameCodeNorOneAProductCarries)
{
    constexpr int kClients = 4;
    constexpr int kCallsEach = 40;
    // Serials 5, 17 and 60 all fall inside the 163 that 160 calls reach, so each must be skipped.
    std::set<std::string> carried = {shopCodeFor(5), shopCodeFor(17), shopCodeFor(60)};
    int n = 0;
    for (const std::string &code : carried)
        productWithBarcode("R" + std::to_string(++n), code);

    std::vector<std::vector<std::string>> got(kClients);
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        // Each thread writes only its own slot of got and failures, so no lock is needed. A thrown
        // request counts as a failure, and only the first failure per client is kept.
        clients.emplace_back([&, c] {
            for (int i = 0; i < kCallsEach; ++i) {
                Answer a;
                try {
                    a = next(token);
                } catch (const std::exception &e) {
                    a.body = e.what();
                }
                if (a.code == 10001)
                    got[c].push_back(a.data.get<std::string>());
                else if (failures[c].empty())
                    failures[c] = std::to_string(a.status) + " " + a.body;
            }
        });
    }
    for (std::thread &t : clients)
        t.join();

    std::set<std::string> all;
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(failures[c], "");
        for (const std::string &code : got[c]) {
            EXPECT_TRUE(all.insert(code).second) << "handed out twice: " << code;
            EXPECT_EQ(carried.count(code), 0u) << "a product carries " << code;
            ASSERT_EQ(code.size(), 13u);
            EXPECT_EQ(gs1CheckDigit(code.substr(0, 12)), code.back());
        }
    }
    // 4 clients × 40 calls = 160 distinct codes.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kClients * kCallsEach));
    // Nothing skipped but the carried codes: the shop's range stays dense.
    EXPECT_EQ(*all.rbegin(), shopCodeFor(kClients * kCallsEach + 3));
}

} // namespace
} // namespace zf::test

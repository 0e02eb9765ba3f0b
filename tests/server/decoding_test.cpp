// Form decoding and exact decimals: the two parsers every request goes through.
#include "domain/decimal.h"
#include "domain/errors.h"
#include "http/form.h"

#include <gtest/gtest.h>

namespace zf {
namespace {

TEST(FormDecoding, DecodesWhatTheClientEncodes)
{
    struct Case
    {
        const char *body;
        Params expected;
    } cases[] = {
        {"data=a+b%26c%3Dd", {{"data", "a b&c=d"}}},
        {"data=%E5%95%86%E5%93%81", {{"data", "商品"}}},
        {"enterpriseId=3&data=&pageSize=0", {{"enterpriseId", "3"}, {"data", ""}, {"pageSize", "0"}}},
        {"a%3Db=1", {{"a=b", "1"}}},
        {"isValid=0&isValid=1", {{"isValid", "1"}}}, // the last of repeated names wins
        {"flag&x=%2b", {{"flag", ""}, {"x", "+"}}},
        {"&&x=1&", {{"x", "1"}}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(decodeForm(c.body), c.expected);
    }
}

TEST(FormDecoding, RefusesBrokenEscapesAndInvalidUtf8)
{
    for (const char *body : {"data=%", "data=%4", "data=%G1", "data=%FF", "data=%C0%AF", "data=%ED%A0%80",
                             "data=%E5%95", "%80=1"}) {
        SCOPED_TRACE(body);
        try {
            decodeForm(body);
            ADD_FAILURE() << "accepted";
        } catch (const DomainError &e) {
            EXPECT_EQ(e.kind(), DomainError::Kind::BadInput);
        }
    }
}

TEST(DecimalText, ParsesAndWritesPlainDecimals)
{
    struct Case
    {
        const char *in;
        const char *out; // nullptr: refused
    } cases[] = {
        {"12.50", "12.5"}, {"3", "3"},       {"0", "0"},          {"-0.25", "-0.25"},
        {"0.000001", "0.000001"}, {"+7", "7"}, {".5", "0.5"},     {"5.", "5"},
        {"1.2500000", "1.25"}, {"1000000000000", "1000000000000"}, {"-0", "0"},
        {"1.0000001", nullptr}, {"1e5", nullptr}, {"", nullptr},  {"abc", nullptr},
        {"1 2", nullptr},      {"1,5", nullptr}, {".", nullptr},  {"-", nullptr},
        {"1000000000001", nullptr}, {"0x10", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        auto d = Decimal::parse(c.in);
        if (!c.out) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toString(), c.out);
    }
}

TEST(DecimalText, SumsStayExact)
{
    Decimal sum;
    for (int i = 0; i < 10; ++i)
        sum = sum + *Decimal::parse("0.1");
    EXPECT_EQ(sum, Decimal::fromInteger(1));
    EXPECT_EQ((*Decimal::parse("0.3") - *Decimal::parse("0.1")).toString(), "0.2");
}

} // namespace
} // namespace zf

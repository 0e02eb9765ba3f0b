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

// A form of a million tiny keys would cost far more memory than its bytes: the parts are
// counted before any of them is decoded, and more than the cap are refused.
TEST(FormDecoding, RefusesMoreFieldsThanTheCapBeforeDecodingAny)
{
    auto parts = [](std::size_t n, const std::string &tail = "") {
        std::string body;
        for (std::size_t i = 0; i < n; ++i)
            body += "k" + std::to_string(i) + "=1&";
        return body + tail;
    };
    const std::string refusal = "请求参数过多: 最多" + std::to_string(kMaxFormFields) + "个";
    struct Case
    {
        const char *what;
        std::string body;
        bool accepted;
    } cases[] = {
        {"exactly the cap", parts(kMaxFormFields), true},
        {"the cap and empty parts", parts(kMaxFormFields, "&&&"), true},
        {"one more", parts(kMaxFormFields + 1), false},
        {"one more without a value", parts(kMaxFormFields, "flag"), false},
        {"a broken escape past the cap", parts(kMaxFormFields + 40, "x=%G1"), false},
        {"1.3 million keys", parts(1300000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(decodeForm(c.body).size(), kMaxFormFields);
            EXPECT_TRUE(c.accepted);
        } catch (const DomainError &e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.kind(), DomainError::Kind::BadInput);
            EXPECT_EQ(e.what(), refusal) << "counted before the escape is decoded";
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
        {"-1000000000000", "-1000000000000"}, {"-0.000001", "-0.000001"}, {"10.100001", "10.100001"},
        {"0.1", "0.1"}, {"-999999999999.999999", "-999999999999.999999"}, {"20", "20"},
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

// Every number text a client may send for a quantity, price or sum: the client's own form
// (up to 15 significant digits, exponent below 0.00001 and above 15 integer digits) and text
// typed with many decimals.
TEST(ExactDecimalText, ParsesNormalisesAndRoundsEveryClientForm)
{
    struct Case
    {
        const char *in;
        const char *normalised; // nullptr: refused as not a number
        const char *millionths; // nullptr: beyond 10^12 units
    } cases[] = {
        {"3.33333333333333", "3.33333333333333", "3.333333"},
        {"12.50", "12.5", "12.5"},
        {"00012.3400", "12.34", "12.34"},
        {"+7", "7", "7"},
        {".5", "0.5", "0.5"},
        {"5.", "5", "5"},
        {"-0", "0", "0"},
        {"0.000", "0", "0"},
        {"-3.5", "-3.5", "-3.5"},
        {"0.00001", "0.00001", "0.00001"},
        {"1E-6", "1E-6", "0.000001"},
        {"1e-6", "1E-6", "0.000001"},
        {"0.0000005", "5E-7", "0.000001"},
        {"-5E-7", "-5E-7", "-0.000001"},
        {"4.9E-7", "4.9E-7", "0"},
        {"1E-7", "1E-7", "0"},
        {"1E+3", "1000", "1000"},
        {"2.5e0", "2.5", "2.5"},
        {"0.1234567890123456789", "0.123456789012345679", "0.123457"},
        {"1000000000000", "1000000000000", "1000000000000"},
        {"1000000000000.0000001", "1000000000000", "1000000000000"},
        {"1000000000000.00001", "1000000000000.00001", nullptr},
        {"1000000000000.000001", "1000000000000", "1000000000000"}, // 19 significant digits
        {"123456789012345", "123456789012345", nullptr},
        {"1234567890123456", "1.234567890123456E15", nullptr},
        {"1.5E20", "1.5E20", nullptr},
        {"999999999999999999.5", "1E18", nullptr},
        {"1E999999999", "1E1000000", nullptr},
        {"5.5E20902345", "5.5E1000001", nullptr}, // clamped once, on the whole exponent
        {"", nullptr, nullptr},
        {"abc", nullptr, nullptr},
        {".", nullptr, nullptr},
        {"-", nullptr, nullptr},
        {"1e", nullptr, nullptr},
        {"1e+", nullptr, nullptr},
        {"E5", nullptr, nullptr},
        {"1e5.5", nullptr, nullptr},
        {"1.2.3", nullptr, nullptr},
        {"--1", nullptr, nullptr},
        {"1 2", nullptr, nullptr},
        {" 1", nullptr, nullptr},
        {"1,5", nullptr, nullptr},
        {"0x10", nullptr, nullptr},
        {"NaN", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        auto d = ExactDecimal::parse(c.in);
        if (!c.normalised) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toString(), c.normalised);
        auto again = ExactDecimal::parse(d->toString());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->toString(), c.normalised) << "normalised text reads back as itself";
        auto r = d->rounded();
        if (!c.millionths) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->toString(), c.millionths);
    }
}

TEST(ExactDecimalText, ProductsRoundHalfAwayFromZeroFromTheDigitsAsWritten)
{
    struct Case
    {
        const char *a;
        const char *b;
        const char *product; // nullptr: beyond 10^12 units
    } cases[] = {
        {"3", "3.33333333333333", "10"},
        {"3", "3.333333", "9.999999"},
        {"12.5", "3", "37.5"},
        {"0.5", "0.000001", "0.000001"},
        {"0.4", "0.000001", "0"},
        {"-0.5", "0.000001", "-0.000001"},
        {"0.999999999999999999", "0.999999999999999999", "1"},
        {"1.5E20", "1E-20", "1.5"},
        {"123456789012345678", "1E-30", "0"},
        {"1000000", "1000000", "1000000000000"},
        {"1000000", "1000000.000001", nullptr},
        {"999999999999999999", "999999999999999999", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " × " + c.b);
        auto p = ExactDecimal::productRounded(*ExactDecimal::parse(c.a), *ExactDecimal::parse(c.b));
        if (!c.product) {
            EXPECT_FALSE(p.has_value());
            continue;
        }
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->toString(), c.product);
    }
}

} // namespace
} // namespace zf

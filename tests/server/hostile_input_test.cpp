// What a hostile or careless client sends before and after login: forms of countless keys,
// texts with controls and bidirectional overrides, numbers past the limit.
#include "books_fixture.h"

#include "http/form.h"

namespace zf::test {
namespace {

// A character that must never reach a grid or a printout, and how refusals name it.
struct Control
{
    // The raw UTF-8 bytes put into a value, and the code point as the refusal message names it.
    std::string text;
    const char *name;
};

// Refused everywhere, comments included.
const std::vector<Control> &controlsRefusedEverywhere()
{
    // The test that changes existing records takes entry 6 (U+202E) by position, so reordering
    // this list changes which character that test sends. The escape entry carries printable text
    // after the control, yet only U+001B is named.
    static const std::vector<Control> list = {
        {std::string(1, '\0'), "U+0000"},
        {"\x1b[2J", "U+001B"},
        {"\x07", "U+0007"},
        {"\x7f", "U+007F"},
        {"\xC2\x85", "U+0085"},
        {"\xC2\x9B", "U+009B"},
        {"\xE2\x80\xAE", "U+202E"},
        {"\xE2\x80\xAA", "U+202A"},
        {"\xE2\x81\xA6", "U+2066"},
        {"\xE2\x81\xA9", "U+2069"},
        {"\xE2\x80\x8F", "U+200F"},
        {"\xE2\x80\xA8", "U+2028"},
        {"\r", "U+000D"}, // a carriage return not followed by a line feed
    };
    return list;
}

// Refused in names and numbers, allowed in comments.
const std::vector<Control> &lineBreaks()
{
    // A CR LF pair is named by its carriage return, the same name as the lone carriage return
    // above, so the name alone does not tell the two cases apart.
    static const std::vector<Control> list = {{"\t", "U+0009"}, {"\n", "U+000A"}, {"\r\n", "U+000D"}};
    return list;
}

// Builds the expected message. For example, label 商品名称 with a tab gives "商品名称含有不允许的控制字符(U+0009)".
std::string refusal(const std::string &label, const Control &c)
{
    return label + "含有不允许的控制字符(" + c.name + ")";
}

class HostileInputTest : public BooksTest
{
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The first type found for 饮料 gives validAdd a product type. ASSERT_EQ ends setup if the
        // lookup is not answered with 10001.
        Answer types = post("getAllProductType.do", {{"enterpriseId", id()}, {"data", "饮料"}});
        ASSERT_EQ(types.code, 10001) << types.body;
        typeId = text(types.data[0]["productTypeId"]);
    }

    /// A valid add request of `kind`: its required texts numbered by `n`, a product's type.
    Lines validAdd(const Kind &kind, int n)
    {
        Lines lines = {{"enterpriseId", id()}};
        // Only required text fields are filled, each with X followed by n. Callers pass a new n
        // each time, so no two requests carry the same texts.
        for (const Field &f : kind.fields)
            if (f.required && f.type == FieldType::Text)
                lines.emplace_back(f.key, "X" + std::to_string(n));
        if (kind.name == "Product")
            lines.emplace_back("productTypeId", typeId);
        return lines;
    }

    // Overwrites the first line with this key, or appends one. An override therefore never sends
    // the key twice.
    static void setLine(Lines &lines, const std::string &key, const std::string &value)
    {
        for (auto &line : lines)
            if (line.first == key) {
                line.second = value;
                return;
            }
        lines.emplace_back(key, value);
    }

    // Lists valid records with an empty filter and page size 0. Any code other than 10001 counts
    // as zero records.
    std::size_t countOf(const Kind &kind)
    {
        Answer a = post(
            "getAll" + kind.name + ".do",
            {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}, {"supplierId", "0"}, {"pageSize", "0"}});
        return a.code == 10001 ? a.data.size() : 0;
    }

    // Turns a JSON string into its plain text and any other value into its dump, so 5 and "5" both
    // give the text 5.
    static std::string text(const nlohmann::json &v)
    {
        return v.is_string() ? v.get<std::string>() : v.dump();
    }

    std::string typeId;
};

// Before login, a form of 1.3 million keys in under 8 MiB is refused without decoding it; a
// request with many unknown parameters below the cap is served as usual.
TEST_F(HostileInputTest, AFormOfCountlessKeysIsRefusedBeforeLogin)
{
    std::string body;
    // Keys 0 to 999999 alone take about 6.9 million bytes, so the loop passes a million keys
    // before the 7 MiB stop.
    for (int i = 0; body.size() < 7 * 1024 * 1024; ++i)
        body += std::to_string(i) + "&";
    Answer a = env().postRaw("/getAllProduct.do", body);
    // The refusal arrives in the reply envelope with HTTP status 200, not as an HTTP error.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.code, 10004) << a.body.substr(0, 200);
    EXPECT_EQ(a.data, "请求参数过多: 最多" + std::to_string(kMaxFormFields) + "个");

    Lines many = {{"enterpriseId", id()}, {"data", ""}};
    // The loop starts at 2, the two real parameters, so the form holds exactly kMaxFormFields
    // keys. That is accepted, and one more key is refused.
    for (std::size_t i = many.size(); i < kMaxFormFields; ++i)
        many.emplace_back("unknown" + std::to_string(i), "1");
    Answer served = post("getAllProductType.do", many);
    EXPECT_EQ(served.code, 10001) << served.body;
    many.emplace_back("oneTooMany", "1");
    EXPECT_EQ(post("getAllProductType.do", many).code, 10004);
}

// Every text field of every master-data kind refuses controls, bidirectional overrides and
// isolates, naming the field; names refuse tabs and line breaks too. Nothing is stored.
TEST_F(HostileInputTest, MasterDataTextsRefuseControlsNamingTheField)
{
    std::vector<Control> singleLine = controlsRefusedEverywhere();
    // Single-line fields refuse the tab and line breaks as well as the controls refused
    // everywhere.
    singleLine.insert(singleLine.end(), lineBreaks().begin(), lineBreaks().end());
    std::size_t next = 0;
    int n = 0;
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::size_t before = countOf(kind);
        for (const Field &f : kind.fields) {
            // Only editable text and file-name fields are checked; ids, numbers and other field
            // types are skipped.
            if (f.role != FieldRole::Editable || (f.type != FieldType::Text && f.type != FieldType::FileName))
                continue;
            const bool comment = f.key == "comment";
            // Each field gets the next character in turn, so the fields cover the list between them.
            const auto &pool = comment ? controlsRefusedEverywhere() : singleLine;
            // next runs on across fields and kinds. With 16 entries in singleLine, the 17th
            // checked field gets entry 0 again, so each field sees one character and all the
            // fields share the list.
            const Control &c = pool[next++ % pool.size()];
            SCOPED_TRACE(f.key + " " + c.name);
            Lines lines = validAdd(kind, ++n);
            // The control sits between two letters, not at either end of the value.
            setLine(lines, f.key, "甲" + c.text + "乙");
            Answer a = post("add" + kind.name + ".do", lines);
            EXPECT_EQ(a.code, 10004) << a.body;
            EXPECT_EQ(a.data, refusal(f.label, c));
        }
        // Compared per kind after all its refused adds.
        EXPECT_EQ(countOf(kind), before) << "nothing stored";
    }

    // Every character on one name.
    for (const Control &c : singleLine) {
        SCOPED_TRACE(c.name);
        Lines lines = validAdd(kindByName("Product"), ++n);
        setLine(lines, "productName", "矿泉" + c.text + "水");
        EXPECT_EQ(post("addProduct.do", lines).data, refusal("商品名称", c));
    }

    // Changing a record is held to the same rule and leaves it as it was.
    const std::pair<const char *, std::string> records[] = {
        {"Supplier", supplier}, {"Customer", customer},   {"Warehouse", warehouse},
        {"PayType", cash},      {"Product", products[0]},
    };
    const Control &rlo = controlsRefusedEverywhere()[6];
    for (const auto &[name, recordId] : records) {
        const Kind &kind = kindByName(name);
        SCOPED_TRACE(kind.name);
        // Position 0 of each kind's fields is taken as the record id and position 1 or 2 as its
        // name, so this depends on the field order in kinds().
        const Field &nameField = kind.fields[kind.name == "PayType" ? 1 : 2];
        Lines lines = {{"enterpriseId", id()},
                       {kind.fields[0].key, recordId},
                       {nameField.key, "甲" + rlo.text + "gpj.exe"}};
        Answer a = post("set" + kind.name + ".do", lines);
        EXPECT_EQ(a.code, 10004) << a.body;
        EXPECT_EQ(a.data, refusal(nameField.label, rlo));
        Answer rows =
            post("getAll" + kind.name + ".do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}});
        // No listed row contains gpj, so the refused change left the stored name as it was.
        for (const auto &row : rows.data)
            EXPECT_EQ(text(row[nameField.key]).find("gpj"), std::string::npos);
    }
}

// Letters of every plane, a joiner inside an emoji and comments of several lines are kept exactly.
TEST_F(HostileInputTest, OrdinaryTextAndMultiLineCommentsAreKept)
{
    // The joiner inside the emoji must be kept, even though other invisible marks such as U+200F
    // are refused.
    const std::string name = "𠀀扩展汉字\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB Ω";
    const std::string comment = "第一行\r\n第二行\n\t缩进的第三行";
    Lines lines = validAdd(kindByName("Supplier"), 1);
    setLine(lines, "supplierName", name);
    setLine(lines, "comment", comment);
    setLine(lines, "address", "杭州市 西湖区");
    Answer a = post("addSupplier.do", lines);
    ASSERT_EQ(a.code, 10001) << a.body;
    // The filter X1 matches the texts that validAdd(…, 1) filled in, so exactly this supplier is
    // listed.
    Answer rows = post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", "X1"}, {"isValid", "1"}});
    ASSERT_EQ(rows.data.size(), 1u) << rows.body;
    EXPECT_EQ(rows.data[0]["supplierName"], name);
    EXPECT_EQ(rows.data[0]["comment"], comment);

    // The same comment of several lines goes through a purchase bill, which must keep it exactly
    // as well.
    ASSERT_EQ(
        post("addPurchaseBill.do", {{"purchaseNum", "CG-备注"},
                                    {"purchaseDate", "2026-03-05"},
                                    {"supplierId", supplier},
                                    {"purchaseType", "1"},
                                    {"warehouseId", warehouse},
                                    {"userId", userId()},
                                    {"payTypeId", "0"},
                                    {"actualSum", "0"},
                                    {"payableSum", "2"},
                                    {"balanceSum", "2"},
                                    {"comment", comment},
                                    {"enterpriseId", id()},
                                    {"purchaseDetails", detailsJson("purchase", {{products[0], "1", "2"}})}})
            .code,
        10001);
    Answer bills =
        post("getAllPurchase.do", {{"enterpriseId", id()}, {"purchaseType", "0"}, {"data", "CG-备注"}});
    ASSERT_EQ(bills.data.size(), 1u) << bills.body;
    EXPECT_EQ(bills.data[0]["comment"], comment);
}

// Bill numbers and comments of every bill kind: the number is one line, the comment may run
// over several. A refused bill moves nothing.
TEST_F(HostileInputTest, BillNumbersAndCommentsRefuseControls)
{
    using Send = std::function<Answer(const std::string &num, const std::string &comment)>;
    // Each sender builds a valid bill of its kind around a given number and comment, so only those
    // two values decide a refusal.
    const std::pair<const char *, Send> endpoints[] = {
        {"addPurchaseBill.do",
         [&](const std::string &num, const std::string &comment) {
             return post("addPurchaseBill.do",
                         {{"purchaseNum", num},
                          {"purchaseDate", "2026-03-05"},
                          {"supplierId", supplier},
                          {"purchaseType", "1"},
                          {"warehouseId", warehouse},
                          {"userId", userId()},
                          {"payTypeId", "0"},
                          {"actualSum", "0"},
                          {"payableSum", "2"},
                          {"balanceSum", "2"},
                          {"comment", comment},
                          {"enterpriseId", id()},
                          {"purchaseDetails", detailsJson("purchase", {{products[0], "1", "2"}})}});
         }},
        {"addSaleBill.do",
         [&](const std::string &num, const std::string &comment) {
             return post("addSaleBill.do", {{"saleNum", num},
                                            {"saleDate", "2026-03-05"},
                                            {"customerId", customer},
                                            {"saleType", "-1"},
                                            {"warehouseId", warehouse},
                                            {"userId", userId()},
                                            {"payTypeId", "0"},
                                            {"actualSum", "0"},
                                            {"payableSum", "2"},
                                            {"balanceSum", "2"},
                                            {"comment", comment},
                                            {"enterpriseId", id()},
                                            {"saleDetails", detailsJson("sale", {{products[0], "1", "2"}})}});
         }},
        {"addBill.do",
         [&](const std::string &num, const std::string &comment) {
             return post("addBill.do", {{"billNum", num},
                                        {"date", "2026-03-05"},
                                        {"userId", userId()},
                                        {"billType", "5"},
                                        {"payTypeId", cash},
                                        {"actualSum", "3"},
                                        {"partyId", supplier},
                                        {"partyType", "1"},
                                        {"comment", comment},
                                        {"enterpriseId", id()}});
         }},
        {"addStocktakingBill.do",
         [&](const std::string &num, const std::string &comment) {
             return post("addStocktakingBill.do",
                         {{"stocktakingNum", num},
                          {"stocktakingDate", "2026-03-05"},
                          {"warehouseId", warehouse},
                          {"userId", userId()},
                          {"comment", comment},
                          {"enterpriseId", id()},
                          {"stocktakingDetails",
                           "[{\"productId\":\"" + products[1] + "\",\"stocktakingQuantity\":\"7\"}]"}});
         }},
    };
    // Bill numbers are single-line, so they also refuse the tab and line breaks.
    std::vector<Control> inNumbers = controlsRefusedEverywhere();
    inNumbers.insert(inNumbers.end(), lineBreaks().begin(), lineBreaks().end());
    int n = 0;
    for (const auto &[endpoint, send] : endpoints) {
        SCOPED_TRACE(endpoint);
        for (const Control &c : inNumbers) {
            SCOPED_TRACE(c.name);
            // ++n runs across all endpoints, so each number differs, and the control sits between
            // DJ<n> and 9.
            Answer a = send("DJ" + std::to_string(++n) + c.text + "9", "");
            EXPECT_EQ(a.code, 10004) << a.body;
            EXPECT_EQ(a.data, refusal("单据编号", c));
        }
        // Comments are tried only with the characters refused everywhere; line breaks are accepted
        // there, as checked below.
        for (const Control &c : controlsRefusedEverywhere()) {
            SCOPED_TRACE(c.name);
            Answer a = send("DJ" + std::to_string(++n), "备注" + c.text + "结束");
            EXPECT_EQ(a.code, 10004) << a.body;
            EXPECT_EQ(a.data, refusal("备注", c));
        }
    }
    // Stock of both products and cash must still be 0, so none of the refused purchases, sales,
    // payments or stocktakings moved goods or money.
    EXPECT_EQ(stockOf(products[0], warehouse), "0");
    EXPECT_EQ(stockOf(products[1], warehouse), "0");
    EXPECT_EQ(moneyOf(cash), "0");
    for (const auto &[endpoint, send] : endpoints) {
        SCOPED_TRACE(endpoint);
        // Each number OK-<endpoint> differs from all earlier ones, and the comment mixes CR LF, LF
        // and a tab, all allowed in comments.
        Answer a = send(std::string("OK-") + endpoint, "两行\r\n备注\t制表");
        EXPECT_EQ(a.code, 10001) << a.body;
    }
}

// A stock that a bill would take past the limit names the stock, the product and the figures.
TEST_F(HostileInputTest, AStockPastTheLimitIsNamed)
{
    // The first bill brings stock to 999999999999, one below the limit. Adding 2 would reach
    // 1000000000001, so the second bill is refused with the stock, the product, the current amount
    // and the change.
    ASSERT_EQ(goodsBill(false, "CG1", "1", {{products[0], "999999999999", "0"}}).code, 10001);
    Answer a = goodsBill(false, "CG2", "1", {{products[0], "2", "0"}});
    EXPECT_EQ(a.code, 10004) << a.body;
    EXPECT_EQ(a.data, "库存数量不能超过1000000000000: P001 主仓库 现有 999999999999，变动 2");
    Answer price = post("addProduct.do", {{"productNum", "P-BIG"},
                                          {"productName", "贵"},
                                          {"productTypeId", typeId},
                                          {"buyPrice", "1e13"},
                                          {"enterpriseId", id()}});
    // A price of 1e13 is over the limit, and the message repeats the text as sent.
    EXPECT_EQ(price.code, 10004);
    EXPECT_EQ(price.data, "采购推荐价不能超过1000000000000: 1e13");
}

} // namespace
} // namespace zf::test

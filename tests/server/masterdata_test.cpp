// The 18 master-data endpoints with the request lines the desktop client sends.
#include "server_env.h"

#include "domain/kinds.h"
#include "domain/masterdata.h"

#include <algorithm>
#include <functional>
#include <map>

namespace zf::test {
namespace {

/// A reply value as the client reads it: text, a number's decimal text, null as empty.
std::string asText(const nlohmann::json &v)
{
    // Strings come back unchanged and null becomes the empty string; anything else is serialized
    // with dump, so a numeric id 42 reads as "42" and 12.5 as "12.5". The same path turns a
    // boolean into "true", and an array or object into its JSON text.
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_null())
        return "";
    return v.dump();
}

using Fields = std::map<std::string, std::string>;

// Per-test values the line builders need. Both are filled in SetUp before any test body runs.
struct Ctx
{
    std::string shop;
    // Found in SetUp by an exact search for that name. Product lines need it because a product
    // with type id 0 or another shop's type is refused.
    std::string typeId; ///< the shop's "默认商品类型"
};

// One master-data kind as the parameterized test drives it. Endpoint names are built from kind
// ("add", "set" or "getAll", then kind, then ".do"). The builders reproduce the client's exact
// line order, and the Fields maps are compared as text through asText.
struct KindCase
{
    const char *kind;
    // A raw pointer, so it must outlive the case. String literals do, and partyCase points it at
    // function-level statics.
    const char *idKey;
    std::function<Lines(const Ctx &)> add;                         ///< the edit dialog's add lines
    std::function<Lines(const Ctx &, const std::string &id)> set;  ///< the edit dialog's set lines
    // isValid=1 also returns disabled records. The test relies on this to read a record back after
    // setting valid to 1.
    std::function<Lines(const Ctx &, const std::string &data)> listPage; ///< with isValid=1
    // isValid=0 leaves disabled records out, so after disabling, the picker search must come back
    // empty.
    std::function<Lines(const Ctx &, const std::string &data)> picker;   ///< isValid=0
    std::string search;                                            ///< finds the added record
    std::vector<std::string> readKeys;                             ///< every key the pages read
    // Only these keys are compared after the add; keys in readKeys that are not listed here are
    // only checked for presence.
    Fields afterAdd;
    // Only the fields the set lines change, plus any the test wants to see left alone.
    Fields afterSet;
};

// Keys shared by supplier and customer rows, appended after the stem-specific id, number and name
// keys.
const std::vector<std::string> kPartyKeys = {"phone", "address", "person", "personPhone", "fax", "email",
                                             "zipCode", "qq", "comment", "valid"};

// Builds the supplier and customer dialog lines in the client's order. The stem prefixes only the
// number and name keys: "supplier" gives supplierNum and supplierName, while phone and the rest
// stay unprefixed. enterpriseId always comes last.
Lines partyLines(const std::string &stem, const Ctx &c, const std::string &num, const std::string &name,
                 const std::string &phone, const std::string &valid)
{
    return {{stem + "Num", num},      {stem + "Name", name},  {"phone", phone},       {"address", "西湖路1号"},
            {"person", "张三"},       {"personPhone", "139"}, {"fax", ""},            {"email", "a@b.cn"},
            {"zipCode", "310000"},    {"qq", "12345"},        {"comment", ""},        {"valid", valid},
            {"enterpriseId", c.shop}};
}

KindCase partyCase(const char *kind, const std::string &stem, bool pickerValidFirst)
{
    KindCase k;
    k.kind = kind;
    // Statics keep the c_str pointers valid after this function returns. Any stem other than
    // "supplier" gets customerId.
    static std::string idKey1 = "supplierId", idKey2 = "customerId";
    k.idKey = stem == "supplier" ? idKey1.c_str() : idKey2.c_str();
    k.add = [stem](const Ctx &c) { return partyLines(stem, c, "X001", "东方商行", "0571-111", "0"); };
    k.set = [stem](const Ctx &c, const std::string &id) {
        Lines l = partyLines(stem, c, "X001", "东方商行二店", "0571-222", "0");
        // The set lines are the add lines with the id put in front, with a changed name and phone.
        l.insert(l.begin(), {stem + "Id", id});
        return l;
    };
    k.listPage = [](const Ctx &c, const std::string &data) {
        return Lines{{"enterpriseId", c.shop}, {"data", data}, {"isValid", "1"}, {"pageSize", "0"}};
    };
    // The flag only reorders isValid and data; the keys and values are the same either way.
    k.picker = [pickerValidFirst](const Ctx &c, const std::string &data) {
        if (pickerValidFirst)
            return Lines{{"enterpriseId", c.shop}, {"isValid", "0"}, {"data", data}, {"pageSize", "0"}};
        return Lines{{"enterpriseId", c.shop}, {"data", data}, {"isValid", "0"}, {"pageSize", "0"}};
    };
    // Lower case against the stored "X001", so the search must be case-insensitive to find the
    // record.
    k.search = "x001";
    k.readKeys = {stem + "Id", stem + "Num", stem + "Name"};
    k.readKeys.insert(k.readKeys.end(), kPartyKeys.begin(), kPartyKeys.end());
    // The empty fax checks that an empty value reads back as an empty string. "valid" reads back
    // as "0" because asText turns a number into its text.
    k.afterAdd = {{stem + "Num", "X001"}, {stem + "Name", "东方商行"}, {"phone", "0571-111"}, {"person", "张三"},
                  {"email", "a@b.cn"},    {"zipCode", "310000"},       {"qq", "12345"},       {"fax", ""},
                  {"valid", "0"}};
    k.afterSet = {{stem + "Name", "东方商行二店"}, {"phone", "0571-222"}};
    return k;
}

// Six cases, one per kind: Product, ProductType, Supplier, Customer, PayType and Warehouse. Each
// search must keep finding the record after its set: numbers stay unchanged, and "饮" is in both
// "饮料" and "饮品".
std::vector<KindCase> kindCases()
{
    std::vector<KindCase> cases;

    KindCase product;
    product.kind = "Product";
    product.idKey = "productId";
    // supplierId "0" is read back with empty supplierNum and supplierName, as afterAdd expects.
    // The type id comes from ctx, so the lines are only valid once SetUp has run.
    auto productLines = [](const Ctx &c, const std::string &name, const std::string &price,
                           const std::string &photo, const std::string &valid) {
        return Lines{{"productNum", "P001"},  {"productName", name},  {"standard", "500ml"}, {"type", "A1"},
                     {"unit", "瓶"},          {"area", "杭州"},       {"barcode", "690123"}, {"buyPrice", price},
                     {"salePrice", "3"},      {"supplierId", "0"},    {"productTypeId", c.typeId},
                     {"smallPhoto", photo},   {"comment", "备注"},    {"valid", valid},     {"enterpriseId", c.shop}};
    };
    product.add = [productLines](const Ctx &c) { return productLines(c, "矿泉水", "12.5", "", "0"); };
    product.set = [productLines](const Ctx &c, const std::string &id) {
        Lines l = productLines(c, "矿泉水大瓶", "13", "", "0");
        l.insert(l.begin(), {"productId", id});
        return l;
    };
    product.listPage = [](const Ctx &c, const std::string &data) {
        // The product list and picker carry supplierId "0" in second place, as the client sends
        // it.
        return Lines{{"enterpriseId", c.shop}, {"supplierId", "0"}, {"data", data}, {"isValid", "1"}, {"pageSize", "0"}};
    };
    product.picker = [](const Ctx &c, const std::string &data) {
        return Lines{{"enterpriseId", c.shop}, {"supplierId", "0"}, {"data", data}, {"isValid", "0"}, {"pageSize", "0"}};
    };
    product.search = "p001";
    product.readKeys = {"productId", "productNum", "productName", "productTypeId", "productTypeName", "supplierId",
                        "supplierNum", "supplierName", "buyPrice", "salePrice", "standard", "type", "unit", "area",
                        "barcode", "comment", "smallPhoto", "valid"};
    // productTypeName is the default type's name because the lines use ctx.typeId. buyPrice is
    // sent and read back as "12.5".
    product.afterAdd = {{"productNum", "P001"}, {"productName", "矿泉水"}, {"productTypeName", "默认商品类型"},
                        {"supplierId", "0"},    {"supplierNum", ""},       {"supplierName", ""},
                        {"buyPrice", "12.5"},   {"salePrice", "3"},        {"standard", "500ml"},
                        {"type", "A1"},         {"unit", "瓶"},            {"area", "杭州"},
                        {"barcode", "690123"},  {"comment", "备注"},       {"smallPhoto", ""},
                        {"valid", "0"}};
    product.afterSet = {{"productName", "矿泉水大瓶"}, {"buyPrice", "13"}};
    cases.push_back(product);

    KindCase type;
    type.kind = "ProductType";
    type.idKey = "productTypeId";
    type.add = [](const Ctx &c) {
        return Lines{{"productTypeName", "饮料"}, {"comment", "冷藏"}, {"enterpriseId", c.shop}, {"valid", "0"}};
    };
    type.set = [](const Ctx &c, const std::string &id) {
        return Lines{{"productTypeId", id}, {"productTypeName", "饮品"}, {"comment", "常温"}, {"enterpriseId", c.shop},
                     {"valid", "0"}};
    };
    type.listPage = [](const Ctx &c, const std::string &data) {
        return Lines{{"enterpriseId", c.shop}, {"data", data}, {"isValid", "1"}, {"pageSize", "0"}};
    };
    type.picker = [](const Ctx &c, const std::string &data) {
        // This picker puts pageSize before isValid, a different order from the other kinds'
        // pickers.
        return Lines{{"enterpriseId", c.shop}, {"data", data}, {"pageSize", "0"}, {"isValid", "0"}};
    };
    // Matches the name both before ("饮料") and after ("饮品") the set, so one search string serves
    // both lookups.
    type.search = "饮";
    type.readKeys = {"productTypeId", "productTypeName", "comment", "valid"};
    type.afterAdd = {{"productTypeName", "饮料"}, {"comment", "冷藏"}, {"valid", "0"}};
    type.afterSet = {{"productTypeName", "饮品"}, {"comment", "常温"}};
    cases.push_back(type);

    cases.push_back(partyCase("Supplier", "supplier", true));
    cases.push_back(partyCase("Customer", "customer", true));

    KindCase account;
    account.kind = "PayType";
    account.idKey = "payTypeId";
    account.add = [](const Ctx &c) {
        return Lines{{"payTypeName", "招商银行"}, {"comment", "对公"}, {"valid", "0"}, {"enterpriseId", c.shop}};
    };
    account.set = [](const Ctx &c, const std::string &id) {
        return Lines{{"payTypeId", id}, {"payTypeName", "招商银行基本户"}, {"comment", ""}, {"valid", "0"},
                     {"enterpriseId", c.shop}};
    };
    // Copies the std::function, so the account list page sends the same lines as the type list
    // page.
    account.listPage = type.listPage;
    account.picker = [](const Ctx &c, const std::string &data) {
        return Lines{{"enterpriseId", c.shop}, {"data", data}, {"isValid", "0"}, {"pageSize", "0"}};
    };
    account.search = "招商";
    // money and payQr are not in the add lines, yet every row must carry them. afterAdd expects
    // money "0" and an empty payQr.
    account.readKeys = {"payTypeId", "payTypeName", "money", "payQr", "comment", "valid"};
    account.afterAdd = {{"payTypeName", "招商银行"}, {"money", "0"}, {"payQr", ""}, {"comment", "对公"}, {"valid", "0"}};
    // The set lines send an empty comment, which must replace "对公". money must still be "0".
    account.afterSet = {{"payTypeName", "招商银行基本户"}, {"comment", ""}, {"money", "0"}};
    cases.push_back(account);

    KindCase warehouse;
    warehouse.kind = "Warehouse";
    warehouse.idKey = "warehouseId";
    auto warehouseLines = [](const Ctx &c, const std::string &name) {
        return Lines{{"warehouseNum", "W01"}, {"warehouseName", name}, {"phone", "0571-9"}, {"address", "城西"},
                     {"person", "李四"},      {"personPhone", "138"},  {"fax", "0571-8"},   {"comment", ""},
                     {"valid", "0"},          {"enterpriseId", c.shop}};
    };
    warehouse.add = [warehouseLines](const Ctx &c) { return warehouseLines(c, "总仓"); };
    warehouse.set = [warehouseLines](const Ctx &c, const std::string &id) {
        Lines l = warehouseLines(c, "总仓东区");
        l.insert(l.begin(), {"warehouseId", id});
        return l;
    };
    warehouse.listPage = type.listPage;
    // Reuses the account picker's lines: enterpriseId, data, isValid=0, pageSize=0.
    warehouse.picker = account.picker;
    warehouse.search = "w01";
    warehouse.readKeys = {"warehouseId", "warehouseNum", "warehouseName", "phone", "address", "person",
                          "personPhone", "fax", "comment", "valid"};
    warehouse.afterAdd = {{"warehouseNum", "W01"}, {"warehouseName", "总仓"}, {"phone", "0571-9"}, {"address", "城西"},
                          {"person", "李四"},      {"personPhone", "138"},    {"fax", "0571-8"},   {"valid", "0"}};
    warehouse.afterSet = {{"warehouseName", "总仓东区"}};
    cases.push_back(warehouse);
    return cases;
}

// Fixture for all master-data tests: it fills ctx on top of ShopTest and adds two helpers for
// reading rows.
class MasterDataTest : public ShopTest
{
protected:
    void SetUp() override
    {
        ShopTest::SetUp();
        ctx.shop = id();
        // The shop must already have exactly one type matching this name. Its id is kept as text
        // for the product lines.
        Answer types = post("getAllProductType.do", {{"enterpriseId", id()}, {"data", "默认商品类型"}});
        ASSERT_EQ(types.code, 10001) << types.body;
        ASSERT_EQ(types.data.size(), 1u);
        ctx.typeId = asText(types.data[0]["productTypeId"]);
    }
    // Accepts 10001, 10002 and 10003, since no-match answers differ by kind: product and type give
    // 10002, supplier gives 10003. Only 10001 carries rows; the other codes give an empty array,
    // so callers can compare sizes alike.
    nlohmann::json rows(const std::string &endpoint, const Lines &lines)
    {
        Answer a = post(endpoint, lines);
        EXPECT_TRUE(a.code == 10001 || a.code == 10002 || a.code == 10003) << a.body;
        return a.code == 10001 ? a.data : nlohmann::json::array();
    }
    // Compares only the listed keys. The ASSERT on a missing key returns from this helper only, so
    // the test body goes on.
    static void expectFields(const nlohmann::json &row, const Fields &fields)
    {
        for (const auto &[key, value] : fields) {
            // Labels any failure inside the loop with the key being checked.
            SCOPED_TRACE(key);
            ASSERT_TRUE(row.contains(key));
            EXPECT_EQ(asText(row[key]), value);
        }
    }
    Ctx ctx;
};

class KindTest : public MasterDataTest, public ::testing::WithParamInterface<KindCase>
{
};

// Runs add, list, picker, set and disable for one kind. Each step uses the record id read back
// from the list, so the steps must run in this order.
TEST_P(KindTest, AddListSetWithTheClientsLines)
{
    const KindCase &k = GetParam();
    const std::string getAll = std::string("getAll") + k.kind + ".do";

    // The add endpoint's data is a success text, not the new id. The id is only learned from the
    // list.
    Answer added = post(std::string("add") + k.kind + ".do", k.add(ctx));
    ASSERT_EQ(added.code, 10001) << added.body;
    EXPECT_EQ(added.data, "添加成功");

    // Exactly one row must match the kind's search string right after the add.
    nlohmann::json listed = rows(getAll, k.listPage(ctx, k.search));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    // Presence only: every key the client's pages read must be in the row, even when the test
    // checks no value for it.
    for (const std::string &key : k.readKeys)
        EXPECT_TRUE(listed[0].contains(key)) << key;
    expectFields(listed[0], k.afterAdd);
    // Read as text, so a numeric id becomes its decimal text for the set lines.
    const std::string recordId = asText(listed[0][k.idKey]);
    // Blanks around the search text must be trimmed. An enabled record must show up in the picker
    // exactly as in the list.
    EXPECT_EQ(rows(getAll, k.picker(ctx, "  " + k.search + " ")), listed) << "picker lines, blanks trimmed";

    Answer changed = post(std::string("set") + k.kind + ".do", k.set(ctx, recordId));
    ASSERT_EQ(changed.code, 10001) << changed.body;
    EXPECT_EQ(changed.data, "修改成功");
    nlohmann::json after = rows(getAll, k.listPage(ctx, k.search));
    ASSERT_EQ(after.size(), 1u);
    // Same id after the set, so the record was updated rather than added anew.
    EXPECT_EQ(asText(after[0][k.idKey]), recordId);
    expectFields(after[0], k.afterSet);

    // Disabled: the list page with 显示停用 still shows it, pickers no longer offer it.
    Lines disable = k.set(ctx, recordId);
    // Every kind's set lines carry a valid line, so this loop always finds one to flip from "0" to
    // "1".
    for (auto &[name, value] : disable)
        if (name == "valid")
            value = "1";
    // Disabling goes through the same set endpoint with the same lines as the edit.
    ASSERT_EQ(post(std::string("set") + k.kind + ".do", disable).code, 10001);
    nlohmann::json all = rows(getAll, k.listPage(ctx, k.search));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(asText(all[0]["valid"]), "1");
    // The picker asks with isValid=0, which must leave the disabled record out.
    EXPECT_TRUE(rows(getAll, k.picker(ctx, k.search)).empty());
}

// The name generator uses the kind, so each test is named after its kind, such as
// AllKinds/KindTest.AddListSetWithTheClientsLines/PayType. Kind strings are plain letters, as test
// names require.
INSTANTIATE_TEST_SUITE_P(AllKinds, KindTest, ::testing::ValuesIn(kindCases()),
                         [](const auto &info) { return std::string(info.param.kind); });

// Each kind answers a search with no match in its own way. Product and type give 10002 and
// supplier gives 10003, each with a non-empty text message. Customer, pay type and warehouse give
// 10001 with an empty array.
TEST_F(MasterDataTest, NothingFoundAnswersEachKindsCode)
{
    const std::pair<const char *, int> cases[] = {
        {"getAllProduct.do", 10002},  {"getAllProductType.do", 10002}, {"getAllSupplier.do", 10003},
        {"getAllCustomer.do", 10001}, {"getAllPayType.do", 10001},     {"getAllWarehouse.do", 10001},
    };
    for (auto [endpoint, code] : cases) {
        SCOPED_TRACE(endpoint);
        Answer a = post(endpoint, {{"enterpriseId", id()}, {"data", "没有这种东西"}, {"isValid", "1"}, {"pageSize", "0"}});
        EXPECT_EQ(a.code, code);
        if (code == 10001)
            EXPECT_EQ(a.data, nlohmann::json::array());
        else
            EXPECT_TRUE(a.data.is_string() && !a.data.get<std::string>().empty());
    }
}

// The first record of each kind is added disabled (valid "1"). The duplicate must still be refused
// with 10005, and the message names the clashing value.
TEST_F(MasterDataTest, NumbersAndNamesAreUniquePerShopDisabledIncluded)
{
    struct Case
    {
        const char *kind;
        Lines first;  // disabled
        Lines second; // same number or name
        const char *message;
    } cases[] = {
        {"Product",
         {{"productNum", "P9"}, {"productName", "甲"}, {"productTypeId", ctx.typeId}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"productNum", "P9"}, {"productName", "乙"}, {"productTypeId", ctx.typeId}, {"enterpriseId", id()}},
         "商品编号已存在: P9"},
        {"ProductType", {{"productTypeName", "甲"}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"productTypeName", "甲"}, {"enterpriseId", id()}}, "商品类型名称已存在: 甲"},
        {"Supplier", {{"supplierNum", "S9"}, {"supplierName", "甲"}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"supplierNum", "S9"}, {"supplierName", "乙"}, {"enterpriseId", id()}}, "供应商编号已存在: S9"},
        {"Customer", {{"customerNum", "C9"}, {"customerName", "甲"}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"customerNum", "C9"}, {"customerName", "乙"}, {"enterpriseId", id()}}, "客户编号已存在: C9"},
        {"PayType", {{"payTypeName", "现金"}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"payTypeName", "现金"}, {"enterpriseId", id()}}, "账户名称已存在: 现金"},
        {"Warehouse", {{"warehouseNum", "W9"}, {"warehouseName", "甲"}, {"valid", "1"}, {"enterpriseId", id()}},
         {{"warehouseNum", "W9"}, {"warehouseName", "乙"}, {"enterpriseId", id()}}, "仓库编号已存在: W9"},
    };
    // A second shop with its own id and token, used to show that the duplicate number is only
    // refused within one shop.
    auto [otherId, otherToken] = otherShop();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string add = std::string("add") + c.kind + ".do";
        ASSERT_EQ(post(add, c.first).code, 10001);
        Answer dup = post(add, c.second);
        EXPECT_EQ(dup.code, 10005);
        EXPECT_EQ(dup.data, c.message);
        // Another shop may use the same number.
        Lines other = c.second;
        // Moves the duplicate lines to the other shop. enterpriseId becomes the other shop's id.
        for (auto &[name, value] : other) {
            if (name == "enterpriseId")
                value = std::to_string(otherId);
            // A product needs a type of its own shop, so the other shop's first type is looked up
            // with an empty search and its id used.
            if (name == "productTypeId") {
                Answer t = env().post("getAllProductType.do", {{"enterpriseId", std::to_string(otherId)}, {"data", ""}},
                                      otherToken);
                value = asText(t.data[0]["productTypeId"]);
            }
        }
        // The other shop must accept the same number or name.
        EXPECT_EQ(env().post(add, other, otherToken).code, 10001);
    }
}

// The second supplier tries to take the first one's number. The whole list must stay as it was,
// while keeping its own number is accepted.
TEST_F(MasterDataTest, SetOntoAnotherRecordsNumberIsRefusedAndChangesNothing)
{
    for (const char *num : {"S1", "S2"})
        ASSERT_EQ(post("addSupplier.do", {{"supplierNum", num}, {"supplierName", std::string("供应商") + num}, {"enterpriseId", id()}}).code,
                  10001);
    // Rows come ordered by number, so before[1] is S2 and before[0] is S1.
    nlohmann::json before = rows("getAllSupplier.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}});
    ASSERT_EQ(before.size(), 2u);
    const std::string second = asText(before[1]["supplierId"]);
    Answer a = post("setSupplier.do", {{"supplierId", second}, {"supplierNum", "S1"}, {"supplierName", "改名"},
                                       {"enterpriseId", id()}});
    EXPECT_EQ(a.code, 10005);
    // Compares the whole list, so neither the name nor the number of either supplier may have
    // changed.
    EXPECT_EQ(rows("getAllSupplier.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}}), before);
    // Keeping its own number is no conflict.
    EXPECT_EQ(post("setSupplier.do", {{"supplierId", second}, {"supplierNum", "S2"}, {"supplierName", "改名"},
                                      {"enterpriseId", id()}})
                  .code,
              10001);
}

TEST_F(MasterDataTest, BadInputNamesTheFieldAndStoresNothing)
{
    // One field changed (or, with `drop`, left out) from a valid add request.
    auto productLines = [this](const std::string &field, const std::string &value, bool drop = false) {
        Lines l = {{"productNum", "P1"},     {"productName", "甲"}, {"buyPrice", "1"},   {"salePrice", "2"},
                   {"supplierId", "0"},      {"productTypeId", ctx.typeId}, {"valid", "0"},
                   {"enterpriseId", id()}};
        auto at = std::find_if(l.begin(), l.end(), [&](const auto &line) { return line.first == field; });
        if (at == l.end())
            l.emplace_back(field, value);
        else
            at->second = value;
        if (drop)
            std::erase_if(l, [&](const auto &line) { return line.first == field; });
        return l;
    };
    struct Case
    {
        const char *endpoint;
        Lines lines;
        const char *message;
    } cases[] = {
        {"addProduct.do", productLines("productNum", "", true), "缺少参数: 商品编号"},
        {"addProduct.do", productLines("productNum", "  "), "商品编号不能为空"},
        {"addProduct.do", productLines("buyPrice", "abc"), "采购推荐价不是有效的数字: abc"},
        {"addProduct.do", productLines("salePrice", "1e3"), "销售推荐价不是有效的数字: 1e3"},
        {"addProduct.do", productLines("buyPrice", "-0.5"), "采购推荐价不能为负数: -0.5"},
        {"addProduct.do", productLines("productTypeId", "x"), "商品类型id不是有效的数字: x"},
        {"addProduct.do", productLines("supplierId", "-1"), "供应商id不是有效的数字: -1"},
        {"addProduct.do", productLines("valid", "2"), "状态只能是0或1: 2"},
        {"addProduct.do", productLines("productName", std::string(101, 'x')),
         nullptr},
        // Limits count characters: 101 Chinese characters are too many, though 100 are fine.
        {"addProduct.do", productLines("productName", [] {
             // 101 characters of three UTF-8 bytes each. This stays over the limit even when
             // counting characters, while the 100-character case below passes.
             std::string s;
             for (int i = 0; i < 101; ++i)
                 s += "汉";
             return s;
         }()),
         nullptr},
        {"addProduct.do", productLines("smallPhoto", "../etc/passwd"), "商品图片不是有效的文件名: ../etc/passwd"},
        {"addSupplier.do", {{"supplierName", "甲"}, {"enterpriseId", id()}}, "缺少参数: 供应商编号"},
        {"addCustomer.do", {{"customerNum", "C1"}, {"enterpriseId", id()}}, "缺少参数: 客户名称"},
        {"setWarehouse.do", {{"warehouseNum", "W1"}, {"warehouseName", "甲"}, {"enterpriseId", id()}}, "缺少参数: 仓库id"},
        {"setPayType.do", {{"payTypeId", "abc"}, {"payTypeName", "甲"}, {"enterpriseId", id()}}, "账户id不是有效的数字: abc"},
        {"getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}, {"isValid", "x"}}, "显示范围只能是0或1: x"},
    };
    // Every case must answer 10004, and its message too when one is given.
    for (const Case &c : cases) {
        // Labels a failure with the request as encoded lines, since several cases share an
        // endpoint.
        SCOPED_TRACE(encodeLines(c.lines));
        Answer a = post(c.endpoint, c.lines);
        EXPECT_EQ(a.code, 10004);
        if (c.message) {
            EXPECT_EQ(a.data, c.message);
        }
    }
    // None of the rejected adds may have stored anything: the product list still answers no-match
    // (10002), as does the supplier list (10003).
    EXPECT_EQ(post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}}).code, 10002);
    EXPECT_EQ(post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", ""}}).code, 10003);
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += "汉";
    // 100 three-byte characters, 300 bytes, are accepted, so the length limit counts characters
    // rather than bytes.
    EXPECT_EQ(post("addProduct.do", productLines("productName", hundred)).code, 10001) << "100 characters, 300 bytes";
}

TEST_F(MasterDataTest, RecordsOfAnotherShopCannotBeChangedOrReferenced)
{
    auto [otherId, otherToken] = otherShop();
    const std::string other = std::to_string(otherId);
    // Posts with the other shop's token, so these requests act as that shop.
    auto otherPost = [&](const std::string &endpoint, const Lines &lines) { return env().post(endpoint, lines, otherToken); };
    ASSERT_EQ(otherPost("addSupplier.do", {{"supplierNum", "S1"}, {"supplierName", "别家供应商"}, {"enterpriseId", other}}).code,
              10001);
    Answer theirs = otherPost("getAllSupplier.do", {{"enterpriseId", other}, {"data", ""}});
    // The other shop's first supplier row is taken as the one just added.
    const std::string theirSupplier = asText(theirs.data[0]["supplierId"]);
    Answer theirTypes = otherPost("getAllProductType.do", {{"enterpriseId", other}, {"data", ""}});
    const std::string theirType = asText(theirTypes.data[0]["productTypeId"]);

    struct Case
    {
        const char *what;
        const char *endpoint;
        Lines lines;
    } cases[] = {
        {"set their supplier", "setSupplier.do",
         {{"supplierId", theirSupplier}, {"supplierNum", "S1"}, {"supplierName", "改掉"}, {"enterpriseId", id()}}},
        {"product of their type", "addProduct.do",
         {{"productNum", "P1"}, {"productName", "甲"}, {"productTypeId", theirType}, {"supplierId", "0"}, {"enterpriseId", id()}}},
        {"product from their supplier", "addProduct.do",
         {{"productNum", "P1"}, {"productName", "甲"}, {"productTypeId", ctx.typeId}, {"supplierId", theirSupplier},
          {"enterpriseId", id()}}},
        {"product without a type", "addProduct.do",
         {{"productNum", "P1"}, {"productName", "甲"}, {"productTypeId", "0"}, {"supplierId", "0"}, {"enterpriseId", id()}}},
    };
    // Editing the other shop's supplier, using its type or supplier, or giving type id 0 must each
    // answer 10005. A supplier id of 0 alone is accepted elsewhere in this file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(post(c.endpoint, c.lines).code, 10005);
    }
    // The other shop's supplier list must be unchanged by the refused set.
    EXPECT_EQ(otherPost("getAllSupplier.do", {{"enterpriseId", other}, {"data", ""}}).data, theirs.data);
    // No product from the refused adds may have been stored.
    EXPECT_EQ(post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}}).code, 10002);
}

// The bulk import's lines: no isValid and no pageSize; it picks the first exact match.
TEST_F(MasterDataTest, BulkImportFindsWhatItJustAdded)
{
    // The lines carry only enterpriseId and data. The first row is what the import uses, so it
    // must be the exact name.
    Answer def = post("getAllProductType.do", {{"enterpriseId", id()}, {"data", "默认商品类型"}});
    ASSERT_EQ(def.code, 10001);
    EXPECT_EQ(def.data[0]["productTypeName"], "默认商品类型");

    // A miss answers 10002. The import then adds the type and searches again for its id.
    EXPECT_EQ(post("getAllProductType.do", {{"enterpriseId", id()}, {"data", "零食"}}).code, 10002);
    ASSERT_EQ(post("addProductType.do", {{"productTypeName", "零食"}, {"enterpriseId", id()}}).code, 10001);
    Answer type = post("getAllProductType.do", {{"enterpriseId", id()}, {"data", "零食"}});
    ASSERT_EQ(type.code, 10001);
    EXPECT_EQ(type.data[0]["productTypeName"], "零食");

    EXPECT_EQ(post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", "新供应商"}}).code, 10003);
    ASSERT_EQ(post("addSupplier.do", {{"supplierNum", "1906031001"}, {"supplierName", "新供应商"}, {"enterpriseId", id()}}).code,
              10001);
    // Looks the supplier up by its number rather than its name.
    Answer supplier = post("getAllSupplier.do", {{"enterpriseId", id()}, {"data", "1906031001"}});
    ASSERT_EQ(supplier.code, 10001);
    EXPECT_EQ(supplier.data[0]["supplierName"], "新供应商");

    // Two numbers where one contains the other: both rows come back, ordered by number.
    for (const char *num : {"A10", "A1"})
        ASSERT_EQ(post("addProduct.do", {{"productNum", num}, {"productName", "饼干"}, {"standard", ""}, {"type", ""},
                                         {"unit", ""}, {"area", ""}, {"barcode", ""}, {"buyPrice", "2.50"},
                                         {"salePrice", "4"}, {"supplierId", asText(supplier.data[0]["supplierId"])},
                                         {"productTypeId", asText(type.data[0]["productTypeId"])}, {"comment", ""},
                                         {"enterpriseId", id()}})
                      .code,
                  10001);
    // "A1" is contained in both "A1" and "A10", so two rows come back. A1 is first by number even
    // though it was added second. buyPrice is sent as "2.50" and read back as "2.5".
    Answer found = post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", "A1"}});
    ASSERT_EQ(found.code, 10001);
    ASSERT_EQ(found.data.size(), 2u);
    EXPECT_EQ(found.data[0]["productNum"], "A1");
    EXPECT_EQ(found.data[0]["buyPrice"], "2.5");
    EXPECT_EQ(found.data[0]["supplierNum"], "1906031001");
    EXPECT_EQ(found.data[0]["productTypeName"], "零食");
    // valid comes back as the number 0 here, not as text.
    EXPECT_EQ(found.data[0]["valid"], 0);
}

// Search ignores case and surrounding blanks, and it covers several columns: product number, name
// and barcode, and customer name, contact person and phone. For example, "aB-0" finds "Ab-01" and
// "5550" finds "0571-5550".
TEST_F(MasterDataTest, SearchIsTrimmedCaseInsensitiveOverTheKindsColumns)
{
    ASSERT_EQ(post("addProduct.do", {{"productNum", "Ab-01"}, {"productName", "Green Tea"}, {"barcode", "6901X"},
                                     {"productTypeId", ctx.typeId}, {"enterpriseId", id()}})
                  .code,
              10001);
    ASSERT_EQ(post("addCustomer.do", {{"customerNum", "K1"}, {"customerName", "王记"}, {"person", "Zhang"},
                                      {"phone", "0571-5550"}, {"enterpriseId", id()}})
                  .code,
              10001);
    struct Case
    {
        const char *endpoint;
        const char *data;
        bool found;
    } cases[] = {
        {"getAllProduct.do", "aB-0", true},   {"getAllProduct.do", " green tea ", true},
        {"getAllProduct.do", "6901x", true},  {"getAllProduct.do", "Ab-02", false},
        {"getAllCustomer.do", "zhang", true}, {"getAllCustomer.do", "5550", true},
        {"getAllCustomer.do", "王", true},    {"getAllCustomer.do", "李", false},
        // Control characters match literally: nothing here contains them.
        {"getAllProduct.do", "\x01", false}, {"getAllProduct.do", "\x02", false},
        {"getAllCustomer.do", "\x01", false}, {"getAllProduct.do", "tea\x01", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.endpoint) + " " + c.data);
        // Both endpoints get the same lines, supplierId included. isValid=0 is enough because both
        // records are enabled.
        EXPECT_EQ(rows(c.endpoint, {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", c.data}, {"isValid", "0"}}).size(),
                  c.found ? 1u : 0u);
    }
}

// Pay-type money and payQr, and the product photo, are stored fields with different rules. money
// sent on add is not stored, reading back as "0", while payQr and smallPhoto are.
TEST_F(MasterDataTest, ServiceKeptFieldsSurviveAddAndSet)
{
    ASSERT_EQ(post("addPayType.do", {{"payTypeName", "微信"}, {"money", "500"}, {"payQr", "x.png"}, {"comment", ""},
                                     {"valid", "0"}, {"enterpriseId", id()}})
                  .code,
              10001);
    nlohmann::json account = rows("getAllPayType.do", {{"enterpriseId", id()}, {"data", "微信"}, {"isValid", "0"}})[0];
    EXPECT_EQ(account["money"], "0");
    EXPECT_EQ(account["payQr"], "x.png");
    // payTypeId is numeric in the reply, so it is read as a number for setKeptField.
    const long long accountId = account["payTypeId"].get<long long>();
    {
        // The lease's scope ends before the set request is posted.
        Database::Lease lease(env().db());
        MasterData::setKeptField(lease, kindByName("PayType"), shopId, accountId, "payQr", "qr.png");
        // money is written here directly; the set request below sends "0" but must leave 1234.56
        // in place.
        MasterData::setKeptField(lease, kindByName("PayType"), shopId, accountId, "money", "1234.56");
    }
    ASSERT_EQ(post("setPayType.do", {{"payTypeId", std::to_string(accountId)}, {"payTypeName", "微信收款"}, {"comment", "改"},
                                     {"valid", "0"}, {"money", "0"}, {"enterpriseId", id()}})
                  .code,
              10001);
    account = rows("getAllPayType.do", {{"enterpriseId", id()}, {"data", "微信"}, {"isValid", "0"}})[0];
    EXPECT_EQ(account["payTypeName"], "微信收款");
    EXPECT_EQ(account["money"], "1234.56");
    EXPECT_EQ(account["payQr"], "qr.png"); // left out of the request: kept

    ASSERT_EQ(post("addProduct.do", {{"productNum", "P1"}, {"productName", "甲"}, {"productTypeId", ctx.typeId},
                                     {"smallPhoto", "photo.png"}, {"enterpriseId", id()}})
                  .code,
              10001);
    // No isValid line is sent here. The product added just before is enabled.
    nlohmann::json product = rows("getAllProduct.do", {{"enterpriseId", id()}, {"data", "P1"}})[0];
    ASSERT_EQ(product["smallPhoto"], "photo.png");
    ASSERT_EQ(post("setProduct.do", {{"productId", asText(product["productId"])}, {"productNum", "P1"},
                                     {"productName", "甲"}, {"productTypeId", ctx.typeId}, {"smallPhoto", "other.png"},
                                     {"enterpriseId", id()}})
                  .code,
              10001);
    // Unlike the account's payQr, a product's photo is replaced by the value in the set request.
    EXPECT_EQ(rows("getAllProduct.do", {{"enterpriseId", id()}, {"data", "P1"}})[0]["smallPhoto"], "other.png");
}

// Each name must be stored exactly and found only by itself. If "%" acted as a pattern it would
// match all six customers; here it must match only "100%". Likewise "_" matches only "a_b" and a
// backslash only "back\slash".
TEST_F(MasterDataTest, SqlAndPatternCharactersAreStoredAndMatchedAsPlainText)
{
    const char *names[] = {"x'); DROP TABLE products;--", "' OR '1'='1", "100%", "a_b", "back\\slash", "引号\"内"};
    // Gives each customer a distinct number N1 to N6, so only the names repeat special characters.
    int n = 0;
    for (const char *name : names)
        ASSERT_EQ(post("addCustomer.do", {{"customerNum", "N" + std::to_string(++n)}, {"customerName", name},
                                          {"enterpriseId", id()}})
                      .code,
                  10001)
            << name;
    for (const char *name : names) {
        SCOPED_TRACE(name);
        nlohmann::json found = rows("getAllCustomer.do", {{"enterpriseId", id()}, {"data", name}, {"isValid", "0"}});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["customerName"], name);
    }
    for (const char *pattern : {"%", "_", "\\"}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(rows("getAllCustomer.do", {{"enterpriseId", id()}, {"data", pattern}, {"isValid", "0"}}).size(), 1u);
    }
    // The quoted condition is matched as text, so no product matches it.
    EXPECT_EQ(post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", "' OR '1'='1"}}).code, 10002);
    // A plain empty search still answers no-match, so the products table can still be queried.
    EXPECT_EQ(post("getAllProduct.do", {{"enterpriseId", id()}, {"supplierId", "0"}, {"data", ""}}).code, 10002)
        << "the products table is still there and empty";
}

// Numbers are ordered as text, not by value. "W02" comes before "W1" because '0' sorts before '1',
// and "W1" comes before "W10" because it is a prefix of it. By value the order would be W1, W02,
// W10.
TEST_F(MasterDataTest, RowsComeOrderedByNumberOrName)
{
    for (const char *num : {"W10", "W02", "W1"})
        ASSERT_EQ(post("addWarehouse.do", {{"warehouseNum", num}, {"warehouseName", "仓"}, {"enterpriseId", id()}}).code, 10001);
    // isValid=0 is enough, as all three warehouses are added without a valid line.
    nlohmann::json listed = rows("getAllWarehouse.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "0"}});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["warehouseNum"], "W02");
    EXPECT_EQ(listed[1]["warehouseNum"], "W1");
    EXPECT_EQ(listed[2]["warehouseNum"], "W10");
}

} // namespace
} // namespace zf::test

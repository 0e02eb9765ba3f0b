// The long lists (products, stock) are written while their rows stream from the store. Their
// bytes must stay those of the row-by-row writer they replaced, whatever the texts hold.
#include "books_fixture.h"

#include "domain/bookkeeping.h"
#include "http/bookkeeping_replies.h"

#include <algorithm>

namespace zf::test {
namespace {

// The writer these lists were written with before they were streamed, kept as the reference
// of their bytes.
namespace before {

void appendJsonString(std::string &out, const std::string &text)
{
    static const char *hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Writes one object per record, with keys in the kind's field order. Id and Flag values are
// written bare, and every other field as an escaped string.
std::string records(const Kind &kind, const std::vector<Record> &rows)
{
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? "," : "";
        out += '{';
        for (std::size_t c = 0; c < kind.fields.size(); ++c) {
            const Field &f = kind.fields[c];
            out += c ? "," : "";
            out += '"' + f.key + "\":";
            if (f.type == FieldType::Id || f.type == FieldType::Flag)
                out += rows[r].values[c];
            else
                appendJsonString(out, rows[r].values[c]);
        }
        out += '}';
    }
    return out + "]";
}

// keys[c] names column c. Int and Number values are written bare, Amount values are quoted without
// escaping, and Text values are escaped.
std::string resultRows(const ResultRows &rows, const std::vector<std::string> &keys)
{
    std::string out = "[";
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        out += r ? "," : "";
        out += '{';
        for (std::size_t c = 0; c < rows.types.size(); ++c) {
            out += c ? "," : "";
            appendJsonString(out, keys[c]);
            out += ':';
            const std::string &v = rows.rows[r][c];
            switch (rows.types[c]) {
            case ColumnType::Int:
            case ColumnType::Number:
                out += v;
                break;
            case ColumnType::Amount:
                out += '"' + v + '"';
                break;
            case ColumnType::Text:
                appendJsonString(out, v);
                break;
            }
        }
        out += '}';
    }
    return out + "]";
}

} // namespace before

// The data part of a reply, exactly as sent.
std::string dataOf(const Answer &a)
{
    // Expects the body to start with returnCode and then data, with the body's closing brace right
    // after the data; that brace is dropped. A body of {"returnCode":10001,"data":[1]} yields
    // "[1]".
    const std::string lead = "{\"returnCode\":" + std::to_string(a.code) + ",\"data\":";
    EXPECT_EQ(a.body.compare(0, lead.size(), lead), 0) << a.body.substr(0, 80);
    return a.body.substr(lead.size(), a.body.size() - lead.size() - 1);
}

class ListBytesTest : public BooksTest
{
protected:
    void addAwkwardProducts()
    {
        Database::Lease lease(env().db());
        // Takes the first product type listed for the shop, since each product needs one.
        const std::string type = MasterData::list(lease, kindByName("ProductType"), shopId, {})[0].values[0];
        const std::vector<std::pair<std::string, std::string>> texts = {
            {"Q\"1", "引号\"与反斜杠\\"},
            {"Q\\2", std::string("控制\x01\x1f字符\x7f", 15)},
            {"Q3", "换行\n回车\r制表\t"},
            {"Q4", "𠀀扩展汉字😀"},
            {"Q5", "/斜杠/与</script>"},
        };
        // buyPrice takes prices[i] and salePrice takes prices[4 - i], so every product gets two
        // different prices except the middle one, which gets "999999999.99" for both.
        const char *prices[] = {"0", "0.000001", "999999999.99", "12.5", "3"};
        const Kind &kind = kindByName("Product");
        RecordRepository repo(lease, kind);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The product is added with a plain name first, and its texts are overwritten below.
            const long long id = MasterData::add(lease, kind, shopId,
                                                 {{"productNum", texts[i].first},
                                                  {"productName", "占位"},
                                                  {"productTypeId", type},
                                                  {"buyPrice", prices[i]},
                                                  {"salePrice", prices[4 - i]},
                                                  {"barcode", ""}});
            // Requests may no longer store controls, but texts stored before that rule still
            // reach the lists: they are written into the store directly.
            Record record = *repo.find(shopId, id);
            record.values[kind.indexOf("productName")] = texts[i].second;
            // standard carries the text only for odd i, so both empty and awkward values appear.
            // comment takes the next product's text, wrapping from the fifth back to the first.
            record.values[kind.indexOf("standard")] = i % 2 ? texts[i].second : "";
            record.values[kind.indexOf("comment")] = texts[(i + 1) % 5].second;
            repo.update(shopId, id, record);
            // awkward keeps the ids in the order of texts.
            awkward.push_back(std::to_string(id));
        }
    }
    std::vector<std::string> awkward;
};

TEST_F(ListBytesTest, ProductListsKeepTheirBytes)
{
    addAwkwardProducts();
    const Kind &kind = kindByName("Product");
    // Both validity filters, a search, a search for a quote and one more text. Whether each search
    // finds rows is decided by the reference list below.
    const Params searches[] = {
        {{"data", ""}, {"isValid", "1"}},
        {{"data", ""}, {"isValid", "0"}},
        {{"data", "q"}, {"isValid", "1"}},
        {{"data", "\""}, {"isValid", "1"}},
        {{"data", "没有这个"}, {"isValid", "1"}},
    };
    for (const Params &p : searches) {
        SCOPED_TRACE(p.at("data") + " " + p.at("isValid"));
        Database::Lease lease(env().db());
        // The reference rows come from MasterData::list with the same filters.
        const std::vector<Record> rows = MasterData::list(lease, kind, shopId, p);
        Answer a = post("getAllProduct.do", {{"enterpriseId", id()},
                                             {"supplierId", "0"},
                                             {"data", p.at("data")},
                                             {"isValid", p.at("isValid")},
                                             {"pageSize", "0"}});
        // With no rows, the endpoint answers 10002 instead of an empty list.
        if (rows.empty()) {
            EXPECT_EQ(a.code, 10002);
            continue;
        }
        EXPECT_EQ(dataOf(a), before::records(kind, rows));
    }
}

TEST_F(ListBytesTest, StockListsKeepTheirBytesWithAndWithoutCost)
{
    addAwkwardProducts();
    // Stock of every sign and scale: a fraction, a large figure, and an oversold product.
    std::vector<Line> lines = {{awkward[0], "0.000001", "0.33"}, {awkward[1], "1000000", "999.999999"},
                               {awkward[2], "2.5", "12.5"},      {products[0], "3", "1.2"}};
    // A purchase of the four lines into the first warehouse.
    ASSERT_EQ(goodsBill(false, "CG-BYTES", "1", lines).code, 10001);
    BillInput oversell;
    oversell.kind = BillKind::Sale;
    oversell.number = "XS-OVER";
    oversell.date = "2026-03-06 10:00:00";
    oversell.warehouseId = std::stoll(warehouse);
    oversell.partyId = std::stoll(customer);
    oversell.userId = std::stoll(userId());
    // awkward[3] was never bought, so selling 7.25 leaves -7.25. awkward[2] held 2.5, and selling
    // 4 leaves -1.5.
    oversell.lines.push_back({std::stoll(awkward[3]), *Decimal::parse("7.25"), *Decimal::parse("2")});
    oversell.lines.push_back({std::stoll(awkward[2]), *Decimal::parse("4"), *Decimal::parse("2")});
    {
        Database::Lease lease(env().db());
        // Posted straight through Bookkeeping rather than through a request.
        Bookkeeping::post(lease, shopId, oversell, true);
    }
    // A second warehouse holding some of the same products, so that reads across both differ.
    ASSERT_EQ(goodsBill(false, "CG-BYTES2", "1", {{awkward[4], "1", "1"}, {awkward[0], "2", "2"}}, "0", "", warehouse2).code,
              10001);
    struct Case
    {
        const char *what;
        std::string warehouseId;
        std::string search;
        // A clerk case reads with the clerk's token, and its reference is built without cost.
        bool clerk;
    } cases[] = {
        {"one warehouse, with cost", warehouse, "", false},
        {"one warehouse, without cost", warehouse, "", true},
        {"all warehouses", "0", "", false},
        {"searched", warehouse, "q", false},
        {"the other warehouse", warehouse2, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Database::Lease lease(env().db());
        // The reference is read across all warehouses and narrowed here, so the one-warehouse
        // read must give the same rows in the same order.
        Report<StockColumn> rows = Bookkeeping::stock(lease, shopId, 0, c.search, !c.clerk);
        // Index of the warehouse id column, used to narrow the reference.
        const std::size_t whColumn = rows.at(StockColumn::WarehouseId);
        if (c.warehouseId != "0")
            std::erase_if(rows.rows, [&](const auto &row) { return row[whColumn] != c.warehouseId; });
        // Each case must have rows, or two equal empty outputs would prove nothing.
        ASSERT_FALSE(rows.rows.empty());
        Answer a = env().post("getAllStock.do", {{"warehouseId", c.warehouseId}, {"data", c.search}, {"pageSize", "0"}},
                              c.clerk ? clerkToken : token);
        ASSERT_EQ(a.code, 10001) << a.body;
        // stockKeys() gives the JSON key of each column, in column order.
        EXPECT_EQ(dataOf(a), before::resultRows(rows, stockKeys()));
    }
}

} // namespace
} // namespace zf::test

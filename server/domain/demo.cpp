/*
 * Fills a new demonstration shop with accounts, master data, generated pictures and bills.
 * createDemo creates the shop and two users, then over one database lease adds product types,
 * suppliers, customers, warehouses and pay types before products, since each product row needs the
 * ids of its type and supplier, which idOf finds by listing records back. Pictures are drawn in
 * memory, encoded to PNG, written under imagesDir and recorded as uploads of the shop. Bills come
 * last, credited to user "1".
 */
#include "domain/demo.h"

#include "domain/demo_bills.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"
#include "domain/png.h"
#include "store/account_repository.h"
#include "store/picture_repository.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zf {

namespace {

// One row of demo product data as text, passed as parameters to MasterData::add.
struct DemoProduct
{
    const char *num;
    const char *name;
    const char *type;
    const char *supplier; // supplier number, "" for none
    const char *buy;
    const char *sale;
    const char *standard;
    const char *unit;
    const char *barcode;
    std::uint32_t colour; // photo colour; 0 = no photo
    bool disabled;
};

// Rows with an empty type fall back to the default type name, rows with an empty supplier get
// supplier id "0", rows with colour 0 get no photo, and the last three are flagged disabled.
const DemoProduct kProducts[] = {
    {"P001", "矿泉水", "饮料", "S001", "1.2", "2", "550ml", "瓶", "6901234500011", 0x4FA3E0, false},
    {"P002", "绿茶", "饮料", "S001", "2.3", "3.5", "500ml", "瓶", "6901234500028", 0x5DBB63, false},
    {"P003", "橙汁", "饮料", "S001", "3.1", "5", "450ml", "瓶", "6901234500035", 0xF5A623, false},
    {"P004", "可乐", "饮料", "S001", "2.2", "3", "330ml", "罐", "6901234500042", 0xD0021B, false},
    {"P005", "酸奶", "饮料", "S002", "3.8", "6", "200g", "杯", "6901234500059", 0, false},
    {"P006", "纯牛奶", "饮料", "S002", "42", "58", "250ml×12", "箱", "6901234500066", 0xF8F8F0, false},
    {"P007", "咖啡", "饮料", "S001", "5.5", "8", "280ml", "瓶", "6901234500073", 0x6F4E37, false},
    {"P008", "苏打水", "饮料", "S001", "2.5", "4", "400ml", "瓶", "6901234500080", 0, false},
    {"P009", "薯片", "零食", "S003", "4.2", "6.5", "70g", "袋", "6901234500097", 0xF8E71C, false},
    {"P010", "饼干", "零食", "S003", "3.6", "5.5", "120g", "盒", "6901234500103", 0xC69C6D, false},
    {"P011", "巧克力", "零食", "S003", "8.5", "12.8", "100g", "块", "6901234500110", 0x7B3F00, false},
    {"P012", "坚果礼盒", "零食", "S003", "58", "88", "500g", "盒", "6901234500127", 0, false},
    {"P013", "牛肉干", "零食", "S003", "16.5", "25", "100g", "袋", "6901234500134", 0x9B2335, false},
    {"P014", "瓜子", "零食", "S003", "6", "9.9", "250g", "袋", "6901234500141", 0, false},
    {"P015", "方便面", "零食", "S003", "2.8", "4.5", "105g", "袋", "6901234500158", 0xE94E1B, false},
    {"P016", "洗衣液", "日用品", "S004", "22", "32.9", "2kg", "瓶", "6901234500165", 0x7ED3F7, false},
    {"P017", "抽纸", "日用品", "S004", "12", "18.8", "3层×10包", "提", "6901234500172", 0, false},
    {"P018", "牙膏", "日用品", "S004", "7.2", "11.5", "120g", "支", "6901234500189", 0x50E3C2, false},
    {"P019", "洗发水", "日用品", "S004", "25.5", "39", "400ml", "瓶", "6901234500196", 0xBD10E0, false},
    {"P020", "香皂", "日用品", "S004", "3.3", "5", "125g", "块", "6901234500202", 0, false},
    {"P021", "垃圾袋", "日用品", "S004", "4.5", "7", "50只", "卷", "6901234500219", 0, false},
    {"P022", "中性笔", "文具", "", "1.1", "2", "0.5mm", "支", "6901234500226", 0x4A90E2, false},
    {"P023", "笔记本", "文具", "", "3.5", "6", "A5", "本", "6901234500233", 0, false},
    {"P024", "胶带", "文具", "", "1.8", "3", "48mm", "卷", "6901234500240", 0, false},
    {"P025", "计算器", "文具", "", "18", "29.9", "12位", "台", "6901234500257", 0x9B9B9B, false},
    {"P026", "电池", "日用品", "S004", "9.6", "15", "5号×4", "板", "6901234500264", 0, false},
    {"P027", "散装糖果", "", "S003", "18.8", "26.5", "", "千克", "", 0, false},
    {"P028", "旧款水杯", "日用品", "S004", "9", "15", "350ml", "个", "6901234500288", 0, true},
    {"P029", "停产果汁", "饮料", "S001", "2.9", "4.5", "300ml", "瓶", "6901234500295", 0, true},
    {"P030", "过季月饼", "零食", "S003", "35", "59", "6枚", "盒", "6901234500301", 0xE8C07D, true},
};

// Creates the directory if needed, overwrites any file of that name and returns only the bare
// name, which the callers store in a record field; a failed write throws.
std::string writePicture(const std::string &dir, const std::string &name, const Picture &picture)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
    out << encodePng(picture);
    if (!out)
        throw std::runtime_error("无法写入图片: " + name);
    return name;
}

// A plain product photo: a tinted card with a darker "label" band.
Picture productPhoto(std::uint32_t colour)
{
    Picture p(160, 160);
    p.fill(0, 0, 160, 160, 0xFFFFFF);
    p.fill(30, 20, 130, 140, colour);
    // Halves each 8-bit channel; the mask stops a low bit of one channel from shifting into the
    // next, so 0xFF8040 becomes 0x7F4020.
    auto darker = ((colour >> 1) & 0x7F7F7F);
    p.fill(30, 70, 130, 95, darker);
    p.fill(60, 8, 100, 20, darker);
    return p;
}

// A QR-like picture: three finder squares and a deterministic pattern of modules.
Picture qrPicture()
{
    // 25 modules of 8 pixels plus a 2-module margin on each side give a 232-pixel square.
    const int modules = 25, scale = 8, margin = 2;
    const int size = (modules + 2 * margin) * scale;
    Picture p(size, size);
    p.fill(0, 0, size, size, 0xFFFFFF);
    auto module = [&](int mx, int my) {
        p.fill((mx + margin) * scale, (my + margin) * scale, (mx + margin + 1) * scale, (my + margin + 1) * scale,
               0x000000);
    };
    auto finder = [&](int ox, int oy) {
        // Each finder is a 7×7 ring with a solid 3×3 centre.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                if (x == 0 || y == 0 || x == 6 || y == 6 || (x >= 2 && x <= 4 && y >= 2 && y <= 4))
                    module(ox + x, oy + y);
    };
    finder(0, 0);
    finder(modules - 7, 0);
    finder(0, modules - 7);
    // A fixed seed and a linear congruential step give the same pattern on every run; the seed
    // advances for every module, finder areas included.
    std::uint32_t seed = 20261213;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            // Each 8×8 corner covers a finder and its one-module blank border.
            bool inFinder = (x < 8 && y < 8) || (x >= modules - 8 && y < 8) || (x < 8 && y >= modules - 8);
            seed = seed * 1103515245u + 12345u;
            if (!inFinder && ((seed >> 16) & 1))
                module(x, y);
        }
    return p;
}

// Ids are looked up by name after adding, as any client would.
long long idOf(Database::Lease &lease, const char *kindName, long long shop, const std::string &search,
               const std::string &uniqueKey)
{
    // The list is asked for with the search text under "data", and only an exact match on
    // uniqueKey is taken; the first column holds the id. Throws logic_error when nothing matches,
    // such as a name never added.
    const Kind &kind = kindByName(kindName);
    for (const Record &r : MasterData::list(lease, kind, shop, {{"data", search}}))
        if (r.values[kind.indexOf(uniqueKey)] == search)
            return std::stoll(r.values[0]);
    throw std::logic_error(std::string("demo record not found: ") + search);
}

} // namespace

void createDemo(Database &db, Accounts &accounts, const std::string &password, const std::string &imagesDir)
{
    // The shop is created first because its id scopes every later record and picture.
    const long long shop = accounts.createShop(kDemoShop, "0571-88886666", "杭州市西湖区文三路100号");
    // User "1" gets the true flag and an empty rights list, user "2" neither, but purchase and
    // sale rights; user "1" later owns the demo bills.
    accounts.createUser({kDemoShop, "1", "店长", password, true, {}});
    accounts.createUser({kDemoShop, "2", "店员", password, false, {Right::Purchase, Right::Sale}});

    // One lease serves all the master data, picture records and bills that follow.
    Database::Lease lease(db);
    const std::string shopId = std::to_string(shop);
    // Recorded as the shop's uploads, so they are served to its users like any upload.
    auto picture = [&](const std::string &name, const Picture &p) {
        // The upload is recorded before the file is written, and the lambda yields the file name
        // for storing in a field.
        PictureRepository(lease).record(name, shop, accounts.now());
        return writePicture(imagesDir, name, p);
    };
    auto add = [&](const char *kind, Params params) {
        // Every record is tied to the shop through enterpriseId, overwriting any value already in
        // params.
        params["enterpriseId"] = shopId;
        MasterData::add(lease, kindByName(kind), shop, params);
    };

    // Types are added first so products can look them up by name.
    for (const char *type : {"饮料", "零食", "日用品", "文具"})
        add("ProductType", {{"productTypeName", type}});

    struct Party
    {
        const char *num, *name, *person, *phone, *address;
    };
    const Party suppliers[] = {
        {"S001", "杭州清泉饮品有限公司", "王建国", "0571-86001001", "杭州市余杭区良渚街道"},
        {"S002", "浙江牧场乳业", "李秀英", "0572-22003002", "湖州市吴兴区"},
        {"S003", "金华百味食品厂", "陈志强", "0579-82005003", "金华市婺城区"},
        {"S004", "义乌日用百货批发部", "周丽", "0579-85007004", "义乌市国际商贸城"},
    };
    for (const Party &s : suppliers)
        add("Supplier", {{"supplierNum", s.num}, {"supplierName", s.name}, {"person", s.person},
                         {"phone", s.phone}, {"address", s.address}, {"personPhone", "13800000000"}});
    const Party customers[] = {
        {"C001", "散客", "", "", ""},
        {"C002", "文三路便利店", "赵敏", "0571-88001002", "杭州市西湖区文三路"},
        {"C003", "求是小学食堂", "孙老师", "0571-88003003", "杭州市西湖区求是路"},
        {"C004", "蓝天物业公司", "钱经理", "0571-88005004", "杭州市拱墅区"},
    };
    for (const Party &c : customers)
        add("Customer", {{"customerNum", c.num}, {"customerName", c.name}, {"person", c.person},
                         {"phone", c.phone}, {"address", c.address}});

    add("Warehouse", {{"warehouseNum", "W001"}, {"warehouseName", "主仓库"}, {"person", "王仓管"},
                      {"phone", "0571-88886601"}, {"address", "杭州市西湖区文三路100号地下一层"}});
    add("Warehouse", {{"warehouseNum", "W002"}, {"warehouseName", "门店货架"}, {"phone", "0571-88886602"}});

    add("PayType", {{"payTypeName", "现金"}, {"comment", "店内收银"}});
    add("PayType", {{"payTypeName", "微信收款"}, {"comment", "扫码收款"}});
    const std::string qr = picture("demo-payqr-wechat.png", qrPicture());
    // The QR file name is set through setKeptField once the pay type exists, using the id found by
    // its name.
    MasterData::setKeptField(lease, kindByName("PayType"), shop, idOf(lease, "PayType", shop, "微信收款", "payTypeName"),
                             "payQr", qr);

    for (const DemoProduct &p : kProducts) {
        // A product with no type uses the default type name, which must already exist for the
        // shop, or idOf throws.
        std::string typeId = std::to_string(idOf(lease, "ProductType", shop, *p.type ? p.type : "默认商品类型",
                                                 "productTypeName"));
        std::string supplierId =
            *p.supplier ? std::to_string(idOf(lease, "Supplier", shop, p.supplier, "supplierNum")) : "0";
        std::string photo;
        if (p.colour)
            photo = picture(std::string("demo-") + p.num + ".png", productPhoto(p.colour));
        // Prices and other fields go in as text; disabled rows are written with valid "1", all
        // others with "0".
        add("Product", {{"productNum", p.num},
                        {"productName", p.name},
                        {"productTypeId", typeId},
                        {"supplierId", supplierId},
                        {"buyPrice", p.buy},
                        {"salePrice", p.sale},
                        {"standard", p.standard},
                        {"unit", p.unit},
                        {"barcode", p.barcode},
                        {"area", "浙江"},
                        {"smallPhoto", photo},
                        {"valid", p.disabled ? "1" : "0"}});
    }
    // Bills are added after all master data and given the id of user "1", looked up by number.
    addDemoBills(lease, shop, AccountRepository(lease).userByNum(shop, "1")->id);
}

} // namespace zf

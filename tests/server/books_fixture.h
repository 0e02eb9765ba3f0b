#pragma once

#include "server_env.h"

#include "domain/decimal.h"
#include "domain/kinds.h"
#include "domain/masterdata.h"

#include <string>
#include <vector>

namespace zf::test {

/// One bill line as the client sends it: every member a string.
struct Line
{
    std::string productId;
    std::string quantity;
    std::string price;
};

/// The line array in the client's own layout: CRLF breaks, two- and four-blank indents.
inline std::string detailsJson(const std::string &prefix, const std::vector<Line> &lines)
{
    if (lines.empty())
        return "[]";
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += i ? "," : "";
        out += "\r\n  {\r\n    \"productId\":\"" + lines[i].productId + "\",\r\n    \"" + prefix + "Quantity\":\"" +
               lines[i].quantity + "\",\r\n    \"" + prefix + "Price\":\"" + lines[i].price + "\"\r\n  }";
    }
    return out + "\r\n]";
}

/// The payable a client sends for its lines: the sum of quantity × price, to millionths.
/// Lines without a product or with text that is not a number add nothing.
inline Decimal payableOf(const std::vector<Line> &lines)
{
    Decimal sum;
    for (const Line &l : lines) {
        auto q = ExactDecimal::parse(l.quantity), p = ExactDecimal::parse(l.price);
        if (l.productId.empty() || !q || !p)
            continue;
        if (auto amount = ExactDecimal::productRounded(*q, *p))
            sum = sum + *amount;
    }
    return sum;
}

/// A shop with master data to write bills against: product type, two suppliers, two
/// customers, two warehouses and a disabled one, two accounts, three products and a
/// disabled one. Records are added through the domain; bills go over HTTP.
class BooksTest : public ShopTest
{
protected:
    void SetUp() override
    {
        ShopTest::SetUp();
        Database::Lease lease(env().db());
        auto add = [&](const char *kind, Params p) {
            p["enterpriseId"] = id();
            return std::to_string(MasterData::add(lease, kindByName(kind), shopId, p));
        };
        const std::string type = add("ProductType", {{"productTypeName", "饮料"}});
        supplier = add("Supplier", {{"supplierNum", "S001"}, {"supplierName", "清泉饮品"}});
        supplier2 = add("Supplier", {{"supplierNum", "S002"}, {"supplierName", "牧场乳业"}});
        customer = add("Customer", {{"customerNum", "C001"}, {"customerName", "文三路便利店"}});
        customer2 = add("Customer", {{"customerNum", "C002"}, {"customerName", "求是食堂"}});
        warehouse = add("Warehouse", {{"warehouseNum", "W001"}, {"warehouseName", "主仓库"}});
        warehouse2 = add("Warehouse", {{"warehouseNum", "W002"}, {"warehouseName", "门店货架"}});
        closedWarehouse = add("Warehouse", {{"warehouseNum", "W009"}, {"warehouseName", "旧仓库"}, {"valid", "1"}});
        cash = add("PayType", {{"payTypeName", "现金"}});
        wechat = add("PayType", {{"payTypeName", "微信收款"}});
        const char *nums[] = {"P001", "P002", "P003"};
        const char *names[] = {"矿泉水", "绿茶", "橙汁"};
        for (int i = 0; i < 3; ++i)
            products.push_back(add("Product", {{"productNum", nums[i]},
                                               {"productName", names[i]},
                                               {"productTypeId", type},
                                               {"supplierId", supplier},
                                               {"buyPrice", "1.2"},
                                               {"salePrice", "2"},
                                               {"barcode", std::string("690") + nums[i]},
                                               {"smallPhoto", std::string(nums[i]) + ".png"}}));
        disabledProduct = add("Product", {{"productNum", "P009"}, {"productName", "停产果汁"}, {"productTypeId", type},
                                          {"valid", "1"}});
    }

    /// addPurchaseBill.do (`sale` false) or addSaleBill.do with the client's lines in order.
    Answer goodsBill(bool sale, const std::string &num, const std::string &kind, const std::vector<Line> &lines,
                     const std::string &actual = "0", const std::string &pay = "", const std::string &wh = "",
                     const std::string &date = "2026-03-05 10:00:00", const std::string &who = "")
    {
        const std::string p = sale ? "sale" : "purchase";
        // A bill that agrees with itself: payable from the lines, balance = payable − actual.
        const Decimal payable = payableOf(lines);
        const auto paid = ExactDecimal::parse(actual);
        const auto paidRounded = paid ? paid->rounded() : std::nullopt;
        const Decimal balance = payable - paidRounded.value_or(Decimal());
        return env().post(sale ? "addSaleBill.do" : "addPurchaseBill.do",
                          {{p + "Num", num},
                           {p + "Date", date},
                           {sale ? "customerId" : "supplierId", sale ? customer : supplier},
                           {p + "Type", kind},
                           {"warehouseId", wh.empty() ? warehouse : wh},
                           {"userId", who.empty() ? userId() : who},
                           {"payTypeId", pay.empty() ? cash : pay},
                           {sale ? "customerName" : "supplierName", "名称"},
                           {"payableSum", payable.toString()},
                           {"actualSum", actual},
                           {"balanceSum", balance.toString()},
                           {"comment", "备注"},
                           {"enterpriseId", id()},
                           {p + "Details", detailsJson(p, lines)}},
                          token);
    }

    Answer moneyBill(const std::string &num, int kind, const std::string &party, const std::string &actual,
                     const std::string &date = "2026-03-06 09:00:00")
    {
        return env().post("addBill.do", {{"billNum", num},
                                         {"date", date},
                                         {"userId", userId()},
                                         {"billType", std::to_string(kind)},
                                         {"payTypeId", cash},
                                         {"actualSum", actual},
                                         {"partyId", party},
                                         {"partyName", "名称"},
                                         {"partyType", kind <= 6 ? "1" : "2"},
                                         {"comment", ""},
                                         {"enterpriseId", id()}},
                          token);
    }

    /// The super user's id, as the login reply gives it.
    std::string userId()
    {
        if (m_userId.empty()) {
            Answer a = env().post("loginByUserNum.do", {{"enterpriseName", shopName}, {"userNum", "1"}, {"passWord", kPassword}});
            m_userId = std::to_string(a.data.at("userId").get<long long>());
            token = a.data.at("token").get<std::string>();
        }
        return m_userId;
    }

    nlohmann::json stockRows(const std::string &wh, const std::string &who = "")
    {
        Answer a = env().post("getAllStock.do", {{"warehouseId", wh}, {"data", ""}, {"pageSize", "0"}},
                              who.empty() ? token : who);
        return a.code == 10001 ? a.data : nlohmann::json::array();
    }

    /// Quantity in stock of a product in a warehouse, "0" when it never moved there.
    std::string stockOf(const std::string &product, const std::string &wh)
    {
        for (const auto &row : stockRows(wh))
            if (std::to_string(row["productId"].get<long long>()) == product)
                return row["stockQuantity"];
        return "0";
    }

    /// The money of an account, as the account list shows it.
    std::string moneyOf(const std::string &account)
    {
        Answer a = env().post("getAllPayType.do", {{"enterpriseId", id()}, {"data", ""}, {"isValid", "1"}, {"pageSize", "0"}},
                              token);
        for (const auto &row : a.data)
            if (std::to_string(row["payTypeId"].get<long long>()) == account)
                return row["money"];
        return "?";
    }

    std::string supplier, supplier2, customer, customer2, warehouse, warehouse2, closedWarehouse, cash, wechat;
    std::vector<std::string> products;
    std::string disabledProduct;

private:
    std::string m_userId;
};

} // namespace zf::test

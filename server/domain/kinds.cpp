/*
 * Describes the six master-record kinds as data in one table, built on the first call of kinds()
 * and kept for the program's life. Small builders give fields their usual shape: key always reads
 * column "id", text is optional and editable, and party supplies the shared layout of suppliers
 * and customers. kindByName and Kind::indexOf search linearly and throw std::logic_error on an
 * unknown name, so a wrong name in server code fails loudly instead of being reported to a client
 * as bad input.
 */
#include "domain/kinds.h"

#include <stdexcept>

namespace zf {

namespace {

// Every kind's first field comes from here; the Key role keeps it from being written by add or
// set.
Field key(const std::string &k, const std::string &label)
{
    return {k, "id", FieldType::Id, FieldRole::Key, label};
}
// The braces fill Field in declaration order: key, column, type, role, label, required, maxChars.
Field text(const std::string &k, const std::string &column, const std::string &label, int maxChars = 100)
{
    return {k, column, FieldType::Text, FieldRole::Editable, label, false, maxChars};
}
Field required(const std::string &k, const std::string &column, const std::string &label, int maxChars)
{
    return {k, column, FieldType::Text, FieldRole::Editable, label, true, maxChars};
}
// Multiline lets tabs, line feeds and CR LF pairs through checkPlainText; comments may hold up to
// 500 characters.
Field comment()
{
    Field f = text("comment", "comment", "备注", 500);
    f.multiline = true;
    return f;
}
// A Flag field; checkField turns an empty value into "0", and any value other than "0" or "1" is
// refused.
Field valid()
{
    return {"valid", "valid", FieldType::Flag, FieldRole::Editable, "状态"};
}

// Suppliers and customers share their whole shape; only names differ.
Kind party(const std::string &name, const std::string &stem, const std::string &label,
           const std::string &table, Right right, int nothingFoundCode)
{
    // With stem "supplier" the keys become supplierId, supplierNum and supplierName, stored in
    // columns num and name; the number is both the per-shop unique key and the sort key, and
    // parties have no joins or references.
    return Kind{
        name,
        label,
        table,
        "",
        {key(stem + "Id", label + "id"), required(stem + "Num", "num", label + "编号", 50),
         required(stem + "Name", "name", label + "名称", 100), text("phone", "phone", "电话"),
         text("address", "address", "地址", 200), text("person", "person", "联系人"),
         text("personPhone", "person_phone", "联系人电话"), text("fax", "fax", "传真"),
         text("email", "email", "邮箱"), text("zipCode", "zip_code", "邮编"), text("qq", "qq", "QQ"),
         comment(), valid()},
        stem + "Num",
        {stem + "Num", stem + "Name", "person", "phone"},
        stem + "Num",
        nothingFoundCode,
        right,
        {},
    };
}

} // namespace

const std::vector<Kind> &kinds()
{
    // A function-local static is built once on first use. The product joins match on enterprise_id
    // as well as id, so a type or supplier of another shop never shows; COALESCE makes a missing
    // one read as empty text. In the references, a product type of 0 is refused while a supplier
    // of 0 means none, as checkRules reads zeroMeansNone.
    static const std::vector<Kind> list = {
        Kind{
            "Product",
            "商品",
            "products",
            " LEFT JOIN product_types t ON t.id = r.product_type_id AND t.enterprise_id = r.enterprise_id"
            " LEFT JOIN suppliers s ON s.id = r.supplier_id AND s.enterprise_id = r.enterprise_id",
            {key("productId", "商品id"),
             required("productNum", "num", "商品编号", 50),
             required("productName", "name", "商品名称", 100),
             {"productTypeId", "product_type_id", FieldType::Id, FieldRole::Editable, "商品类型id", true},
             {"productTypeName", "COALESCE(t.name, '')", FieldType::Text, FieldRole::Derived, "商品类型"},
             {"supplierId", "supplier_id", FieldType::Id, FieldRole::Editable, "供应商id"},
             {"supplierNum", "COALESCE(s.num, '')", FieldType::Text, FieldRole::Derived, "供应商编号"},
             {"supplierName", "COALESCE(s.name, '')", FieldType::Text, FieldRole::Derived, "供应商名称"},
             {"buyPrice", "buy_price", FieldType::Money, FieldRole::Editable, "采购推荐价"},
             {"salePrice", "sale_price", FieldType::Money, FieldRole::Editable, "销售推荐价"},
             text("standard", "standard", "规格"),
             text("type", "type", "型号"),
             text("unit", "unit", "单位", 20),
             text("area", "area", "厂家"),
             text("barcode", "barcode", "条码", 50),
             comment(),
             {"smallPhoto", "small_photo", FieldType::FileName, FieldRole::Editable, "商品图片", false, 200},
             valid()},
            "productNum",
            {"productNum", "productName", "barcode"},
            "productNum",
            10002,
            Right::Product,
            {{"productTypeId", "product_types", "商品类型", false}, {"supplierId", "suppliers", "供应商", true}},
        },
        Kind{
            "ProductType",
            "商品类型",
            "product_types",
            "",
            {key("productTypeId", "商品类型id"), required("productTypeName", "name", "商品类型名称", 50),
             comment(), valid()},
            "productTypeName",
            {"productTypeName"},
            "productTypeName",
            10002,
            Right::Product,
            {},
        },
        party("Supplier", "supplier", "供应商", "suppliers", Right::Supplier, 10003),
        party("Customer", "customer", "客户", "customers", Right::Customer, 10001),
        Kind{
            "PayType",
            "收付款账户",
            "pay_types",
            "",
            {key("payTypeId", "账户id"), required("payTypeName", "name", "账户名称", 50),
             {"money", "money", FieldType::Money, FieldRole::ServiceKept, "金额"},
             {"payQr", "pay_qr", FieldType::FileName, FieldRole::Editable, "收款码", false, 200},
             comment(), valid()},
            "payTypeName",
            {"payTypeName"},
            "payTypeName",
            10001,
            Right::Enterprise,
            {},
        },
        Kind{
            "Warehouse",
            "仓库",
            "warehouses",
            "",
            {key("warehouseId", "仓库id"), required("warehouseNum", "num", "仓库编号", 50),
             required("warehouseName", "name", "仓库名称", 100), text("phone", "phone", "仓库电话"),
             text("address", "address", "地址", 200), text("person", "person", "联系人"),
             text("personPhone", "person_phone", "联系人电话"), text("fax", "fax", "传真"), comment(),
             valid()},
            "warehouseNum",
            {"warehouseNum", "warehouseName", "person", "phone"},
            "warehouseNum",
            10001,
            Right::Stock,
            {},
        },
    };
    return list;
}

// A linear search over the six kinds; an unknown name is a programming error.
const Kind &kindByName(const std::string &name)
{
    for (const Kind &kind : kinds())
        if (kind.name == name)
            return kind;
    throw std::logic_error("unknown kind " + name);
}

// The index is also the position of that field's value in Record::values, which MasterData relies
// on.
std::size_t Kind::indexOf(const std::string &k) const
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == k)
            return i;
    throw std::logic_error("unknown field " + k + " of " + name);
}

const Field &Kind::field(const std::string &k) const
{
    return fields[indexOf(k)];
}

} // namespace zf

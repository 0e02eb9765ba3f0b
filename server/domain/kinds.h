#pragma once

#include "domain/rights.h"

#include <string>
#include <vector>

namespace zf {

/// How a master-data field is typed on the wire and in storage.
enum class FieldType {
    Text,     ///< free text, trimmed
    Id,       ///< integer identifier
    Money,    ///< exact decimal, stored in millionths
    Flag,     ///< "0" or "1" (the record state `valid`)
    FileName, ///< a picture name in the images folder: one plain file name or empty
};

/// Who writes a field.
enum class FieldRole {
    Key,         ///< the record's own id: read-only, named by set requests
    Editable,    ///< written by add and set
    AddOnly,     ///< written by add, kept unchanged by set (product photo)
    ServiceKept, ///< never taken from a request (account money and QR picture)
    Derived,     ///< read from a joined record (a product's type name)
};

struct Field
{
    std::string key;    ///< JSON key and request parameter name
    std::string column; ///< storage column; for Derived fields the SQL expression read
    FieldType type;
    FieldRole role;
    std::string label;  ///< Chinese name used in messages
    bool required = false;
    int maxChars = 100;
    bool multiline = false; ///< Text that may hold tabs and line breaks (comments)
};

/// An id field that must name an existing record of the same shop.
struct Reference
{
    std::string key;
    std::string table;
    std::string label; ///< the referenced kind in Chinese ("商品类型")
    bool zeroMeansNone;
};

/// One kind of master record, described as data: its three endpoints, fields, rules.
struct Kind
{
    std::string name;  ///< endpoint stem: getAll<name>.do, add<name>.do, set<name>.do
    std::string label; ///< Chinese name of the kind ("商品")
    std::string table;
    std::string joins; ///< extra FROM clause for Derived fields (the record's alias is r)
    std::vector<Field> fields;    ///< reply order; the first is the Key
    std::string uniqueKey;        ///< number or name unique per shop
    std::vector<std::string> searchKeys;
    std::string orderKey;
    int nothingFoundCode;         ///< code of an empty list: 10002, 10003 or 10001 with []
    Right writeRight;
    std::vector<Reference> references;

    const Field &field(const std::string &key) const;
    std::size_t indexOf(const std::string &key) const;
};

/// The six kinds: Product, ProductType, Supplier, Customer, PayType, Warehouse.
const std::vector<Kind> &kinds();
const Kind &kindByName(const std::string &name);

} // namespace zf

/*
 * Reads and writes the master records of one kind, building every statement from the kind's field
 * list. selectClause gives the shared column list, casting non-text columns so rows come back as
 * strings. each streams filtered rows through streamRows, and list and find turn stored millionths
 * back into decimal text. insert and update bind through Binder in the order they write
 * placeholders, and keep the lower-cased search_key column in step with the searched fields;
 * rebuildSearchKeys recomputes that column.
 */
#include "store/record_repository.h"

#include "domain/decimal.h"
#include "domain/errors.h"

#include <soci/soci.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace zf {

namespace {

// A master record's fields bound as their stored types.
class Binder
{
public:
    explicit Binder(soci::statement &st) : m_binds(st) {}
    void text(const std::string &v) { m_binds.add(v); }
    void number(long long v) { m_binds.add(v); }
    // Stores ids and flags as integers and money as integer millionths (for example "2.5" binds
    // 2500000). Money should be checked before it arrives here, so a failed parse is a logic
    // error, not a refusal.
    void value(const Field &field, const std::string &wire)
    {
        switch (field.type) {
        case FieldType::Id:
        case FieldType::Flag:
            number(std::stoll(wire));
            break;
        case FieldType::Money: {
            auto d = Decimal::parse(wire);
            if (!d)
                throw std::logic_error("unchecked amount reached the store: " + field.key);
            number(d->millionths());
            break;
        }
        case FieldType::Text:
        case FieldType::FileName:
            text(wire);
            break;
        }
    }

private:
    StatementBinds m_binds;
};

// Only these roles have a column in the kind's table to write; a Derived field is written by no
// statement here.
bool stored(const Field &f)
{
    return f.role == FieldRole::Editable || f.role == FieldRole::AddOnly || f.role == FieldRole::ServiceKept;
}

constexpr char kKeySeparator = '\x01';

// Folds only A to Z, byte by byte, so UTF-8 text passes through unchanged, and the stored key and
// the search fold alike.
std::string lowerAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The search is lower-cased like the stored key, and LIKE's wildcards and the escape character are
// escaped, so "50%_A" becomes "%50\%\_a%" and matches only that literal text.
std::string likePattern(const std::string &search)
{
    std::string out = "%";
    for (char c : lowerAscii(search)) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

} // namespace

// A unique index violation becomes a refusal naming the unique field's label and the value sent;
// any other database error propagates unchanged.
void RecordRepository::executeGuarded(soci::statement &st, const Record &record)
{
    try {
        st.execute(true);
    } catch (const soci::soci_error &e) {
        // Two writers that both passed the duplicate check: the unique index decides.
        if (e.get_error_category() != soci::soci_error::constraint_violation)
            throw;
        const std::size_t u = m_kind.indexOf(m_kind.uniqueKey);
        throw refused(m_kind.fields[u].label + "已存在: " + record.values[u]);
    }
}

// Example: search keys code and name with "P01" and "Red Pen" give "p01", the separator, then "red
// pen".
std::string RecordRepository::searchKey(const Record &record) const
{
    std::string key;
    for (const std::string &k : m_kind.searchKeys) {
        if (!key.empty())
            key += kKeySeparator;
        key += lowerAscii(record.values[m_kind.indexOf(k)]);
    }
    return key;
}

RecordRepository::RecordRepository(Database::Lease &lease, const Kind &kind) : m_lease(lease), m_kind(kind) {}

std::string RecordRepository::selectClause() const
{
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < m_kind.fields.size(); ++i) {
        const Field &f = m_kind.fields[i];
        if (i)
            sql += ", ";
        // Derived columns are taken as written, without the r. prefix; money, ids and flags are
        // cast to text so every column reads as a string. each, find and rebuildSearchKeys extend
        // or cut the trailing shop condition.
        if (f.role == FieldRole::Derived)
            sql += f.column;
        else if (f.type == FieldType::Text || f.type == FieldType::FileName)
            sql += "r." + f.column;
        else
            sql += "CAST(r." + f.column + " AS TEXT)";
    }
    sql += " FROM " + m_kind.table + " r" + m_kind.joins + " WHERE r.enterprise_id = :shop";
    return sql;
}

void RecordRepository::each(const ListFilter &filter, const RowVisitor &visit)
{
    // The searched fields are joined by the separator, so a search containing it could only
    // match across two fields, never within one: it finds nothing.
    if (filter.search.find(kKeySeparator) != std::string::npos)
        return;
    std::string query = selectClause();
    std::vector<SqlValue> binds = {filter.shopId};
    if (!filter.includeDisabled)
        query += " AND r.valid = 0";
    if (filter.supplierId != 0) {
        query += " AND r.supplier_id = :supplier";
        binds.emplace_back(filter.supplierId);
    }
    // One column holds the searched fields, lower-cased and joined, so a search is one
    // pattern match per row on both engines. It runs over the index of the shop's keys, and
    // only the records it picks are read and ordered: walking the shop's records in order and
    // reading each one costs three times as much (2.8 ms against 0.9 ms at 10,000 products),
    // which SQLite would choose without statistics of the tables.
    if (!filter.search.empty()) {
        // A unary plus keeps the engine from walking the shop's index for the shop's term.
        query.replace(query.rfind(" WHERE r.enterprise_id"), 22, " WHERE +r.enterprise_id");
        query += " AND r.id IN (SELECT id FROM " + m_kind.table +
                 " WHERE enterprise_id = :kshop AND search_key LIKE :pattern ESCAPE '\\')";
        // The shop is bound again under its own name, :kshop. Binds go by position, and on SQLite
        // a repeated name would share one slot.
        binds.emplace_back(filter.shopId);
        binds.emplace_back(likePattern(filter.search));
    }
    // Byte order, so both engines list numbers the same whatever the database locale.
    // The order key is unique per shop, so it orders completely.
    query += " ORDER BY r." + m_kind.field(m_kind.orderKey).column + Database::byteOrder(m_lease.engine());
    streamRows(m_lease, query, binds, m_kind.fields.size(), visit);
}

std::vector<Record> RecordRepository::list(const ListFilter &filter)
{
    const std::size_t columns = m_kind.fields.size();
    std::vector<Record> rows;
    each(filter, [&](const std::string_view *values) {
        Record record;
        record.values.assign(values, values + columns);
        // Amounts are stored in millionths; the wire carries plain decimal text.
        for (std::size_t c = 0; c < columns; ++c)
            if (m_kind.fields[c].type == FieldType::Money)
                record.values[c] = Decimal::fromMillionths(std::stoll(record.values[c])).toString();
        rows.push_back(std::move(record));
    });
    return rows;
}

std::optional<Record> RecordRepository::find(long long shopId, long long id)
{
    soci::session &sql = m_lease.session();
    // Filtering by id within the shop gives at most one row: the first one is returned, and no row
    // gives nullopt.
    soci::rowset<soci::row> rs = (sql.prepare << selectClause() + " AND r.id = :id", soci::use(shopId),
                                  soci::use(id));
    for (const soci::row &row : rs) {
        Record record;
        for (std::size_t c = 0; c < m_kind.fields.size(); ++c) {
            std::string value = row.get<std::string>(c);
            if (m_kind.fields[c].type == FieldType::Money)
                value = Decimal::fromMillionths(std::stoll(value)).toString();
            record.values.push_back(std::move(value));
        }
        return record;
    }
    return std::nullopt;
}

// Leaving out exceptId lets an update keep its own unique value.
bool RecordRepository::uniqueTaken(long long shopId, const std::string &value, long long exceptId)
{
    soci::session &sql = m_lease.session();
    const std::string column = m_kind.field(m_kind.uniqueKey).column;
    long long count = 0;
    std::string v = value;
    sql << "SELECT COUNT(*) FROM " + m_kind.table + " WHERE enterprise_id = :shop AND " + column +
               " = :value AND id <> :id",
        soci::use(shopId), soci::use(v), soci::use(exceptId), soci::into(count);
    return count > 0;
}

bool RecordRepository::referenceExists(const std::string &table, long long shopId, long long id)
{
    soci::session &sql = m_lease.session();
    long long count = 0;
    sql << "SELECT COUNT(*) FROM " + table + " WHERE enterprise_id = :shop AND id = :id", soci::use(shopId),
        soci::use(id), soci::into(count);
    return count > 0;
}

// The shop and search key come first, then each stored field in field order, both in the column
// list and in the binds. Placeholder names carry the field index, so a skipped field leaves a gap
// in the names but not in the bind order.
long long RecordRepository::insert(long long shopId, const Record &record)
{
    soci::session &sql = m_lease.session();
    std::string columns = "enterprise_id, search_key";
    std::string values = ":shop, :key";
    for (std::size_t i = 0; i < m_kind.fields.size(); ++i) {
        if (!stored(m_kind.fields[i]))
            continue;
        columns += ", " + m_kind.fields[i].column;
        values += ", :v" + std::to_string(i);
    }
    long long id = 0;
    soci::statement st(sql);
    Binder bind(st);
    bind.number(shopId);
    bind.text(searchKey(record));
    for (std::size_t i = 0; i < m_kind.fields.size(); ++i)
        if (stored(m_kind.fields[i]))
            bind.value(m_kind.fields[i], record.values[i]);
    st.exchange(soci::into(id));
    st.alloc();
    st.prepare("INSERT INTO " + m_kind.table + " (" + columns + ") VALUES (" + values + ") RETURNING id");
    st.define_and_bind();
    executeGuarded(st, record);
    return id;
}

// The binds go search key, then the Editable fields, then id, then shop: the order their
// placeholders appear in the SQL.
void RecordRepository::update(long long shopId, long long id, const Record &record)
{
    soci::session &sql = m_lease.session();
    std::string assignments = "search_key = :key";
    for (std::size_t i = 0; i < m_kind.fields.size(); ++i) {
        if (m_kind.fields[i].role != FieldRole::Editable)
            continue;
        assignments += ", " + m_kind.fields[i].column + " = :v" + std::to_string(i);
    }
    soci::statement st(sql);
    Binder bind(st);
    bind.text(searchKey(record));
    for (std::size_t i = 0; i < m_kind.fields.size(); ++i)
        if (m_kind.fields[i].role == FieldRole::Editable)
            bind.value(m_kind.fields[i], record.values[i]);
    bind.number(id);
    bind.number(shopId);
    st.alloc();
    st.prepare("UPDATE " + m_kind.table + " SET " + assignments + " WHERE id = :id AND enterprise_id = :shop");
    st.define_and_bind();
    executeGuarded(st, record);
}

void RecordRepository::rebuildSearchKeys()
{
    soci::session &sql = m_lease.session();
    std::string query = selectClause();
    // Cutting at the last WHERE drops the shop condition, so every shop's records are read; joins
    // stay.
    query.resize(query.rfind(" WHERE "));
    std::vector<std::pair<long long, std::string>> keys;
    soci::rowset<soci::row> rs = (sql.prepare << query);
    for (const soci::row &row : rs) {
        Record record;
        for (std::size_t c = 0; c < m_kind.fields.size(); ++c)
            record.values.push_back(row.get<std::string>(c));
        // The first field is taken as the row id; all keys are collected before any update, so the
        // read is finished before the table is written.
        keys.emplace_back(std::stoll(record.values[0]), searchKey(record));
    }
    for (auto &[id, key] : keys)
        sql << "UPDATE " + m_kind.table + " SET search_key = :key WHERE id = :id", soci::use(key), soci::use(id);
}

void RecordRepository::updateField(long long shopId, long long id, const Field &field, const std::string &value)
{
    if (!stored(field))
        throw std::logic_error("not a stored field: " + field.key);
    soci::statement st(m_lease.session());
    Binder bind(st);
    bind.value(field, value);
    bind.number(id);
    bind.number(shopId);
    st.alloc();
    st.prepare("UPDATE " + m_kind.table + " SET " + field.column + " = :v WHERE id = :id AND enterprise_id = :shop");
    st.define_and_bind();
    // Runs without executeGuarded, so a constraint error surfaces as the raw database error.
    st.execute(true);
}

} // namespace zf

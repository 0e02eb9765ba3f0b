#pragma once

#include "domain/kinds.h"
#include "store/database.h"
#include "store/row_stream.h"

#include <optional>
#include <string>
#include <vector>

namespace soci {
class statement;
}

namespace zf {

/// One master record as wire text, aligned with its Kind's fields (money already as
/// plain decimal text, ids and flags as decimal integers).
struct Record
{
    std::vector<std::string> values;
};

/// Filters of a list request.
struct ListFilter
{
    long long shopId = 0;
    std::string search;           ///< trimmed; empty matches all
    bool includeDisabled = true;  ///< false leaves out records whose valid is 1
    long long supplierId = 0;     ///< products only: 0 means any supplier
};

/// Storage of one kind of master record. All SQL is built from the kind's fixed column
/// names; every value travels as a bound parameter.
class RecordRepository
{
public:
    RecordRepository(Database::Lease &lease, const Kind &kind);

    std::vector<Record> list(const ListFilter &filter);
    /// The same rows without keeping them, in the kind's field order; money as millionths.
    void each(const ListFilter &filter, const RowVisitor &visit);
    std::optional<Record> find(long long shopId, long long id);
    /// True when another record of the shop (not `exceptId`) has this unique value.
    bool uniqueTaken(long long shopId, const std::string &value, long long exceptId);
    /// True when `table` holds a record `id` of the shop.
    bool referenceExists(const std::string &table, long long shopId, long long id);
    long long insert(long long shopId, const Record &record);
    /// Writes the Editable fields only; AddOnly and ServiceKept columns keep their values.
    void update(long long shopId, long long id, const Record &record);
    /// Writes one stored field of any role (demo pictures, account money).
    void updateField(long long shopId, long long id, const Field &field, const std::string &value);

    /// Recomputes the search column of every record (after the searched fields changed shape).
    void rebuildSearchKeys();

private:
    std::string selectClause() const;
    std::string searchKey(const Record &record) const;
    void executeGuarded(soci::statement &st, const Record &record);

    Database::Lease &m_lease;
    const Kind &m_kind;
};

} // namespace zf

#pragma once

#include "store/database.h"
#include "store/row_stream.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zf {

/// Which movements of a shop the analysis reads: a range of record dates, some record types,
/// and optionally one warehouse, party and product (0: any).
struct MovementFilter
{
    long long shopId = 0;
    std::string from; ///< "yyyy-MM-dd HH:mm:ss", inclusive
    std::string to;   ///< inclusive
    std::vector<int> recordTypes;
    long long warehouseId = 0;
    long long partyId = 0;
    long long productId = 0;
    long long productTypeId = 0; ///< only products of this type (0: any)
};

/// What the analysis sums movements by.
enum class MovementGroup
{
    Day,
    Product,
    Party,
    Bill,
};

/// The sums of one group's movements of one record type, wide so that no number of
/// movements overflows them. `change` is signed as stored, `amount` and `cost` unsigned.
struct GroupSums
{
    long long key = 0; ///< yyyymmdd, or a product, party or bill id
    int recordType = 0;
    __int128 change = 0;
    __int128 amount = 0;
    __int128 cost = 0;
};

/// Number and name of a record.
struct RecordName
{
    std::string num;
    std::string name;
};

/// A bill header as the analysis lists it.
struct BillHead
{
    std::string num;
    std::string date; ///< "yyyy-MM-dd HH:mm:ss"
    int billType = 0;
    std::string partyName;
    std::string warehouseName;
    std::string userName;
    std::string comment;
};

/// The reads of the business analysis. Every value is a bound parameter; table names come
/// from a fixed list only.
class AnalysisRepository
{
public:
    explicit AnalysisRepository(Database::Lease &lease);

    /// The movements `filter` selects, summed by `group` and record type, in no particular
    /// order; a group may come in several parts (a day by the time of its movements).
    void eachSum(const MovementFilter &filter, MovementGroup group, const std::function<void(const GroupSums &)> &visit);

    /// True when `table` ("warehouses", "suppliers", "customers", "product_types", "products")
    /// has a record `id` of the shop.
    bool owns(const std::string &table, long long shopId, long long id);
    /// Number and name of the records of `table` ("products", "suppliers", "customers") in `ids`.
    std::map<long long, RecordName> names(const std::string &table, long long shopId,
                                          const std::vector<long long> &ids);
    /// Headers of the shop's bills in `ids`.
    std::map<long long, BillHead> bills(long long shopId, const std::vector<long long> &ids);

private:
    static std::string conditions(const MovementFilter &filter, std::vector<SqlValue> &binds);
    /// eachSum's groups summed from the movements as they are read, in 128 bits.
    void sumHere(const MovementFilter &filter, MovementGroup group, const std::function<void(const GroupSums &)> &visit);

    Database::Lease &m_lease;
};

} // namespace zf

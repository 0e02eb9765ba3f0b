#pragma once

#include "store/database.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_set>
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
    bool withDay = true; ///< false: `day` is left 0, sparing the date's conversion on every row
};

/// One movement as the analysis sums it. Quantities and amounts in millionths; `change` is
/// signed as stored, `amount` and `cost` unsigned.
struct AnalysedMovement
{
    long long day = 0; ///< yyyymmdd
    int recordType = 0;
    long long productId = 0;
    long long partyId = 0;
    long long billId = 0;
    long long change = 0;
    long long amount = 0;
    long long cost = 0;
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

    /// Streams the movements `filter` selects, in no particular order, as integers.
    void eachMovement(const MovementFilter &filter, const std::function<void(const AnalysedMovement &)> &visit);

    /// True when `table` ("warehouses", "suppliers", "customers", "product_types", "products")
    /// has a record `id` of the shop.
    bool owns(const std::string &table, long long shopId, long long id);
    /// Ids of the shop's products of one type.
    std::unordered_set<long long> productsOfType(long long shopId, long long typeId);
    /// Number and name of the records of `table` ("products", "suppliers", "customers") in `ids`.
    std::map<long long, RecordName> names(const std::string &table, long long shopId,
                                          const std::vector<long long> &ids);
    /// Headers of the shop's bills in `ids`.
    std::map<long long, BillHead> bills(long long shopId, const std::vector<long long> &ids);

private:
    Database::Lease &m_lease;
};

} // namespace zf

#pragma once

#include "store/database.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zf {

/// The pictures the service stored: each name it issued, the shop it was issued to, and when
/// it was last uploaded.
class PictureRepository
{
public:
    explicit PictureRepository(Database::Lease &lease) : m_lease(lease) {}

    /// Records `name` as uploaded by `shopId` at `at` (seconds since the epoch); a name
    /// recorded before gets the new time.
    void record(const std::string &name, long long shopId, long long at);
    /// Records `name` as `record` does unless it is recorded already.
    void recordIfNew(const std::string &name, long long shopId, long long at);
    /// Whether `name` is recorded as the shop's.
    bool isRecorded(long long shopId, const std::string &name);
    /// Recorded pictures uploaded before `cutoff` that no record of their shop names: shop and
    /// name of each.
    std::vector<std::pair<long long, std::string>> unnamedBefore(long long cutoff);
    /// Forgets the shop's `name` if it is still uploaded before `cutoff` and still named by no
    /// record, in one statement; whether it was forgotten (then its file may go).
    bool forgetIfUnnamed(long long shopId, const std::string &name, long long cutoff);

private:
    Database::Lease &m_lease;
};

} // namespace zf

#include "store/picture_repository.h"

#include "domain/kinds.h"

#include <soci/soci.h>

namespace zf {

namespace {

// "NOT EXISTS (…)" for every record field that holds a picture name, so a field added to a
// kind later keeps its pictures too. Table and column names come from the kinds, not input.
const std::string &unnamedCondition()
{
    static const std::string condition = [] {
        std::string out;
        for (const Kind &kind : kinds())
            for (const Field &f : kind.fields)
                if (f.type == FieldType::FileName)
                    out += " AND NOT EXISTS (SELECT 1 FROM " + kind.table + " r WHERE r." + f.column +
                           " = picture_uploads.name)";
        return out;
    }();
    return condition;
}

} // namespace

void PictureRepository::record(const std::string &name, long long shopId, long long at)
{
    m_lease.session() << "INSERT INTO picture_uploads (name, enterprise_id, uploaded_at) VALUES (:n, :s, :t)"
                         " ON CONFLICT (name) DO UPDATE SET uploaded_at = excluded.uploaded_at",
        soci::use(name), soci::use(shopId), soci::use(at);
}

void PictureRepository::recordIfNew(const std::string &name, long long shopId, long long at)
{
    m_lease.session() << "INSERT INTO picture_uploads (name, enterprise_id, uploaded_at) VALUES (:n, :s, :t)"
                         " ON CONFLICT (name) DO NOTHING",
        soci::use(name), soci::use(shopId), soci::use(at);
}

std::optional<long long> PictureRepository::shopOf(const std::string &name)
{
    long long shop = 0;
    soci::indicator ind = soci::i_null;
    m_lease.session() << "SELECT enterprise_id FROM picture_uploads WHERE name = :n", soci::use(name),
        soci::into(shop, ind);
    if (!m_lease.session().got_data() || ind != soci::i_ok)
        return std::nullopt;
    return shop;
}

std::vector<std::string> PictureRepository::unnamedBefore(long long cutoff)
{
    std::vector<std::string> names;
    soci::rowset<std::string> rs =
        (m_lease.session().prepare << "SELECT name FROM picture_uploads WHERE uploaded_at < :c" +
                                          unnamedCondition() + " ORDER BY name",
         soci::use(cutoff));
    for (const std::string &name : rs)
        names.push_back(name);
    return names;
}

bool PictureRepository::forgetIfUnnamed(const std::string &name, long long cutoff)
{
    soci::statement st = (m_lease.session().prepare << "DELETE FROM picture_uploads WHERE name = :n"
                                                       " AND uploaded_at < :c" +
                                                           unnamedCondition(),
                          soci::use(name), soci::use(cutoff));
    st.execute(true);
    return st.get_affected_rows() > 0;
}

} // namespace zf

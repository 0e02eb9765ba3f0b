/*
 * Keeps a per-shop table of uploaded picture names and finds the ones that no record of their shop
 * refers to. record and recordIfNew write a row keyed by shop and name. unnamedBefore lists old
 * rows whose name appears in no picture field of any kind. forgetIfUnnamed deletes one such row
 * and repeats the same test inside the delete, so a record that starts naming the picture after
 * the listing keeps it alive.
 */
#include "store/picture_repository.h"

#include "domain/kinds.h"

#include <soci/soci.h>

namespace zf {

namespace {

// "NOT EXISTS (…)" for every record field that holds a picture name, so a field added to a
// kind later keeps its pictures too; a picture is only ever named by its own shop's records.
// Table and column names come from the kinds, not input.
const std::string &unnamedCondition()
{
    // Built once on first use and shared by both queries; when no kind has a picture field it is
    // empty, and every old upload counts as unnamed.
    static const std::string condition = [] {
        std::string out;
        for (const Kind &kind : kinds())
            for (const Field &f : kind.fields)
                if (f.type == FieldType::FileName)
                    out += " AND NOT EXISTS (SELECT 1 FROM " + kind.table +
                           " r WHERE r.enterprise_id = picture_uploads.enterprise_id AND r." + f.column +
                           " = picture_uploads.name)";
        return out;
    }();
    return condition;
}

} // namespace

void PictureRepository::record(const std::string &name, long long shopId, long long at)
{
    // Upsert on the shop and name pair: uploading the same name again only replaces uploaded_at
    // with the new time.
    m_lease.session() << "INSERT INTO picture_uploads (name, enterprise_id, uploaded_at) VALUES (:n, :s, :t)"
                         " ON CONFLICT (enterprise_id, name) DO UPDATE SET uploaded_at = excluded.uploaded_at",
        soci::use(name), soci::use(shopId), soci::use(at);
}

void PictureRepository::recordIfNew(const std::string &name, long long shopId, long long at)
{
    // A repeated call leaves the first upload time in place.
    m_lease.session() << "INSERT INTO picture_uploads (name, enterprise_id, uploaded_at) VALUES (:n, :s, :t)"
                         " ON CONFLICT (enterprise_id, name) DO NOTHING",
        soci::use(name), soci::use(shopId), soci::use(at);
}

bool PictureRepository::isRecorded(long long shopId, const std::string &name)
{
    int found = 0;
    m_lease.session() << "SELECT 1 FROM picture_uploads WHERE enterprise_id = :s AND name = :n", soci::use(shopId),
        soci::use(name), soci::into(found);
    // got_data reports whether the select returned a row; the value read into found is not
    // consulted.
    return m_lease.session().got_data();
}

std::vector<std::pair<long long, std::string>> PictureRepository::unnamedBefore(long long cutoff)
{
    std::vector<std::pair<long long, std::string>> pictures;
    // The shop id is read as text and parsed back with stoll.
    soci::rowset<soci::row> rs =
        (m_lease.session().prepare << "SELECT CAST(enterprise_id AS TEXT), name FROM picture_uploads"
                                      " WHERE uploaded_at < :c" +
                                          unnamedCondition() + " ORDER BY name",
         soci::use(cutoff));
    for (const soci::row &row : rs)
        pictures.emplace_back(std::stoll(row.get<std::string>(0)), row.get<std::string>(1));
    return pictures;
}

bool PictureRepository::forgetIfUnnamed(long long shopId, const std::string &name, long long cutoff)
{
    soci::statement st = (m_lease.session().prepare << "DELETE FROM picture_uploads WHERE enterprise_id = :s"
                                                       " AND name = :n AND uploaded_at < :c" +
                                                           unnamedCondition(),
                          soci::use(shopId), soci::use(name), soci::use(cutoff));
    st.execute(true);
    // Zero rows means the picture was named, re-uploaded after the cutoff, or already gone, so its
    // file must stay.
    return st.get_affected_rows() > 0;
}

} // namespace zf

#pragma once

#include "domain/kinds.h"
#include "store/database.h"
#include "store/record_repository.h"

#include <map>
#include <string>
#include <vector>

namespace zf {

/// Request parameters by name (the last of repeated names wins).
using Params = std::map<std::string, std::string>;

/// Listing, adding and changing the six kinds of master records of one shop.
/// Every check happens before anything is written; a write is one transaction.
class MasterData
{
public:
    /// Rows of the shop matching `params` ("data" search, "isValid", products' "supplierId").
    static std::vector<Record> list(Database::Lease &lease, const Kind &kind, long long shopId,
                                    const Params &params);
    /// The same rows streamed without keeping them, money as millionths.
    static void each(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params,
                     const RowVisitor &visit);

    /// Adds a record from request parameters; returns its id. Fields the request leaves out
    /// take their empty defaults; ServiceKept fields start empty (money 0).
    static long long add(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params);

    /// Overwrites the Editable fields named in `params` of the record named by the kind's id
    /// parameter; fields left out keep their values.
    static void set(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params);

    /// Sets a ServiceKept or AddOnly field directly (demo data: account QR pictures).
    static void setKeptField(Database::Lease &lease, const Kind &kind, long long shopId, long long id,
                             const std::string &key, const std::string &value);
};

/// Checks of single parameters shared by every endpoint; they throw DomainError BadInput
/// naming the field in Chinese.
const std::string &requireParam(const Params &params, const std::string &key, const std::string &label);
long long parseId(const std::string &text, const std::string &label);
std::string trimmed(const std::string &text);
bool validUtf8(const std::string &text);
/// The search text of a list request ("data"), blanks trimmed; refused beyond 200 characters,
/// which no number, name or phone reaches.
std::string searchParam(const Params &params);
/// Whether a text may run over several lines: only comments may hold tabs and line breaks.
enum class TextLines
{
    Single,
    Multi
};
/// Refuses (BadInput "商品名称含有不允许的控制字符(U+202E)") text holding characters that
/// change how it shows in grids and printouts rather than what it says: C0 and C1 controls,
/// DEL, bidirectional marks, embeddings, overrides and isolates, line and paragraph
/// separators. Multi-line text may hold tab, line feed and a carriage return before a line
/// feed. Every text a request stores passes through here.
void checkPlainText(const std::string &text, const std::string &label, TextLines lines);
/// A single plain file name: no folder separators, no leading dot, no "..", no controls.
bool safeFileName(const std::string &name);

} // namespace zf

/*
 * Checks and writes master records described by a Kind. add and set turn each request parameter
 * into canonical text with checkField, then run the uniqueness and reference checks and the write
 * inside one transaction, so the checks see the same state the write changes. Record values follow
 * the Kind's field order, so a field's index in kind.fields is its index in Record::values. list
 * and each turn request parameters into a ListFilter. The file also holds text helpers used in
 * checking: trimming, UTF-8 validation, control-character checks, file-name checks and id parsing.
 */
#include "domain/masterdata.h"

#include "domain/decimal.h"
#include "domain/errors.h"
#include "domain/pictures.h"

#include <cstdio>

namespace zf {

namespace {

// Counts bytes that are not continuation bytes (10xxxxxx), which is the number of code points in
// valid UTF-8: "演示" is 6 bytes but length 2.
std::size_t utf8Length(const std::string &text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Checks one field's wire text and returns its canonical form.
std::string checkField(const Field &f, const std::string &raw)
{
    // Trimming comes first, so surrounding blanks neither count toward maxChars nor let an
    // all-blank value pass as filled.
    std::string value = trimmed(raw);
    switch (f.type) {
    case FieldType::Text:
        checkPlainText(value, f.label, f.multiline ? TextLines::Multi : TextLines::Single);
        if (f.required && value.empty())
            throw badInput(f.label + "不能为空");
        // maxChars counts characters, not bytes.
        if (utf8Length(value) > static_cast<std::size_t>(f.maxChars))
            throw badInput(f.label + "不能超过" + std::to_string(f.maxChars) + "个字: " + excerpt(value));
        return value;
    case FieldType::FileName:
        checkPlainText(value, f.label, TextLines::Single);
        // An empty name passes, meaning no picture.
        if (!value.empty() && (!safeFileName(value) || utf8Length(value) > static_cast<std::size_t>(f.maxChars)))
            throw badInput(f.label + "不是有效的文件名: " + excerpt(value));
        return value;
    case FieldType::Id:
        // Ids are rewritten in plain digits: "007" is stored as "7".
        return std::to_string(parseId(value, f.label));
    case FieldType::Money: {
        if (value.empty())
            return "0";
        auto d = Decimal::parse(value);
        // When Decimal cannot hold the text, ExactDecimal separates a well-formed number whose
        // rounded() yields nothing, reported through beyondLimit with its sign, from text that is
        // no number at all.
        if (!d) {
            const auto exact = ExactDecimal::parse(value);
            if (exact && !exact->rounded())
                throw beyondLimit(f.label, value, exact->isNegative());
            throw badInput(f.label + "不是有效的数字: " + excerpt(value));
        }
        // Amounts a request may set are suggested prices; a negative one is a typing error.
        if (*d < Decimal())
            throw badInput(f.label + "不能为负数: " + excerpt(value));
        // Stored in Decimal's own text form, whatever spelling the request used.
        return d->toString();
    }
    case FieldType::Flag:
        if (value.empty())
            return "0";
        if (value != "0" && value != "1")
            throw badInput(f.label + "只能是0或1: " + excerpt(value));
        return value;
    }
    // Reached only for a type value outside the listed cases.
    return value;
}

// A picture name issued to another shop is refused, like a record of another shop.
void checkPictureOwner(const Field &f, const std::string &value, long long shopId)
{
    if (f.type != FieldType::FileName)
        return;
    // A name with no issuing shop passes the check.
    if (const auto shop = issuedPictureShop(value); shop && *shop != shopId)
        throw refused(f.label + "不是本店上传的图片: " + excerpt(value));
}

std::string defaultOf(const Field &f)
{
    // Text and file names default to empty; ids, money and flags default to "0", which also makes
    // a missing optional reference mean none.
    return f.type == FieldType::Text || f.type == FieldType::FileName ? "" : "0";
}

// Uniqueness and references, checked inside the write transaction.
void checkRules(RecordRepository &repo, const Kind &kind, long long shopId, const Record &record, long long selfId)
{
    // selfId lets a record being set keep its own number; add passes 0.
    const std::size_t u = kind.indexOf(kind.uniqueKey);
    if (repo.uniqueTaken(shopId, record.values[u], selfId))
        throw refused(kind.fields[u].label + "已存在: " + record.values[u]);
    for (const Reference &ref : kind.references) {
        const std::string &value = record.values[kind.indexOf(ref.key)];
        // Stored reference values are digit strings, either from checkField or from the "0"
        // default, so stoll reads them directly.
        const long long id = std::stoll(value);
        if (id == 0 && ref.zeroMeansNone)
            continue;
        if (id == 0)
            throw refused(ref.label + "必须选择");
        if (!repo.referenceExists(ref.table, shopId, id))
            throw refused(ref.label + "不存在: " + excerpt(value));
    }
}

} // namespace

// Only space, tab, CR and LF count as blanks; an all-blank text becomes empty.
std::string trimmed(const std::string &text)
{
    const char *blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A missing "data" parameter means no search; more than 200 characters is refused.
std::string searchParam(const Params &params)
{
    constexpr std::size_t kMaxSearch = 200;
    auto it = params.find("data");
    std::string search = it == params.end() ? std::string() : trimmed(it->second);
    if (utf8Length(search) > kMaxSearch)
        throw badInput("搜索内容不能超过" + std::to_string(kMaxSearch) + "个字");
    return search;
}

// A lone continuation byte, or a lead byte F8 or above, falls to the final else and fails. C0 80
// decodes to 0 in two bytes and is refused as overlong; ED A0 80 decodes to D800, a surrogate; F5
// to F7 leads decode above 10FFFF.
bool validUtf8(const std::string &text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len;
        unsigned int cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values beyond Unicode are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

namespace {

// Characters no stored text may hold, beyond the C0 and C1 controls and DEL.
bool isLayoutControl(char32_t cp)
{
    return cp == 0x061C                       // Arabic letter mark
           || cp == 0x200E || cp == 0x200F    // left-to-right and right-to-left marks
           || cp == 0x2028 || cp == 0x2029    // line and paragraph separators
           || (cp >= 0x202A && cp <= 0x202E)  // embeddings and overrides
           || (cp >= 0x2066 && cp <= 0x2069); // isolates
}

std::string codePointName(char32_t cp)
{
    char name[12];
    // Prints at least four hex digits: 0x7 gives "U+0007"; "U+10FFFF" with its terminator fits the
    // 12 bytes.
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

} // namespace

void checkPlainText(const std::string &text, const std::string &label, TextLines lines)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        char32_t cp = c;
        std::size_t len = 1;
        if (c >= 0x80) {
            // Texts reach here as valid UTF-8 (the form decoder and the JSON parser check it);
            // a stray byte is taken as itself and passes, as it is no control.
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (i + len > n)
                len = 1;
            if (len > 1) {
                // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
                // 0x07 for four.
                cp = c & (0x3F >> (len - 1));
                for (std::size_t k = 1; k < len; ++k)
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
        }
        // C0 controls, DEL, C1 controls and the bidirectional and separator marks are refused in
        // every text.
        bool allowed = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F) && !isLayoutControl(cp);
        if (!allowed && lines == TextLines::Multi)
            allowed = cp == '\t' || cp == '\n' || (cp == '\r' && i + 1 < n && s[i + 1] == '\n');
        if (!allowed)
            throw badInput(label + "含有不允许的控制字符(" + codePointName(cp) + ")");
        i += len;
    }
}

bool safeFileName(const std::string &name)
{
    // A leading dot refuses hidden names, "." and "..", and ".." anywhere refuses parent steps;
    // the limit is 255 bytes.
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

const std::string &requireParam(const Params &params, const std::string &key, const std::string &label)
{
    auto it = params.find(key);
    if (it == params.end())
        throw badInput("缺少参数: " + label);
    return it->second;
}

// Signs, inner spaces and other non-digits are refused; at most 15 digits keeps the value below
// 10^15, far inside long long. "0" is accepted and returns 0, which each caller judges.
long long parseId(const std::string &raw, const std::string &label)
{
    std::string text = trimmed(raw);
    if (text.empty())
        throw badInput(label + "不能为空");
    if (text.size() > 15)
        throw badInput(label + "不是有效的数字: " + excerpt(text));
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw badInput(label + "不是有效的数字: " + excerpt(text));
        value = value * 10 + (c - '0');
    }
    return value;
}

namespace {

ListFilter listFilter(const Kind &kind, long long shopId, const Params &params)
{
    ListFilter filter;
    filter.shopId = shopId;
    filter.search = searchParam(params);
    // Lookups that name no scope (the bulk import's) see every record, as "1" does; an empty
    // value names none either. Every filter reads an empty value as its default.
    if (auto it = params.find("isValid"); it != params.end()) {
        std::string v = trimmed(it->second);
        if (v != "0" && v != "1" && !v.empty())
            throw badInput("显示范围只能是0或1: " + excerpt(v));
        // "1" and an empty value include disabled records; "0" keeps only valid ones.
        filter.includeDisabled = v != "0";
    }
    // The supplier filter applies only to products; any other kind ignores it, as do blank values.
    if (auto it = params.find("supplierId");
        it != params.end() && kind.name == "Product" && !trimmed(it->second).empty())
        filter.supplierId = parseId(it->second, "供应商id");
    return filter;
}

} // namespace

std::vector<Record> MasterData::list(Database::Lease &lease, const Kind &kind, long long shopId,
                                     const Params &params)
{
    return RecordRepository(lease, kind).list(listFilter(kind, shopId, params));
}

void MasterData::each(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params,
                      const RowVisitor &visit)
{
    RecordRepository(lease, kind).each(listFilter(kind, shopId, params), visit);
}

// Walks every field so the record lines up with kind.fields: Key, ServiceKept and Derived fields
// always take their defaults, a missing optional field takes its default, and a missing required
// field is refused before the transaction opens.
long long MasterData::add(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params)
{
    Record record;
    for (const Field &f : kind.fields) {
        auto it = params.find(f.key);
        if (f.role == FieldRole::Editable || f.role == FieldRole::AddOnly) {
            if (it == params.end()) {
                if (f.required)
                    throw badInput("缺少参数: " + f.label);
                record.values.push_back(defaultOf(f));
            } else {
                record.values.push_back(checkField(f, it->second));
                // The owner check runs on the canonical value checkField returned.
                checkPictureOwner(f, record.values.back(), shopId);
            }
        } else {
            record.values.push_back(defaultOf(f));
        }
    }
    RecordRepository repo(lease, kind);
    long long id = 0;
    // The rule checks share the insert's transaction, so both see the same rows.
    Database::inTransaction(lease, [&] {
        checkRules(repo, kind, shopId, record, 0);
        id = repo.insert(shopId, record);
    });
    return id;
}

// Only Editable fields are taken, and a parameter left out keeps its stored value. The stored
// record is loaded inside the transaction, the changed values are laid over it, and the whole
// record is checked again, so a change to one field can still fail a uniqueness or reference rule.
void MasterData::set(Database::Lease &lease, const Kind &kind, long long shopId, const Params &params)
{
    const Field &keyField = kind.fields.front();
    const long long id = parseId(requireParam(params, keyField.key, keyField.label), keyField.label);
    std::vector<std::pair<std::size_t, std::string>> changes;
    for (std::size_t i = 0; i < kind.fields.size(); ++i) {
        const Field &f = kind.fields[i];
        if (f.role != FieldRole::Editable)
            continue;
        if (auto it = params.find(f.key); it != params.end()) {
            changes.emplace_back(i, checkField(f, it->second));
            checkPictureOwner(f, changes.back().second, shopId);
        }
    }
    RecordRepository repo(lease, kind);
    Database::inTransaction(lease, [&] {
        // A record of another shop is reported exactly like one that doesn't exist.
        auto record = repo.find(shopId, id);
        if (!record)
            throw refused(kind.label + "不存在: " + std::to_string(id));
        for (auto &[index, value] : changes)
            record->values[index] = value;
        checkRules(repo, kind, shopId, *record, id);
        repo.update(shopId, id, *record);
    });
}

// Writes one field by key without checkField or checkRules, inside its own transaction, so the
// caller must pass text already in canonical form.
void MasterData::setKeptField(Database::Lease &lease, const Kind &kind, long long shopId, long long id,
                              const std::string &key, const std::string &value)
{
    Database::inTransaction(lease, [&] { RecordRepository(lease, kind).updateField(shopId, id, kind.field(key), value); });
}

} // namespace zf

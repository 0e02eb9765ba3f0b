/*
 * Reads a service list reply straight from its UTF-16 text into a RecordTable. Scanner walks the
 * text with one cursor and checks strict JSON syntax as it goes. streamListReply scans the outer
 * object, requiring one returnCode of exactly 10001 and one data array, which it hands to a
 * RowReader. RowReader maps each wanted key of a row object to its table fields and converts the
 * value to field text as it is scanned. It brackets each row with append, the request's
 * computeFields hook and post, and any false return aborts the whole read.
 */
#include "tables/ReplyRows.h"

#include "base/NumberText.h"
#include "tables/RecordTable.h"
#include "tables/Refill.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// A strict JSON scanner over the reply's UTF-16 text. Any method returning false means "not
// accepted here": the general reader takes over.
class Scanner
{
public:
    // m_p is the cursor and m_end the end of the text; the reply's buffer must stay alive as long
    // as any string taken from it is in use.
    explicit Scanner(QStringView text) : m_p(text.utf16()), m_end(text.utf16() + text.size()) {}

    void skipBlanks()
    {
        while (m_p != m_end && (*m_p == u' ' || *m_p == u'\n' || *m_p == u'\r' || *m_p == u'\t'))
            ++m_p;
    }
    // The next non-blank character, or 0 at the end.
    char16_t peek()
    {
        skipBlanks();
        // Returning 0 at the end is safe for callers because no JSON token starts with it, so
        // every switch on peek() falls to a rejecting case.
        return m_p == m_end ? 0 : *m_p;
    }
    bool take(char16_t c)
    {
        // peek() skips blanks first, so every take() accepts whitespace before its token.
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_p == m_end;
    }
    const char16_t *position() const { return m_p; }

    // A string at the cursor. Without escapes *out shares the reply's characters (no copy);
    // the reply outlives every use of it. out may be null to only skip.
    bool string(QString *out)
    {
        if (!take(u'"'))
            return false;
        const char16_t *start = m_p;
        while (m_p != m_end && *m_p != u'"' && *m_p != u'\\') {
            // A raw control character below U+0020 is not allowed inside a JSON string and sends
            // the reply to the general reader.
            if (*m_p < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        if (*m_p == u'"') {
            if (out)
                *out = QString::fromRawData(reinterpret_cast<const QChar *>(start), m_p - start);
            ++m_p;
            return true;
        }
        // An escape was met: the plain prefix is copied, and the rest is built one character at a
        // time.
        QString text(reinterpret_cast<const QChar *>(start), m_p - start);
        while (m_p != m_end && *m_p != u'"') {
            const char16_t c = *m_p++;
            if (c < 0x20)
                return false;
            if (c != u'\\') {
                text.append(QChar(c));
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case u'"': text.append(u'"'); break;
            case u'\\': text.append(u'\\'); break;
            case u'/': text.append(u'/'); break;
            case u'b': text.append(u'\b'); break;
            case u'f': text.append(u'\f'); break;
            case u'n': text.append(u'\n'); break;
            case u'r': text.append(u'\r'); break;
            case u't': text.append(u'\t'); break;
            case u'u': {
                char16_t unit = 0;
                if (!hex4(&unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (m_end - m_p < 2 || m_p[0] != u'\\' || m_p[1] != u'u')
                        return false;
                    m_p += 2;
                    if (!hex4(&low) || !QChar::isLowSurrogate(low))
                        return false;
                    text.append(QChar(unit));
                    text.append(QChar(low));
                } else if (QChar::isLowSurrogate(unit)) {
                    return false;
                } else {
                    text.append(QChar(unit));
                }
                break;
            }
            default: return false;
            }
        }
        if (m_p == m_end)
            return false;
        ++m_p;
        if (out)
            *out = text;
        return true;
    }

    // A number literal of strict JSON grammar at the cursor; *integer tells whether it has
    // neither fraction nor exponent.
    bool number(QStringView *literal, bool *integer)
    {
        // Only the grammar is checked here; the literal is returned as a view for the caller to
        // convert. Example: "-0.5e2" passes with *integer false, "01" fails at the check below,
        // and "1." fails because digits() finds none.
        skipBlanks();
        const char16_t *start = m_p;
        if (m_p != m_end && *m_p == u'-')
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        if (*m_p == u'0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        *integer = true;
        if (m_p != m_end && *m_p == u'.') {
            ++m_p;
            if (!digits())
                return false;
            *integer = false;
        }
        if (m_p != m_end && (*m_p == u'e' || *m_p == u'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == u'+' || *m_p == u'-'))
                ++m_p;
            if (!digits())
                return false;
            *integer = false;
        }
        // A digit right after "0" ("012") is not JSON.
        if (m_p != m_end && isDigit(*m_p))
            return false;
        *literal = QStringView(start, m_p - start);
        return true;
    }

    bool word(QStringView expected)
    {
        skipBlanks();
        // The whole word must match, so "tru" at the end of the text fails.
        if (m_end - m_p < expected.size() || QStringView(m_p, expected.size()) != expected)
            return false;
        m_p += expected.size();
        return true;
    }

    // Skips one value of any kind, checking its syntax.
    bool skipValue(int depth = 0)
    {
        // Nesting is capped at 64 levels so deep replies cannot exhaust the stack; deeper values
        // go to the general reader.
        if (depth > 64)
            return false;
        switch (peek()) {
        case u'"': return string(nullptr);
        case u't': return word(u"true");
        case u'f': return word(u"false");
        case u'n': return word(u"null");
        case u'[': {
            ++m_p;
            if (take(u']'))
                return true;
            do {
                if (!skipValue(depth + 1))
                    return false;
            } while (take(u','));
            return take(u']');
        }
        case u'{': {
            ++m_p;
            if (take(u'}'))
                return true;
            do {
                if (!string(nullptr) || !take(u':') || !skipValue(depth + 1))
                    return false;
            } while (take(u','));
            return take(u'}');
        }
        default: {
            QStringView literal;
            bool integer = false;
            return number(&literal, &integer);
        }
        }
    }

private:
    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    bool digits()
    {
        const char16_t *start = m_p;
        while (m_p != m_end && isDigit(*m_p))
            ++m_p;
        return m_p != start;
    }
    // Reads exactly four hex digits of either case, e.g. "00e9" gives 0xE9; fewer than four
    // characters left, or any non-hex digit, fails.
    bool hex4(char16_t *unit)
    {
        if (m_end - m_p < 4)
            return false;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = *m_p++;
            value <<= 4;
            if (c >= u'0' && c <= u'9')
                value |= c - u'0';
            else if (c >= u'a' && c <= u'f')
                value |= c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                value |= c - u'A' + 10;
            else
                return false;
        }
        *unit = char16_t(value);
        return true;
    }

    const char16_t *m_p;
    const char16_t *m_end;
};

// A number's field text, as the general reader gives it: integers (stored exactly as 64-bit)
// with every digit, other values as number text. False for what it leaves to that reader.
bool numberFieldText(QStringView literal, bool integer, QString *out)
{
    // An integer of at most 18 characters, sign included, always fits a qint64, so its text is
    // kept as written, except that "-0" becomes "0".
    if (integer && literal.size() <= 18) {
        *out = literal == u"-0" ? QStringLiteral("0") : literal.toString();
        return true;
    }
    char ascii[64];
    if (literal.size() >= qsizetype(sizeof ascii))
        return false;
    // The scanner let only ASCII sign, digits, point and exponent through, so narrowing each unit
    // to char keeps the text intact.
    for (qsizetype i = 0; i < literal.size(); ++i)
        ascii[i] = char(literal[i].unicode());
    double value = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + literal.size(), value);
    // Overflow to infinity, or text that from_chars does not consume whole, is left to the general
    // reader.
    if (error != std::errc() || end != ascii + literal.size() || !std::isfinite(value))
        return false;
    // Whole values inside the qint64 range print as integers: "1.5e3" becomes 1500.0 and then
    // "1500", while a 20-digit integer beyond 2^63 falls through to numberText.
    if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        *out = QString::number(qint64(value));
        return true;
    }
    *out = numberText(value);
    return true;
}

// One wanted key of a row object and the fields it fills.
struct Target
{
    QString key;
    std::vector<int> fields;
};

class RowReader
{
public:
    // Mapping entries that share a JSON key are merged into one Target whose value is written to
    // each listed field; a field name the table lacks throws ServiceError before any row is read.
    RowReader(RecordTable &table, const RefillRequest &request) : m_table(table), m_request(request)
    {
        for (const FieldMap &map : request.mapping) {
            const int field = table.fieldIndex(map.field);
            if (field < 0)
                throw ServiceError(QStringLiteral("没有字段“%1”").arg(map.field));
            auto same = std::find_if(m_targets.begin(), m_targets.end(),
                                     [&](const Target &t) { return t.key == map.jsonKey; });
            if (same == m_targets.end())
                m_targets.push_back({map.jsonKey, {field}});
            else
                same->fields.push_back(field);
        }
        m_seen.assign(m_targets.size(), false);
    }

    // The data array at the cursor, one row per element.
    bool rows(Scanner &in)
    {
        if (!in.take(u'['))
            return false;
        // An empty data array is accepted and appends no rows.
        if (in.take(u']'))
            return true;
        do {
            if (!row(in))
                return false;
        } while (in.take(u','));
        return in.take(u']');
    }

private:
    bool row(Scanner &in)
    {
        // The row is appended before its value is read, so a failed read leaves a partly filled
        // row for the caller to drop.
        m_table.append();
        if (in.peek() != u'{') {
            // Not an object: a row of empty fields.
            if (!in.skipValue())
                return false;
        } else if (!object(in)) {
            return false;
        }
        // computeFields runs after the row's own fields are set and before post() commits the row.
        if (m_request.computeFields)
            m_request.computeFields(m_table);
        m_table.post();
        return true;
    }

    bool object(Scanner &in)
    {
        in.take(u'{');
        if (in.take(u'}'))
            return true;
        std::fill(m_seen.begin(), m_seen.end(), false);
        QString key;
        do {
            if (!in.string(&key) || !in.take(u':'))
                return false;
            const int target = find(key);
            if (target < 0) {
                // Unwanted keys are still syntax-checked, so invalid JSON anywhere in a row aborts
                // the read.
                if (!in.skipValue())
                    return false;
                continue;
            }
            // A repeated key is left to the general reader.
            if (m_seen[target])
                return false;
            m_seen[target] = true;
            QString text;
            if (!value(in, &text))
                return false;
            for (const int field : m_targets[target].fields)
                m_table.setField(field, text);
        } while (in.take(u','));
        return in.take(u'}');
    }

    // Rows name their keys in the same order, so the key after the last one found is tried first.
    int find(const QString &key)
    {
        // With no targets the loop never runs, so the modulo is never taken by zero. Example: for
        // targets id, name, qty and rows naming them in that order, a match of id at 0 sets m_next
        // to 1, so name and qty each match on the first comparison.
        const int n = int(m_targets.size());
        for (int i = 0; i < n; ++i) {
            const int candidate = (m_next + i) % n;
            if (m_targets[candidate].key == key) {
                m_next = (candidate + 1) % n;
                return candidate;
            }
        }
        return -1;
    }

    static bool value(Scanner &in, QString *text)
    {
        switch (in.peek()) {
        case u'"': return in.string(text);
        case u't': *text = QStringLiteral("true"); return in.word(u"true");
        case u'f': *text = QStringLiteral("false"); return in.word(u"false");
        // null gives an empty field.
        case u'n': text->clear(); return in.word(u"null");
        case u'[':
        case u'{': {
            // Nested values are rare: their text comes from the general reader.
            const char16_t *start = in.position();
            if (!in.skipValue())
                return false;
            const QString span = QStringView(start, in.position() - start).toString();
            // The skipped span is reparsed by QJsonDocument inside an array wrapper and its text
            // comes from jsonValueText; a parse failure returns false.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + span.toUtf8() + "]");
            if (!doc.isArray() || doc.array().size() != 1)
                return false;
            *text = jsonValueText(doc.array().first());
            return true;
        }
        default: {
            QStringView literal;
            bool integer = false;
            return in.number(&literal, &integer) && numberFieldText(literal, integer, text);
        }
        }
    }

    RecordTable &m_table;
    const RefillRequest &m_request;
    std::vector<Target> m_targets;
    std::vector<bool> m_seen;
    int m_next = 0;
};

} // namespace

// Keys may come in any order; unknown keys are syntax-checked and skipped.
bool streamListReply(RecordTable &table, QStringView reply, const RefillRequest &request)
{
    Scanner in(reply);
    if (!in.take(u'{'))
        return false;
    // The service writes returnCode first; data before it is read on the chance that the code
    // is a success, and any other code leaves the reply to the general reader.
    bool codeSeen = false;
    bool dataSeen = false;
    QString key;
    do {
        if (!in.string(&key) || !in.take(u':'))
            return false;
        if (key == u"returnCode") {
            QStringView literal;
            bool integer = false;
            // The code must be the literal text 10001: "10001.0", "1.0001e4", a string or a second
            // returnCode all return false.
            if (codeSeen || !in.number(&literal, &integer) || literal != u"10001")
                return false;
            codeSeen = true;
        } else if (key == u"data") {
            if (dataSeen)
                return false;
            RowReader reader(table, request);
            if (!reader.rows(in))
                return false;
            dataSeen = true;
        } else if (!in.skipValue()) {
            return false;
        }
    } while (in.take(u','));
    // Success needs the closing brace, nothing but blanks after it, and both keys seen; data
    // without a returnCode returns false after its rows were appended.
    return in.take(u'}') && in.atEnd() && codeSeen && dataSeen;
}

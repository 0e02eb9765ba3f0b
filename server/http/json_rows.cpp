/*
 * Serializes rows of text values as JSON. appendJsonString escapes a string and copies each run of
 * unescaped bytes in one append. JsonRowWriter builds each column's key prefix once in its
 * constructor; row() then adds only values, converting each according to its JsonAs kind. finish()
 * closes the array, so callers call row() any number of times and then finish() once.
 */
#include "http/json_rows.h"

#include "domain/decimal.h"

#include <charconv>
#include <stdexcept>

namespace zf {

void appendJsonString(std::string &out, std::string_view text)
{
    static const char *hex = "0123456789abcdef";
    out += '"';
    // Bytes that need no escape are not appended one at a time: each escape first flushes the
    // pending run from `plain` to i, and the final append copies the tail.
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass through unchanged, so multi-byte UTF-8 sequences stay
        // intact.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

JsonRowWriter::JsonRowWriter(std::string &out, const std::vector<Column> &columns, bool array)
    : m_out(out), m_array(array)
{
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Only the first column opens the object with "{", so row() never has to choose between
        // "{" and ",".
        std::string lead(c ? "," : "{");
        appendJsonString(lead, columns[c].key);
        lead += ':';
        m_lead.push_back(std::move(lead));
        m_as.push_back(columns[c].as);
    }
    if (m_array)
        m_out += '[';
}

void JsonRowWriter::row(const std::string_view *values)
{
    // The post-increment puts a comma before every row except the first, and only in array mode.
    if (m_rows++ && m_array)
        m_out += ',';
    for (std::size_t c = 0; c < m_lead.size(); ++c) {
        m_out += m_lead[c];
        const std::string_view v = values[c];
        switch (m_as[c]) {
        case JsonAs::Integer:
            m_out += v;
            break;
        case JsonAs::Text:
            appendJsonString(m_out, v);
            break;
        case JsonAs::Millionths:
        case JsonAs::MillionthsNumber: {
            long long m = 0;
            // The whole stored text must parse as a signed integer; "12x" or an empty value throws
            // instead of producing broken JSON.
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), m);
            if (ec != std::errc() || end != v.data() + v.size())
                throw std::runtime_error("stored amount is not an integer");
            const bool quoted = m_as[c] == JsonAs::Millionths;
            if (quoted)
                m_out += '"';
            Decimal::fromMillionths(m).appendTo(m_out);
            if (quoted)
                m_out += '"';
            break;
        }
        case JsonAs::Blank:
            m_out += "\"\"";
            break;
        }
    }
    // With no columns the loop writes nothing, so the object is opened here and the row comes out
    // as "{}".
    if (m_lead.empty())
        m_out += '{';
    m_out += '}';
}

void JsonRowWriter::finish()
{
    if (m_array)
        m_out += ']';
}

} // namespace zf

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zf {

/// How one column's value is written into a JSON object.
enum class JsonAs {
    Integer,          ///< the value's text as a JSON number (ids, flags, counts)
    Text,             ///< a JSON string, escaped
    Millionths,       ///< an integer count of millionths, as a JSON string of plain decimal text
    MillionthsNumber, ///< the same as a JSON number
    Blank,            ///< always the empty string: a figure the caller may not see
};

/// Writes a JSON array of objects straight into a reply buffer one row at a time: no row is
/// kept, and every key with its quotes and separators is formed once, not once per row.
class JsonRowWriter
{
public:
    struct Column
    {
        std::string key;
        JsonAs as;
    };

    /// Starts the array in `out` (appended to); with `array` false the rows are written as
    /// bare objects, for a reply of a single object.
    JsonRowWriter(std::string &out, const std::vector<Column> &columns, bool array = true);

    /// Writes one object; `values` holds one text per column.
    void row(const std::string_view *values);
    /// Closes the array (nothing for bare objects).
    void finish();
    std::size_t rows() const { return m_rows; }

private:
    std::string &m_out;
    std::vector<std::string> m_lead; ///< `{"key":` or `,"key":` of each column
    std::vector<JsonAs> m_as;
    std::size_t m_rows = 0;
    bool m_array;
};

/// Appends `text` as a JSON string: quotes, backslashes and control characters escaped, all
/// else (UTF-8 included) copied as it is.
void appendJsonString(std::string &out, std::string_view text);

} // namespace zf

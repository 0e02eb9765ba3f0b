#include "http/form.h"

#include "domain/errors.h"

namespace zf {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string decodePart(std::string_view part)
{
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            int hi = i + 2 < part.size() ? hexValue(part[i + 1]) : -1;
            int lo = hi >= 0 ? hexValue(part[i + 2]) : -1;
            if (lo < 0)
                throw badInput("请求参数编码错误");
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    if (!validUtf8(out))
        throw badInput("请求参数不是有效的UTF-8文本");
    return out;
}

// True when the body has more than kMaxFormFields non-empty parts. One pass over the raw
// bytes that stops at the first part too many, so a body of a million keys costs no more
// than reading it once and nothing of it is decoded.
bool tooManyParts(std::string_view body)
{
    std::size_t parts = 0;
    bool inPart = false;
    for (char c : body) {
        if (c == '&') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            if (++parts > kMaxFormFields)
                return true;
        }
    }
    return false;
}

} // namespace

Params decodeForm(std::string_view body)
{
    if (tooManyParts(body))
        throw badInput("请求参数过多: 最多" + std::to_string(kMaxFormFields) + "个");
    Params params;
    while (!body.empty()) {
        std::size_t amp = body.find('&');
        std::string_view part = body.substr(0, amp);
        if (!part.empty()) {
            std::size_t eq = part.find('=');
            std::string name = decodePart(part.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : decodePart(part.substr(eq + 1));
            params[std::move(name)] = std::move(value);
        }
        if (amp == std::string_view::npos)
            break;
        body.remove_prefix(amp + 1);
    }
    return params;
}

} // namespace zf

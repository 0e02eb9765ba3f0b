/*
 * Parses HTTP/1.0 and 1.1 requests incrementally from whatever bytes arrive. feed() moves through
 * the phases Start, RequestLine, Headers, then Body or the ChunkSize, ChunkData and ChunkEnd cycle
 * with Trailers, and finally Done. It reports through `used` how many bytes it consumed, so bytes
 * after a complete request are left for the next one. A failure records an HTTP status and keeps
 * the reader in Failed. take() hands over the finished request and resets every counter, so one
 * reader can serve a kept-alive connection.
 */
#include "http/request_reader.h"

#include <algorithm>
#include <cctype>

namespace zf {

namespace {

constexpr std::size_t kMaxChunkSizeLine = 1024;

bool isTokenChar(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmedBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string HttpRequest::header(std::string_view lowerName) const
{
    // Searching from the end makes the last of several same-named headers win.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->first == lowerName)
            return it->second;
    return {};
}

bool HttpRequest::keepAlive() const
{
    const std::string connection = lowered(header("connection"));
    // "close" anywhere in the value overrides "keep-alive". Otherwise HTTP/1.1 stays open by
    // default, while HTTP/1.0 stays open only when it asks.
    if (connection.find("close") != std::string::npos)
        return false;
    return version == "HTTP/1.1" || connection.find("keep-alive") != std::string::npos;
}

bool RequestReader::takeExpectContinue()
{
    // This is a one-shot flag, so the 100 Continue reply is sent at most once per request.
    const bool expect = m_expectContinue;
    m_expectContinue = false;
    return expect;
}

RequestReader::State RequestReader::fail(int status)
{
    m_phase = Phase::Failed;
    m_status = status;
    return State::Failed;
}

RequestReader::State RequestReader::feed(std::string_view data, std::size_t &used)
{
    used = 0;
    while (used < data.size()) {
        switch (m_phase) {
        case Phase::Done:
            return State::Complete;
        case Phase::Failed:
            return State::Failed;
        case Phase::Start:
            // Blank lines before a request are ignored, as RFC 9112 allows.
            if (data[used] == '\r' || data[used] == '\n') {
                ++used;
                continue;
            }
            m_phase = Phase::RequestLine;
            continue;
        case Phase::Body:
        case Phase::ChunkData: {
            // Copies only up to what the declared length or chunk still needs, so bytes of a
            // following pipelined request are not consumed.
            const std::size_t n = std::min(m_remaining, data.size() - used);
            m_request.body.append(data.substr(used, n));
            used += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_phase = m_phase == Phase::Body ? Phase::Done : Phase::ChunkEnd;
            continue;
        }
        case Phase::RequestLine:
        case Phase::Headers:
        case Phase::Trailers:
        case Phase::ChunkSize:
        case Phase::ChunkEnd:
            break;
        }

        // A line: gather it up to its end, refusing it as soon as it passes its limit.
        const std::size_t end = data.find('\n', used);
        // The limit is checked against the partial line plus this portion before anything is
        // stored. An endless line without "\n" is therefore refused as soon as it exceeds the
        // limit, not buffered.
        const std::size_t portion = (end == std::string_view::npos ? data.size() : end) - used;
        const std::size_t length = m_line.size() + portion;
        // The "+ 1" allows for the "\r" that is still part of the gathered text at this point.
        if (m_phase == Phase::RequestLine && length > m_limits.maxRequestLine + 1)
            return fail(414);
        if ((m_phase == Phase::Headers || m_phase == Phase::Trailers) &&
            m_headerBytes + length > m_limits.maxHeaderBytes + 1)
            return fail(431);
        if ((m_phase == Phase::ChunkSize || m_phase == Phase::ChunkEnd) && length > kMaxChunkSizeLine)
            return fail(400);
        m_line.append(data.substr(used, portion));
        if (end == std::string_view::npos) {
            used = data.size();
            return State::NeedMore;
        }
        used = end + 1;
        // A bare "\n" ending is accepted as well as "\r\n".
        std::string_view line = m_line;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const bool ok = headLine(line);
        m_line.clear();
        if (!ok)
            return State::Failed;
    }
    return m_phase == Phase::Done ? State::Complete : m_phase == Phase::Failed ? State::Failed : State::NeedMore;
}

bool RequestReader::headLine(std::string_view line)
{
    switch (m_phase) {
    case Phase::RequestLine: {
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        // The request line must contain exactly two spaces, giving method, target and version.
        if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
            fail(400);
            return false;
        }
        const std::string_view method = line.substr(0, a), target = line.substr(a + 1, b - a - 1),
                               version = line.substr(b + 1);
        const bool targetOk = !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x21 || c == 0x7f;
        });
        if (!isToken(method) || !targetOk) {
            fail(400);
            return false;
        }
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            // A version shaped like "HTTP/d.d", e.g. "HTTP/2.0", is answered 505. Anything else,
            // such as "HTTP/1.10" with nine characters, is answered 400.
            const bool wellFormed = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[6] == '.' &&
                                    std::isdigit(static_cast<unsigned char>(version[5])) &&
                                    std::isdigit(static_cast<unsigned char>(version[7]));
            fail(wellFormed ? 505 : 400);
            return false;
        }
        m_request.method = method;
        m_request.target = target;
        m_request.version = version;
        m_phase = Phase::Headers;
        return true;
    }
    case Phase::Headers:
    case Phase::Trailers: {
        // Adds 2 for the line ending, whichever ending was used; feed() compares this running
        // total with maxHeaderBytes.
        m_headerBytes += line.size() + 2;
        if (line.empty()) {
            if (m_phase == Phase::Trailers) {
                m_phase = Phase::Done;
                return true;
            }
            return startBody();
        }
        if (++m_headerLines > m_limits.maxHeaderLines) {
            fail(431);
            return false;
        }
        const std::size_t colon = line.find(':');
        // A folded line (leading blank) and a blank before the colon are refused outright.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            fail(400);
            return false;
        }
        const std::string_view value = trimmedBlanks(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r'; })) {
            fail(400);
            return false;
        }
        // Trailer fields are checked like headers but then dropped.
        if (m_phase == Phase::Headers)
            m_request.headers.emplace_back(lowered(line.substr(0, colon)), std::string(value));
        return true;
    }
    case Phase::ChunkSize:
        return chunkSizeLine(line);
    case Phase::ChunkEnd:
        if (!line.empty()) {
            fail(400);
            return false;
        }
        m_phase = Phase::ChunkSize;
        return true;
    default:
        return false;
    }
}

bool RequestReader::startBody()
{
    const std::string encoding = lowered(trimmedBlanks(m_request.header("transfer-encoding")));
    std::string length;
    bool hasLength = false;
    for (const auto &[name, value] : m_request.headers) {
        if (name != "content-length")
            continue;
        // Repeated Content-Length headers must be textually identical; "5" and "05" are refused.
        if (hasLength && value != length) {
            fail(400);
            return false;
        }
        hasLength = true;
        length = value;
    }
    const bool chunked = !encoding.empty();
    if (chunked) {
        // Only exactly "chunked" is supported. A body framed by both Transfer-Encoding and
        // Content-Length is refused.
        if (encoding != "chunked") {
            fail(501);
            return false;
        }
        if (hasLength) {
            fail(400);
            return false;
        }
        m_phase = Phase::ChunkSize;
    } else if (hasLength) {
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
            fail(400);
            return false;
        }
        // Leading zeros are stripped. The 18-digit cap keeps stoull below 10^18, so it cannot
        // overflow. "000" leaves no digits and means an empty body.
        const std::string digits = length.substr(std::min(length.find_first_not_of('0'), length.size()));
        if (digits.size() > 18 || (!digits.empty() && std::stoull(digits) > m_limits.maxBody)) {
            fail(413);
            return false;
        }
        m_remaining = digits.empty() ? 0 : std::stoull(digits);
        m_request.body.reserve(m_remaining);
        m_phase = m_remaining == 0 ? Phase::Done : Phase::Body;
    } else {
        m_phase = Phase::Done;
    }
    // Expect is honoured only when a body is still to come and the request is HTTP/1.1.
    if (m_phase != Phase::Done && m_request.version == "HTTP/1.1")
        m_expectContinue = lowered(m_request.header("expect")) == "100-continue";
    return true;
}

bool RequestReader::chunkSizeLine(std::string_view line)
{
    // Chunk extensions after ";" are ignored. At most 16 hex digits keeps the value within 64
    // bits.
    const std::string_view size = trimmedBlanks(line.substr(0, line.find(';')));
    if (size.empty() || size.size() > 16 || !std::all_of(size.begin(), size.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        fail(400);
        return false;
    }
    const std::size_t n = std::stoull(std::string(size), nullptr, 16);
    // The running total of chunk data is bounded: with 10 bytes left under maxBody, a chunk of
    // "20" (32 bytes) is answered 413.
    if (n > m_limits.maxBody - m_request.body.size()) {
        fail(413);
        return false;
    }
    if (n == 0) {
        m_phase = Phase::Trailers;
    } else {
        m_remaining = n;
        m_phase = Phase::ChunkData;
    }
    return true;
}

HttpRequest RequestReader::take()
{
    HttpRequest out = std::move(m_request);
    m_request = {};
    m_phase = Phase::Start;
    m_status = 0;
    m_line.clear();
    m_headerBytes = 0;
    m_headerLines = 0;
    m_remaining = 0;
    m_expectContinue = false;
    return out;
}

} // namespace zf

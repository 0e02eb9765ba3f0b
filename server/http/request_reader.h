#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zf {

/// One HTTP/1.x request, read whole: head and body.
struct HttpRequest
{
    std::string method;
    std::string target;  ///< as sent, query included
    std::string version; ///< "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers; ///< names lower-cased
    std::string body;    ///< decoded from chunks when it came chunked

    /// The value of the last header `lowerName`, empty when absent.
    std::string header(std::string_view lowerName) const;
    /// Whether the connection may carry another request after this one.
    bool keepAlive() const;
};

/// Bounds on what one request may occupy.
struct HttpLimits
{
    std::size_t maxRequestLine = 8192;
    std::size_t maxHeaderBytes = 8192; ///< all header lines together, trailers included
    std::size_t maxHeaderLines = 100;
    std::size_t maxBody = 8 * 1024 * 1024;
};

/// Reads requests from a byte stream as it arrives, never holding more than the limits
/// allow: a request is handed out only once its whole body has arrived, and anything
/// malformed or too large ends the stream with the HTTP status to answer.
class RequestReader
{
public:
    enum class State { NeedMore, Complete, Failed };

    explicit RequestReader(HttpLimits limits = {}) : m_limits(limits) {}

    /// Consumes bytes from `data` and sets `used` to how many; bytes after a complete
    /// request belong to the next one and are left unused.
    State feed(std::string_view data, std::size_t &used);

    /// After Failed: 400, 413, 414, 431, 501 or 505.
    int failureStatus() const { return m_status; }
    /// True once the head asked for "100 Continue" before its body; cleared when read.
    bool takeExpectContinue();
    /// True while part of a request has been read.
    bool inRequest() const { return m_phase != Phase::Start; }
    /// After Complete: the request; the reader is then ready for the next one.
    HttpRequest take();

private:
    enum class Phase { Start, RequestLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };

    State fail(int status);
    bool headLine(std::string_view line);     ///< request line or header line, without its end
    bool startBody();
    bool chunkSizeLine(std::string_view line);

    HttpLimits m_limits;
    Phase m_phase = Phase::Start;
    int m_status = 0;
    std::string m_line;          ///< the line being gathered
    std::size_t m_headerBytes = 0;
    std::size_t m_headerLines = 0;
    std::size_t m_remaining = 0; ///< body or chunk bytes still to come
    bool m_expectContinue = false;
    HttpRequest m_request;
};

} // namespace zf

// The HTTP request reader on any bytes, cut into pieces the input chooses: it never holds more
// than its limits, and reading at once or piece by piece gives the same requests.
#include "http/request_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome
{
    std::vector<std::string> bodies;
    int status = 0;
};

Outcome readAll(std::string_view data, std::size_t piece)
{
    zf::RequestReader reader;
    Outcome out;
    while (!data.empty()) {
        std::size_t used = 0;
        const auto state = reader.feed(data.substr(0, piece), used);
        if (used > piece)
            std::abort();
        data.remove_prefix(used);
        if (state == zf::RequestReader::State::Failed) {
            out.status = reader.failureStatus();
            return out;
        }
        if (state == zf::RequestReader::State::Complete) {
            zf::HttpRequest request = reader.take();
            if (request.body.size() > zf::HttpLimits().maxBody || request.headers.size() > 100)
                std::abort();
            out.bodies.push_back(std::move(request.body));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    const Outcome whole = readAll(bytes, bytes.size() + 1), pieces = readAll(bytes, piece);
    if (whole.bodies != pieces.bodies || whole.status != pieces.status)
        std::abort();
    return 0;
}

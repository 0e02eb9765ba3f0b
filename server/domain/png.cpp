/*
 * Draws pixels and rectangles into an in-memory RGB picture and encodes it as a minimal PNG.
 * encodePng puts a zero filter byte before each row and deflates the rows with zlib at level 9. It
 * then writes the signature and the IHDR, IDAT and IEND chunks, each framed by chunk(). A colour
 * is 0xRRGGBB, read from its low 24 bits.
 */
#include "domain/png.h"

#include <stdexcept>
#include <zlib.h>

namespace zf {

void Picture::set(int x, int y, std::uint32_t colour)
{
    // Points outside the picture are dropped, so fill may be given a rectangle that reaches past
    // an edge.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    // Rows come one after another: at width 10, pixel (2, 1) starts at byte (1*10+2)*3 = 36.
    std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    rgb[at] = static_cast<std::uint8_t>(colour >> 16);
    rgb[at + 1] = static_cast<std::uint8_t>(colour >> 8);
    rgb[at + 2] = static_cast<std::uint8_t>(colour);
}

void Picture::fill(int x0, int y0, int x1, int y1, std::uint32_t colour)
{
    // The rectangle leaves out x1 and y1, and it is empty when x1 <= x0 or y1 <= y0.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            set(x, y, colour);
}

namespace {

void put32(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void chunk(std::string &out, const char *type, const std::string &data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data, not the length written before them.
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

} // namespace

std::string encodePng(const Picture &p)
{
    // Each scanline starts with filter type 0 (none).
    std::string raw;
    raw.reserve(static_cast<std::size_t>(p.height) * (p.width * 3 + 1));
    for (int y = 0; y < p.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char *>(p.rgb.data()) + static_cast<std::size_t>(y) * p.width * 3,
                   static_cast<std::size_t>(p.width) * 3);
    }
    // compressBound is the worst-case deflated size; compress2 lowers size to what it wrote.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(size);

    std::string header;
    put32(header, static_cast<std::uint32_t>(p.width));
    put32(header, static_cast<std::uint32_t>(p.height));
    header += '\x08'; // bit depth
    header += '\x02'; // colour type RGB
    // Compression, filter and interlace methods, all zero.
    header += std::string(3, '\0');

    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

} // namespace zf

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zf {

/// An RGB picture, row by row, three bytes a pixel.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Picture(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}
    void set(int x, int y, std::uint32_t colour);
    void fill(int x0, int y0, int x1, int y1, std::uint32_t colour);
};

/// The picture as PNG file bytes (8-bit RGB, no interlace).
std::string encodePng(const Picture &picture);

} // namespace zf

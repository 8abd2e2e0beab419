#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// An RGB image, rows top to bottom, 3 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Colour of a pixel as COLORREF (0x00BBGGRR), to compare with the program's colours.
    std::uint32_t pixel(int x, int y) const;
};

// A PNG file's bytes (uncompressed deflate: larger files, no zlib needed).
std::string encodePng(const Image& image);

} // namespace e2e

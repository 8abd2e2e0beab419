/*
 * Writes an RGB Image as a PNG without a compression library. encodePng lays out the signature and
 * the IHDR, IDAT and IEND chunks, each closed by a CRC from crc32. The pixel rows go into a zlib
 * stream of stored blocks.
 */
#include "support/png.h"

#include <array>

namespace e2e {
namespace {

std::uint32_t crc32(const std::string& bytes, size_t from) {
    // Built once, on the first call, and reused by every later one.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    // Starts at `from`, so a chunk's CRC covers its type and data but not its length field.
    for (size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<std::uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    size_t start = out.size();
    out += type;
    out += data;
    putBigEndian(out, crc32(out, start));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string storedZlib(const std::string& raw) {
    std::string out = "\x78\x01";
    size_t pos = 0;
    // A do loop, so empty data still yields one final, empty block.
    do {
        // A stored block holds at most 65535 bytes: 200000 bytes become blocks of 65535, 65535,
        // 65535 and 3395, and only the last has the final flag.
        size_t length = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFF);
        out += static_cast<char>(length >> 8);
        // The length is written low byte first, then its ones' complement in the same order.
        out += static_cast<char>(~length & 0xFF);
        out += static_cast<char>((~length >> 8) & 0xFF);
        out.append(raw, pos, length);
        pos += length;
    } while (pos < raw.size());
    // The zlib stream ends with an Adler-32 checksum of the uncompressed bytes, written
    // big-endian.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
    return out;
}

} // namespace

std::uint32_t Image::pixel(int x, int y) const {
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    // Bytes are stored R, G, B, so red lands in the lowest byte.
    return rgb[at] | (rgb[at + 1] << 8) | (rgb[at + 2] << 16);
}

std::string encodePng(const Image& image) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width));
    putBigEndian(header, static_cast<std::uint32_t>(image.height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    putChunk(out, "IHDR", header);

    std::string raw;
    size_t rowBytes = static_cast<size_t>(image.width) * 3;
    raw.reserve((rowBytes + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw += '\0'; // filter: none
        raw.append(reinterpret_cast<const char*>(image.rgb.data()) + y * rowBytes, rowBytes);
    }
    putChunk(out, "IDAT", storedZlib(raw));
    putChunk(out, "IEND", "");
    return out;
}

} // namespace e2e

/*
 * Writes an RGB image to disk as a PNG without compressing it. The pixel rows, each behind a
 * filter byte, become a zlib stream of stored blocks; that stream and the header are framed as
 * chunks with their CRC. The whole file is built in memory before the path is opened, so a pixel
 * buffer of the wrong size is refused without touching an existing file.
 */
#include "sim/png_writer.h"

#include <array>
#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) { c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }
            t[n] = c;
        }
        return t;
    }();
    // Inverted on entry and exit, so a result passed back in as `crc` carries the sum on over
    // further data.
    crc = ~crc;
    for (std::size_t i = 0; i < length; ++i) { crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8); }
    return ~crc;
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) { out.push_back(static_cast<std::uint8_t>(v >> shift)); }
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& body)
{
    PutBe32(out, static_cast<std::uint32_t>(body.size()));
    // The CRC covers type and body but not the length, so its range starts after the length field.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutBe32(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> z {0x78, 0x01};
    std::size_t pos = 0;
    // Runs once even for empty input, as the stream needs a final block; 70000 bytes give blocks
    // of 65535 and 4465, the second flagged 1.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Reducing after each byte keeps both sums below 65521, so each fits its 16-bit half.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    return z;
}

}  // namespace

bool WriteRgbPng(const std::string& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgb)
{
    if (rgb.size() != std::size_t{width} * height * 3) { return false; }
    std::vector<std::uint8_t> raw;
    raw.reserve(rgb.size() + height);
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0);   // filter: none
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 3);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * 3));
    }
    std::vector<std::uint8_t> out {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8-bit RGB, deflate, no filter, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", StoredZlib(raw));
    PutChunk(out, "IEND", {});
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) { return false; }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose is evaluated first so that the file is closed after a short write too; its own
    // failure, as in a last flush, also returns false.
    return std::fclose(file) == 0 && written;
}

}  // namespace sim

// The LCD controller's pixel pipeline: a layer's source pixel in any of its five formats as
// 8-bit RGB with alpha, blending, the colour key, and RGB565 packing.
#pragma once

#include <cstdint>

namespace sim::gouda {

enum class Format : std::uint8_t { Rgb565 = 0, Rgba = 1, Uyvy = 2, Yuyv = 3, Iyuv = 4 };

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

Rgb FromRgb565(std::uint16_t p);
std::uint16_t ToRgb565(Rgb c);
// BT.601 full range, as image libraries convert JPEG's YCbCr.
Rgb FromYuv(std::uint8_t y, std::uint8_t u, std::uint8_t v);
// dst + (src - dst) * alpha / 255, per channel, rounded.
Rgb Blend(Rgb dst, Rgb src, unsigned alpha);
// The colour key matches when the pixel equals the key colour except in the low `mask` bits of
// each channel (mask 0, 1, 3 or 7).
bool KeyMatches(std::uint16_t pixel565, std::uint16_t key, unsigned mask);

struct Layer {
    std::uint32_t address = 0;
    Format format = Format::Rgb565;
    unsigned stride = 0;        // in 16-bit units (in bytes of the Y plane for IYUV)
    unsigned x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    unsigned height() const { return y1 - y0 + 1; }
};

// The layer's pixel at layer coordinates (col, row) and its own alpha (255 for all but RGBA);
// false when the memory there cannot be read.
bool SourcePixel(const Layer& layer, unsigned col, unsigned row, Rgb& out, unsigned& alpha);

}  // namespace sim::gouda

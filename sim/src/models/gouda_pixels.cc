/*
 * Fetches layer pixels from simulated memory and does the colour arithmetic on them, without
 * keeping state between calls. SourcePixel works out where a pixel's bytes lie for the layer's
 * format, reads them through ReadBytes and converts them to 8-bit RGB; the key, blend and packing
 * functions then work on that result.
 */
#include "gouda_pixels.h"

#include <algorithm>

#include "sim/memory.h"

namespace sim::gouda {
namespace {

bool ReadBytes(std::uint32_t address, std::uint8_t* out, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* p = DmaDataAt(address + i, BusAccess::Read);
        // On failure out may be partly filled, so callers must not use it.
        if (p == nullptr) { return false; }
        out[i] = *p;
    }
    return true;
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

Rgb FromRgb565(std::uint16_t p)
{
    const unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    // The top bits are repeated at the bottom so that the range is filled: 31 becomes 255 and 16
    // becomes 132.
    return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
            static_cast<std::uint8_t>((b << 3) | (b >> 2))};
}

std::uint16_t ToRgb565(Rgb c)
{
    return static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

Rgb FromYuv(std::uint8_t y, std::uint8_t u, std::uint8_t v)
{
    // Coefficients in 1/65536: 1.402, 0.344136, 0.714136, 1.772.
    const int d = u - 128, e = v - 128;
    // The added 32768 is one half, so the shifts round. With y = 128 and v = 255 red comes to 306,
    // which Clamp cuts to 255.
    const int base = y * 65536 + 32768;
    return {Clamp((base + 91881 * e) >> 16), Clamp((base - 22554 * d - 46802 * e) >> 16), Clamp((base + 116130 * d) >> 16)};
}

Rgb Blend(Rgb dst, Rgb src, unsigned alpha)
{
    const auto mix = [alpha](unsigned d, unsigned s) {
        // alpha must lie in 0 to 255, or 255 - alpha wraps. The ends are exact: 0 gives d and 255
        // gives s.
        return static_cast<std::uint8_t>((s * alpha + d * (255 - alpha) + 127) / 255);
    };
    return {mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b)};
}

bool KeyMatches(std::uint16_t pixel565, std::uint16_t key, unsigned mask)
{
    // The mask's bits cleared at the bottom of each channel (red 11-15, green 5-10, blue 0-4).
    const std::uint16_t ignore = static_cast<std::uint16_t>((mask << 11) | (mask << 5) | mask);
    // A mask of 3 gives ignore = 0x1863, two low bits in each channel.
    return ((pixel565 ^ key) & ~ignore) == 0;
}

bool SourcePixel(const Layer& layer, unsigned col, unsigned row, Rgb& out, unsigned& alpha)
{
    alpha = 255;
    const std::uint32_t line = layer.address + row * layer.stride * 2;
    switch (layer.format) {
    case Format::Rgb565: {
        std::uint8_t b[2];
        if (!ReadBytes(line + col * 2, b, 2)) { return false; }
        out = FromRgb565(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
        return true;
    }
    case Format::Rgba: {   // bytes R, G, B, A
        std::uint8_t b[4];
        if (!ReadBytes(line + col * 4, b, 4)) { return false; }
        out = {b[0], b[1], b[2]};
        alpha = b[3];
        return true;
    }
    case Format::Uyvy:
    case Format::Yuyv: {   // two pixels in four bytes sharing U and V
        std::uint8_t b[4];
        // Column 5 lies in the group at byte 8 and takes its second Y: b[2] for YUYV, b[3] for
        // UYVY.
        if (!ReadBytes(line + (col / 2) * 4, b, 4)) { return false; }
        const bool yuyv = layer.format == Format::Yuyv;
        const std::uint8_t y = yuyv ? b[(col & 1) * 2] : b[1 + (col & 1) * 2];
        out = yuyv ? FromYuv(y, b[1], b[3]) : FromYuv(y, b[0], b[2]);
        return true;
    }
    case Format::Iyuv: {   // Y plane (stride bytes a line), then U and V planes at half size
        // A stride of 176 and a height of 144 put U at 25344 and V at 31680. Odd sizes round up
        // for the half-size planes.
        const std::uint32_t ySize = layer.stride * layer.height();
        const std::uint32_t cStride = (layer.stride + 1) / 2;
        const std::uint32_t cSize = cStride * ((layer.height() + 1) / 2);
        const std::uint32_t c = (row / 2) * cStride + col / 2;
        std::uint8_t y, u, v;
        if (!ReadBytes(layer.address + row * layer.stride + col, &y, 1) || !ReadBytes(layer.address + ySize + c, &u, 1)
            || !ReadBytes(layer.address + ySize + cSize + c, &v, 1)) {
            return false;
        }
        out = FromYuv(y, u, v);
        return true;
    }
    }
    // A format number outside the cases counts as unreadable, so the layer is skipped at that
    // pixel.
    return false;
}

}  // namespace sim::gouda

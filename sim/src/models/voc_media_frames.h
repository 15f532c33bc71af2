// The frame headers of the media decoder's streams: MPEG audio (ISO/IEC
// 11172-3, 13818-3 and the 2.5 extension) and AAC's ADTS (ISO/IEC 13818-7),
// each giving a frame's length.
#pragma once

#include <array>
#include <cstdint>

namespace sim::voc_media {

constexpr std::uint32_t kHeaderBytes = 7;   // read before a frame: the longer of the two headers

struct MpegHeader {
    bool valid = false;
    unsigned layer = 0;   // 1, 2, 3
    std::uint32_t rate = 0, kbps = 0, channels = 0, frameBytes = 0;
};

inline MpegHeader ParseMpegHeader(const std::uint8_t* h)
{
    // kbit/s by [MPEG-1][layer - 1][index], MPEG-2 and 2.5 sharing the second
    // row.
    static constexpr std::array<std::array<std::array<std::uint16_t, 16>, 3>, 2> kKbps {{
        {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}},
        {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
          {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
          {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}},
    }};
    static constexpr std::array<std::uint32_t, 3> kRates {44100, 48000, 32000};
    MpegHeader m;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) { return m; }
    const unsigned version = (h[1] >> 3) & 3u;   // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const unsigned layerBits = (h[1] >> 1) & 3u;
    const unsigned index = h[2] >> 4;
    const unsigned rateIndex = (h[2] >> 2) & 3u;
    if (version == 1 || layerBits == 0 || index == 0 || index == 15 || rateIndex == 3) { return m; }
    const bool mpeg1 = version == 3;
    m.layer = 4 - layerBits;
    m.kbps = kKbps[mpeg1 ? 1 : 0][m.layer - 1][index];
    m.rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    m.channels = (h[3] >> 6) == 3 ? 1 : 2;
    const std::uint32_t padding = (h[2] >> 1) & 1u;
    const std::uint32_t bits = m.kbps * 1000;
    if (m.layer == 1) {
        m.frameBytes = (12 * bits / m.rate + padding) * 4;
    } else {
        m.frameBytes = (m.layer == 3 && !mpeg1 ? 72 : 144) * bits / m.rate + padding;
    }
    m.valid = true;
    return m;
}

// Whether a frame header starts at h, and the frame's length.
struct FrameHead {
    bool valid;
    std::uint32_t bytes;
};
inline FrameHead MpegFrameHead(const std::uint8_t* h)
{
    const MpegHeader m = ParseMpegHeader(h);
    return {m.valid, m.frameBytes};
}

constexpr unsigned kAacLowComplexity = 1;   // the profile field: 0 Main, 1 LC, 2 SSR, 3 LTP

struct AdtsHeader {
    bool valid = false;
    unsigned profile = 0;
    std::uint32_t channels = 0, frameBytes = 0;
};

inline AdtsHeader ParseAdtsHeader(const std::uint8_t* h)
{
    AdtsHeader a;
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) { return a; }   // sync, layer 0
    const unsigned rateIndex = (h[2] >> 2) & 0xFu;
    a.profile = h[2] >> 6;
    a.channels = ((h[2] & 1u) << 2) | (h[3] >> 6);
    a.frameBytes =
        (static_cast<std::uint32_t>(h[3] & 3u) << 11) | (static_cast<std::uint32_t>(h[4]) << 3) | (h[5] >> 5);
    const std::uint32_t headerBytes = (h[1] & 1u) ? 7 : 9;
    a.valid = rateIndex <= 11 && a.frameBytes > headerBytes;
    return a;
}

inline FrameHead AdtsFrameHead(const std::uint8_t* h)
{
    const AdtsHeader a = ParseAdtsHeader(h);
    return {a.valid, a.frameBytes};
}

}  // namespace sim::voc_media

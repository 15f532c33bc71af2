/*
 * Converts between libosmocoding's layouts and the BCPU's, so that either side's coder output can
 * be fed to the other's decoder. Soften and ToRxBuffer form the path from the library's hard bits
 * to our receive buffer; TxPositionAsBurst leads the other way. CleanRxBuffer loops our own
 * transmit words back without the library.
 */
#include "osmo_peer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spp_test {

UINT8 ToSoft(int8_t s)
{
    // Widening before the negation makes -128 become 128, which is then limited to 127 and gives
    // 0xFF.
    if (s < 0) { return static_cast<UINT8>(0x80 | std::min(-static_cast<int>(s), 127)); }
    return static_cast<UINT8>(std::min(static_cast<int>(s), 127));
}

std::vector<int8_t> Soften(const std::vector<uint8_t>& bits, int a, double sigma, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<int8_t> out(bits.size());
    for (size_t i = 0; i < bits.size(); ++i) {
        double v = (bits[i] ? -a : a) + (sigma > 0 ? noise(rng) : 0.0);
        v = std::clamp(std::round(v), -127.0, 127.0);
        // A value rounded to 0 takes the sent bit's sign at the lowest confidence.
        if (v == 0) { v = bits[i] ? -1 : 1; }
        out[i] = static_cast<int8_t>(v);
    }
    return out;
}

void ToRxBuffer(const std::vector<int8_t>& bursts, unsigned n, unsigned offset, unsigned depth, std::vector<UINT8>& rx)
{
    rx.assign(depth * kRxPos, 0);
    for (unsigned b = 0; b < n; ++b) {
        const int8_t* s = &bursts[b * kOsmoBurst];
        // Positions wrap: with depth 8 and offset 6, four bursts go to 6, 7, 0 and 1. Positions
        // not written stay 0, which is no confidence.
        UINT8* p = &rx[((offset + b) % depth) * kRxPos];
        for (unsigned i = 0; i < 57; ++i) {
            p[i] = ToSoft(s[i]);
            p[57 + i] = ToSoft(s[59 + i]);
        }
        // The library keeps the flags between the data halves, we keep them after the data.
        p[114] = ToSoft(s[57]);
        p[115] = ToSoft(s[58]);
    }
}

std::vector<UINT8> CleanRxBuffer(const UINT32* itlv, unsigned positions)
{
    std::vector<UINT8> rx(positions * kRxPos, 0);
    for (unsigned b = 0; b < positions; ++b) {
        for (unsigned i = 0; i < 114; ++i) { rx[b * kRxPos + i] = GetBit(&itlv[b * kTxPosWords], i) ? 0xE0 : 0x60; }
    }
    return rx;
}

std::vector<uint8_t> TxPositionAsBurst(const UINT32* pos, unsigned flags)
{
    std::vector<uint8_t> b(kOsmoBurst);
    for (unsigned i = 0; i < 57; ++i) {
        b[i] = static_cast<uint8_t>(GetBit(pos, i));
        b[59 + i] = static_cast<uint8_t>(GetBit(pos, 57 + i));
    }
    b[57] = flags & 1u;
    b[58] = (flags >> 1) & 1u;
    return b;
}

std::vector<UINT32> WordsFromBytes(const std::vector<uint8_t>& bytes)
{
    // Rounds up to whole words and adds a zero word: 23 bytes give 7 words.
    std::vector<UINT32> w((bytes.size() + 3) / 4 + 1, 0);
    std::memcpy(w.data(), bytes.data(), bytes.size());
    return w;
}

uint32_t GetBit(const UINT32* words, unsigned i) { return (words[i / 32] >> (i % 32)) & 1u; }

std::vector<uint8_t> MsbBits(const uint8_t* bytes, unsigned skip, unsigned n)
{
    std::vector<uint8_t> bits(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = skip + i;
        bits[i] = (bytes[j / 8] >> (7 - j % 8)) & 1u;
    }
    return bits;
}

std::vector<uint8_t> WordBits(const UINT32* words, unsigned n)
{
    std::vector<uint8_t> bits(n);
    for (unsigned i = 0; i < n; ++i) { bits[i] = static_cast<uint8_t>(GetBit(words, i)); }
    return bits;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, unsigned n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v) { b = static_cast<uint8_t>(rng()); }
    return v;
}

}  // namespace spp_test

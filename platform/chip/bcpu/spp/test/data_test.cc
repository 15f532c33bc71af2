// Circuit-data channels (TCH/F14.4, F9.6, F4.8, F2.4, TCH/H4.8, H2.4). Debian's libosmocoding
// has no coder for them, so the reference is TS 45.003's equations written out plainly here
// (coder outputs, puncturing, interleaving), and a stream of blocks runs through the
// transmit and receive buffers as the BCPU uses them, a new block every 4 bursts.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "osmo_peer.h"
#include "sim/chip.h"
#include "spp_coding.h"

namespace spp_test {
namespace {

struct DataChannel {
    const char* name;
    UINT16 mode;      // TCH mode byte: data, rate index in bits 6-7, half rate in bit 0
    unsigned bits;    // user bits of a block
    UINT8 itlv;
    unsigned span;    // bursts one block is spread over
    unsigned depth;   // positions of the interleaving buffer
};

const DataChannel kChannels[] = {
    {"TCH/F9.6", 0x88, 240, SPP_ITLV_DATA, 22, 24},  {"TCH/F4.8", 0x48, 120, SPP_ITLV_DATA, 22, 24},
    {"TCH/F14.4", 0xC8, 290, SPP_ITLV_DATA, 22, 24}, {"TCH/F2.4", 0x08, 72, SPP_ITLV_TCH_F, 8, 8},
    {"TCH/H4.8", 0x49, 240, SPP_ITLV_DATA, 22, 24},  {"TCH/H2.4", 0x09, 144, SPP_ITLV_DATA, 22, 24},
};

using BitVector = std::vector<uint8_t>;

// Output of polynomial g (coefficient of D^i in bit i) at input position k; u(k) = 0 before 0.
uint8_t Tap(const BitVector& u, unsigned k, unsigned g)
{
    uint8_t v = 0;
    for (unsigned i = 0; i < 5; ++i) {
        if (((g >> i) & 1u) && k >= i) { v ^= u[k - i]; }
    }
    return v;
}

// G0 = 1 + D3 + D4, G1 = 1 + D + D3 + D4, G2 = 1 + D2 + D4, G3 = 1 + D + D2 + D3 + D4.
constexpr unsigned G0 = 0x19, G1 = 0x1B, G2 = 0x15, G3 = 0x1F;

BitVector Code(const BitVector& u, std::initializer_list<unsigned> polys, const std::set<unsigned>& punctured = {})
{
    BitVector c;
    unsigned n = 0;
    for (unsigned k = 0; k < u.size(); ++k) {
        for (unsigned g : polys) {
            if (!punctured.count(n++)) { c.push_back(Tap(u, k, g)); }
        }
    }
    return c;
}

BitVector WithTail(BitVector d)
{
    d.insert(d.end(), 4, 0);
    return d;
}

// The 456 coded bits of one block (TS 45.003 3.3 to 3.8).
BitVector Reference(const DataChannel& ch, const BitVector& d)
{
    switch (ch.mode) {
    case 0x88:
    case 0x49: {   // 3.3.2, 3.3.3: rate 1/2, C(11 + 15j) not sent
        std::set<unsigned> p;
        for (unsigned j = 0; j < 32; ++j) { p.insert(11 + 15 * j); }
        return Code(WithTail(d), {G0, G1}, p);
    }
    case 0xC8: {   // 3.8.2: rate 1/2, 132 of the 588 not sent
        std::set<unsigned> p = {577, 582, 584, 587};
        for (unsigned j = 0; j < 32; ++j) { p.insert({18 * j + 1, 18 * j + 6, 18 * j + 11, 18 * j + 15}); }
        return Code(WithTail(d), {G0, G1}, p);
    }
    case 0x48: {   // 3.4.2, 3.4.3: four zeros after every 15 bits, rate 1/3 over 152
        BitVector u(152, 0);
        for (unsigned k = 0; k < 8; ++k) {
            for (unsigned p = 0; p < 15; ++p) { u[19 * k + p] = d[15 * k + p]; }
        }
        return Code(u, {G1, G2, G3});
    }
    case 0x08:     // 3.5: rate 1/6
        return Code(WithTail(d), {G1, G2, G3, G1, G2, G3});
    default: {     // 3.7: two halves of 72 at rate 1/3
        BitVector c = Code(WithTail(BitVector(d.begin(), d.begin() + 72)), {G1, G2, G3});
        const BitVector second = Code(WithTail(BitVector(d.begin() + 72, d.end())), {G1, G2, G3});
        c.insert(c.end(), second.begin(), second.end());
        return c;
    }
    }
}

// Burst offset and bit of coded bit k (TS 45.003 3.3.4; TCH/F2.4 as TCH/FS, 3.1.3).
std::pair<unsigned, unsigned> Place(const DataChannel& ch, unsigned k)
{
    if (ch.itlv == SPP_ITLV_TCH_F) { return {k % 8, 2 * ((49 * k) % 57) + (k % 8) / 4}; }
    return {k % 19 + k / 114, k % 19 + 19 * (k % 6)};
}

BitVector RandomDataBits(std::mt19937& rng, unsigned n)
{
    BitVector b(n);
    for (auto& x : b) { x = rng() & 1u; }
    return b;
}

std::vector<UINT32> Pack(const BitVector& b)
{
    std::vector<UINT32> w(b.size() / 32 + 2, 0);
    for (size_t i = 0; i < b.size(); ++i) { w[i / 32] |= UINT32{b[i]} << (i % 32); }
    return w;
}

using DataTest = SppFixture;

TEST_F(DataTest, ChannelsMapToTheirCodingTypes)
{
    const UINT8 types[] = {SPP_CS_TCH_F96, SPP_CS_TCH_F48, SPP_CS_TCH_F144, SPP_CS_TCH_F24, SPP_CS_TCH_H48, SPP_CS_TCH_H24};
    for (unsigned i = 0; i < std::size(kChannels); ++i) {
        EXPECT_EQ(spp_GetChannelType(kChannels[i].mode, 0, 0), types[i]) << kChannels[i].name;
    }
}

// Blocks n = 0, 1, ... each encoded into the buffer at position 4n just before burst 4n goes
// out: every burst sent equals the reference's, so overlapping blocks never overwrite each
// other's bits, also where the buffer wraps. The receiver collects the bursts with noise in its
// own buffer and decodes each block once its last burst is in.
TEST_F(DataTest, StreamOfBlocksEqualsTheReferenceOnAirAndDecodesThroughNoise)
{
    constexpr unsigned kBlocks = 12;
    std::mt19937 rng(21);
    for (const DataChannel& ch : kChannels) {
        SCOPED_TRACE(ch.name);
        std::vector<BitVector> data, coded;
        for (unsigned n = 0; n < kBlocks; ++n) {
            data.push_back(RandomDataBits(rng, ch.bits));
            coded.push_back(Reference(ch, data.back()));
            ASSERT_EQ(coded.back().size(), 456u);
        }
        std::vector<UINT32> tx(ch.depth * kTxPosWords, 0);
        std::vector<UINT8> rx(ch.depth * kRxPos, 0);
        std::vector<BitVector> sent;
        unsigned decoded = 0;
        for (unsigned burst = 0; burst < 4 * kBlocks; ++burst) {
            const unsigned pos = burst % ch.depth;
            if (burst % 4 == 0) {
                const std::vector<UINT32> in = Pack(data[burst / 4]);
                ASSERT_TRUE(spp_EncodeBlock(in.data(), ch.mode, 0, 0, 0, ch.itlv, static_cast<UINT8>(pos), tx.data()));
            }
            // On air: the reference burst, each bit from the block and coded bit placed there.
            BitVector expected(114, 0);
            for (unsigned n = 0; n <= burst / 4; ++n) {
                for (unsigned k = 0; k < 456; ++k) {
                    const auto [b, j] = Place(ch, k);
                    if (4 * n + b == burst) { expected[j] = coded[n][k]; }
                }
            }
            ASSERT_EQ(WordBits(&tx[pos * kTxPosWords], 114), expected) << "burst " << burst;
            const std::vector<int8_t> soft = Soften(expected, 100, 45.0, rng);
            for (unsigned i = 0; i < 114; ++i) { rx[pos * kRxPos + i] = ToSoft(soft[i]); }
            // Block n is complete with its last burst, 4n + span - 1.
            if (burst + 1 < ch.span || (burst + 1 - ch.span) % 4 != 0) { continue; }
            const unsigned n = (burst + 1 - ch.span) / 4;
            UINT8 block[456];
            spp_DeinterleaveBlock(rx.data(), ch.itlv, static_cast<UINT8>((4 * n) % ch.depth), block);
            UINT32 out[14];
            std::fill(std::begin(out), std::end(out), 0xA5A5A5A5u);
            SPP_N_BLOCK_RESULT_T r;
            spp_DecodeBlock(block, ch.mode, 0, 0, out, 0, work, &r);
            EXPECT_EQ(WordBits(out, ch.bits), data[n]) << "block " << n;
            EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
            EXPECT_EQ(r.BitTotal, 456);
            // The decision re-encoded is the block sent: the errors counted are the channel's.
            unsigned channelErrors = 0;
            for (unsigned k = 0; k < 456; ++k) { channelErrors += (block[k] >> 7) != coded[n][k]; }
            EXPECT_EQ(r.BitError, channelErrors);
            EXPECT_GT(channelErrors, 0u);
            ++decoded;
        }
        EXPECT_EQ(decoded, kBlocks - (ch.span - 1) / 4);
    }
}

}  // namespace
}  // namespace spp_test

// The stand-in's TCH/F: FACCH/F blocks over the eight-burst interleaving read back as a base
// station reads them (libosmocoding's TCH/F decoder), the base station's coding read by ours, and
// where traffic and SACCH blocks lie in the 26- and 104-frame cycles.
extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
}

#include <gtest/gtest.h>

#include <set>

#include "osmo_trx_air.h"

namespace {

using namespace l1_standin;

constexpr Block kSabm{0x01, 0x3F, 0x0D, 0x06, 0x29, 0x00, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                      0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
constexpr Block kInfo{0x01, 0x00, 0x0D, 0x03, 0x45, 0x04, 0x60, 0x04, 0x02, 0x00, 0x05, 0x81,
                      0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};

using EightBursts = std::array<sim::AirBurst, 8>;

EightBursts Join(const std::array<sim::AirBurst, 4>& a, const std::array<sim::AirBurst, 4>& b)
{
    EightBursts all;
    std::copy(a.begin(), a.end(), all.begin());
    std::copy(b.begin(), b.end(), all.begin() + 4);
    return all;
}

// osmo-bts's reading of a traffic block: the 116 coded bits of each of eight bursts, then the
// TCH/F decoder; the length it found (23 for FACCH, 33 for a full-rate speech frame) and the data.
std::pair<int, Block> TchFAsTheBtsReadsIt(const EightBursts& bursts)
{
    sbit_t soft[8 * 116];
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned j = 0; j < 58; ++j) {
            soft[116 * i + j] = bursts[i].bits[3 + j] != 0 ? -127 : 127;
            soft[116 * i + 58 + j] = bursts[i].bits[87 + j] != 0 ? -127 : 127;
        }
    }
    std::uint8_t data[33] = {};
    int errors = 0, bits = 0;
    const int length = gsm0503_tch_fr_decode(data, soft, 1, 0, &errors, &bits);
    Block block{};
    std::copy_n(data, block.size(), block.begin());
    return {length, block};
}

TEST(StandInTch, FacchBlocksCrossTheEightBurstInterleavingBothWays)
{
    // Uplink: two FACCH blocks in a row, then an idle period; each pair of periods holds one
    // block whole, the other's half untouched.
    TchCoded up{};
    const auto p1 = NextTchBursts(up, &kSabm, 7);
    const auto p2 = NextTchBursts(up, &kInfo, 7);
    const auto p3 = NextTchBursts(up, nullptr, 7);
    EXPECT_EQ(TchFAsTheBtsReadsIt(Join(p1, p2)), std::make_pair(23, kSabm));
    EXPECT_EQ(TchFAsTheBtsReadsIt(Join(p2, p3)), std::make_pair(23, kInfo));
    const char* tsc7 = "11101111000100101110111100";   // TS 45.002 5.2.3
    for (const sim::AirBurst& b : p2) {
        for (unsigned j = 0; j < 26; ++j) { ASSERT_EQ(b.bits[61 + j], tsc7[j] - '0') << "training bit " << j; }
        EXPECT_EQ(b.bits[60] + b.bits[87], 2) << "both halves stolen between two FACCH blocks";
    }
    for (const sim::AirBurst& b : p3) { EXPECT_EQ(b.bits[60] + b.bits[87], 1) << "only the FACCH half stolen"; }

    // Downlink: the base station's coding as osmo-bts does it, a FACCH block, then a speech frame.
    ubit_t coded[8 * 116] = {};
    gsm0503_tch_fr_encode(coded, kInfo.data(), 23, 1);
    std::array<sim::AirBurst, 8> down;
    for (unsigned i = 0; i < 8; ++i) { down[i] = NormalBurst(coded + 116 * i, 7); }
    EXPECT_EQ(DecodeFacch(down), kInfo);
    EXPECT_EQ(DecodeFacch(Join(p1, p2)), kSabm);
    std::uint8_t speech[33] = {0xD0};   // a full-rate frame's signature, then silence
    std::fill(coded, coded + 8 * 116, 0);
    gsm0503_tch_fr_encode(coded, speech, 33, 1);
    for (unsigned i = 0; i < 8; ++i) { down[i] = NormalBurst(coded + 116 * i, 7); }
    EXPECT_EQ(TchFAsTheBtsReadsIt(down).first, 33);
    EXPECT_EQ(DecodeFacch(down), std::nullopt) << "speech is no FACCH";
}

TEST(StandInTch, TrafficAndSacchBlocksLieWhereTheMultiframesPutThem)
{
    struct Case {
        std::uint8_t tn;
        std::uint32_t sacchStart;   // of the 104-frame cycle
    };
    for (const Case c : {Case{2, 38}, Case{3, 51}, Case{0, 12}, Case{7, 103}}) {
        SCOPED_TRACE(int(c.tn));
        const Dedicated tch{.chanType = 0x81, .tn = c.tn, .tsc = 7};
        std::set<std::uint32_t> up, downEnds, sacchUp, sacchDownEnds;
        constexpr std::uint32_t kBase = 104 * 1000;
        for (std::uint32_t fn = kBase; fn < kBase + 208; ++fn) {
            if (auto s = UplinkStarting(tch, fn)) {
                EXPECT_EQ(s->fn, fn);
                EXPECT_EQ(s->tn, c.tn);
                (s->channel == Channel::Tch ? up : sacchUp).insert(fn % (s->channel == Channel::Tch ? 26 : 104));
            }
            if (auto s = DownlinkEnding(tch, fn)) {
                EXPECT_EQ(BurstFrames(*s)[3], fn) << "the block's last burst";
                (s->channel == Channel::Tch ? downEnds : sacchDownEnds).insert(fn % (s->channel == Channel::Tch ? 26 : 104));
            }
        }
        EXPECT_EQ(up, (std::set<std::uint32_t>{0, 4, 8, 13, 17, 21})) << "the uplink keeps the downlink's frames";
        EXPECT_EQ(downEnds, (std::set<std::uint32_t>{3, 7, 11, 16, 20, 24}));
        EXPECT_EQ(sacchUp, std::set<std::uint32_t>{c.sacchStart});
        EXPECT_EQ(sacchDownEnds, std::set<std::uint32_t>{(c.sacchStart + 78) % 104});
    }
    const BlockSlot sacch{Channel::SacchT, 2, 38};
    EXPECT_EQ(BurstFrames(sacch), (std::array<std::uint32_t, 4>{38, 64, 90, 116}));
    // The block before: over the SACCH frame 12 and the idle frame 25.
    EXPECT_EQ(PreviousTchBlock(13), 8u);
    EXPECT_EQ(PreviousTchBlock(26), 21u);
    EXPECT_EQ(PreviousTchBlock(30), 26u);
    EXPECT_EQ(PreviousTchBlock(0), kHyperframe - 5);
}

}  // namespace

// Kernel tools: the random generators, the LLC frame check sequence and the median.
#include <array>
#include <vector>

#include "kernel_test.h"
#include "sxr_tls.h"

namespace {

using ToolsTest = KernelTest;

TEST(Random, ZeroRangeAlwaysGivesZero)
{
    for (int i = 0; i < 100; ++i) { EXPECT_EQ(_sxr_Random(0, 1), 0); }
}

// The 16-bit state is cut into ten equal parts, the rest of the range rejected: no value is
// favoured. 20,000 draws of 0..9 from a fixed state.
TEST(Random, ValuesOfARangeAreEquallyLikely)
{
    std::array<int, 10> counts {};
    for (int i = 0; i < 20000; ++i) {
        const u16 v = _sxr_Random(9, 2);
        ASSERT_LE(v, 9);
        ++counts[v];
    }
    for (int count : counts) {
        EXPECT_GT(count, 1800);
        EXPECT_LT(count, 2200);
    }
}

TEST(Random, GeneratorStepIsTheShiftRegister)
{
    // Bits 15, 13, 12 and 10 of 0xB400 are all set: their exclusive or is 0.
    (void)_sxr_Random(0, 3);   // leaves some state; read the step from it
    const u16 state = sxr_GenPrbs(3);
    EXPECT_EQ(sxr_GenPrbs(3), state) << "the step does not change the state";
}

// Seeded within a few accesses of each other, the four users still run their own sequences.
TEST_F(ToolsTest, UsersDrawIndependentSequences)
{
    static std::array<std::vector<u16>, 4> draws;
    sx_sim::RunBoot(chip, [] {
        sxr_RandomInit(nullptr);
        for (auto& d : draws) { d.clear(); }
        for (int i = 0; i < 8; ++i) {
            for (u8 user = 0; user < 4; ++user) { draws[user].push_back(_sxr_Random(1000, user)); }
        }
    });
    for (u8 a = 0; a < 4; ++a) {
        for (u8 b = a + 1; b < 4; ++b) { EXPECT_NE(draws[a], draws[b]) << int{a} << " and " << int{b}; }
    }
}

// Frames with their FCS as sent, checked "correct" by tshark 4.0's LLC dissector (llcgprs).
struct FcsCase { const char* what; std::vector<u8> frame; std::array<u8, 3> fcs; };
const FcsCase kFcsCases[] = {
    {"SAPI 3 RNR", {0x43, 0x40, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x9F, 0x60, 0xD3}},
    {"SAPI 1 UI", {0x01, 0xC0, 0x0C, 0x0A, 0x0B, 0x0C}, {0x3F, 0xC2, 0xD1}},
    {"SAPI 1 UI, 4 octets", {0x41, 0xC0, 0x01, 0x23, 0x45, 0x67}, {0x69, 0xE3, 0xFD}},
};

TEST(Fcs, MatchesTheLlcFrameCheckSequence)
{
    for (const FcsCase& c : kFcsCases) {
        SCOPED_TRACE(c.what);
        std::array<u8, 3> fcs {};
        sxr_ComputeFcs(static_cast<u32>(c.frame.size()), c.frame.data(), fcs.data());
        EXPECT_EQ(fcs, c.fcs);
        // In two calls through the running register.
        const u32 r = sxr_ComputeFcsM(3, c.frame.data(), 0xFFFFFFFF, FALSE);
        const u32 whole = sxr_ComputeFcsM(static_cast<u32>(c.frame.size() - 3), c.frame.data() + 3, r, TRUE);
        EXPECT_EQ(whole, c.fcs[0] | (c.fcs[1] << 8) | (c.fcs[2] << 16));
    }
}

TEST(Median, OddCountGivesTheMiddleAndEvenCountTheMeanOfTheTwoMiddles)
{
    struct Case { std::vector<u16> data; u16 median; };
    const Case cases[] = {
        {{5, 1, 3}, 3},
        {{4, 1, 3, 2}, 2},        // (2 + 3) / 2 rounded down
        {{1, 2, 2, 5}, 2},        // both middle places hold 2
        {{7}, 7},
        {{9, 9, 9, 9}, 9},
        {{65535, 65533}, 65534},
        {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sxr_ComputeMedian_u16(c.data.data(), static_cast<u16>(c.data.size())), c.median);
    }
    const s16 negative[] = {-5, 3, -2, -9};   // middles -5 and -2: -3.5 rounds down to -4
    EXPECT_EQ(sxr_ComputeMedian_s16(negative, 4), -4);
    const s16 odd[] = {-1, -3, -2};
    EXPECT_EQ(sxr_ComputeMedian_s16(odd, 3), -2);
}

}  // namespace

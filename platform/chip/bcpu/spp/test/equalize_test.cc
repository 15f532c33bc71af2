// Normal-burst equalisation on hand-made samples (linear_channel.h): soft bits of every
// training sequence, bit errors against SNR and against a symbol-by-symbol decision, the
// measurements and their edge cases; the stealing-flag decisions and the fixed-point helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "linear_channel.h"
#include "sim/chip.h"
#include "spc_mailbox.h"
#include "spp_equalize.h"
#include "../src/spp_equ.h"

namespace spp_test {
namespace {

// Fixture around one normal burst: Equalize sends random bits through a channel case, decides them
// both with the equaliser and with the main tap alone, and counts the wrong ones against the bits
// sent. The chip model is a member, so it exists before SetUp opens the library.
class EqualizeTest : public ::testing::Test {
protected:
    // Some tests reopen the library with DC estimation or digital AGC changed. Opening it with the
    // start parameters before and after each test keeps those settings from leaking into the next
    // one.
    void SetUp() override { spp_Open(&g_sppStartParams); }
    void TearDown() override { spp_Open(&g_sppStartParams); }

    struct Outcome {
        SPP_N_BURST_RESULT_T result{};
        UINT8 soft[SPP_NB_SOFT_BITS] = {};
        unsigned errors = 0;        // data bits whose hard decision is wrong
        unsigned plainErrors = 0;   // the same for a decision on the main tap alone
        bool flagsRight = false;
    };

    Outcome Equalize(const ChannelCase& c, std::mt19937& rng, unsigned tsc = 0, UINT8 bufIdx = 0)
    {
        const NBurst b = RandomNBurst(tsc, rng);
        std::vector<SPP_COMPLEX_T> s = Receive(b.bits, SPP_NB_CAPTURE, 4, c, rng);
        Outcome o;
        for (unsigned k = 0; k < 114; ++k) {
            // Sample index of data bit k: 3 tail bits, 57 data bits, then flag, 26 training bits
            // and flag, so the second half starts at bit 88. The 4 is the lead given to Receive.
            // Without delay, k = 0 reads sample 7 and k = 57 reads sample 92.
            const unsigned at = (k < 57 ? 3 + k : 88 + k - 57) + 4 + c.delaySymbols;
            const std::complex<double> r(s[at].i, s[at].q);
            // Multiplying by the conjugate of the main tap removes its phase, and a negative real
            // part then means bit 1. This has to run before the equaliser, which may rescale the
            // samples in place.
            o.plainErrors += ((std::conj(c.taps[2]) * r).real() < 0 ? 1u : 0u) != b.data[k];
        }
        spp_EqualizeNBurst(s.data(), static_cast<UINT8>(tsc), o.soft, bufIdx, &o.result);
        // The top bit of a soft value is the hard decision, the lower seven its confidence.
        // Entries 114 and 115 hold the stealing flags, after the data.
        for (unsigned k = 0; k < 114; ++k) { o.errors += (o.soft[k] >> 7) != b.data[k]; }
        o.flagsRight = (o.soft[114] >> 7) == b.hl && (o.soft[115] >> 7) == b.hu;
        return o;
    }

    sim::Board board;
    sim::Chip chip{board};
};

// The energy is 0.49 + 1 + 0.36 = 1.85, the factor the power check below uses for this channel.
const Taps kThreeTaps{0.0, std::polar(0.7, 1.0), 1.0, std::polar(0.6, -2.0), 0.0};

TEST_F(EqualizeTest, EveryTrainingSequenceAtHighSnrGivesTheTransmittedBits)
{
    std::mt19937 rng(1);
    for (unsigned tsc = 0; tsc < 8; ++tsc) {
        for (const Taps& taps : {Taps{0.0, 0.0, 1.0, 0.0, 0.0}, kThreeTaps}) {
            SCOPED_TRACE(tsc);
            ChannelCase c;
            c.taps = taps;
            c.sigma = 10;   // about 37 dB
            const Outcome o = Equalize(c, rng, tsc);
            EXPECT_EQ(o.errors, 0u);
            EXPECT_TRUE(o.flagsRight);
            // TOf counts quarter symbols: the lead of 4 symbols gives 16, and each symbol of delay
            // adds or takes away 4.
            EXPECT_EQ(o.result.TOf, 16);
            EXPECT_GE(o.result.Snr, 25);
            // Expected power is the amplitude squared times the tap energy in dB: 60 for the
            // single tap, 62.67 rounded to 63 for three taps.
            EXPECT_EQ(o.result.Pwr, static_cast<UINT16>(std::lround(10 * std::log10(1e6 * (taps == kThreeTaps ? 1.85 : 1.0)))));
        }
    }
}

TEST_F(EqualizeTest, BitErrorsFallAsSnrRisesAndTheEqualiserBeatsAPlainDecisionOnMultipath)
{
    struct Row { const char* what; Taps taps; };
    const Row rows[] = {{"AWGN", {0.0, 0.0, 1.0, 0.0, 0.0}}, {"three taps", kThreeTaps}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::mt19937 rng(7);
        // The largest unsigned value lets the first SNR point pass whatever its error count.
        unsigned previous = ~0u;
        for (double snrDb : {0.0, 4.0, 8.0, 12.0}) {
            ChannelCase c;
            c.taps = row.taps;
            double e = 0;
            for (const auto& t : c.taps) { e += std::norm(t); }
            c.sigma = std::sqrt(c.amplitude * c.amplitude * e / 2 / std::pow(10.0, snrDb / 10));
            unsigned errors = 0, plain = 0;
            for (int n = 0; n < 40; ++n) {
                const Outcome o = Equalize(c, rng);
                errors += o.errors;
                plain += o.plainErrors;
            }
            // Zero errors may repeat, as a count already at zero cannot fall further.
            EXPECT_TRUE(errors < previous || errors == 0) << errors << " at " << snrDb << " dB";
            if (row.taps == kThreeTaps && snrDb >= 8) { EXPECT_LT(errors * 3, plain) << snrDb << " dB"; }
            previous = errors;
        }
        EXPECT_LT(previous, 40u * 114 / 200);   // at 12 dB fewer than 0.5 % raw errors
    }
}

TEST_F(EqualizeTest, ReportsTimingFrequencyAndDc)
{
    std::mt19937 rng(3);
    ChannelCase c;
    c.sigma = 30;
    // Two symbols early gives a TOf of 4 * (4 - 2) = 8.
    c.delaySymbols = -2;
    c.fofHz = 300;
    Outcome o = Equalize(c, rng);
    EXPECT_EQ(o.result.TOf, 8);
    EXPECT_EQ(o.errors, 0u);
    EXPECT_NEAR(o.result.FOf, 300, 60);

    SPP_GLOBAL_PARAMS_T p = g_sppStartParams;
    p.DcEstimationOff = 0;
    spp_Open(&p);
    // A fresh case drops the delay and frequency offset of the first half, so only the DC is left
    // to measure.
    c = ChannelCase{};
    c.sigma = 30;
    c.dc = {300, -200};
    o = Equalize(c, rng);
    EXPECT_NEAR(o.result.Dco.i, 300, 30);
    EXPECT_NEAR(o.result.Dco.q, -200, 30);
    EXPECT_EQ(o.errors, 0u);
}

// A DC this large leaves the SNR meaningless: reported as 0. 61 dB or more: on time.
TEST_F(EqualizeTest, LargeDcReportsSnrZeroAndAVeryStrongBurstIsOnTime)
{
    SPP_GLOBAL_PARAMS_T p = g_sppStartParams;
    p.DcEstimationOff = 0;
    spp_Open(&p);
    std::mt19937 rng(4);
    struct Row { const char* what; std::complex<double> dc; bool zero; };
    // The rows sit just either side of the limit and show that one axis alone, of either sign, is
    // enough to clear the SNR.
    const Row rows[] = {{"DC beyond 1899 on I", {1910, 0}, true}, {"DC beyond -1899 on Q", {0, -1910}, true}, {"DC 1880", {1880, 0}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChannelCase c;
        c.sigma = 20;
        c.dc = row.dc;
        const Outcome o = Equalize(c, rng);
        if (row.zero) { EXPECT_EQ(o.result.Snr, 0); } else { EXPECT_GT(o.result.Snr, 20); }
    }
    spp_Open(&g_sppStartParams);
    for (double amplitude : {1000.0, 1200.0}) {   // 60 dB and 61.6 dB, both two symbols late
        ChannelCase c;
        c.amplitude = amplitude;
        c.sigma = 20;
        c.delaySymbols = 2;
        const Outcome o = Equalize(c, rng);
        // Two symbols late is 4 * (4 + 2) = 24, which the 60 dB burst reports. The stronger one
        // must report the nominal 16 despite the same delay.
        EXPECT_EQ(o.result.TOf, amplitude > 1100 ? 16 : 24) << o.result.Pwr;
    }
}

// The same bad burst on buffer 4 and on buffer 3: only the confidences differ, cleared on 4.
TEST_F(EqualizeTest, NoisyBurstOfBufferFourKeepsOnlyHardDecisions)
{
    std::mt19937 rng(5);
    ChannelCase c;
    c.sigma = 1500;   // about -6 dB
    const NBurst b = RandomNBurst(0, rng);
    const std::vector<SPP_COMPLEX_T> captured = Receive(b.bits, SPP_NB_CAPTURE, 4, c, rng);
    UINT8 soft[2][SPP_NB_SOFT_BITS];
    for (UINT8 buf : {UINT8{3}, UINT8{4}}) {
        // Each run gets its own copy, since the equaliser may change the samples and both buffers
        // must start from the same capture.
        std::vector<SPP_COMPLEX_T> s = captured;
        SPP_N_BURST_RESULT_T r;
        spp_EqualizeNBurst(s.data(), 0, soft[buf - 3], buf, &r);
        // The comparison below only means something if the burst really is this bad.
        ASSERT_LE(r.Snr, 0);
    }
    for (unsigned k = 0; k < SPP_NB_SOFT_BITS; ++k) { ASSERT_EQ(soft[1][k], soft[0][k] & 0x80) << k; }
}

TEST_F(EqualizeTest, WeakBurstIsEqualisedAtItsOwnScaleWithoutDigitalAgc)
{
    std::mt19937 rng(6);
    ChannelCase c;
    c.amplitude = 100;
    c.sigma = 2;
    const NBurst b = RandomNBurst(2, rng);
    std::vector<SPP_COMPLEX_T> s = Receive(b.bits, SPP_NB_CAPTURE, 4, c, rng);
    const std::vector<SPP_COMPLEX_T> captured = s;
    UINT8 soft[SPP_NB_SOFT_BITS];
    SPP_N_BURST_RESULT_T r;
    spp_EqualizeNBurst(s.data(), 2, soft, 0, &r);
    EXPECT_EQ(r.Pwr, 40);
    // Unchanged samples show that no scaling took place.
    for (unsigned k = 0; k < s.size(); ++k) { ASSERT_EQ(s[k].i, captured[k].i) << k; }
    for (unsigned k = 0; k < 114; ++k) { ASSERT_EQ(soft[k] >> 7, b.data[k]) << k; }

    // Switched on, the samples are scaled up but the power reported is still the captured one.
    SPP_GLOBAL_PARAMS_T p = g_sppStartParams;
    p.DigitalAgc = 1;
    spp_Open(&p);
    s = captured;
    spp_EqualizeNBurst(s.data(), 2, soft, 0, &r);
    // Amplitude 100 is 40 dB, so the gain applied to the samples must not show in the reported
    // power.
    EXPECT_EQ(r.Pwr, 40);
    EXPECT_NE(s[80].i, captured[80].i);
    for (unsigned k = 0; k < 114; ++k) { ASSERT_EQ(soft[k] >> 7, b.data[k]) << k; }
}

TEST_F(EqualizeTest, SoftBitsAreShiftedBySnr)
{
    struct Row { INT16 snr; UINT8 in, out; };
    // The sign bit stays and only the confidence shifts: at SNR 0, 0x7F >> 5 = 0x03; at 3, 0x7F >>
    // 2 = 0x1F, giving 0x9F with the sign; at 7 and above nothing is lost.
    const Row rows[] = {{-4, 0xFF, 0x83}, {0, 0x7F, 0x03}, {3, 0xFF, 0x9F}, {5, 0x41, 0x20}, {7, 0x7F, 0x7F}, {8, 0xFF, 0xFF}};
    for (const Row& row : rows) {
        UINT8 s = row.in;
        spp_EqSoftShift(&s, 1, row.snr);
        EXPECT_EQ(s, row.out) << row.snr;
    }
}

TEST_F(EqualizeTest, TimingSearchTakesTheLaterOfEqualCandidatesAndRefinesBetweenNeighbours)
{
    UINT16 tof = 0;
    // Candidates 0 and 8 have the same weighted energy: 8 wins.
    const UINT32 twin[13] = {0, 0, 800, 0, 0, 0, 0, 0, 0, 0, 800, 0, 0};
    // Nine candidates slide a five-wide window over 13 energies, so a peak at index i favours
    // candidate i - 2: indices 2 and 10 give 0 and 8. The timing is in quarter symbols, 8 * 4 =
    // 32.
    EXPECT_EQ(spp_TofSearch(twin, 9, &tof), 8);
    EXPECT_EQ(tof, 32);
    // A peak between candidates 4 and 5 moves the timing towards 5.
    const UINT32 between[13] = {0, 0, 0, 0, 0, 0, 1000, 1000, 0, 0, 0, 0, 0};
    // The tie again goes to the later candidate, nominally 20, and the equally strong neighbour
    // pulls the refined timing below that.
    EXPECT_EQ(spp_TofSearch(between, 9, &tof), 5);
    EXPECT_GT(tof, 16);
    EXPECT_LT(tof, 20);
    const UINT32 first[13] = {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first candidate has no earlier neighbour to refine against, and its timing must stay at
    // 0.
    EXPECT_EQ(spp_TofSearch(first, 9, &tof), 0);
    EXPECT_EQ(tof, 0);
}

TEST_F(EqualizeTest, StealingFlagsGiveTheCodingSchemeOrTheFacchDecision)
{
    // CS-3's pattern 0x84 with one flag wrong still reads CS-3; CS-4's 0x68 clean.
    UINT8 cs3[8], cs4[8];
    for (unsigned k = 0; k < 8; ++k) {
        // Flag k is bit k of the pattern, lowest first, placed in the top bit with confidence 30:
        // a set flag is 0x9E, a clear one 0x1E.
        cs3[k] = static_cast<UINT8>((((0x84u >> k) & 1u) << 7) | 30);
        cs4[k] = static_cast<UINT8>((((0x68u >> k) & 1u) << 7) | 30);
    }
    cs3[0] ^= 0x80;
    UINT8 out = 0xA5;
    spp_DecodeStealingBits(cs3, MBOX_PDCH_CHN, &out, -8);
    EXPECT_EQ(out, GSM_CS3);
    spp_DecodeStealingBits(cs4, MBOX_PDCH_CHN, &out, -8);
    EXPECT_EQ(out, GSM_CS4);
    // Traffic: the signed sum against -8: -10 is below it, -8 is not.
    struct Row { UINT8 ones, zeros; UINT8 conf1, conf0; UINT8 stolen; };
    // Ones count negative, zeros positive. Five ones and three zeros at 5 give -25 + 15 = -10,
    // stolen; four ones at 10 and four zeros at 8 give -40 + 32 = -8, which only equals the
    // threshold and is not.
    for (const Row& r : {Row{8, 0, 20, 0, 1}, Row{5, 3, 5, 5, 1}, Row{4, 4, 10, 8, 0}, Row{0, 8, 0, 20, 0}}) {
        UINT8 f[8];
        for (unsigned k = 0; k < 8; ++k) { f[k] = k < r.ones ? static_cast<UINT8>(0x80 | r.conf1) : r.conf0; }
        spp_DecodeStealingBits(f, MBOX_TCHF_CHN, &out, -8);
        EXPECT_EQ(out, r.stolen) << int{r.ones} << " ones of " << int{r.conf1};
    }
}

TEST_F(EqualizeTest, MonitoringPowerIsTheCapturesLevelInDb)
{
    std::mt19937 rng(8);
    for (double amplitude : {30.0, 1000.0, 10000.0}) {
        ChannelCase c;
        c.amplitude = amplitude;
        std::vector<uint8_t> bits(32);
        for (auto& b : bits) { b = rng() & 1u; }
        std::vector<SPP_COMPLEX_T> s = Receive(bits, 32, 0, c, rng);
        UINT32 power = 0;
        // The expected level is 20 log10 of the amplitude, rounded: 29.54 becomes 30 for amplitude
        // 30, and the others give 60 and 80.
        EXPECT_EQ(spp_GetMonPower(s.data(), &power), std::lround(20 * std::log10(amplitude))) << amplitude;
    }
}

TEST_F(EqualizeTest, TapsShorteningKeepsTheStrongestThreeNeighbours)
{
    struct Row { std::array<INT16, 5> in; std::array<INT16, 5> kept; };
    const Row rows[] = {
        {{100, 900, 800, 700, 50}, {0, 900, 800, 700, 0}},
        {{900, 800, 100, 100, 100}, {900, 800, 100, 0, 0}},
        {{100, 100, 100, 100, 100}, {100, 100, 100, 0, 0}},   // equal windows: the first
        {{0, 0, 300, 900, 900}, {0, 0, 300, 900, 900}},
    };
    for (const Row& row : rows) {
        SPP_COMPLEX_T taps[5];
        for (unsigned t = 0; t < 5; ++t) { taps[t] = {row.in[t], static_cast<INT16>(-row.in[t])}; }
        spp_TapsShorten(taps);
        for (unsigned t = 0; t < 5; ++t) { EXPECT_EQ(taps[t].i, row.kept[t]) << t; }
    }
}

TEST(SppMath, FixedPointHelpers)
{
    struct Log { UINT32 x; UINT8 db, log2; };
    // Zero gives 0 in both functions instead of an error. Log2 rounds down: 1000 lies between 512
    // and 1024, so 9.
    const Log logs[] = {{0, 0, 0}, {1, 0, 0}, {2, 3, 1}, {10, 10, 3}, {1000, 30, 9}, {1000000, 60, 19},
                        {0x80000000u, 93, 31}, {0xFFFFFFFFu, 96, 31}};
    for (const Log& l : logs) {
        EXPECT_EQ(spp_10log10(l.x), l.db) << l.x;
        EXPECT_EQ(spp_Log2(l.x), l.log2) << l.x;
    }
    // Division by zero saturates towards the sign of the dividend, a quotient beyond 16 bits is
    // clamped, and -7 / 2 truncates towards zero.
    EXPECT_EQ(spp_DivL(5, 0), 0x7FFF);
    EXPECT_EQ(spp_DivL(-5, 0), -0x8000);
    EXPECT_EQ(spp_DivL(100000, 1), 0x7FFF);
    EXPECT_EQ(spp_DivL(-7, 2), -3);
    for (UINT32 x : {0u, 1u, 15u, 16u, 17u, 1000000u, 0xFFFFFFFFu}) {
        // The root is rounded down. It is held in 64 bits because for 0xFFFFFFFF, r is 65535 and
        // (r + 1) squared is 2^32, which would wrap to 0 in 32 bits.
        const UINT64 r = spp_Sqrt(x);
        EXPECT_LE(r * r, x);
        EXPECT_GT((r + 1) * (r + 1), x);
    }
}

}  // namespace
}  // namespace spp_test

// Synchronisation and detection: the SCH equalised and decoded from libosmocoding's coding,
// the FCCH search over a stream of capture halves, USF and dummy-paging decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

#include "linear_channel.h"
#include "sim/chip.h"
#include "spp_coding.h"
#include "spp_equalize.h"
#include "../src/spp_tables.h"

namespace spp_test {
namespace {

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override { spp_Open(&g_sppStartParams); g_sppFcchBand = SPP_BAND_GSM900; }
    void TearDown() override { spp_Open(&g_sppStartParams); g_sppFcchBand = SPP_BAND_GSM900; }
    sim::Board board;
    sim::Chip chip{board};
    UINT32 work[SPP_DECODE_WORK_WORDS];
};

constexpr char kSchSequence[] = "1011100101100010000001000000111100101101010001010111011000011011";

// An SCH burst around 78 coded bits (TS 45.002 5.2.5).
std::vector<uint8_t> SchBurst(const uint8_t* coded)
{
    std::vector<uint8_t> bits(148, 0);
    for (unsigned i = 0; i < 39; ++i) {
        bits[3 + i] = coded[i];
        bits[106 + i] = coded[39 + i];
    }
    for (unsigned i = 0; i < 64; ++i) { bits[42 + i] = kSchSequence[i] == '1'; }
    return bits;
}

TEST_F(SyncTest, SchDecodesWithItsTimingAndFrequencyAndABadOneStillReportsThem)
{
    std::mt19937 rng(11);
    struct Row { const char* what; int delay; double fof; bool good; };
    const Row rows[] = {
        {"on time", 0, 0, true},          {"8 symbols early", -8, 400, true}, {"9 symbols late", 9, -700, true},
        {"coded bits not a codeword", 3, 200, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        uint8_t info[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng() & 1u)};
        uint8_t coded[78];
        ASSERT_EQ(gsm0503_sch_encode(coded, info), 0);
        if (!row.good) {
            for (uint8_t& b : coded) { b = rng() & 1u; }
        }
        ChannelCase c;
        c.sigma = 60;   // 21 dB
        c.delaySymbols = row.delay;
        c.fofHz = row.fof;
        std::vector<SPP_COMPLEX_T> s = Receive(SchBurst(coded), SPP_SCH_CAPTURE, 12, c, rng);
        SPP_SCH_RESULT_T r{};
        const BOOL ok = spp_EqualizeDecodeSch(s.data(), work, &r);
        EXPECT_EQ(ok != FALSE, row.good);
        if (row.good) {
            EXPECT_EQ(r.Data[0], info[0]);
            EXPECT_EQ(r.Data[1], info[1]);
            EXPECT_EQ(r.Data[2], info[2]);
            EXPECT_EQ(r.Data[3] & 1u, info[3]);
        }
        EXPECT_EQ(r.TOf, 48 + 4 * row.delay);
        EXPECT_NEAR(r.FOf, row.fof, 80);
        EXPECT_EQ(r.Pwr, 60);
        // The training sequence's 64 symbols turn with the frequency offset, which the noise
        // measured on them takes in.
        EXPECT_GE(r.Snr, row.fof == 0 ? 17 : 8);
    }
}

// A stream of symbols with an FCCH (148 zero bits: a constant phase after the derotation) at a
// known place among random normal-burst symbols, cut into capture halves.
struct FcchStream {
    std::vector<SPP_COMPLEX_T> samples;
    int fcchStart;
};

FcchStream MakeFcchStream(int fcchStart, double fofHz, double sigma, unsigned halves, std::mt19937& rng)
{
    const unsigned n = halves * 142;
    std::vector<uint8_t> bits(n);
    for (auto& b : bits) { b = rng() & 1u; }
    ChannelCase c;
    c.sigma = sigma;
    c.fofHz = fofHz;
    // Receive() puts its "burst" at the capture's start (lead 0): the whole stream is the burst.
    for (int k = fcchStart; k < fcchStart + 148 && k < static_cast<int>(n); ++k) { bits[k] = 0; }
    // The FCCH's bits are all 0, which the derotation turns into one phase: build its samples
    // as a tone, the rest through the channel.
    FcchStream st{Receive(bits, n, 0, c, rng), fcchStart};
    std::normal_distribution<double> noise(0.0, sigma);
    for (int k = fcchStart; k < fcchStart + 148 && k < static_cast<int>(n); ++k) {
        const std::complex<double> v = std::polar(1000.0, 0.3 + 2 * M_PI * fofHz * k / 270833.33) +
                                       std::complex<double>(noise(rng), noise(rng));
        st.samples[k] = {static_cast<INT16>(std::lround(v.real())), static_cast<INT16>(std::lround(v.imag()))};
    }
    return st;
}

// Feeds the stream half by half through the three-half buffer until the search ends (search
// mode 0: delay 2, 1: delay 4, 2: filter).
UINT8 RunSearch(const FcchStream& st, BOOL idle, unsigned mode, SPP_FCCH_RESULT_T* r, unsigned* calls)
{
    SPP_COMPLEX_T buffer[3 * 142];
    const unsigned halves = static_cast<unsigned>(st.samples.size() / 142);
    UINT8 status = SPP_FCCH_CONTINUE;
    for (unsigned h = 0; h < halves && status == SPP_FCCH_CONTINUE; ++h) {
        std::copy_n(st.samples.begin() + h * 142, 142, buffer + (h % 3) * 142);
        status = mode == 2 ? spp_SearchFcchFilter(buffer, h == 0, idle, r)
                           : spp_SearchFcch(buffer, h == 0, idle, mode == 1 ? TRUE : FALSE, r);
        *calls = h + 1;
    }
    return status;
}

TEST_F(SyncTest, FcchIsFoundWithItsOffsetsAcrossHalvesAndDelays)
{
    std::mt19937 rng(21);
    struct Row { const char* what; int start; double fof; unsigned mode; double reported; };
    const Row rows[] = {
        {"inside the second half", 160, 0, 0, 0},           {"across two halves", 230, 5000, 0, 5000},
        {"delay 4, offset -12 kHz", 500, -12000, 1, -12000}, {"delay 2, offset 20 kHz", 700, 20000, 0, 20000},
        {"filter, offset 8 kHz", 400, 8000, 2, 8000},        {"filter, offset -12.5 kHz", 333, -12500, 2, -12500},
        {"filter, offset 17 kHz: its cap", 610, 17000, 2, 13000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const FcchStream st = MakeFcchStream(row.start, row.fof, 60, 12, rng);
        SPP_FCCH_RESULT_T r{};
        unsigned calls = 0;
        ASSERT_EQ(RunSearch(st, TRUE, row.mode, &r, &calls), SPP_FCCH_FOUND);
        // TOf: the symbol after the burst's last, from the search's start, less 3. The filter's
        // 4-symbol sums let random symbols next to the burst pass for it now and then: its
        // timing is looser, still well inside the SCH capture's 12 symbols each side.
        EXPECT_NEAR(r.TOf, row.start + 148 - 3, row.mode == 2 ? 10 : 3);
        EXPECT_NEAR(r.FOf, row.reported, 150);
    }
}

TEST_F(SyncTest, FcchSearchGivesUpOnAFarOffsetOnGsm900AnEarlyBurstAndAtTheTimeLimit)
{
    std::mt19937 rng(22);
    SPP_FCCH_RESULT_T r{};
    unsigned calls = 0;
    // 26 kHz off on GSM 900: a neighbour band's FCCH.
    FcchStream st = MakeFcchStream(300, 26000, 60, 8, rng);
    EXPECT_EQ(RunSearch(st, TRUE, 0, &r, &calls), SPP_FCCH_GIVEN_UP);
    EXPECT_EQ(g_sppFcchBand, SPP_BAND_INVALID);
    // The same on DCS 1800 is reported.
    g_sppFcchBand = SPP_BAND_DCS1800;
    EXPECT_EQ(RunSearch(st, TRUE, 0, &r, &calls), SPP_FCCH_FOUND);
    EXPECT_NEAR(r.FOf, 26000, 300);
    // A burst that began before the search: incomplete.
    g_sppFcchBand = SPP_BAND_GSM900;
    st = MakeFcchStream(2, 0, 60, 4, rng);
    EXPECT_EQ(RunSearch(st, TRUE, 0, &r, &calls), SPP_FCCH_GIVEN_UP);
    EXPECT_EQ(calls, 2u);
    // No FCCH: idle, the search goes on; on a dedicated channel it stops at its time limit.
    st = MakeFcchStream(100000, 0, 60, 12, rng);
    EXPECT_EQ(RunSearch(st, TRUE, 0, &r, &calls), SPP_FCCH_CONTINUE);
    EXPECT_EQ(RunSearch(st, FALSE, 0, &r, &calls), SPP_FCCH_GIVEN_UP);
    EXPECT_EQ(calls, 5625u / (4 * 142) + 1);
}

// Soft bits of a codeword's bits with the given confidence.
std::vector<UINT8> SoftOf(UINT32 code, unsigned n, UINT8 conf)
{
    std::vector<UINT8> s(n);
    for (unsigned k = 0; k < n; ++k) { s[k] = static_cast<UINT8>((((code >> k) & 1u) << 7) | conf); }
    return s;
}

TEST_F(SyncTest, UsfNeedsAClearWinnerAndEnoughConfidence)
{
    // CS-1: u0, u0, u1, u1^u0, u2, u2^u1 (the code's first six bits); CS-2 to 4: 12 bits.
    const UINT32 cs1Usf5 = 0b111011;   // u = 1, 0, 1
    struct Row { const char* what; std::vector<UINT8> soft; UINT8 cs; UINT8 usf; };
    std::vector<UINT8> oneWrong = SoftOf(g_sppUsfCs4[6], 12, 10);
    oneWrong[4] ^= 0x80;
    std::vector<UINT8> twoWrong = oneWrong;
    twoWrong[7] ^= 0x80;
    const Row rows[] = {
        {"CS-1 clean", SoftOf(cs1Usf5, 6, 20), 0, 5},
        {"CS-1 total 24", SoftOf(cs1Usf5, 6, 4), 0, SPP_USF_NONE},
        {"CS-1 total 30", SoftOf(cs1Usf5, 6, 5), 0, 5},
        {"CS-2 clean", SoftOf(g_sppUsfCs4[3], 12, 9), 1, 3},
        {"CS-2 one bit wrong: 100 of 120", oneWrong, 1, 6},
        {"CS-2 two bits wrong: 80 of 120", twoWrong, 1, SPP_USF_NONE},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(patch_spp_GetUSF1(row.soft.data(), row.cs), row.usf) << row.what;
    }
}

TEST_F(SyncTest, DummyPagingMatchesLibosmocodingsBurstsAndThresholdBZeroSkipsTheSecondStage)
{
    // An empty Paging Request Type 1 filled with 0x2B (TS 44.018 9.1.22).
    const uint8_t l2[23] = {0x15, 0x06, 0x21, 0x00, 0x01, 0xF0, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                            0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};
    uint8_t bursts[4 * 116];
    ASSERT_EQ(gsm0503_xcch_encode(bursts, l2), 0);
    for (UINT8 b = 0; b < 4; ++b) {
        UINT8 soft[114];
        for (unsigned k = 0; k < 114; ++k) {   // libosmocoding: 57 data, 2 flags, 57 data
            soft[k] = static_cast<UINT8>((bursts[b * 116 + (k < 57 ? k : k + 2)] << 7) | 40);
        }
        EXPECT_EQ(spp_DetectDummyPCH(soft, b, 100, 20), PAL_DUMMY_PCH_AB_DETECTED) << int{b};
        // Each quarter of the burst holds about a quarter of the correlation: a second-stage
        // threshold above it stops at the first stage, unless it is 0.
        EXPECT_EQ(spp_DetectDummyPCH(soft, b, 100, 40), PAL_DUMMY_PCH_A_DETECTED);
        EXPECT_EQ(spp_DetectDummyPCH(soft, b, 100, 0), PAL_DUMMY_PCH_AB_DETECTED);
        // Another burst's bits are no dummy paging.
        EXPECT_EQ(spp_DetectDummyPCH(soft, static_cast<UINT8>((b + 1) % 4), 60, 0), PAL_DUMMY_PCH_NOT_DETECTED);
    }
}

}  // namespace
}  // namespace spp_test

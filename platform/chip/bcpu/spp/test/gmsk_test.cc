// The equaliser and the synchronisation on GMSK samples from the air model (sim/models/air_*):
// the modulator's own pulse, multipath with delays in quarter bits, timing and frequency
// offsets, and its noise.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

#include "linear_channel.h"
#include "sim/chip.h"
#include "sim/models/air_channel.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace spp_test {
namespace {

using sim::air::BurstChannel;
using sim::air::Cplx;

// A capture of `capture` samples opening `lead` symbols before the burst.
std::vector<SPP_COMPLEX_T> Modulated(const std::vector<uint8_t>& bits, unsigned capture, int lead, const BurstChannel& ch)
{
    std::vector<Cplx> out(capture);
    // The opening position is counted from the burst's first bit, so -lead starts the capture
    // before it: with lead 4, bit k lands in sample k + 4.
    sim::air::RenderBurst(bits, ch, 1, -lead, out);
    std::vector<SPP_COMPLEX_T> s(capture);
    for (unsigned k = 0; k < capture; ++k) {
        // The limits come before the narrowing: a noisy peak beyond 16 bits saturates as a
        // converter would, where a bare cast would wrap it to the opposite sign.
        s[k].i = static_cast<INT16>(std::lround(std::clamp(out[k].real(), -32768.0, 32767.0)));
        s[k].q = static_cast<INT16>(std::lround(std::clamp(out[k].imag(), -32768.0, 32767.0)));
    }
    return s;
}

// Delays of 0, 4 and 8 quarter bits are 0, 1 and 2 whole symbols, each path 2 dB below the one
// before. The spread thus stays within the reach of a 5-tap channel while neighbouring symbols
// still overlap strongly.
sim::air::ChannelProfile ThreePaths()
{
    sim::air::ChannelProfile p;
    p.taps = {{0, 0, 0}, {4 * sim::kQuarterBit, -2, 1.7}, {8 * sim::kQuarterBit, -4, -2.2}};
    return p;
}

// RenderBurst samples each bit at its centre, while GMSK's main pulse (the first of Laurent's
// decomposition) peaks at the bit's end, where the receiver's front end samples: a burst
// rendered alone on time reads half a symbol (2 quarter symbols) late.
constexpr int kOnTime = 16 + 2;

class GmskTest : public ::testing::Test {
protected:
    // The parameters outlive a test, so they are opened afresh on both sides of it: settings
    // opened by another fixture, such as the 8-tap flow, do not carry over into these
    // expectations.
    void SetUp() override { spp_Open(&g_sppStartParams); g_sppFcchBand = SPP_BAND_GSM900; }
    void TearDown() override { spp_Open(&g_sppStartParams); }

    struct Outcome {
        SPP_N_BURST_RESULT_T result{};
        unsigned errors = 0, plainErrors = 0;
        bool flagsRight = false;
    };

    // One normal burst: the equaliser's bit errors, and those of a decision on each sample
    // alone, turned by the single gain the training sequence shows at the nominal timing.
    Outcome NBurstOnce(unsigned tsc, BurstChannel ch, std::mt19937& rng)
    {
        const NBurst b = RandomNBurst(tsc, rng);
        std::vector<SPP_COMPLEX_T> s = Modulated(b.bits, SPP_NB_CAPTURE, 4, ch);
        Outcome o;
        std::complex<double> g = 0;
        // Bits 61 to 86 are the training sequence. Multiplying each sample by its known symbol (+1
        // for bit 0, -1 for bit 1) removes the data, so the path's gain adds up over 26 samples
        // while noise tends to average out.
        for (unsigned k = 61; k < 87; ++k) { g += std::complex<double>(s[k + 4].i, s[k + 4].q) * (b.bits[k] ? -1.0 : 1.0); }
        for (unsigned k = 0; k < 114; ++k) {
            // Data bits skip the 3 tail bits, then the flags and the training sequence, and move
            // by the lead of 4: k = 56 reads sample 63, k = 57 reads sample 92.
            const unsigned at = (k < 57 ? 3 + k : 88 + k - 57) + 4;
            // Multiplying by the conjugate of g turns the main path onto the positive real axis,
            // so a negative real part means bit 1. The size of g does not matter, only its phase.
            o.plainErrors += ((std::conj(g) * std::complex<double>(s[at].i, s[at].q)).real() < 0 ? 1u : 0u) != b.data[k];
        }
        UINT8 soft[SPP_NB_SOFT_BITS];
        spp_EqualizeNBurst(s.data(), static_cast<UINT8>(tsc), soft, 0, &o.result);
        // The top bit of a soft value is the decided bit and the lower seven its confidence, so
        // the shift gives the hard decision. The flags follow the 114 data bits in the same form.
        for (unsigned k = 0; k < 114; ++k) { o.errors += (soft[k] >> 7) != b.data[k]; }
        o.flagsRight = (soft[114] >> 7) == b.hl && (soft[115] >> 7) == b.hu;
        return o;
    }

    // The order of these members matters: the chip is constructed from the board, and members are
    // constructed in the order of declaration.
    sim::Board board;
    sim::Chip chip{board};
    UINT32 work[SPP_DECODE_WORK_WORDS];
};

TEST_F(GmskTest, EveryTrainingSequenceAtHighSnrGivesTheTransmittedBitsOnTime)
{
    std::mt19937 rng(31);
    for (unsigned tsc = 0; tsc < 8; ++tsc) {
        for (bool multipath : {false, true}) {
            SCOPED_TRACE(testing::Message() << "TSC " << tsc << (multipath ? " three paths" : " one path"));
            BurstChannel ch;
            ch.snrDb = 30;
            ch.seed = tsc;
            if (multipath) { ch.profile = ThreePaths(); }
            const Outcome o = NBurstOnce(tsc, ch, rng);
            EXPECT_EQ(o.errors, 0u);
            EXPECT_TRUE(o.flagsRight);
            // Timing is checked on the single path alone, where one arrival defines it: 18 quarter
            // symbols, give or take 1.
            if (!multipath) { EXPECT_NEAR(o.result.TOf, kOnTime, 1); }
            EXPECT_GE(o.result.Snr, 20);
        }
    }
}

// Each SNR sums 40 bursts, five per training sequence, before levels are compared, so one unlucky
// burst weighs little.
TEST_F(GmskTest, BitErrorsFallAsSnrRisesAndTheEqualiserBeatsAPlainDecisionOnMultipath)
{
    for (bool multipath : {false, true}) {
        SCOPED_TRACE(multipath ? "three paths" : "one path");
        // Seeding inside the channel loop gives both channels the same burst contents, since the
        // generator is used only for drawing bursts.
        std::mt19937 rng(32);
        // The largest unsigned value lets the first SNR pass, as it has nothing to be compared
        // with.
        unsigned previous = ~0u;
        for (double snrDb : {2.0, 6.0, 10.0, 14.0}) {
            unsigned errors = 0, plain = 0;
            for (unsigned n = 0; n < 40; ++n) {
                BurstChannel ch;
                ch.snrDb = snrDb;
                ch.burstKey = n;
                if (multipath) { ch.profile = ThreePaths(); }
                const Outcome o = NBurstOnce(n % 8, ch, rng);
                errors += o.errors;
                plain += o.plainErrors;
            }
            // Zero is accepted by itself because two successive levels may both be free of errors,
            // which a strict fall would reject.
            EXPECT_TRUE(errors < previous || errors == 0) << errors << " at " << snrDb << " dB";
            // The equaliser must make fewer than half of the plain decision's errors: against 100
            // plain errors at most 49 pass.
            if (multipath) { EXPECT_LT(errors * 2, plain) << snrDb << " dB"; }
            previous = errors;
        }
        // After the loop `previous` holds the 14 dB count. The limit is 4560 / 100 = 45 in
        // integers, so 44 errors pass and 45 fail.
        EXPECT_LT(previous, 40u * 114 / 100);   // at 14 dB below 1 % raw errors
    }
}

TEST_F(GmskTest, TimingAndFrequencyOffsetsAreMeasured)
{
    std::mt19937 rng(33);
    struct Row { int timingQb; double fof; };
    for (const Row& row : {Row{-6, 0}, Row{5, 0}, Row{0, 250}, Row{3, -400}}) {
        SCOPED_TRACE(testing::Message() << row.timingQb << " qb, " << row.fof << " Hz");
        BurstChannel ch;
        ch.snrDb = 25;
        // The cast comes first so that the product is formed in 64 bits, negative offsets
        // included.
        ch.timing = row.timingQb * static_cast<std::int64_t>(sim::kQuarterBit);
        ch.frequencyHz = row.fof;
        const Outcome o = NBurstOnce(5, ch, rng);
        // The bits must survive the offset too: 400 Hz turns the phase by about 79 degrees over
        // the 148 symbols.
        EXPECT_EQ(o.errors, 0u);
        // An early burst lowers the reading: -6 quarter bits gives 12, +5 gives 23.
        EXPECT_NEAR(o.result.TOf, kOnTime + row.timingQb, 1);
        EXPECT_NEAR(o.result.FOf, row.fof, 80);
    }
}

TEST_F(GmskTest, SchDecodesWithItsTimingAndFrequency)
{
    std::mt19937 rng(34);
    struct Row { int timingQb; double fof; };
    // Offsets that the FCCH's correction leaves: the SCH has no frequency correction of its own.
    for (const Row& row : {Row{0, 0}, Row{-30, 300}, Row{37, -350}, Row{2, 200}}) {
        SCOPED_TRACE(testing::Message() << row.timingQb << " qb, " << row.fof << " Hz");
        // The SCH carries 25 information bits: three full bytes and the lowest bit of the fourth.
        // The comparison below masks that byte in the same way.
        uint8_t info[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng() & 1u)};
        uint8_t coded[78];
        ASSERT_EQ(gsm0503_sch_encode(coded, info), 0);
        std::vector<uint8_t> bits(148, 0);
        const char* seq = "1011100101100010000001000000111100101101010001010111011000011011";
        // The two coded halves of 39 bits fill 3 to 41 and 106 to 144 around the 64 training bits
        // at 42 to 105. The three tail bits at each end stay 0.
        for (unsigned i = 0; i < 39; ++i) { bits[3 + i] = coded[i]; bits[106 + i] = coded[39 + i]; }
        for (unsigned i = 0; i < 64; ++i) { bits[42 + i] = seq[i] == '1'; }
        BurstChannel ch;
        ch.snrDb = 15;
        ch.timing = row.timingQb * static_cast<std::int64_t>(sim::kQuarterBit);
        ch.frequencyHz = row.fof;
        std::vector<SPP_COMPLEX_T> s = Modulated(bits, SPP_SCH_CAPTURE, 12, ch);
        SPP_SCH_RESULT_T r{};
        // A failed decode ends the test here, as the result fields would mean nothing to the
        // checks below.
        ASSERT_TRUE(spp_EqualizeDecodeSch(s.data(), work, &r));
        EXPECT_EQ(r.Data[0] | (r.Data[1] << 8) | (r.Data[2] << 16) | ((r.Data[3] & 1) << 24),
                  info[0] | (info[1] << 8) | (info[2] << 16) | ((info[3] & 1) << 24));
        // kOnTime includes 16 quarter symbols for a lead of 4 symbols; this capture leads by 12,
        // so 48 takes their place. A burst 37 late should read 48 + 18 - 16 + 37 = 87.
        EXPECT_NEAR(r.TOf, 48 + kOnTime - 16 + row.timingQb, 1);
        EXPECT_NEAR(r.FOf, row.fof, 100);
        EXPECT_NEAR(r.Pwr, 59, 1);   // the burst fills 150 of the capture's 172 symbols, with noise
    }
}

TEST_F(GmskTest, FcchIsFoundInAStreamOfBurstsWithItsOffsets)
{
    std::mt19937 rng(35);
    // `reported` is kept apart from the rendered offset because the two can differ: in the last
    // row 14000 Hz is sent and the filter search is expected to give 13000.
    struct Row { int start; double fof; unsigned mode; double reported; };   // mode 2: filter search
    for (const Row& row : {Row{300, 0, 0, 0}, Row{431, 9000, 0, 9000}, Row{620, -15000, 1, -15000}, Row{900, 21000, 0, 21000},
                           Row{520, -6000, 2, -6000}, Row{777, 14000, 2, 13000}}) {
        SCOPED_TRACE(testing::Message() << row.start << ", " << row.fof << " Hz");
        std::vector<uint8_t> bits(12 * 142);
        for (auto& b : bits) { b = rng() & 1u; }
        // A run of 148 zero bits among random ones is the frequency burst: without data changes,
        // only the carrier's steady rotation is left to find.
        for (int k = row.start; k < row.start + 148; ++k) { bits[k] = 0; }
        BurstChannel ch;
        ch.snrDb = 12;
        ch.frequencyHz = row.fof;
        const std::vector<SPP_COMPLEX_T> stream = Modulated(bits, static_cast<unsigned>(bits.size()), 0, ch);
        SPP_COMPLEX_T buffer[3 * 142];
        SPP_FCCH_RESULT_T r{};
        UINT8 status = SPP_FCCH_CONTINUE;
        for (unsigned h = 0; h < 12 && status == SPP_FCCH_CONTINUE; ++h) {
            // The buffer is a ring of three blocks: block 4 overwrites positions 142 to 283. A
            // burst of 148 symbols cannot fit in one block of 142, so the search has to work
            // across block borders, and h == 0 marks a fresh start.
            std::copy_n(stream.begin() + h * 142, 142, buffer + (h % 3) * 142);
            status = row.mode == 2 ? spp_SearchFcchFilter(buffer, h == 0, TRUE, &r)
                                   : spp_SearchFcch(buffer, h == 0, TRUE, row.mode == 1 ? TRUE : FALSE, &r);
        }
        ASSERT_EQ(status, SPP_FCCH_FOUND);
        // The time counts whole symbols from the stream's start and points near the burst's end:
        // start 300 should give 445. The filter search is allowed a wider margin.
        EXPECT_NEAR(r.TOf, row.start + 148 - 3, row.mode == 2 ? 10 : 3);
        EXPECT_NEAR(r.FOf, row.reported, 200);
    }
}

}  // namespace
}  // namespace spp_test

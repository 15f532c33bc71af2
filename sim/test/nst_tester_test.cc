// The test set's traffic channel decoded back with libosmocoding: each frame is the O.150
// pattern's continuation with exactly the set number of bits inverted, until the pattern is
// switched off; the SACCH and idle frames carry none of it.
#include <gtest/gtest.h>

#include <vector>

#include "nst_tester.h"

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

namespace sim::test {
namespace {

constexpr unsigned kTn = 2;
constexpr std::uint32_t kFirstFn = 26 * 40;

NstTesterConfig Config(unsigned patternBits, unsigned errors)
{
    NstTesterConfig config;
    config.tn = kTn;
    config.patternBits = patternBits;
    config.errorsPerFrame = errors;
    config.seed = 7;
    return config;
}

// The traffic bursts of the frames from kFirstFn on, asked in frame order as the air asks them;
// the 116 coded bits of each burst a traffic block holds, by block.
std::vector<CodedBurst> TrafficBursts(NstTester& tester, std::uint32_t frames, std::uint32_t& firstBlock)
{
    std::vector<CodedBurst> bursts;
    firstBlock = TchfPosition(kFirstFn)->block;
    for (std::uint32_t fn = kFirstFn; fn < kFirstFn + frames; ++fn) {
        AirBurst b;
        EXPECT_TRUE(tester.Cell().Burst(tester.Cell().Config().arfcn, fn, kTn, b));
        if (!TchfPosition(fn)) {
            EXPECT_EQ(b.bits, kDummyBurst) << fn;
            continue;
        }
        CodedBurst coded;
        std::copy_n(b.bits.begin() + 3, 58, coded.begin());
        std::copy_n(b.bits.begin() + 87, 58, coded.begin() + 58);
        bursts.push_back(coded);
    }
    return bursts;
}

// The frame whose coding began in step `step` (it ends in the next one), as 260 bits.
std::vector<std::uint8_t> DecodeFrame(const std::vector<CodedBurst>& bursts, std::size_t step)
{
    std::array<sbit_t, 8 * 116> soft {};
    for (std::size_t i = 0; i < soft.size(); ++i) { soft[i] = bursts[4 * step + i / 116][i % 116] ? -127 : 127; }
    std::array<std::uint8_t, 33> rtp {};
    int errors = -1, total = 0;
    EXPECT_EQ(gsm0503_tch_fr_decode(rtp.data(), soft.data(), 1, 0, &errors, &total), 33);
    EXPECT_EQ(errors, 0);
    std::vector<std::uint8_t> bits(NstTester::kFrameBits);
    for (unsigned i = 0; i < bits.size(); ++i) { bits[i] = (rtp[(i + 4) / 8] >> (7 - (i + 4) % 8)) & 1u; }
    return bits;
}

unsigned Differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    unsigned n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) { n += a[i] != b[i]; }
    return n;
}

TEST(NstTester, EachFrameIsThePatternsContinuationWithTheSetErrors)
{
    struct Case {
        unsigned patternBits;
        const osmo_prbs* reference;
        unsigned errors;
    };
    const Case cases[] = {{15, &osmo_prbs15, 0}, {15, &osmo_prbs15, 3}, {15, &osmo_prbs15, 26}, {9, &osmo_prbs9, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PRBS" << c.patternBits << " errors " << c.errors);
        NstTester tester(Config(c.patternBits, c.errors));
        std::uint32_t firstBlock = 0;
        const std::vector<CodedBurst> bursts = TrafficBursts(tester, 3 * 26, firstBlock);
        ASSERT_EQ(bursts.size(), 3u * 24);
        osmo_prbs_state reference;
        osmo_prbs_state_init(&reference, c.reference);
        for (std::size_t step = 0; step + 1 < bursts.size() / 4; ++step) {
            std::vector<std::uint8_t> expected(NstTester::kFrameBits);
            osmo_prbs_get_ubits(expected.data(), NstTester::kFrameBits, &reference);
            const std::vector<std::uint8_t> got = DecodeFrame(bursts, step);
            EXPECT_EQ(Differences(got, expected), c.errors) << step;
            const NstTester::SentFrame* sent = tester.Sent(firstBlock + static_cast<std::uint32_t>(step));
            ASSERT_NE(sent, nullptr);
            EXPECT_EQ(sent->bits, got);
            EXPECT_EQ(sent->errors, c.errors);
        }
    }
}

TEST(NstTester, ThePatternSwitchedOffGivesRandomFrames)
{
    NstTester tester(Config(15, 0));
    std::uint32_t firstBlock = 0;
    (void)TrafficBursts(tester, 26, firstBlock);   // six frames of the pattern coded
    tester.SetPattern(false);
    std::uint32_t unused = 0;
    const std::vector<CodedBurst> bursts = TrafficBursts(tester, 2 * 26, unused);
    osmo_prbs_state reference;
    osmo_prbs_state_init(&reference, &osmo_prbs15);
    std::vector<std::uint8_t> expected(NstTester::kFrameBits);
    for (int i = 0; i < 6; ++i) { osmo_prbs_get_ubits(expected.data(), NstTester::kFrameBits, &reference); }
    // The frames coded after the switch: far from every stretch of the pattern the receiver
    // could still be aligned with.
    for (std::size_t step = 6; step + 1 < bursts.size() / 4; ++step) {
        const std::vector<std::uint8_t> got = DecodeFrame(bursts, step);
        osmo_prbs_get_ubits(expected.data(), NstTester::kFrameBits, &reference);
        EXPECT_GT(Differences(got, expected), 80u) << step;
        const NstTester::SentFrame* sent = tester.Sent(firstBlock + static_cast<std::uint32_t>(step));
        ASSERT_NE(sent, nullptr);
        EXPECT_FALSE(sent->pattern);
        EXPECT_EQ(sent->bits, got);
    }
}

}  // namespace
}  // namespace sim::test

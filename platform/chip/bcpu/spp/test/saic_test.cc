// Interference cancellation on GMSK samples from the air model at two samples per symbol: a
// wanted burst and a co-channel interferer with another training sequence, at a given C/I;
// control blocks from libosmocoding decoded from both equalisations. And the solver unit the
// canceller runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

#include "osmo_peer.h"
#include "sim/models/air_channel.h"
#include "spal_cholk.h"
#include "spp_burst.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace spp_test {
namespace {

using sim::air::BurstChannel;
using sim::air::Cplx;

// A normal burst (148 bits) from a libosmocoding burst of 116 (57 data, hl, hu, 57 data).
std::vector<uint8_t> NormalBurst(const uint8_t* e, unsigned tsc)
{
    std::vector<uint8_t> bits(148, 0);
    for (unsigned i = 0; i < 58; ++i) {
        bits[3 + i] = e[i];
        bits[87 + i] = e[58 + i];
    }
    for (unsigned i = 0; i < 26; ++i) { bits[61 + i] = (g_sppGsmTscNburst[tsc] >> i) & 1u; }
    return bits;
}

struct Air {
    double ciDb;                  // wanted to interferer; none: no interferer
    bool interferer = true;
    double snrDb = 25;
};

class SaicTest : public SppFixture {
protected:
    void SetUp() override { spp_Open(&g_sppStartParams); }
    void TearDown() override { spp_Open(&g_sppStartParams); }

    // One burst received: the wanted one on time, the interferer (random data, training
    // sequence tscI) a random phase and a fraction of a symbol away. 2 samples per symbol,
    // the capture opening 4 symbols early.
    std::vector<SPP_COMPLEX_T> Receive(const std::vector<uint8_t>& wanted, unsigned tscI, const Air& air,
                                       std::uint64_t key, std::mt19937& rng)
    {
        std::vector<Cplx> sum(SPP_NB_SAIC_SAMPLES), part(SPP_NB_SAIC_SAMPLES);
        BurstChannel ch;
        ch.amplitude = 1000;
        ch.snrDb = air.snrDb;
        ch.seed = 7;
        ch.burstKey = key;
        ch.profile.taps = {{0, 0, std::uniform_real_distribution<double>(-3.14, 3.14)(rng)}};
        sim::air::RenderBurst(wanted, ch, 2, -4, sum);
        if (air.interferer) {
            std::vector<uint8_t> other(148);
            for (auto& b : other) { b = rng() & 1u; }
            for (unsigned i = 0; i < 26; ++i) { other[61 + i] = (g_sppGsmTscNburst[tscI] >> i) & 1u; }
            BurstChannel ich;
            ich.amplitude = 1000 * std::pow(10.0, -air.ciDb / 20);
            ich.timing = static_cast<std::int64_t>(rng() % 4) * static_cast<std::int64_t>(sim::kQuarterBit);
            ich.profile.taps = {{0, 0, std::uniform_real_distribution<double>(-3.14, 3.14)(rng)}};
            sim::air::RenderBurst(other, ich, 2, -4, part);
            for (unsigned k = 0; k < sum.size(); ++k) { sum[k] += part[k]; }
        }
        std::vector<SPP_COMPLEX_T> s(sum.size());
        for (unsigned k = 0; k < sum.size(); ++k) {
            s[k] = {static_cast<INT16>(std::lround(sum[k].real())), static_cast<INT16>(std::lround(sum[k].imag()))};
        }
        return s;
    }

    struct Counts {
        unsigned blocks = 0, plainBad = 0, saicBad = 0, plainBits = 0, saicBits = 0;
    };

    // `blocks` xCCH blocks through the air, each burst equalised both ways and each block
    // decoded from both copies.
    Counts Run(const Air& air, unsigned blocks, unsigned seed)
    {
        std::mt19937 rng(seed);
        Counts c;
        for (unsigned n = 0; n < blocks; ++n) {
            const unsigned tsc = n % 8, tscI = (n + 3) % 8;
            const std::vector<uint8_t> l2 = RandomBytes(rng, 23);
            ubit_t e[4 * kOsmoBurst];
            EXPECT_EQ(gsm0503_xcch_encode(e, l2.data()), 0);
            std::vector<UINT8> rxPlain(4 * kRxPos, 0), rxSaic(4 * kRxPos, 0);
            for (unsigned b = 0; b < 4; ++b) {
                const std::vector<uint8_t> bits = NormalBurst(&e[b * kOsmoBurst], tsc);
                std::vector<SPP_COMPLEX_T> s = Receive(bits, tscI, air, 4 * n + b, rng);
                SPP_N_BURST_RESULT_T r{};
                EXPECT_TRUE(spp_EqualizeNBurstSaic(s.data(), static_cast<UINT8>(tsc), &rxPlain[b * kRxPos],
                                                   &rxSaic[b * kRxPos], 0, &r));
                for (unsigned i = 0; i < 114; ++i) {
                    const unsigned sent = i < 57 ? bits[3 + i] : bits[88 + i - 57];
                    c.plainBits += (rxPlain[b * kRxPos + i] >> 7) != sent;
                    c.saicBits += (rxSaic[b * kRxPos + i] >> 7) != sent;
                }
            }
            for (const auto* rx : {&rxPlain, &rxSaic}) {
                UINT8 soft[456];
                UINT32 out[14] = {};
                SPP_N_BLOCK_RESULT_T r{};
                spp_DeinterleaveBlock(rx->data(), SPP_ITLV_BLOCK, 0, soft);
                spp_DecodeBlock(soft, 0, 0, 0, out, SPP_USF_NONE, work, &r);
                const bool good = r.Bfi != SPP_BFI_BAD && std::memcmp(out, l2.data(), 23) == 0;
                (rx == &rxPlain ? c.plainBad : c.saicBad) += good ? 0 : 1;
            }
            ++c.blocks;
        }
        return c;
    }
};

TEST_F(SaicTest, UnderACoChannelInterfererTheCancellerDecodesWhereThePlainEqualiserFails)
{
    for (double ci : {-2.0, 0.0}) {
        SCOPED_TRACE(testing::Message() << "C/I " << ci << " dB");
        const Counts c = Run(Air{ci}, 24, 40 + static_cast<unsigned>(ci + 10));
        std::printf("C/I %.0f dB: blocks bad %u (plain) %u (SAIC) of %u; bit errors %u, %u\n", ci, c.plainBad,
                    c.saicBad, c.blocks, c.plainBits, c.saicBits);
        EXPECT_GE(c.plainBad * 4, c.blocks * 3);   // the plain equaliser loses most blocks
        EXPECT_LE(c.saicBad * 8, c.blocks);        // the canceller at most an eighth
        EXPECT_LT(c.saicBits * 4, c.plainBits);
    }
}

TEST_F(SaicTest, AtModerateInterferenceBothDecodeAndTheCancellerMakesFewerBitErrors)
{
    const Counts c = Run(Air{6}, 8, 45);
    EXPECT_EQ(c.plainBad, 0u);
    EXPECT_EQ(c.saicBad, 0u);
    EXPECT_LT(c.saicBits, c.plainBits);
}

TEST_F(SaicTest, WithoutInterferenceTheCancellerLosesNothing)
{
    const Counts c = Run(Air{0, false, 15}, 8, 50);
    EXPECT_EQ(c.plainBad, 0u);
    EXPECT_EQ(c.saicBad, 0u);
}

TEST_F(SaicTest, SolverUnitSolvesExactlyOrByConjugateGradientsAndRefusesAnIndefiniteMatrix)
{
    // A diagonally dominant symmetric matrix and the right-hand side of x = (1, -2, 2, 3).
    const INT16 a[16] = {400, 20, -10, 5, 20, 300, 15, 0, -10, 15, 500, 25, 5, 0, 25, 200};
    const double x[4] = {1, -2, 2, 3};
    INT32 b[4];
    for (unsigned i = 0; i < 4; ++i) {
        double v = 0;
        for (unsigned k = 0; k < 4; ++k) { v += a[i * 4 + k] * x[k]; }
        b[i] = static_cast<INT32>(std::lround(v));
    }
    for (UINT8 iterations : {UINT8{0}, UINT8{17}}) {
        INT32 sol[4] = {};
        const SPAL_CHOLK_CFG_T cfg{a, b, sol, 4, iterations, 12};
        ASSERT_TRUE(spal_CholkCgStep1(&cfg));
        for (unsigned i = 0; i < 4; ++i) { EXPECT_NEAR(sol[i], x[i] * 4096, 2) << i; }
    }
    // Refining from a start already at the solution keeps it.
    INT32 sol[4] = {4096, -8192, 8192, 12288};
    const SPAL_CHOLK_CFG_T refine{a, b, sol, 4, 3, 12};
    ASSERT_TRUE(spal_CholkCg(&refine));
    EXPECT_NEAR(sol[1], -8192, 2);
    const INT16 indefinite[4] = {1, 2, 2, 1};
    const INT32 rhs[2] = {100, 100};
    INT32 out[2] = {5, 5};
    const SPAL_CHOLK_CFG_T bad{indefinite, rhs, out, 2, 0, 12};
    EXPECT_FALSE(spal_CholkCgStep1(&bad));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

}  // namespace
}  // namespace spp_test

// The correlator's vector operations on complex samples, against the plain computations in
// doubles: powers, derotations, DC and IQ correction, convolutions, matrix products, the
// incremental-redundancy sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "sim/chip.h"
#include "spal_xcor.h"

namespace {

using Cx = std::complex<double>;

// Each test gets its own board, chip and generator. The fixed seed gives the same samples on every
// run, but an extra or reordered Random call changes the data of the calls after it in that test.
class VectorOpsTest : public ::testing::Test {
protected:
    sim::Board board;
    // Declared after board, because members are built in declaration order and the chip is
    // constructed from the board.
    sim::Chip chip{board};
    std::mt19937 rng{91};

    // Both parts are drawn independently, so a sample's magnitude can reach 1.41 times the
    // amplitude. The amplitude must stay within INT16, or the casts change the values.
    std::vector<SPP_COMPLEX_T> Random(std::size_t n, int amplitude)
    {
        std::uniform_int_distribution<int> d(-amplitude, amplitude);
        std::vector<SPP_COMPLEX_T> v(n);
        for (SPP_COMPLEX_T& s : v) { s = {static_cast<INT16>(d(rng)), static_cast<INT16>(d(rng))}; }
        return v;
    }
};

Cx C(SPP_COMPLEX_T s) { return {static_cast<double>(s.i), static_cast<double>(s.q)}; }

// The unit's rounding (half up) and saturation of a scaled value.
INT16 Fixed(double v, int shift)
{
    // Halves go towards plus infinity: 2.5 gives 3, -2.5 gives -2. The clamp comes before the cast
    // because converting an out-of-range double to INT16 is undefined.
    return static_cast<INT16>(std::clamp(std::floor(v / std::ldexp(1.0, shift) + 0.5), -32768.0, 32767.0));
}

// The wanted values come in at full scale; Fixed applies the shift, so both sides are compared
// after rounding and saturation.
void ExpectNear(const std::vector<SPP_COMPLEX_T>& got, const std::vector<Cx>& want, int shift, int tolerance = 0)
{
    // A size mismatch ends only this helper, before it can index past got; the calling test runs
    // on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(std::abs(got[k].i - Fixed(want[k].real(), shift)), tolerance);
        EXPECT_LE(std::abs(got[k].q - Fixed(want[k].imag(), shift)), tolerance);
    }
}

TEST_F(VectorOpsTest, PowersSumTheSquaredMagnitudesAndSaturateAtTheirWidth)
{
    const std::vector<SPP_COMPLEX_T> s = Random(156, 20000);
    double sum = 0;
    for (SPP_COMPLEX_T x : s) { sum += std::norm(C(x)); }
    // The powers are cut down, not rounded as Fixed does. A sample averages about 2.7e8, so 156
    // give about 4e10: too much for 32 bits unshifted, about 1.6e8 after the shift by 8, which
    // still overflows 16 bits.
    EXPECT_EQ(spal_XcorComplexPower32(s.data(), 156, 8), static_cast<UINT32>(std::floor(sum / 256)));
    EXPECT_EQ(spal_XcorComplexPower32(s.data(), 156, 0), 0xFFFFFFFFu);   // 156 strong samples exceed 32 bits
    EXPECT_EQ(spal_XcorComplexPower16(s.data(), 156, 8), 0xFFFFu);
    // Two samples come to at most 1.6e9, or 24414 after the shift by 16, so this checks an
    // unsaturated 16-bit result.
    EXPECT_EQ(spal_XcorComplexPower16(s.data(), 2, 16), static_cast<UINT16>(std::floor((std::norm(C(s[0])) + std::norm(C(s[1]))) / 65536)));
}

TEST_F(VectorOpsTest, DerotationsTurnEachSampleByItsSymbolsPhase)
{
    const std::vector<SPP_COMPLEX_T> s = Random(40, 30000);
    for (UINT8 phase : {0, 3}) {
        SCOPED_TRACE(int{phase});
        std::vector<SPP_COMPLEX_T> gmsk(s.size()), psk(s.size());
        spal_XcorDerotate(s.data(), static_cast<UINT16>(s.size()), phase, gmsk.data());
        spal_ExcorEgprsRotate(s.data(), static_cast<UINT16>(s.size()), phase, psk.data());
        std::vector<Cx> wantGmsk, wantPsk;
        for (std::size_t k = 0; k < s.size(); ++k) {
            // Sample k turns back by phase + k quarter turns. These only swap and negate the
            // parts, (i, q) becoming (q, -i) for one turn, hence the zero tolerance below.
            wantGmsk.push_back(C(s[k]) * std::polar(1.0, -M_PI / 2 * static_cast<double>(phase + k)));
            wantPsk.push_back(C(s[k]) * std::polar(1.0, -3 * M_PI / 8 * static_cast<double>(phase + k)));
        }
        ExpectNear(gmsk, wantGmsk, 0, 0);
        ExpectNear(psk, wantPsk, 0, 2);   // the unit's sines have 15 bits
    }
}

TEST_F(VectorOpsTest, DcAndIqCompensationRestoresABalancedSignal)
{
    // A tone whose Q branch has 10 % more gain and 0.05 rad of phase error, on a DC offset.
    const double g = 1.1, phi = 0.05;
    const SPP_COMPLEX_T dc{300, -200};
    std::vector<SPP_COMPLEX_T> s(64);
    std::vector<Cx> clean;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double a = 0.3 * static_cast<double>(k);
        const double i = 8000 * std::cos(a), q = 8000 * std::sin(a);
        clean.emplace_back(i, q);
        s[k] = {static_cast<INT16>(std::lround(i + dc.i)), static_cast<INT16>(std::lround(g * (q * std::cos(phi) + i * std::sin(phi)) + dc.q))};
    }
    // Q = (q' - i sin(phi) g) / (g cos(phi)).
    const auto gain = static_cast<INT16>(std::lround(16384 / (g * std::cos(phi))));
    const auto phase = static_cast<INT16>(std::lround(-16384 * std::tan(phi)));
    spal_XcorDcIqCompensate(s.data(), static_cast<UINT16>(s.size()), dc, gain, phase);
    ExpectNear(s, clean, 0, 3);
    // Neutral factors only take the DC off.
    std::vector<SPP_COMPLEX_T> t = {{100, 50}, {-32768, 32767}};
    // 100 - 10 gives 90 and 50 + 10 gives 60; -32768 - 10 and 32767 + 10 must stay at the limits
    // instead of wrapping.
    spal_XcorDcIqCompensate(t.data(), 2, SPP_COMPLEX_T{10, -10}, 16384, 0);
    EXPECT_EQ(t[0].i, 90);
    EXPECT_EQ(t[0].q, 60);
    EXPECT_EQ(t[1].i, -32768);   // saturated
    EXPECT_EQ(t[1].q, 32767);
}

TEST_F(VectorOpsTest, ConvolutionsAndProductsMatchThePlainSumsAndTheFastOnesKeepTheirOperand)
{
    const std::vector<SPP_COMPLEX_T> a = Random(20, 4000), b = Random(5, 4000);
    // The full convolution has 20 + 5 - 1 = 24 outputs; the end ones sum fewer than five products.
    std::vector<Cx> conv(a.size() + b.size() - 1);
    for (std::size_t m = 0; m < conv.size(); ++m) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (m >= k && m - k < b.size()) { conv[m] += C(a[k]) * C(b[m - k]); }
        }
    }
    std::vector<SPP_COMPLEX_T> got(conv.size());
    spal_XcorComplexConvolution(a.data(), 20, b.data(), 5, 10, got.data());
    ExpectNear(got, conv, 10);

    // A (3 x 4) times B (4 x 2).
    const std::vector<SPP_COMPLEX_T> ma = Random(12, 3000), mb = Random(8, 3000);
    std::vector<Cx> product(6);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            // Matrices are stored row by row: product[3], row 1 and column 1, sums ma[4..7] times
            // mb[1], mb[3], mb[5] and mb[7].
            for (int k = 0; k < 4; ++k) { product[r * 2 + c] += C(ma[r * 4 + k]) * C(mb[k * 2 + c]); }
        }
    }
    std::vector<SPP_COMPLEX_T> mgot(6);
    spal_XcorComplexMatrixMultiply(ma.data(), mb.data(), 3, 4, 2, 8, mgot.data());
    ExpectNear(mgot, product, 8);

    // The fast forms load b and B once; other operations between calls leave them.
    spal_XcorFastConvolutionInit();
    // The length and shift are given here, since the run call takes neither.
    spal_XcorFastConvolutionSet(b.data(), 5, 10);
    (void)spal_XcorComplexPower32(a.data(), 20, 0);
    std::vector<SPP_COMPLEX_T> fast(conv.size());
    spal_XcorFastConvolution(a.data(), 20, fast.data());
    ExpectNear(fast, conv, 10);

    spal_XcorFastMatrixMultiplyInit();
    spal_XcorFastMatrixMultiplySet(mb.data(), 4, 2, 8);
    // Runs another operation between loading B and using it, to show that B survives.
    spal_XcorComplexConvolution(a.data(), 20, b.data(), 5, 10, got.data());
    std::vector<SPP_COMPLEX_T> mfast(6);
    spal_XcorFastMatrixMultiply(ma.data(), 3, mfast.data());
    ExpectNear(mfast, product, 8);
    INT32 sums[12] = {};
    // This form returns unscaled 32-bit sums as real and imaginary pairs, despite the shift of 8
    // set above. Four products reach at most 7.2e7, so they fit.
    spal_XcorFastMatrixMultiplyS(ma.data(), 3, sums);
    for (int e = 0; e < 6; ++e) {
        EXPECT_EQ(sums[2 * e], static_cast<INT32>(product[e].real()));
        EXPECT_EQ(sums[2 * e + 1], static_cast<INT32>(product[e].imag()));
    }
}

TEST_F(VectorOpsTest, IncrementalRedundancyAddsTheConfidencesOfTheTwoReceptions)
{
    // Soft bits: bit 7 the decision (1: negative), bits 0-6 the confidence.
    UINT8 stored[] = {0x10, 0x90, 0x10, 0x7F, 0xFF, 0x00, 0x85};
    const UINT8 received[] = {0x20, 0x20, 0xA0, 0x10, 0x90, 0x00, 0x05};
    const UINT8 want[] = {0x30, 0x10, 0x90, 0x7F, 0xFF, 0x00, 0x00};
    // The sum replaces stored. Signed, 0x90 is -16 and 0x20 is +32, giving +16 or 0x10; 127 + 16
    // stays at 0x7F; -5 + 5 gives 0x00, the positive zero.
    spal_ExcorIrRecombine(stored, received, sizeof stored);
    for (std::size_t k = 0; k < sizeof want; ++k) { EXPECT_EQ(stored[k], want[k]) << k; }
}

}  // namespace

// The GMSK modulator and the channel: the phase tables against a double-precision integration
// of the Gaussian pulse, the FCCH's tone, and what timing, frequency, paths and noise do.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "sim/models/air_channel.h"
#include "sim/models/air_gmsk.h"
#include "air_tables.h"

namespace sim::air {
namespace {

constexpr double kPi = std::numbers::pi;

// The pulse integral by plain numerical integration (trapezoids of 1/2048 symbol from 6 symbols
// before the centre) of the rectangular bit filtered by the BT 0.3 Gaussian, independent of the
// closed form the tables come from; between grid points it interpolates linearly.
double ReferenceIntegral(double t)
{
    constexpr int kPerSymbol = 2048;
    constexpr double kFrom = -6;
    static const std::vector<double> cumulative = [] {
        const double sigma = std::sqrt(std::log(2.0)) / (2 * kPi * 0.3);
        const auto cdf = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
        const auto pulse = [&](double s) { return cdf((s + 0.5) / sigma) - cdf((s - 0.5) / sigma); };
        std::vector<double> c(12 * kPerSymbol + 1, 0.0);
        for (std::size_t i = 1; i < c.size(); ++i) {
            const double s = kFrom + static_cast<double>(i) / kPerSymbol;
            c[i] = c[i - 1] + 0.5 * (pulse(s - 1.0 / kPerSymbol) + pulse(s)) / kPerSymbol;
        }
        return c;
    }();
    const double x = (t - kFrom) * kPerSymbol;
    if (x <= 0) { return 0; }
    if (x >= static_cast<double>(cumulative.size() - 1)) { return 1; }
    const auto i = static_cast<std::size_t>(x);
    return cumulative[i] + (x - static_cast<double>(i)) * (cumulative[i + 1] - cumulative[i]);
}

double Angle(Phase p) { return 2 * kPi * static_cast<double>(p) / 4294967296.0; }
double Wrap(double a) { return std::remainder(a, 2 * kPi); }

// A unit-amplitude channel without noise, changed where a test needs it.
BurstChannel Unit(std::int64_t timing = 0, double hz = 0)
{
    BurstChannel c;
    c.amplitude = 1;
    c.timing = timing;
    c.frequencyHz = hz;
    return c;
}

std::vector<std::uint8_t> PseudoRandomBits(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> bits(n);
    for (auto& b : bits) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 16) & 1u;
    }
    return bits;
}

TEST(GmskTables, MatchTheDoublePrecisionPulseIntegral)
{
    const GmskPhaseTable& table = GmskTable();
    double worst = 0;
    for (unsigned j = 0; j < kPartialBits; ++j) {
        for (unsigned s = 0; s < kStepsPerSymbol; ++s) {
            const double since = 1.5 - j + static_cast<double>(s) / kStepsPerSymbol;
            worst = std::max(worst, std::abs(table[j][s] / 1073741824.0 - ReferenceIntegral(since)));
        }
    }
    EXPECT_LT(worst, 1e-5);   // of the bit's π/2
    // A bit two symbols away has done nothing yet, or all: truncating the pulse there is exact
    // to the table's resolution.
    EXPECT_LT(std::abs(ReferenceIntegral(-2.5)), 1e-5);
    EXPECT_LT(std::abs(ReferenceIntegral(2.5) - 1), 1e-5);
}

// The build compiles in what the tables' functions gave when it ran them: a stale or differently
// built table would move every rendered sample.
TEST(GmskTables, TheCompiledInTablesAreBitForBitWhatTheirFunctionsBuild)
{
    const GmskPhaseTable gmsk = BuildGmskTable();
    EXPECT_EQ(std::memcmp(&gmsk, &kGmskTable, sizeof gmsk), 0);
    const PhasorTables phasors = BuildPhasorTables();
    EXPECT_EQ(std::memcmp(&phasors, &kPhasorTables, sizeof phasors), 0);
}

// The tables' phasors against cos and sin: each table's ends, the quarter turns, the carries
// between the tables' parts, and turns that wrap or round up to a whole turn.
TEST(Phasors, MatchCosAndSinToAFewUnitsInTheLastPlace)
{
    constexpr double kUlps = 8 * 0x1p-53;
    for (const Phase p : {0u, 1u, 1023u, 1024u, 0x1FFFFFu, 0x200000u, 0x40000000u, 0x80000000u, 0xC0000000u, 0x12345678u,
                          0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(p);
        const Cplx z = Phasor(p);
        EXPECT_NEAR(z.real(), std::cos(Angle(p)), kUlps);
        EXPECT_NEAR(z.imag(), std::sin(Angle(p)), kUlps);
    }
    for (const double turn : {0.0, 0.1, 0.25, 0.5, 0.7071, 1.0 - 0x1p-40, 1.0, 3.375, -0.125, -1e-20, -12345.678}) {
        SCOPED_TRACE(turn);
        const Cplx z = TurnPhasor(turn);
        const double angle = 2 * kPi * (turn - std::floor(turn));
        EXPECT_NEAR(z.real(), std::cos(angle), kUlps);
        EXPECT_NEAR(z.imag(), std::sin(angle), kUlps);
    }
}

TEST(GmskBurst, PhaseEqualsTheSumOfEveryBitsPulse)
{
    const std::vector<std::uint8_t> bits = PseudoRandomBits(148, 7);
    const GmskBurst burst(bits);
    // a_k = 1 - 2 (d_k xor d_k-1), d_-1 = 1, bits outside the burst 1.
    std::vector<double> a(148 + 20, 1.0);   // a[k + 10]
    std::uint8_t previous = 1;
    for (std::size_t k = 0; k <= 148; ++k) {
        const std::uint8_t d = k < 148 ? bits[k] : 1;
        a[k + 10] = d == previous ? 1.0 : -1.0;
        previous = d;
    }
    const auto reference = [&](double t) {   // t in symbols from the origin
        double phase = 0;
        for (int k = -10; k < 158; ++k) { phase += a[k + 10] * kPi / 2 * ReferenceIntegral(t - (k + 0.5)); }
        return phase;
    };
    const double offset = Angle(burst.PhaseAt(0)) - reference(0);
    for (double t : {-1.5, 0.25, 3.0, 26.7, 61.5, 87.01, 140.5, 147.99, 149.5}) {
        SCOPED_TRACE(t);
        const std::int64_t step = std::llround(t * kStepsPerSymbol);   // the instant on the tables' grid
        const double onGrid = static_cast<double>(step) / kStepsPerSymbol;
        EXPECT_NEAR(Wrap(Angle(burst.PhaseAt(step * static_cast<std::int64_t>(kPhaseStep))) - reference(onGrid) - offset), 0, 2e-4);
    }
}

TEST(GmskBurst, FcchIsAToneAtPlus67kHzThatDerotationTurnsIntoAConstant)
{
    // Away from its edges, where d(-1) = 1 and the 1 after the burst turn the other way.
    const std::vector<std::uint8_t> fcch(148, 0);
    std::vector<Cplx> air(140);
    GmskModulate(fcch, 1, 4, air);
    for (std::size_t k = 1; k < air.size(); ++k) {   // +π/2 per symbol: 1 / (4 x 48/13 us) = 67.7 kHz
        EXPECT_NEAR(Wrap(std::arg(air[k] / air[k - 1]) - kPi / 2), 0, 1e-6);
        EXPECT_NEAR(std::abs(air[k]), 1, 1e-9);
    }
    std::vector<Cplx> derotated(140);
    RenderBurst(fcch, Unit(), 1, 4, derotated);
    for (const Cplx& s : derotated) { EXPECT_NEAR(std::abs(s - derotated[0]), 0, 1e-6); }
}

TEST(BurstChannel, DerotatedSamplesAtTheBitCentresCarryTheBits)
{
    // What an equaliser relies on: derotated, the sample at bit n's centre points one way for a
    // 0 and the opposite way for a 1, whatever its neighbours.
    const std::vector<std::uint8_t> bits = PseudoRandomBits(148, 5);
    std::vector<Cplx> s(148);
    RenderBurst(bits, Unit(), 1, 0, s);
    Cplx zero {0, 0};   // the direction of a 0, over the burst
    for (std::size_t n = 3; n < 145; ++n) { zero += bits[n] ? -s[n] : s[n]; }
    zero /= std::abs(zero);
    for (std::size_t n = 3; n < 145; ++n) {
        const double along = (s[n] * std::conj(zero)).real();
        EXPECT_GT(bits[n] ? -along : along, 0.5) << n;
    }
}

TEST(BurstChannel, TimingDelaysTheBurstOnTheSamplingGrid)
{
    const std::vector<std::uint8_t> bits = PseudoRandomBits(148, 3);
    struct Case { const char* what; unsigned sps; std::int64_t timing; std::size_t shift; };
    const Case cases[] = {
        {"one symbol late, one sample per symbol", 1, static_cast<std::int64_t>(kSymbol), 1},
        {"three symbols late", 1, 3 * static_cast<std::int64_t>(kSymbol), 3},
        {"half a symbol late, two samples per symbol", 2, static_cast<std::int64_t>(kSymbol / 2), 1},
        {"two quarter bits late, two samples per symbol", 2, 2 * static_cast<std::int64_t>(kQuarterBit), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Cplx> early(160 * c.sps), late(160 * c.sps);
        RenderBurst(bits, Unit(), c.sps, -4, early);
        RenderBurst(bits, Unit(c.timing), c.sps, -4, late);
        // Derotation follows the sampling instant: a sample that moved by d carries -π/2 per symbol of d.
        const Cplx turn = std::polar(1.0, -kPi / 2 * static_cast<double>(c.timing) / kSymbol);
        for (std::size_t k = c.shift; k < late.size(); ++k) { ASSERT_NEAR(std::abs(late[k] - early[k - c.shift] * turn), 0, 1e-9) << k; }
    }
}

TEST(BurstChannel, FrequencyOffsetTurnsTheDerotatedFcchAtThatRate)
{
    const std::vector<std::uint8_t> fcch(148, 0);
    for (double hz : {-20000.0, -450.0, 1000.0, 13000.0}) {
        SCOPED_TRACE(hz);
        std::vector<Cplx> s(140);
        RenderBurst(fcch, Unit(0, hz), 1, 4, s);
        Cplx lag2 {0, 0};   // the 2-symbol autocorrelation, as an FCCH search measures it
        for (std::size_t k = 2; k < s.size(); ++k) { lag2 += s[k] * std::conj(s[k - 2]); }
        const double measured = std::arg(lag2) / (2 * kPi * 2 * 48e-6 / 13);
        EXPECT_NEAR(measured, hz, 0.5);
    }
}

TEST(BurstChannel, PathsAddTheirDelayedCopies)
{
    const std::vector<std::uint8_t> bits = PseudoRandomBits(148, 11);
    const Time delay = 5 * kQuarterBit;   // 1.25 symbols
    BurstChannel twoPaths = Unit();
    twoPaths.profile.taps = {{0, 0, 0}, {delay, -3, 1.0}};
    const BurstChannel first = Unit();
    BurstChannel second = Unit(static_cast<std::int64_t>(delay));
    second.amplitude = std::pow(10.0, -3.0 / 20);
    second.profile.taps = {{0, 0, 1.0}};
    std::vector<Cplx> both(150), a(150), b(150);
    RenderBurst(bits, twoPaths, 1, -1, both);
    RenderBurst(bits, first, 1, -1, a);
    RenderBurst(bits, second, 1, -1, b);
    for (std::size_t k = 0; k < both.size(); ++k) { ASSERT_NEAR(std::abs(both[k] - a[k] - b[k]), 0, 1e-9) << k; }
}

TEST(Noise, IsUnitPowerGaussianAndTheSameForTheSameKey)
{
    double power = 0, fourth = 0;
    Cplx mean {0, 0};
    constexpr int kN = 50000;
    for (int q = 0; q < kN; ++q) {
        const Cplx z = NoiseSample(42, 17, 1'000'000 + q);
        power += std::norm(z);
        fourth += std::norm(z) * std::norm(z);
        mean += z;
    }
    EXPECT_NEAR(power / kN, 1.0, 0.02);
    EXPECT_NEAR(fourth / kN, 2.0, 0.1);   // E|z|^4 = 2 for a complex Gaussian
    EXPECT_LT(std::abs(mean / static_cast<double>(kN)), 0.02);
    EXPECT_EQ(NoiseSample(42, 17, 5), NoiseSample(42, 17, 5));
    EXPECT_NE(NoiseSample(42, 17, 5), NoiseSample(43, 17, 5));
    EXPECT_NE(NoiseSample(42, 17, 5), NoiseSample(42, 18, 5));
}

TEST(BlockFading, DrawsEachBurstAnewAroundTheTapsMeanPower)
{
    ChannelProfile profile;
    profile.taps = {{0, 0, 0}, {4 * kQuarterBit, -6, 0}};
    profile.blockFading = true;
    std::array<Cplx, 2> g {}, again {}, next {};
    PathGains(profile, 9, 1234, g);
    PathGains(profile, 9, 1234, again);
    PathGains(profile, 9, 1235, next);
    EXPECT_EQ(g, again);
    EXPECT_NE(g[0], next[0]);
    double p0 = 0, p1 = 0;
    constexpr int kBursts = 20000;
    for (int b = 0; b < kBursts; ++b) {
        PathGains(profile, 9, b, g);
        p0 += std::norm(g[0]);
        p1 += std::norm(g[1]);
    }
    EXPECT_NEAR(p0 / kBursts, 1.0, 0.04);
    EXPECT_NEAR(p1 / kBursts, 0.25, 0.015);
}

}  // namespace
}  // namespace sim::air

// The 8-tap flow: the QR decomposition and the prefilter on small known inputs, and normal
// bursts through block-fading multipath from the air model, equalised by both flows.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "sim/chip.h"
#include "sim/models/air_channel.h"
#include "linear_channel.h"
#include "spp_equalize.h"
#include "../src/spp_equ.h"

namespace spp_test {
namespace {

using C = std::complex<double>;
// The fixed-point value of 1 in Q and in the filter; R and the channel taps stay in the input's
// own units.
constexpr double kOne = 1 << SPP_QR_FRACTION;

C Of(SPP_CPLX32_T v) { return {static_cast<double>(v.i), static_cast<double>(v.q)}; }
C Of(SPP_COMPLEX_T v) { return {static_cast<double>(v.i), static_cast<double>(v.q)}; }

// The first row by hand: column (3000, 4000) has length 5000, so Q starts with (0.6, 0.8). Its
// product with (0, 5000) is 4000, and the remainder (-2400, 1800) has length 3000: the R expected
// here.
TEST(SppQr, DecomposesKnownMatricesAndRefusesDependentColumns)
{
    struct Row {
        const char* what;
        std::vector<std::vector<C>> columns;
        std::vector<std::vector<C>> r;   // expected R, empty: only Q R = A and Q^H Q = I checked
        bool ok;
    };
    const Row rows[] = {
        {"real 2x2", {{3000, 4000}, {0, 5000}}, {{5000, 4000}, {0, 3000}}, true},
        {"complex 2x2", {{C(0, 3000), 4000}, {0, C(0, 5000)}}, {{5000, C(0, 4000)}, {0, 3000}}, true},
        {"complex 5x3",
         {{C(700, -200), C(-50, 900), 300, C(0, 410), C(-800, 120)},
          {C(100, 100), C(600, 0), C(-300, 700), 80, C(20, -30)},
          {C(-900, 0), C(0, -250), C(50, 500), C(600, 600), C(10, 10)}},
         {},
         true},
        {"second column twice the first", {{C(3000, 1000), C(-2000, 500)}, {C(6000, 2000), C(-4000, 1000)}}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SPP_QR_T qr{};
        qr.cols = static_cast<UINT8>(row.columns.size());
        qr.rows = static_cast<UINT8>(row.columns[0].size());
        for (unsigned c = 0; c < qr.cols; ++c) {
            for (unsigned k = 0; k < qr.rows; ++k) {
                // The matrix is stored by columns, and the decomposition replaces it in place with
                // Q. The checks below therefore compare with row.columns, as qr.a no longer holds
                // the input.
                qr.a[c][k] = {static_cast<INT32>(row.columns[c][k].real()), static_cast<INT32>(row.columns[c][k].imag())};
            }
        }
        ASSERT_EQ(spp_QrDecomposition(&qr) != FALSE, row.ok);
        // A refused matrix leaves nothing to check. The dependent pair has no remainder once the
        // first column is taken out, so a second direction cannot be formed.
        if (!row.ok) { continue; }
        for (unsigned i = 0; i < qr.cols; ++i) {
            for (unsigned j = 0; j < qr.cols; ++j) {
                if (!row.r.empty()) { EXPECT_LE(std::abs(Of(qr.r[i][j]) - row.r[i][j]), 2.0) << i << "," << j; }
                // Below the diagonal R must be exactly zero, with no rounding margin.
                if (j < i) { EXPECT_EQ(Of(qr.r[i][j]), C(0, 0)); }
                C dot = 0;
                for (unsigned k = 0; k < qr.rows; ++k) { dot += std::conj(Of(qr.a[i][k])) * Of(qr.a[j][k]); }
                // Both factors carry the fixed-point scale, hence the division by its square. The
                // product is 1 for a column with itself and 0 for two different ones.
                EXPECT_NEAR(std::abs(dot / (kOne * kOne) - (i == j ? 1.0 : 0.0)), 0.0, 2e-3) << i << "," << j;
            }
            EXPECT_EQ(qr.r[i][i].q, 0);
        }
        for (unsigned j = 0; j < qr.cols; ++j) {   // Q R gives the matrix back
            for (unsigned k = 0; k < qr.rows; ++k) {
                C v = 0;
                // R is upper triangular, so column j needs only the first j + 1 columns of Q. Only
                // Q is scaled here, so one division by kOne is enough.
                for (unsigned i = 0; i <= j; ++i) { v += Of(qr.a[i][k]) * Of(qr.r[i][j]) / kOne; }
                EXPECT_LE(std::abs(v - row.columns[j][k]), 3.0) << j << "," << k;
            }
        }
    }
}

// Channel through the filter: the weight of s[n + m] in output n.
C Through(const SPP_PREFILTER_T& pf, const std::vector<C>& h, int m)
{
    C g = 0;
    for (int j = 0; j < static_cast<int>(SPP_PREFILTER_TAPS); ++j) {
        // Filter tap j weighs received sample n + j, which holds symbol n + j - t through channel
        // tap t. Symbol n + m is therefore reached where t = j - m; values outside the channel's
        // taps add nothing.
        const int t = j - m;
        if (t >= 0 && t < static_cast<int>(h.size())) { g += Of(pf.filter[j]) / kOne * h[t]; }
    }
    return g;
}

// The filter is judged by its effect: Through combines it with the true channel, and the result is
// compared with the taps that the function reports.
TEST(SppPrefilter, LeavesFiveTapsWithTheEnergyInFrontAndLittleOutside)
{
    struct Row {
        const char* what;
        std::vector<C> h;   // 6 taps
        double firstOverSecond;   // |tap 0| / |tap 1| at least
    };
    const Row rows[] = {
        {"one tap", {1000, 0, 0, 0, 0, 0}, 20},
        {"one tap, late", {0, 0, C(0, 1000), 0, 0, 0}, 20},
        {"echo before the main path", {500, 1000, 0, 0, 0, 0}, 1.8},
        {"spread over five", {C(300, 100), 900, C(-200, 400), 300, C(0, -150), 0}, 1},
        {"path beyond the Viterbi unit's reach", {1000, C(200, 100), 0, 0, C(0, 200), 300}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SPP_COMPLEX_T taps[6];
        for (unsigned t = 0; t < 6; ++t) { taps[t] = {static_cast<INT16>(row.h[t].real()), static_cast<INT16>(row.h[t].imag())}; }
        SPP_PREFILTER_T pf{};
        ASSERT_TRUE(spp_ComputePrefilter(taps, 100, 25600, &pf));
        double inside = 0, ahead = 0, mismatch = 0;   // ahead: symbols still to come
        // Runs from the furthest symbol ahead, seen by the last filter tap through channel tap 0,
        // to the oldest, seen by filter tap 0 through channel tap 5.
        for (int m = SPP_PREFILTER_TAPS - 1; m >= -5; --m) {
            const C g = Through(pf, row.h, m);
            // Symbols 0 to 4 back are the five that the filtered channel should keep. Since m is
            // negative for past symbols, -m is the index of the reported tap.
            if (m <= 0 && m >= -4) {
                inside += std::norm(g);
                mismatch += std::norm(g - Of(pf.taps[-m]));
            } else if (m > 0) {
                ahead += std::norm(g);
            }
        }
        // The limits are relative to the kept energy, so rows of different strength share them.
        EXPECT_LT(ahead, 0.01 * inside);
        EXPECT_LT(mismatch, 0.02 * inside);   // the taps given are the channel the filter leaves
        // Asks for the energy in front. The echo row 500, 1000 has the same spectrum magnitude as
        // 1000, 500, whose ratio is 2, and 1.8 leaves room for the noise loading and rounding.
        // Written as a product, the check needs no division by a second tap near 0.
        EXPECT_GE(std::abs(Of(pf.taps[0])), row.firstOverSecond * std::abs(Of(pf.taps[1])));
        double filterEnergy = 0;
        for (const auto& f : pf.filter) { filterEnergy += std::norm(Of(f)) / (kOne * kOne); }
        EXPECT_LE(filterEnergy, 1.0);   // a column of Q with the loading's part left out
    }
    // A channel without energy gives no direction to normalise, so the function has to refuse it.
    const SPP_COMPLEX_T none[6] = {};
    SPP_PREFILTER_T pf{};
    EXPECT_FALSE(spp_ComputePrefilter(none, 100, 25600, &pf));
}

TEST(SppPrefilter, KeepsTheSixNeighboursWithoutTheWeakestPair)
{
    // `start` is the first of the six taps kept: 2 drops taps 0 and 1, 0 drops 6 and 7, and 1
    // drops one at each end. An all-zero channel is also a tie and has to give 1.
    struct Row { std::array<INT16, 8> e; UINT8 start; };
    const Row rows[] = {
        {{10, 10, 500, 500, 500, 500, 500, 500}, 2},
        {{500, 500, 500, 500, 500, 500, 10, 10}, 0},
        {{10, 500, 500, 500, 500, 500, 500, 10}, 1},
        {{10, 10, 500, 500, 500, 500, 10, 10}, 1},   // tie of the end pairs: both ends go
        {{0, 0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Row& row : rows) {
        SPP_COMPLEX_T taps[8];
        for (unsigned t = 0; t < 8; ++t) { taps[t] = {row.e[t], 0}; }
        EXPECT_EQ(spp_KeepSixTaps(taps), row.start);
    }
}

class EightTapFlowTest : public ::testing::Test {
protected:
    void SetUp() override { spp_Open(&g_sppStartParams); }
    // Needed after Run, whose last pass leaves the 8-tap flow open.
    void TearDown() override { spp_Open(&g_sppStartParams); }

    struct Errors {
        unsigned five = 0, eight = 0, bits = 0;
    };

    // `bursts` bursts through the profile (a Rayleigh draw per burst), each equalised by both
    // flows from the same capture.
    Errors Run(const std::vector<sim::air::PathTap>& paths, double snrDb, unsigned bursts)
    {
        // Seeded on each call, so every delay profile is tried with the same burst contents.
        std::mt19937 rng(11);
        Errors e;
        for (unsigned n = 0; n < bursts; ++n) {
            const unsigned tsc = n % 8;
            const NBurst b = RandomNBurst(tsc, rng);
            sim::air::BurstChannel ch;
            ch.amplitude = 1000;
            ch.snrDb = snrDb;
            ch.seed = 5;
            // The key changes with each burst and so gives each its own fading draw, while the
            // fixed seed makes the run repeatable.
            ch.burstKey = n;
            ch.profile.taps = paths;
            ch.profile.blockFading = true;
            std::vector<sim::air::Cplx> rx(SPP_NB_CAPTURE);
            sim::air::RenderBurst(b.bits, ch, 1, -4, rx);
            std::vector<SPP_COMPLEX_T> captured(SPP_NB_CAPTURE);
            for (unsigned k = 0; k < rx.size(); ++k) {
                captured[k] = {static_cast<INT16>(std::lround(rx[k].real())), static_cast<INT16>(std::lround(rx[k].imag()))};
            }
            for (UINT8 flow : {UINT8{0}, UINT8{1}}) {
                // Starts from the default parameters, so the two passes differ in the flow alone.
                SPP_GLOBAL_PARAMS_T p = g_sppStartParams;
                p.EightTapFlow = flow;
                spp_Open(&p);
                // Each flow gets its own copy, so whatever the first does to its samples cannot
                // reach the second.
                std::vector<SPP_COMPLEX_T> s = captured;
                UINT8 soft[SPP_NB_SOFT_BITS];
                SPP_N_BURST_RESULT_T r{};
                spp_EqualizeNBurst(s.data(), static_cast<UINT8>(tsc), soft, 0, &r);
                unsigned& count = flow ? e.eight : e.five;
                for (unsigned k = 0; k < 114; ++k) { count += (soft[k] >> 7) != b.data[k]; }
            }
            // Counted once per burst, not per flow: both error counts share this total, 400 * 114
            // = 45600 bits in the test below.
            e.bits += 114;
        }
        return e;
    }

    sim::Board board;
    sim::Chip chip{board};
};

// Delays are given in microseconds, where a symbol lasts about 3.69.
sim::air::PathTap Path(double us, double db) { return {static_cast<sim::Time>(us * sim::kMicrosecond), db, 0}; }

// The flow equalises once, without the ordinary flow's decision-directed second pass: on a
// channel that fits in 5 taps it gives up some of that pass's gain (bounded here); where the
// delay spread reaches beyond 5 taps it makes fewer errors.
TEST_F(EightTapFlowTest, BeatsTheFiveTapFlowWhereTheDelaySpreadExceedsFiveTaps)
{
    struct Row {
        const char* what;
        std::vector<sim::air::PathTap> paths;
        bool fewer;   // strictly fewer errors; else at most twice the five-tap flow's
    };
    // The urban profile ends at 5 us, about 1.4 symbols, and fits in 5 taps. The hilly one has
    // paths at 15 and 17.2 us, about 4.1 and 4.7 symbols, where the last of 5 taps stands only 4
    // symbols after the first.
    const Row rows[] = {
        {"typical urban", {Path(0, -3), Path(0.2, 0), Path(0.6, -2), Path(1.6, -6), Path(2.4, -8), Path(5.0, -10)}, false},
        {"hilly terrain", {Path(0, 0), Path(0.2, -2), Path(0.4, -4), Path(0.6, -7), Path(15.0, -6), Path(17.2, -12)}, true},
    };
    for (const Row& row : rows) {
        const Errors e = Run(row.paths, 10, 400);
        SCOPED_TRACE(::testing::Message() << row.what << ": " << e.five << " of " << e.bits
                                          << " bits wrong with 5 taps, " << e.eight << " with 8 taps");
        if (row.fewer) {
            // Asks for more than an eighth fewer errors, in integers: against 800 with 5 taps, at
            // most 699 pass.
            EXPECT_LT(e.eight * 8, e.five * 7);
        } else {
            EXPECT_LE(e.eight, 2 * e.five);
        }
    }
}

}  // namespace
}  // namespace spp_test

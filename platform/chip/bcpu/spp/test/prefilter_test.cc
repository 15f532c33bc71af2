// The 8-tap flow: the QR decomposition on small known inputs.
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
constexpr double kOne = 1 << SPP_QR_FRACTION;

C Of(SPP_CPLX32_T v) { return {static_cast<double>(v.i), static_cast<double>(v.q)}; }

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
                qr.a[c][k] = {static_cast<INT32>(row.columns[c][k].real()), static_cast<INT32>(row.columns[c][k].imag())};
            }
        }
        ASSERT_EQ(spp_QrDecomposition(&qr) != FALSE, row.ok);
        if (!row.ok) { continue; }
        for (unsigned i = 0; i < qr.cols; ++i) {
            for (unsigned j = 0; j < qr.cols; ++j) {
                if (!row.r.empty()) { EXPECT_LE(std::abs(Of(qr.r[i][j]) - row.r[i][j]), 2.0) << i << "," << j; }
                if (j < i) { EXPECT_EQ(Of(qr.r[i][j]), C(0, 0)); }
                C dot = 0;
                for (unsigned k = 0; k < qr.rows; ++k) { dot += std::conj(Of(qr.a[i][k])) * Of(qr.a[j][k]); }
                EXPECT_NEAR(std::abs(dot / (kOne * kOne) - (i == j ? 1.0 : 0.0)), 0.0, 2e-3) << i << "," << j;
            }
            EXPECT_EQ(qr.r[i][i].q, 0);
        }
        for (unsigned j = 0; j < qr.cols; ++j) {   // Q R gives the matrix back
            for (unsigned k = 0; k < qr.rows; ++k) {
                C v = 0;
                for (unsigned i = 0; i <= j; ++i) { v += Of(qr.a[i][k]) * Of(qr.r[i][j]) / kOne; }
                EXPECT_LE(std::abs(v - row.columns[j][k]), 3.0) << j << "," << k;
            }
        }
    }
}

}  // namespace
}  // namespace spp_test

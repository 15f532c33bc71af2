// Interference cancellation of a normal burst captured at two samples per symbol. After the
// receiver's derotation a GMSK burst is close to a real symbol sequence seen through a complex
// channel, and so is a co-channel interferer: the I and Q parts of the two sample phases are four
// real views of the same two sequences, and a linear filter over them can cancel the interferer
// while keeping the wanted burst. The filter (5 taps per view) and the short real channel it
// leaves (4 taps, one of them fixed) are estimated jointly by least squares, first on the
// training sequence, then, in the second stage, on the whole burst as the first stage decided
// it; the normal equations (order 23) go to the Cholesky/conjugate-gradient unit, and the
// filtered burst to the ordinary Viterbi equaliser.
#include <algorithm>

#include "spal_cholk.h"
#include "spp_bits.h"
#include "spp_equ.h"
#include "spp_training.h"

namespace {

constexpr UINT32 kViews = 4;          // I and Q of sample phases 0 and 1
constexpr UINT32 kFilterTaps = 5;
constexpr INT32 kFirstTap = -2;       // the filter of symbol n reads At(n - 2) .. At(n + 2)
constexpr UINT32 kTargetTaps = 4;     // the channel left: symbols n .. n - 3
constexpr UINT32 kFixedTarget = 1;    // its tap fixed to kTarget (the scale of the solution)
constexpr UINT32 kFilterOrder = kViews * kFilterTaps;
constexpr UINT32 kOrder = kFilterOrder + kTargetTaps - 1;
static_assert(kOrder == 23);
constexpr INT32 kTarget = 256;        // the fixed tap, in sample units of the filtered burst
constexpr UINT32 kViewLevel = 256;    // r.m.s. of each view after the gain normalisation
constexpr UINT8 kFraction = 12;       // solution bits below the unit
constexpr INT32 kMatrixMax = 16383;   // the normal equations are scaled below this
constexpr UINT32 kTscFirst = SPP_NB_TSC_START + kTargetTaps - 1;   // equations on training only
constexpr UINT32 kTscLast = SPP_NB_TSC_START + SPP_TSC_BITS - 1;
constexpr UINT32 kBurstFirst = kTargetTaps - 1;                    // the whole burst as decided
constexpr UINT32 kBurstLast = SPP_BURST_BITS - 1;

// The four real views, one sample per symbol each, DC removed and normalised.
struct Views {
    INT16 v[kViews][SPP_NB_CAPTURE];
};

struct Solution {
    INT32 theta[kOrder];   // filter weights, then the free target taps, scaled by 2^kFraction
};

INT32 Symbol(const UINT32* bits, INT32 k) { return spp_Bit(bits, static_cast<UINT32>(k)) ? -1 : 1; }

// The regressor of equation n: the views around the symbol, then minus the free target taps'
// symbols; the right-hand side is the fixed tap's symbol.
void Regressor(const Views& x, INT32 offset, const UINT32* bits, INT32 n, INT32 (&phi)[kOrder], INT32& target)
{
    for (UINT32 c = 0; c < kViews; ++c) {
        for (UINT32 d = 0; d < kFilterTaps; ++d) {
            const INT32 at = offset + n + kFirstTap + static_cast<INT32>(d);
            phi[c * kFilterTaps + d] = (at >= 0 && at < static_cast<INT32>(SPP_NB_CAPTURE)) ? x.v[c][at] : 0;
        }
    }
    UINT32 col = kFilterOrder;
    for (UINT32 j = 0; j < kTargetTaps; ++j) {
        if (j == kFixedTarget) { continue; }
        phi[col++] = -kTarget * Symbol(bits, n - static_cast<INT32>(j));
    }
    target = kTarget * Symbol(bits, n - static_cast<INT32>(kFixedTarget));
}

// Builds and solves the normal equations over symbols first..last, diagonally loaded; from the
// given solution when refine is set. FALSE when the unit found no solution.
bool Solve(const Views& x, INT32 offset, const UINT32* bits, UINT32 first, UINT32 last, UINT8 loading, bool refine,
           Solution& s)
{
    INT64 r[kOrder][kOrder] = {};
    INT64 rhs[kOrder] = {};
    for (UINT32 n = first; n <= last; ++n) {
        INT32 phi[kOrder];
        INT32 t = 0;
        Regressor(x, offset, bits, static_cast<INT32>(n), phi, t);
        for (UINT32 a = 0; a < kOrder; ++a) {
            rhs[a] += INT64{phi[a]} * t;
            for (UINT32 b = a; b < kOrder; ++b) { r[a][b] += INT64{phi[a]} * phi[b]; }
        }
    }
    INT64 largest = 1;
    for (UINT32 a = 0; a < kOrder; ++a) { largest = std::max(largest, r[a][a]); }
    UINT32 shift = 0;
    while ((largest >> shift) > kMatrixMax) { ++shift; }
    INT16 m[kOrder * kOrder];
    INT32 b[kOrder];
    for (UINT32 a = 0; a < kOrder; ++a) {
        for (UINT32 c = a; c < kOrder; ++c) {
            const INT64 v = r[a][c] >> shift;
            m[a * kOrder + c] = m[c * kOrder + a] = static_cast<INT16>(std::clamp<INT64>(v, -32768, 32767));
        }
        m[a * kOrder + a] = static_cast<INT16>(std::min<INT32>(INT32{m[a * kOrder + a]} + loading, 32767));
        b[a] = static_cast<INT32>(std::clamp<INT64>(rhs[a] >> shift, INT32_MIN, INT32_MAX));
    }
    SPAL_CHOLK_CFG_T cfg{m, b, s.theta, static_cast<UINT8>(kOrder), g_sppGlobalParams.SaicSolverSetting, kFraction};
    return (refine ? spal_CholkCg(&cfg) : spal_CholkCgStep1(&cfg)) != FALSE;
}

// The filtered burst in the equaliser's layout (At(k) = burst symbol k's sample, taps[t] on
// symbol k - t), its channel and the noise left on equations first..last.
void Filter(const Views& x, INT32 offset, const Solution& s, UINT32 first, UINT32 last, SPP_EQU_BURST_T& b,
            SPP_COMPLEX_T* filtered)
{
    for (UINT32 k = 0; k < SPP_NB_CAPTURE; ++k) {
        INT64 z = 0;
        for (UINT32 c = 0; c < kViews; ++c) {
            for (UINT32 d = 0; d < kFilterTaps; ++d) {
                const INT32 at = offset + static_cast<INT32>(k) + kFirstTap + static_cast<INT32>(d);
                if (at >= 0 && at < static_cast<INT32>(SPP_NB_CAPTURE)) { z += INT64{s.theta[c * kFilterTaps + d]} * x.v[c][at]; }
            }
        }
        filtered[k] = {static_cast<INT16>(std::clamp<INT64>(z >> kFraction, -32768, 32767)), 0};
    }
    UINT32 col = kFilterOrder;
    for (UINT32 j = 0; j < 5; ++j) { b.taps[j] = {0, 0}; }
    for (UINT32 j = 0; j < kTargetTaps; ++j) {
        const INT64 tap = j == kFixedTarget ? INT64{kTarget} : (INT64{s.theta[col++]} * kTarget) >> kFraction;
        b.taps[j].i = static_cast<INT16>(std::clamp<INT64>(tap, -32768, 32767));
    }
    b.samples = filtered;
    b.offset = 0;
    UINT64 err = 0;
    for (UINT32 n = first; n <= last; ++n) {
        INT64 e = filtered[n].i;
        for (UINT32 j = 0; j < kTargetTaps; ++j) { e -= INT64{b.taps[j].i} * Symbol(b.bits, static_cast<INT32>(n - j)); }
        err += static_cast<UINT64>(e * e);
    }
    b.noise = static_cast<UINT32>(std::min<UINT64>(err / (last - first + 1), 0xFFFFFFFFu));
    if (b.noise == 0) { b.noise = 1; }
}

// Power of the filtered burst's wanted part plus its noise, for the SNR.
UINT32 FilteredPower(const SPP_EQU_BURST_T& b)
{
    UINT64 p = b.noise;
    for (UINT32 j = 0; j < kTargetTaps; ++j) { p += static_cast<UINT64>(INT64{b.taps[j].i} * b.taps[j].i); }
    return static_cast<UINT32>(std::min<UINT64>(p, 0xFFFFFFFFu));
}

// The two phases apart, the DC of both (their estimates averaged) removed, and the views
// normalised to kViewLevel; the averaged DC out.
void SplitPhases(const SPP_COMPLEX_T* samples2x, SPP_COMPLEX_T (&phase)[2][SPP_NB_CAPTURE], Views& x,
                 SPP_COMPLEX_T& dc)
{
    for (UINT32 k = 0; k < SPP_NB_CAPTURE; ++k) {
        phase[0][k] = samples2x[2 * k];
        phase[1][k] = samples2x[2 * k + 1];
    }
    const BOOL estimate = g_sppGlobalParams.DcEstimationOff ? FALSE : TRUE;
    SPP_COMPLEX_T dcs[2] = {};
    UINT64 energy = 0;
    for (UINT32 p = 0; p < 2; ++p) { energy += spal_XcorDcoc(phase[p], SPP_NB_CAPTURE, estimate, &dcs[p]); }
    dc = {static_cast<INT16>((INT32{dcs[0].i} + dcs[1].i) / 2), static_cast<INT16>((INT32{dcs[0].q} + dcs[1].q) / 2)};
    // Per view: energy / (2 phases x 156 symbols x 2 components).
    const UINT64 perView = energy / (4 * SPP_NB_CAPTURE);
    const UINT32 level = spp_Sqrt(static_cast<UINT32>(std::min<UINT64>(perView, 0xFFFFFFFFu)));
    for (UINT32 p = 0; p < 2; ++p) {
        for (UINT32 k = 0; k < SPP_NB_CAPTURE; ++k) {
            const INT32 i = phase[p][k].i - dc.i, q = phase[p][k].q - dc.q;
            const INT32 ni = level == 0 ? 0 : static_cast<INT32>(INT64{i} * kViewLevel / level);
            const INT32 nq = level == 0 ? 0 : static_cast<INT32>(INT64{q} * kViewLevel / level);
            x.v[2 * p][k] = static_cast<INT16>(std::clamp(ni, -32768, 32767));
            x.v[2 * p + 1][k] = static_cast<INT16>(std::clamp(nq, -32768, 32767));
        }
    }
}

}  // namespace

extern "C" BOOL spp_EqualizeNBurstSaic(const SPP_COMPLEX_T* samples2x, UINT8 tsc, UINT8* softBits, UINT8* saicSoftBits,
                                       UINT8 bufIdx, SPP_N_BURST_RESULT_T* result)
{
    const SPP_GLOBAL_PARAMS_T& p = g_sppGlobalParams;
    SPP_COMPLEX_T phase[2][SPP_NB_CAPTURE];
    Views x;
    SPP_COMPLEX_T dc{};
    SplitPhases(samples2x, phase, x, dc);

    // The conventional pass on one phase gives the burst's results and the timing the
    // canceller starts from.
    SPP_EQU_WORK_T work;
    SPP_EQU_BURST_T b;
    spp_EqualizeNBurstRecord(phase[p.SaicEstimationPhase & 1u], tsc, softBits, bufIdx, result, b, work);
    result->Dco = dc;
    if (spp_DcTooLarge(dc)) { result->Snr = 0; }
    const INT32 offset = b.offset;

    // First stage: the training sequence alone.
    SPP_EQU_BURST_T c{};
    c.capture = SPP_NB_CAPTURE;
    c.tsc = tsc & 7u;
    c.softBits = saicSoftBits;
    spp_KnownBits(SPP_KIND_NBURST, &c);
    Solution s{};
    SPP_COMPLEX_T filtered[SPP_NB_CAPTURE];
    if (!Solve(x, offset, c.bits, kTscFirst, kTscLast, p.SaicLoading1, false, s)) {
        std::copy_n(softBits, SPP_NB_SOFT_BITS, saicSoftBits);
        return FALSE;
    }
    Filter(x, offset, s, kTscFirst, kTscLast, c, filtered);
    spp_Equalize(SPP_KIND_NBURST, &c, &work);
    // Second stage: the whole burst as the first stage decided it (training and tails in place).
    if (p.SaicSecondStep) {
        spp_KnownBits(SPP_KIND_NBURST, &c);
        for (UINT32 k = 0; k < SPP_NB_SOFT_BITS; ++k) {
            const UINT32 at = k < 57 ? 3 + k : (k < 114 ? 88 + k - 57 : (k == 114 ? 60 : 87));
            spp_PutBit(c.bits, at, saicSoftBits[k] >> 7);
        }
        if (Solve(x, offset, c.bits, kBurstFirst, kBurstLast, p.SaicLoading2, true, s)) {
            Filter(x, offset, s, kBurstFirst, kBurstLast, c, filtered);
            spp_Equalize(SPP_KIND_NBURST, &c, &work);
        }
    }
    spp_EqSoftShift(saicSoftBits, SPP_NB_SOFT_BITS, spp_Snr(FilteredPower(c), c.noise));
    return TRUE;
}

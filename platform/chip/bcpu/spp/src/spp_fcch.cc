// FCCH search across capture halves: per half the delayed autocorrelation of the samples, the
// detection kernel on it, and on detection the frequency from the autocorrelation's angle.
#include <cstdlib>
#include <optional>

#include "bb_dsp.h"
#include "spal_cordic.h"
#include "spp_equalize.h"

namespace {

constexpr UINT32 kHalves = 3;
constexpr UINT32 kMaxHalf = 160;
constexpr INT32 kFcchBits = 148;
constexpr INT32 kEdge = 11;                   // symbols left out at each edge for the frequency
constexpr UINT32 kMaxMisses = 5;
constexpr UINT32 kMinRun = 15;
constexpr INT32 kMinPower = 0x1FFFF;
constexpr INT32 kWindowLag = 4;               // a candidate run outlasts the burst by this
constexpr INT32 kRejectAngle = 3 * 32768 / 4; // beyond 3/4 of a half circle: not a tone
constexpr INT32 kGsm900Limit = 25000;         // Hz: farther is a neighbour band's FCCH
constexpr INT32 kFilterLimit = 13000;         // Hz: the filter search's reach
constexpr INT32 kSlowToneHz = 2500;           // below, the tone turns less than 1.3 times a half
constexpr UINT32 kTailSamples = BB_XCOR_SP_FCH_WINDOW + 4;

// The search in progress (one at a time). Positions are relative to the current half's first
// symbol (negative: in an earlier half).
struct FcchSearch {
    SPP_COMPLEX_T* halves;
    UINT32 window;          // windows processed, 1 at the first
    UINT32 half;            // buffer half of the current window
    UINT32 halfSize;
    UINT8 delay;
    bool filter;            // the filter search (mode 2)
    alignas(4) SPP_COMPLEX_T tail[kTailSamples];   // the end of the previous half, DC removed
    SPP_COMPLEX_T dc[kHalves];                     // the DC removed from each buffer half
    INT32 corr[3 * kMaxHalf];
    UINT32 run, misses, streak;
    INT32 runStart, lastCandidate;
    INT32 maxM, maxRe, maxIm, maxPos;
    bool detected, finished;
};
FcchSearch g_sppFcch;

SPP_COMPLEX_T Sample(const FcchSearch& s, INT32 pos)
{
    const INT32 n = static_cast<INT32>(s.halfSize);
    INT32 half = static_cast<INT32>(s.half), k = pos;
    while (k < 0) { k += n; half = (half + static_cast<INT32>(kHalves) - 1) % static_cast<INT32>(kHalves); }
    return s.halves[half * n + k];
}

struct Cplx32 {
    INT32 i, q;
};

// A sample as captured, before its half's DC was taken away.
Cplx32 RawSample(const FcchSearch& s, INT32 pos)
{
    const INT32 n = static_cast<INT32>(s.halfSize);
    const INT32 back = pos < 0 ? (-pos + n - 1) / n : 0;
    const UINT32 half = (s.half + kHalves * 2 - static_cast<UINT32>(back)) % kHalves;
    const SPP_COMPLEX_T v = Sample(s, pos);
    return {INT32{v.i} + s.dc[half].i, INT32{v.q} + s.dc[half].q};
}

// The receiver's own DC around a burst found in [first, last]. The DC each half had removed holds
// a share of the tone whenever the carrier offset is small (the tone then turns little within a
// half), and that share bends the autocorrelation's angle by hundreds of hertz; the samples of
// the two readable halves outside the burst carry the receiver's DC alone.
Cplx32 ReceiverDc(const FcchSearch& s, INT32 first, INT32 last)
{
    constexpr INT32 kMargin = 4;   // the filter's spread either side of the burst
    const INT32 n = static_cast<INT32>(s.halfSize);
    INT64 i = 0, q = 0, count = 0;
    for (INT32 k = s.window > 1 ? -n : 0; k < n; ++k) {
        if (k >= first - kMargin && k <= last + kMargin) { continue; }
        const Cplx32 v = RawSample(s, k);
        i += v.i;
        q += v.q;
        ++count;
    }
    if (count == 0) { return {0, 0}; }
    return {static_cast<INT32>(i / count), static_cast<INT32>(q / count)};
}

void ResetRun(FcchSearch& s)
{
    s.run = 0;
    s.misses = 0;
    s.maxM = 0;
}

// A symbol that is no candidate: a sixth miss in a row ends a detected burst or drops the run.
void Miss(FcchSearch& s)
{
    if (s.run == 0 || ++s.misses <= kMaxMisses) { return; }
    if (s.detected) {
        s.finished = true;
    } else {
        ResetRun(s);
    }
}

// A tone far longer than a burst is no FCCH's end to wait for.
void EndLongTone(FcchSearch& s, INT32 pos)
{
    if (s.detected && pos - s.runStart > kFcchBits + 16) { s.finished = true; }
}

// The delayed autocorrelation's angle over the burst [first, last] less its edges: of the
// captured samples less `dc`, or without one, of the samples less their half's DC.
INT16 ToneAngle(const FcchSearch& s, INT32 first, INT32 last, std::optional<Cplx32> dc)
{
    const auto at = [&](INT32 k) {
        if (dc) {
            const Cplx32 v = RawSample(s, k);
            return Cplx32 {v.i - dc->i, v.q - dc->q};
        }
        const SPP_COMPLEX_T v = Sample(s, k);
        return Cplx32 {v.i, v.q};
    };
    INT64 re = 0, im = 0;
    for (INT32 k = first + kEdge + s.delay; k <= last - kEdge; ++k) {
        const Cplx32 a = at(k), b = at(k - s.delay);
        re += INT64{a.i} * b.i + INT64{a.q} * b.q;
        im += INT64{a.q} * b.i - INT64{a.i} * b.q;
    }
    while (re > (INT64{1} << 30) || re < -(INT64{1} << 30) || im > (INT64{1} << 30) || im < -(INT64{1} << 30)) {
        re /= 2;
        im /= 2;
    }
    return spal_CordicAngle(static_cast<INT32>(re), static_cast<INT32>(im), nullptr);
}

// The angle turns 2 pi f d / 270833 per d symbols: 67708 / 2^15 Hz per unit at d = 2.
INT32 HzOfAngle(const FcchSearch& s, INT16 angle) { return (INT32{angle} * (s.delay == 4 ? 33854 : 67708)) / 32768; }

}  // namespace

extern "C" {
UINT8 g_sppFcchBand = SPP_BAND_GSM900;
}

// Detection kernel over the current half's correlation: a run of symbols whose delayed
// autocorrelation holds more than 3/4 of the power (up to 5 misses inside) longer than 15
// symbols at sufficient power is the FCCH; the run is followed to its end.
extern "C" void spp_FcchDetectAsm(void)
{
    FcchSearch& s = g_sppFcch;
    for (UINT32 k = 0; k < s.halfSize && !s.finished; ++k) {
        const INT32 re = s.corr[3 * k], im = s.corr[3 * k + 1], p = s.corr[3 * k + 2];
        const INT32 a = std::abs(re), b = std::abs(im);
        const INT64 m = (a > b ? a : b) + 3 * INT64{a > b ? b : a} / 8;
        const INT32 pos = static_cast<INT32>(k);
        if (6 * INT64{p} < 8 * m) {
            if (s.run == 0) { s.runStart = pos; }
            ++s.run;
            s.misses = 0;
            s.lastCandidate = pos;
            if (m >= s.maxM) {
                s.maxM = static_cast<INT32>(m);
                s.maxRe = re;
                s.maxIm = im;
                s.maxPos = pos;
            }
            if (!s.detected && s.run > kMinRun && p > kMinPower) { s.detected = true; }
        } else {
            Miss(s);
        }
        EndLongTone(s, pos);
    }
}

// Filter search kernel: a symbol whose filtered power holds more than 5/8 of its power is a
// candidate; a run longer than 15 of them at sufficient power is the FCCH, one that gets there
// at lower power starts again; up to 5 misses inside a run; the run is followed to its end.
extern "C" void spp_FcchDetectFilterAsm(void)
{
    FcchSearch& s = g_sppFcch;
    for (UINT32 k = 0; k < s.halfSize && !s.finished; ++k) {
        const INT32 l = s.corr[2 * k], h = s.corr[2 * k + 1];
        const INT32 pos = static_cast<INT32>(k);
        if (5 * INT64{l} < 8 * INT64{h}) {
            if (s.run == 0) { s.runStart = pos; }
            ++s.run;
            // Random symbols pass the filter's test now and then, a few in a row at times: the
            // burst's end is the last of three candidates in a row.
            s.streak = s.misses == 0 ? s.streak + 1 : 1;
            if (s.streak >= 3) { s.lastCandidate = pos; }
            s.misses = 0;
            if (h >= s.maxM) {
                s.maxM = h;
                s.maxPos = pos;
            }
            if (!s.detected && s.run > kMinRun) {
                if (l > kMinPower) {
                    s.detected = true;
                } else {
                    ResetRun(s);
                }
            }
        } else {
            Miss(s);
        }
        EndLongTone(s, pos);
    }
}

namespace {

UINT8 Search(SPP_COMPLEX_T* halves, BOOL init, BOOL idle, UINT8 delay, bool filter, SPP_FCCH_RESULT_T* result)
{
    FcchSearch& s = g_sppFcch;
    const UINT32 n = g_sppGlobalParams.FcchHalfSize;
    if (n == 0 || n > kMaxHalf) { return SPP_FCCH_GIVEN_UP; }
    if (init) {
        s = FcchSearch{};
        s.halves = halves;
        s.halfSize = n;
        s.delay = delay;
        s.filter = filter;
        s.window = 1;
    } else {
        // Positions move back by one half; the previous half's end feeds the window sums.
        for (UINT32 k = 0; k < kTailSamples; ++k) {
            s.tail[k] = s.halves[s.half * n + n - kTailSamples + k];
        }
        s.half = (s.half + 1) % kHalves;
        ++s.window;
        s.runStart -= static_cast<INT32>(n);
        s.lastCandidate -= static_cast<INT32>(n);
        s.maxPos -= static_cast<INT32>(n);
    }
    SPP_COMPLEX_T* cur = s.halves + s.half * n;
    SPP_COMPLEX_T dc;
    (void)spal_XcorDcoc(cur, static_cast<UINT16>(n), g_sppGlobalParams.DcEstimationOff ? FALSE : TRUE, &dc);
    if (dc.i != 0 || dc.q != 0) { spal_XcorDcRemove(cur, static_cast<UINT16>(n), dc); }
    s.dc[s.half] = dc;
    const SPP_COMPLEX_T* before = s.window == 1 ? nullptr : s.tail;
    if (s.filter) {
        spal_XcorFchFilter(cur, static_cast<UINT16>(n), before, kTailSamples, s.corr);
        spp_FcchDetectFilterAsm();
    } else {
        spal_XcorFchxc(cur, static_cast<UINT16>(n), before, kTailSamples, s.delay, s.corr);
        spp_FcchDetectAsm();
    }

    const UINT32 limit = 5625 / (4 * n);
    const bool pastLimit = !idle && s.window > limit;
    if (!s.finished) {
        return pastLimit ? SPP_FCCH_GIVEN_UP : SPP_FCCH_CONTINUE;
    }
    // The burst's last symbol; a burst that began with the search began before it.
    const INT32 last = s.lastCandidate - kWindowLag;
    const INT32 fromStart = last + static_cast<INT32>(n * (s.window - 1));
    if (fromStart - kFcchBits + 1 <= static_cast<INT32>(148 - n)) { return SPP_FCCH_GIVEN_UP; }
    if (pastLimit && last >= static_cast<INT32>(2 * (n - 74))) { return SPP_FCCH_GIVEN_UP; }
    // Frequency: the angle of the delayed autocorrelation summed over the burst less its edges.
    // A slow tone takes the receiver's DC from around the burst; a fast one hardly enters its
    // half's DC, while the samples around it, bursts turning as fast, estimate it poorly.
    const INT32 first = last - kFcchBits + 1;
    INT16 angle = ToneAngle(s, first, last, ReceiverDc(s, first, last));
    if (HzOfAngle(s, angle) > kSlowToneHz || HzOfAngle(s, angle) < -kSlowToneHz) {
        angle = ToneAngle(s, first, last, std::nullopt);
    }
    if (angle > kRejectAngle || angle < -kRejectAngle) { return SPP_FCCH_GIVEN_UP; }
    INT32 fof = HzOfAngle(s, angle);
    const INT32 cap = s.filter ? kFilterLimit : 32767;
    fof = fof > cap ? cap : (fof < -cap ? -cap : fof);
    if ((g_sppFcchBand == SPP_BAND_GSM850 || g_sppFcchBand == SPP_BAND_GSM900) &&
        (fof > kGsm900Limit || fof < -kGsm900Limit)) {
        g_sppFcchBand = SPP_BAND_INVALID;
        return SPP_FCCH_GIVEN_UP;
    }
    result->FOf = static_cast<INT16>(fof);
    result->TOf = static_cast<INT16>(fromStart + 1 - static_cast<INT32>(148 - n) / 2);
    return SPP_FCCH_FOUND;
}

}  // namespace

extern "C" UINT8 spp_SearchFcch(SPP_COMPLEX_T* halves, BOOL init, BOOL idle, BOOL delay4, SPP_FCCH_RESULT_T* result)
{
    return Search(halves, init, idle, delay4 ? 4 : 2, false, result);
}

extern "C" UINT8 spp_SearchFcchFilter(SPP_COMPLEX_T* halves, BOOL init, BOOL idle, SPP_FCCH_RESULT_T* result)
{
    // The frequency comes from the delay-2 autocorrelation.
    return Search(halves, init, idle, 2, true, result);
}

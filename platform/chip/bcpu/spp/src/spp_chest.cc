// Channel estimation: training-sequence correlation, the timing search and the least-squares
// taps; the noise on the training sequence.
#include "spp_bits.h"
#include "spp_equ.h"
#include "spp_training.h"

namespace {

// Normal bursts: the 16 middle training bits (5-20) against the samples from 64 at 13
// positions; position 4 + t holds tap t of a burst on time.
constexpr UINT32 kNbXcorFirst = 64, kNbXcorPositions = 13, kNbXcorBits = 16, kNbXcorBit0 = 5, kNbCandidates = 9;
// With no fractional correction, a peak here gives a tof of 4 * 4 = 16 quarter symbols, the burst
// result's value for on time.
constexpr UINT32 kNbOnTime = 4;
// SCH: the whole sequence against the samples from 40 at 29 positions; 12 + t on time.
constexpr UINT32 kSchXcorFirst = 40, kSchXcorPositions = 29, kSchCandidates = 25;

UINT32 Energy(SPP_COMPLEX_T c) { return static_cast<UINT32>(INT32{c.i} * c.i + INT32{c.q} * c.q); }

// The 5-tap least-squares estimate at the record's offset (rows from training bit 4 on).
void Chest5(const INT16* table, UINT32 tscStart, UINT32 firstBit, SPP_EQU_BURST_T* b)
{
    // With 5 taps a sample depends on its own symbol and the 4 before it, so training bit 4 is the
    // first whose sample holds known bits only.
    spal_XcorChest(b->At(static_cast<INT32>(tscStart + firstBit + 4)), table, SPP_CHEST_ROWS, SPP_CHEST_TAPS,
                   SPP_CHEST_SHIFT, b->taps);
}

// Finds the position by correlation, then solves for 5 taps directly, or for 8 taps of which 5
// adjacent ones are kept. The long-channel counters live in g_sppGlobalParams, so the choice for
// one burst depends on those before it.
void NburstEstimation(SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    const SPP_GLOBAL_PARAMS_T& p = g_sppGlobalParams;
    const UINT32 position = spp_NburstPosition(b, w);
    // Set before the estimates below, which read the samples at this offset; position 4 gives
    // offset 2.
    b->offset = static_cast<INT32>(position) - 2;
    const INT16* table = g_sppChestTab[b->tsc & 7u].data();
    if (!p.EightTapDetector && !p.BestWindowSelection) {
        Chest5(table, SPP_NB_TSC_START, 0, b);
        b->tapPos = static_cast<UINT8>(position);
        return;
    }
    SPP_COMPLEX_T taps8[SPP_CHEST8_TAPS];
    spal_XcorChest(b->At(SPP_NB_TSC_START + SPP_CHEST8_TAPS - 1), g_spp_8TapChestTab[b->tsc & 7u].data(),
                   SPP_CHEST8_ROWS, SPP_CHEST8_TAPS, SPP_CHEST_SHIFT, taps8);
    UINT32 e[SPP_CHEST8_TAPS];
    for (UINT32 t = 0; t < SPP_CHEST8_TAPS; ++t) { e[t] = Energy(taps8[t]) >> 4; }
    UINT32 start = 0;
    bool window = p.BestWindowSelection != 0;
    if (p.EightTapDetector) {
        // Long-channel detector: a burst is long when taps 5-7 hold more than 1/8 of taps 0-4;
        // every 128 bursts the mode follows how many were long.
        UINT64 e0 = 0, e1 = 0;
        for (UINT32 t = 0; t < 5; ++t) { e0 += e[t]; }
        for (UINT32 t = 5; t < 8; ++t) { e1 += e[t]; }
        if (e1 > e0 / 8) { ++g_sppGlobalParams.LongChannelCount; }
        // Counts between 16 and 32 leave the state as it was, so it does not flip on small
        // changes: 40 long bursts of 128 switch it on, 20 in the next round keep it on, 15 switch
        // it off.
        if (++g_sppGlobalParams.DetectorBurstCount == 128) {
            if (g_sppGlobalParams.LongChannelCount > 32) { g_sppGlobalParams.EightTapState = 1; }
            if (g_sppGlobalParams.LongChannelCount < 16) { g_sppGlobalParams.EightTapState = 0; }
            g_sppGlobalParams.DetectorBurstCount = 0;
            g_sppGlobalParams.LongChannelCount = 0;
        }
        // Overrides BestWindowSelection while the detector runs. Even in the long state, a burst
        // with almost nothing in taps 5-7 keeps the window at tap 0.
        window = g_sppGlobalParams.EightTapState != 0 && e1 > e0 / 32;
    }
    if (window) {
        UINT64 best = 0;
        // Starts 0 to 3 are tried, and the earliest wins a tie.
        for (UINT32 s = 0; s + 5 <= SPP_CHEST8_TAPS; ++s) {
            UINT64 sum = 0;
            for (UINT32 t = s; t < s + 5; ++t) { sum += e[t]; }
            if (s == 0 || sum > best) { best = sum; start = s; }
        }
    }
    for (UINT32 t = 0; t < 5; ++t) { b->taps[t] = taps8[start + t]; }
    // Offset and tapPos move with the kept taps, or the taps would no longer fit the samples:
    // position 4 with start 2 gives offset 4 and tapPos 6. The tof stays as the search measured
    // it.
    b->offset += static_cast<INT32>(start);
    b->tapPos = static_cast<UINT8>(position + start);
}

void SchEstimation(SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    const UINT32 code[2] = {static_cast<UINT32>(kSppTscSch), static_cast<UINT32>(kSppTscSch >> 32)};
    spal_XcorTscxc(b->samples + kSchXcorFirst, code, SPP_SCH_TSC_BITS, kSchXcorPositions, 6, w->xcorr);
    for (UINT32 j = 0; j < kSchXcorPositions; ++j) {
        const INT64 re = w->xcorr[2 * j], im = w->xcorr[2 * j + 1];
        // A sixteenth of the correlation energy, held at the 32-bit maximum so that a very strong
        // peak cannot wrap to a small value.
        const UINT64 e = static_cast<UINT64>((re * re / 4 + im * im / 4) / 4);
        w->profile[j] = e > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT32>(e);
    }
    const UINT8 i = spp_TofSearch(w->profile, kSchCandidates, &b->tof);
    b->offset = static_cast<INT32>(i) - 2;
    b->tapPos = i;
    Chest5(g_sppChestTab[SPP_CHEST_SCH_ENTRY].data(), SPP_SCH_TSC_START, SPP_CHEST_SCH_FIRST, b);
    // A window over the taps: the outer ones carry more noise than signal.
    constexpr INT32 kWindow[5] = {25231, 30749, 32768, 30749, 25231};
    // The weights are in units of 1/32768, about 0.77, 0.94 and 1 from the edge to the centre; an
    // outer tap of 1000 becomes 769.
    for (UINT32 t = 0; t < 5; ++t) {
        b->taps[t].i = static_cast<INT16>((b->taps[t].i * kWindow[t]) >> 15);
        b->taps[t].q = static_cast<INT16>((b->taps[t].q * kWindow[t]) >> 15);
    }
}

}  // namespace

UINT32 spp_NburstPosition(SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    const UINT32 code = kSppTscNburst[b->tsc & 7u] >> kNbXcorBit0;
    spal_XcorTscxc(b->samples + kNbXcorFirst, &code, kNbXcorBits, kNbXcorPositions, 4, w->xcorr);
    for (UINT32 j = 0; j < kNbXcorPositions; ++j) {
        const INT64 re = w->xcorr[2 * j], im = w->xcorr[2 * j + 1];
        const UINT64 e = static_cast<UINT64>(re * re + im * im);
        w->profile[j] = e > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT32>(e);
    }
    const UINT8 i = spp_TofSearch(w->profile, kNbCandidates, &b->tof);
    // A fixed position replaces only the returned index; the tof is still the measured one.
    return g_sppGlobalParams.FixedEstimationPosition ? kNbOnTime : i;
}

// Scores each candidate by the weighted energy of the 5 positions from it on, so profile must hold
// n + 4 values (9 candidates need 13, 25 need 29) and n may not exceed 32.
UINT8 spp_TofSearch(const UINT32* profile, UINT8 n, UINT16* tof)
{
    constexpr UINT64 kWeight[5] = {6, 7, 8, 7, 6};
    UINT64 energy[32];
    UINT8 best = 0;
    for (UINT8 i = 0; i < n; ++i) {
        energy[i] = 0;
        for (UINT32 k = 0; k < 5; ++k) { energy[i] += kWeight[k] * profile[i + k] / 8; }
        if (energy[i] >= energy[best]) { best = i; }   // the later of equal candidates
    }
    // A parabola through the best score and its neighbours gives the peak's shift in quarter
    // symbols, at most 2 either way. Scores 60, 100, 80 give d = 60 and num = 40, so c = (40 + 30)
    // / 60 = 1. An end candidate lacks a neighbour and gets no correction.
    INT64 c = 0;
    if (best > 0 && best < n - 1) {
        const INT64 prev = static_cast<INT64>(energy[best - 1]), next = static_cast<INT64>(energy[best + 1]);
        const INT64 d = 2 * static_cast<INT64>(energy[best]) - prev - next;
        const INT64 num = 2 * (next - prev);
        if (d >= 1) { c = num >= 1 ? (num + d / 2) / d : (num - d / 2) / d; }
    }
    *tof = static_cast<UINT16>(best == 0 ? 0 : 4 * best + c);
    return best;
}

// Keeps the 3 adjacent taps with the most energy and zeroes the others in place, so offset and
// tapPos stay valid. A ShorteningShift of 1 or more keeps the sum of three full-scale taps within
// 32 bits.
void spp_TapsShorten(SPP_COMPLEX_T* taps)
{
    const UINT8 shift = g_sppGlobalParams.ShorteningShift;
    UINT32 best = 0, start = 0;
    for (UINT32 s = 0; s < 3; ++s) {
        UINT32 sum = 0;
        for (UINT32 t = s; t < s + 3; ++t) { sum += Energy(taps[t]) >> shift; }
        if (s == 0 || sum > best) { best = sum; start = s; }
    }
    for (UINT32 t = 0; t < 5; ++t) {
        if (t < start || t >= start + 3) { taps[t] = SPP_COMPLEX_T{0, 0}; }
    }
}

void spp_ChannelEstimation(UINT8 kind, SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work)
{
    if (kind == SPP_KIND_SCH) {
        SchEstimation(burst, work);
    } else {
        NburstEstimation(burst, work);
    }
    // Comes last, so that it judges the final taps, after the window choice or the SCH weighting.
    if (g_sppGlobalParams.TapsShortening) { spp_TapsShorten(burst->taps); }
}

// Passes the known training bits through the estimated taps and returns the mean error against the
// received samples. It needs the taps and offset from spp_ChannelEstimation; energy in taps that
// shortening removed counts as noise.
UINT32 spp_TrainingNoise(UINT8 kind, const SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work)
{
    UINT32 code[2];
    UINT32 bits = SPP_TSC_BITS, start = SPP_NB_TSC_START;
    if (kind == SPP_KIND_SCH) {
        code[0] = static_cast<UINT32>(kSppTscSch);
        code[1] = static_cast<UINT32>(kSppTscSch >> 32);
        bits = SPP_SCH_TSC_BITS;
        start = SPP_SCH_TSC_START;
    } else {
        code[0] = kSppTscNburst[burst->tsc & 7u];
    }
    // The first 4 bits only fill the channel's memory, so a 26-bit sequence leaves 22 samples to
    // compare.
    const UINT16 n = static_cast<UINT16>(bits - 4);
    spal_XcorSrec(burst->taps, 5, code, n, work->rec);
    return static_cast<UINT32>(spal_XcorErrCalc(burst->At(static_cast<INT32>(start + 4)), work->rec, n) / n);
}

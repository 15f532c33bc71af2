// Viterbi equalisation of a burst: two passes of the Viterbi unit from the training sequence
// outwards, traced back here into soft bits, and the soft-bit scaling by SNR.
#include "spal_vitac.h"
#include "spp_bits.h"
#include "spp_equ.h"
#include "spp_training.h"

namespace {

// One pass: the burst symbol decided first, how many, the way, and where its bits go (soft
// bit index by burst symbol, -1 for none).
struct Pass {
    INT32 first;           // burst symbol decided first
    UINT32 symbols;
    bool backward;
    UINT8 startState;
};

constexpr UINT32 kSchStartBw = 13, kSchStartFw = 11;   // the SCH sequence's first and last four bits

// Soft-bit index of burst symbol k, or -1 (tails, training, outside the burst).
INT32 SoftIndex(UINT8 kind, INT32 k)
{
    if (k < 0) { return -1; }
    if (kind == SPP_KIND_SCH) {
        if (k >= 3 && k <= 41) { return static_cast<INT32>(k - 3); }
        if (k >= 106 && k <= 144) { return static_cast<INT32>(39 + k - 106); }
        return -1;
    }
    if (k >= 3 && k <= 59) { return static_cast<INT32>(k - 3); }
    if (k >= 88 && k <= 144) { return static_cast<INT32>(57 + k - 88); }
    if (k == 60) { return 114; }
    if (k == 87) { return 115; }
    return -1;
}

UINT32 TapWord(SPP_COMPLEX_T c) { return static_cast<UINT16>(c.i) | (UINT32{static_cast<UINT16>(c.q)} << 16); }

INT16 Clamp(INT32 v)
{
    const INT32 hi = g_sppGlobalParams.MetricUpperClamp, lo = g_sppGlobalParams.MetricLowerClamp;
    return static_cast<INT16>(v > hi ? hi : (v < lo ? lo : v));
}

UINT8 Soft(UINT32 hard, UINT32 diff, UINT8 softShift)
{
    const UINT32 conf = diff >> softShift;
    return static_cast<UINT8>((hard << 7) | (conf > 127 ? 127u : conf));
}

void RunPass(UINT8 kind, const Pass& pass, const SPP_COMPLEX_T* taps, UINT8 shift, UINT8 softShift,
             SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    // The new symbol's tap and the taps of the four before it in pass order.
    SPP_COMPLEX_T older[4];
    for (UINT32 t = 0; t < 4; ++t) { older[t] = pass.backward ? taps[3 - t] : taps[1 + t]; }
    SPP_COMPLEX_T sums[16];
    spal_XcorBmsum(older, g_sppGlobalParams.MetricLowerClamp, g_sppGlobalParams.MetricUpperClamp, sums);
    // A backward pass sees symbol k first in the sample where its tap is the last one.
    const INT32 firstSample = pass.first + (pass.backward ? 4 : 0);
    SPAL_VITAC_EQU_CFG_T cfg{};
    cfg.samples = reinterpret_cast<const UINT32*>(b->At(firstSample));
    cfg.tap0 = TapWord(pass.backward ? taps[4] : taps[0]);
    cfg.bmSum = reinterpret_cast<const UINT32*>(sums);
    cfg.nbSymbols = static_cast<UINT8>(pass.symbols);
    cfg.metricShift = shift;
    cfg.softShift = softShift;
    cfg.startState = pass.startState;
    cfg.backward = pass.backward ? TRUE : FALSE;
    spal_VitacEqualize(&cfg, w->decisions, w->metrics);

    // The last four symbols from the final metrics: for each bit of the final state, the best
    // metric with it 0 against the best with it 1.
    const UINT32 n = pass.symbols;
    UINT32 state = 0;
    for (UINT32 s = 1; s < 16; ++s) {
        if (w->metrics[s] < w->metrics[state]) { state = s; }
    }
    for (UINT32 j = 0; j < 4 && j < n; ++j) {
        UINT32 m[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        for (UINT32 s = 0; s < 16; ++s) {
            const UINT32 bit = (s >> j) & 1u;
            if (w->metrics[s] < m[bit]) { m[bit] = w->metrics[s]; }
        }
        const UINT32 diff = m[1] > m[0] ? m[1] - m[0] : m[0] - m[1];
        w->passSoft[n - 1 - j] = Soft(m[0] >= m[1] ? 1u : 0u, diff, softShift);
    }
    // The rest traced back: the decision at symbol k names symbol k - 4 with its confidence.
    for (UINT32 k = n; k-- > 4;) {
        const UINT8 d = w->decisions[k * 16 + state];
        w->passSoft[k - 4] = d;
        state = ((state >> 1) | ((d >> 7) << 3)) & 15u;
    }
    for (UINT32 k = 0; k < n; ++k) {
        const INT32 symbol = pass.backward ? pass.first - static_cast<INT32>(k) : pass.first + static_cast<INT32>(k);
        if (symbol < 0 || symbol >= static_cast<INT32>(SPP_BURST_BITS)) { continue; }
        spp_PutBit(b->bits, static_cast<UINT32>(symbol), w->passSoft[k] >> 7);
        const INT32 idx = SoftIndex(kind, symbol);
        if (idx >= 0) { b->softBits[idx] = w->passSoft[k]; }
    }
}

}  // namespace

void spp_EqShiftParam(UINT8* shift, UINT8* softShift)
{
    UINT8 s = *shift;
    const UINT8 reduction = g_sppGlobalParams.MetricShiftReduction;
    if (s > reduction) { s = static_cast<UINT8>(s - reduction); }
    UINT8 soft = g_sppGlobalParams.SoftShiftBase;
    if (s > 17) {
        soft = static_cast<UINT8>(soft + (s - 17));
        s = 17;
    }
    if (s < 4) { s = 4; }
    *shift = s;
    *softShift = soft > 9 ? 9 : soft;
}

void spp_Equalize(UINT8 kind, SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    UINT8 shift = spp_Log2(b->noise), softShift = 0;
    spp_EqShiftParam(&shift, &softShift);
    SPP_COMPLEX_T taps[5];
    for (UINT32 t = 0; t < 5; ++t) { taps[t] = {Clamp(b->taps[t].i), Clamp(b->taps[t].q)}; }
    // Each pass runs 4 symbols past the burst's edge, so that the last symbols of the burst
    // are seen through every tap whichever 5 of the 8 estimated taps were kept; the capture's
    // ends bound it.
    constexpr UINT32 kPastEdge = 4;
    Pass bw{}, fw{};
    if (kind == SPP_KIND_SCH) {
        bw = {static_cast<INT32>(SPP_SCH_TSC_START) - 1, SPP_SCH_TSC_START + kPastEdge, true, kSchStartBw};
        fw = {static_cast<INT32>(SPP_SCH_TSC_START + SPP_SCH_TSC_BITS), SPP_SCH_TSC_START + kPastEdge, false, kSchStartFw};
    } else {
        bw = {static_cast<INT32>(SPP_NB_TSC_START) - 1, SPP_NB_TSC_START + kPastEdge, true, g_sppNbBwequStartSt[b->tsc & 7u]};
        fw = {static_cast<INT32>(SPP_NB_TSC_START + SPP_TSC_BITS), SPP_NB_TSC_START + kPastEdge, false, g_sppNbFwequStartSt[b->tsc & 7u]};
    }
    const INT32 bwRoom = b->offset + bw.first + 5;   // samples down to the capture's first
    if (bwRoom < static_cast<INT32>(bw.symbols)) { bw.symbols = bwRoom > 4 ? static_cast<UINT32>(bwRoom) : 4u; }
    const INT32 fwRoom = static_cast<INT32>(b->capture) - b->offset - fw.first;
    if (fwRoom < static_cast<INT32>(fw.symbols)) { fw.symbols = fwRoom > 4 ? static_cast<UINT32>(fwRoom) : 4u; }
    RunPass(kind, bw, taps, shift, softShift, b, w);
    if (b->secondHalfPending) { spp_AwaitSecondHalf(b); }
    RunPass(kind, fw, taps, shift, softShift, b, w);
}

void spp_EqSoftShift(UINT8* softBits, UINT32 n, INT16 snr)
{
    constexpr UINT8 kShift[8] = {5, 3, 3, 2, 1, 1, 0, 0};   // by SNR 0-7 dB; from 8 dB none
    if (snr >= 8) { return; }
    const UINT8 s = kShift[snr < 0 ? 0 : snr];
    for (UINT32 k = 0; k < n; ++k) {
        softBits[k] = static_cast<UINT8>((softBits[k] & 0x80u) | ((softBits[k] & 0x7Fu) >> s));
    }
}

INT16 spp_HardDecisionToSym(UINT32 bit) { return bit ? INT16{-2048} : INT16{2047}; }

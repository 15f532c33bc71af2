// Normal-burst equalisation: DC and energy, channel estimation, Viterbi equalisation with a
// decision-directed second pass, frequency offset, SNR and the soft-bit scaling.
#include "spp_bits.h"
#include "spp_equ.h"
#include "spp_training.h"

namespace {

constexpr UINT32 kBurstNoiseFirst = 4, kBurstNoiseSymbols = 142;
constexpr UINT8 kPowerForcingOnTime = 61;   // dB: a burst this strong is reported on time

// Energy normalisation: the sample shift that brings the energy into [2^E, 16 * 2^E / 9).
INT8 AgcShift(UINT64 energy)
{
    const UINT64 low = UINT64{1} << g_sppGlobalParams.AgcExponent, high = 16 * low / 9;
    INT8 count = 0;
    while (energy != 0 && energy < low) { energy *= 4; --count; }
    while (energy > high) { energy /= 4; ++count; }
    return count;
}

}  // namespace

void spp_KnownBits(UINT8 kind, SPP_EQU_BURST_T* b)
{
    for (UINT32& w : b->bits) { w = 0; }   // tails 0
    if (kind == SPP_KIND_SCH) {
        for (UINT32 k = 0; k < SPP_SCH_TSC_BITS; ++k) { spp_PutBit(b->bits, SPP_SCH_TSC_START + k, spp_SchBit(k)); }
    } else {
        for (UINT32 k = 0; k < SPP_TSC_BITS; ++k) {
            spp_PutBit(b->bits, SPP_NB_TSC_START + k, spp_TscBit(kSppTscNburst[b->tsc & 7u], k));
        }
    }
}

UINT32 spp_BurstNoise(const SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    // rec[n] is burst symbol n + 4 through the taps.
    spal_XcorSrec(b->taps, 5, b->bits, SPP_BURST_BITS - 4, w->rec);
    return static_cast<UINT32>(spal_XcorErrCalc(b->At(kBurstNoiseFirst), w->rec, kBurstNoiseSymbols) / kBurstNoiseSymbols);
}

INT16 spp_Snr(UINT32 power, UINT32 noise)
{
    if (noise < power) { return static_cast<INT16>(spp_10log10(power - noise) - spp_10log10(noise)); }
    return static_cast<INT16>(-spp_10log10(noise));
}

void spp_FofEstimation(UINT8 kind, SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    (void)kind;   // both kinds carry data in the two windows
    const SPP_GLOBAL_PARAMS_T& p = g_sppGlobalParams;
    spal_XcorSrec(b->taps, 5, b->bits, SPP_BURST_BITS - 4, w->rec);
    const UINT32 w1 = p.FofFirstWindow, w2 = p.FofSecondWindow, len = p.FofWindowLength;
    const INT64 c1 = spal_XcorIcorCalc(b->At(static_cast<INT32>(4 + w1)), w->rec + w1, static_cast<UINT16>(len));
    const INT64 c2 = spal_XcorIcorCalc(b->At(static_cast<INT32>(4 + w2)), w->rec + w2, static_cast<UINT16>(len));
    // The phase moves 2 pi f d / 270833 between windows d symbols apart; a correlation over
    // `len` symbols is len * (signal power) * sin(phase), hence f = (c2 - c1) / (signal / k)
    // with k = (270833 / 2 pi) / (len * d) = 43104 / (32 * 109).
    const INT64 k = 43104 / (INT64{len} * p.FofWindowDistance);
    const INT64 signal = b->power > b->noise ? INT64{b->power} - b->noise : 0;
    const INT64 divisor = k == 0 ? 0 : signal / k;
    INT64 fof = divisor == 0 ? 0 : (c2 - c1) / divisor;
    if (fof > 32767) { fof = 32767; }
    if (fof < -32768) { fof = -32768; }
    b->fof = static_cast<INT16>(fof);
}

// Decision-directed re-estimation: 3 Gauss-Seidel sweeps of the normal equations of the taps
// over the 64 symbols around the training sequence, from the first estimate.
void spp_ChannelTracking(SPP_EQU_BURST_T* b)
{
    constexpr INT32 kFirst = 42, kSymbols = 64;
    INT32 sym[SPP_BURST_BITS];
    for (UINT32 k = 0; k < SPP_BURST_BITS; ++k) { sym[k] = spp_HardDecisionToSym(spp_Bit(b->bits, k)) > 0 ? 1 : -1; }
    INT32 r[5][5] = {};
    INT64 rhsI[5] = {}, rhsQ[5] = {};
    for (INT32 n = kFirst; n < kFirst + kSymbols; ++n) {
        const SPP_COMPLEX_T* x = b->At(n);
        for (UINT32 a = 0; a < 5; ++a) {
            rhsI[a] += INT64{x->i} * sym[n - a];
            rhsQ[a] += INT64{x->q} * sym[n - a];
            for (UINT32 c = 0; c < 5; ++c) { r[a][c] += sym[n - a] * sym[n - c]; }
        }
    }
    INT64 hI[5], hQ[5];
    for (UINT32 t = 0; t < 5; ++t) { hI[t] = b->taps[t].i; hQ[t] = b->taps[t].q; }
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (UINT32 a = 0; a < 5; ++a) {
            INT64 si = rhsI[a], sq = rhsQ[a];
            for (UINT32 c = 0; c < 5; ++c) {
                if (c != a) { si -= r[a][c] * hI[c]; sq -= r[a][c] * hQ[c]; }
            }
            hI[a] = si >> 6;   // the diagonal is 64
            hQ[a] = sq >> 6;
        }
    }
    for (UINT32 t = 0; t < 5; ++t) {
        b->taps[t].i = static_cast<INT16>(hI[t] > 32767 ? 32767 : (hI[t] < -32768 ? -32768 : hI[t]));
        b->taps[t].q = static_cast<INT16>(hQ[t] > 32767 ? 32767 : (hQ[t] < -32768 ? -32768 : hQ[t]));
    }
}

void spp_AwaitSecondHalf(SPP_EQU_BURST_T* b)
{
    spp_WaitFullBurstReady();
    b->secondHalfPending = FALSE;
    SPP_COMPLEX_T* second = b->samples + kSppHalfBurstSymbols;
    constexpr UINT16 kSecondHalf = SPP_NB_CAPTURE - kSppHalfBurstSymbols;
    SPP_COMPLEX_T dc{0, 0};
    (void)spal_XcorDcoc(second, kSecondHalf, g_sppGlobalParams.DcEstimationOff ? FALSE : TRUE, &dc);
    if (dc.i != 0 || dc.q != 0) { spal_XcorDcRemove(second, kSecondHalf, dc); }
    if (b->agcCount != 0) { spal_ExcorIQShift(second, kSecondHalf, static_cast<INT8>(-b->agcCount)); }
}

void spp_EqualizeNBurstRecord(SPP_COMPLEX_T* samples, UINT8 tsc, UINT8* softBits, UINT8 bufIdx,
                              SPP_N_BURST_RESULT_T* result, SPP_EQU_BURST_T& b, SPP_EQU_WORK_T& work, BOOL halfBurst)
{
    const SPP_GLOBAL_PARAMS_T& p = g_sppGlobalParams;
    b = SPP_EQU_BURST_T{};
    b.samples = samples;
    b.capture = SPP_NB_CAPTURE;
    b.tsc = tsc & 7u;
    b.softBits = softBits;
    b.secondHalfPending = halfBurst;

    // 1. DC and energy (in half-burst mode of the first part: the rest is not in yet).
    const UINT32 n = halfBurst ? kSppHalfBurstSymbols : SPP_NB_CAPTURE;
    SPP_COMPLEX_T dc{0, 0};
    UINT64 energy = spal_XcorDcoc(samples, static_cast<UINT16>(n), p.DcEstimationOff ? FALSE : TRUE, &dc);
    if (dc.i != 0 || dc.q != 0) { spal_XcorDcRemove(samples, static_cast<UINT16>(n), dc); }
    const UINT32 reportedPower = static_cast<UINT32>(energy / n);
    // 2. Digital AGC: the equaliser works on normalised samples; the power reported stays.
    if (p.DigitalAgc) {
        const INT8 count = AgcShift(energy);
        if (count != 0) {
            spal_ExcorIQShift(samples, static_cast<UINT16>(n), static_cast<INT8>(-count));
            b.agcCount = count;
            energy = count < 0 ? energy << (-2 * count) : energy >> (2 * count);
        }
    }
    b.power = static_cast<UINT32>(energy / n);
    // 3-4. Channel estimation, noise on the training sequence, equalisation.
    spp_KnownBits(SPP_KIND_NBURST, &b);
    // The 8-tap flow filters the whole capture first, so it waits for the second half.
    bool prefiltered = false;
    if (p.EightTapFlow) {
        if (b.secondHalfPending) { spp_AwaitSecondHalf(&b); }
        prefiltered = spp_ChannelEstimation8taps(&b, &work) != FALSE;
    } else {
        spp_ChannelEstimation(SPP_KIND_NBURST, &b, &work);
    }
    b.noise = spp_TrainingNoise(SPP_KIND_NBURST, &b, &work);
    spp_Equalize(SPP_KIND_NBURST, &b, &work);
    if (halfBurst) { spp_OneFullBurstDone(); }
    // 5. Channel tracking: new taps from the decided burst, equalised again (the prefiltered
    // burst's taps come from the whole channel already: equalised once).
    if (p.FullEqualisationFlow && p.ChannelTracking && !prefiltered) {
        spp_ChannelTracking(&b);
        b.noise = spp_TrainingNoise(SPP_KIND_NBURST, &b, &work);
        spp_Equalize(SPP_KIND_NBURST, &b, &work);
    }
    // 6-7. Frequency offset, noise over the burst, SNR.
    spp_FofEstimation(SPP_KIND_NBURST, &b, &work);
    const UINT32 noise = spp_BurstNoise(&b, &work);
    const INT16 snr = spp_Snr(b.power, noise);
    // 8. Soft bits scaled by SNR; a bad burst of buffer 4 keeps only its hard decisions.
    spp_EqSoftShift(softBits, SPP_NB_SOFT_BITS, snr);
    if (snr <= 0 && bufIdx == SPP_HARD_ONLY_BUFFER) {
        for (UINT32 k = 0; k < SPP_NB_SOFT_BITS; ++k) { softBits[k] &= 0x80u; }
    }
    // 9. Results.
    result->Pwr = spp_10log10(reportedPower);
    result->TOf = result->Pwr >= kPowerForcingOnTime ? INT16{16} : static_cast<INT16>(b.tof);
    result->FOf = b.fof;
    result->Dco = dc;
    result->Snr = spp_DcTooLarge(dc) ? INT16{0} : snr;
}

extern "C" void spp_EqualizeNBurst(SPP_COMPLEX_T* samples, UINT8 tsc, UINT8* softBits, UINT8 bufIdx,
                                   SPP_N_BURST_RESULT_T* result)
{
    SPP_EQU_WORK_T work;
    SPP_EQU_BURST_T b;
    spp_EqualizeNBurstRecord(samples, tsc, softBits, bufIdx, result, b, work,
                             g_sppGlobalParams.HalfBurstMode ? TRUE : FALSE);
}

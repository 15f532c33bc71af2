// The equaliser's working record and the steps that normal bursts and the SCH share.
#pragma once

#include "cs_types.h"
#include "spp_equalize.h"

enum : UINT8 { SPP_KIND_SCH = 3, SPP_KIND_NBURST = 4 };

constexpr UINT32 SPP_BURST_BITS = 148;
constexpr UINT32 SPP_PASS_MAX = 65;   // symbols of one equaliser pass

// One equalisation, kept on the caller's stack. Sample At(k) holds tap t of burst symbol k - t.
struct SPP_EQU_BURST_T {
    SPP_COMPLEX_T* samples;      // the capture
    INT32 offset;                // capture index of burst symbol 0's first tap
    UINT32 capture;              // samples in the capture
    SPP_COMPLEX_T taps[5];
    UINT32 power;                // per sample, DC removed
    UINT32 noise;                // per sample, on the training sequence
    UINT16 tof;                  // quarter symbols from the search
    UINT8 tsc;
    UINT8 tapPos;                // estimation position + the chosen start among 8 taps
    INT16 fof;
    UINT8* softBits;             // 116 (normal burst) or 78 (SCH)
    UINT32 bits[5];              // the burst as decided: tails, data, training, flags
    BOOL secondHalfPending;      // half-burst mode: the samples from kSppHalfBurstSymbols on are
                                 // still coming; the forward pass waits for them
    INT8 agcCount;               // the digital AGC's shift, for the second half when it comes
    SPP_COMPLEX_T* At(INT32 k) const { return samples + (offset + k); }
};

// Scratch of one equalisation.
struct SPP_EQU_WORK_T {
    UINT8 decisions[SPP_PASS_MAX * 16];
    UINT32 metrics[16];
    UINT8 passSoft[SPP_PASS_MAX];
    INT32 xcorr[2 * 29];
    UINT32 profile[29];
    SPP_COMPLEX_T rec[SPP_BURST_BITS];
    SPP_COMPLEX_T prefiltered[SPP_NB_CAPTURE];   // the 8-tap flow's filtered capture
};

void spp_ChannelEstimation(UINT8 kind, SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);
void spp_Equalize(UINT8 kind, SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);
void spp_FofEstimation(UINT8 kind, SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);
void spp_ChannelTracking(SPP_EQU_BURST_T* burst);
// Timing search over n candidates of a correlation profile (n + 4 values): the candidate and
// the timing in quarter symbols.
UINT8 spp_TofSearch(const UINT32* profile, UINT8 n, UINT16* tof);
// Branch-metric and soft shifts from the noise's log2.
void spp_EqShiftParam(UINT8* shift, UINT8* softShift);
void spp_EqSoftShift(UINT8* softBits, UINT32 n, INT16 snr);
void spp_TapsShorten(SPP_COMPLEX_T* taps);
// Noise per sample of the training symbols reconstructed through the taps.
UINT32 spp_TrainingNoise(UINT8 kind, const SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);
// Error energy per sample over 142 symbols of the burst as decided (reconstructed in work->rec).
UINT32 spp_BurstNoise(const SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);
INT16 spp_Snr(UINT32 power, UINT32 noise);
// Bit 0 -> +2047, bit 1 -> -2048.
INT16 spp_HardDecisionToSym(UINT32 bit);
// The burst's known bits (tails and training) into burst->bits.
void spp_KnownBits(UINT8 kind, SPP_EQU_BURST_T* burst);
// A DC offset this large (I or Q at or beyond +-1900) makes a burst's SNR meaningless: reported 0.
inline bool spp_DcTooLarge(SPP_COMPLEX_T dc)
{
    constexpr INT16 kLimit = 1900;
    return dc.i >= kLimit || dc.i <= -kLimit || dc.q >= kLimit || dc.q <= -kLimit;
}
// spp_EqualizeNBurst, keeping its record (timing, taps and the burst as decided) for the
// interference canceller that starts from it. With `halfBurst` the capture's second half may
// still be arriving (its completion is signalled through spp_OneFullBurstReady).
void spp_EqualizeNBurstRecord(SPP_COMPLEX_T* samples, UINT8 tsc, UINT8* softBits, UINT8 bufIdx,
                              SPP_N_BURST_RESULT_T* result, SPP_EQU_BURST_T& burst, SPP_EQU_WORK_T& work,
                              BOOL halfBurst = FALSE);
// Half-burst mode: waits until the capture's second half has arrived, then removes its own DC
// and applies the first half's AGC shift to it.
void spp_AwaitSecondHalf(SPP_EQU_BURST_T* b);
// Normal bursts: the training-sequence correlation and the timing search (burst->tof); the
// position the taps are estimated at (the nominal one when it is fixed).
UINT32 spp_NburstPosition(SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);

// Floor of the square root of a 64-bit value, to 32 bits (the low bits lost above 2^32).
UINT32 spp_Sqrt64(UINT64 x);

// ---- The 8-tap flow: 8 taps, 6 of them kept, a whitening prefilter down to 5.
struct SPP_CPLX32_T {
    INT32 i, q;
};
constexpr UINT32 SPP_QR_ROWS_MAX = 26, SPP_QR_COLS_MAX = 16;
constexpr UINT8 SPP_QR_FRACTION = 14;   // Q's entries: 1 is 1 << 14
// A complex matrix by columns. The decomposition leaves Q's columns in `a` (unit norm) and R
// (upper triangular, real diagonal, in the matrix's units) in r[row][column]. Entries up to
// 2^20 keep the products inside 64 bits.
struct SPP_QR_T {
    UINT8 rows, cols;
    SPP_CPLX32_T a[SPP_QR_COLS_MAX][SPP_QR_ROWS_MAX];
    SPP_CPLX32_T r[SPP_QR_COLS_MAX][SPP_QR_COLS_MAX];
};
// FALSE when a column depends on those before it.
BOOL spp_QrDecomposition(SPP_QR_T* qr);

constexpr UINT32 SPP_PREFILTER_TAPS = 10;          // filter length: output n reads samples n .. n + 9
constexpr UINT32 SPP_PREFILTER_CHANNEL_TAPS = 6;   // channel taps the filter starts from
struct SPP_PREFILTER_T {
    SPP_COMPLEX_T filter[SPP_PREFILTER_TAPS];      // 1 is 1 << SPP_QR_FRACTION
    SPP_COMPLEX_T taps[5];                         // the channel after the filter, in sample units
};
// The prefilter of a 6-tap channel (sample units) with `noise` per sample; `loading` (in 2^-22 of
// the channel's energy) bounds it when the noise is small. FALSE for a channel without energy.
BOOL spp_ComputePrefilter(const SPP_COMPLEX_T* taps6, UINT32 noise, UINT16 loading, SPP_PREFILTER_T* out);
// Start of the 6 neighbours kept of 8 taps: 2 when taps 0-1 are the weakest pair of (0, 1),
// (6, 7) and (0, 7), 0 when taps 6-7 are, else 1.
UINT8 spp_KeepSixTaps(const SPP_COMPLEX_T* taps8);
// Normal bursts: timing, 8 taps, 6 kept, the capture prefiltered into work->prefiltered and
// the record pointed at it with the 5 taps left. FALSE when no prefilter exists (the record
// then holds 5 of the 6 taps on the capture itself).
BOOL spp_ChannelEstimation8taps(SPP_EQU_BURST_T* burst, SPP_EQU_WORK_T* work);

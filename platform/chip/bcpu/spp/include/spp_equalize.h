// Equalisation and detection of the BCPU's signal processing: normal bursts and the SCH into
// soft bits and measurements, the FCCH search, monitoring power, USF, stealing flags and dummy
// paging; the parameter record and the fixed-point helpers they share. Samples are one per
// symbol after the π/2 derotation; a capture opens (capture - 148) / 2 symbols before the
// burst (4 for a normal burst, 12 for the SCH), so that a burst on time reports TOf 16 (48).
#pragma once

#include "cs_types.h"
#include "spal_xcor.h"
#include "spc_dummy_pch.h"
#include "spp_types.h"

// ---- Parameter record (spp_Open copies it; the BCPU start-up gives the start values).
typedef void (*SPP_FCCH_KERNEL_T)(void);   // identifies the FCCH detection kernel
struct SPP_GLOBAL_PARAMS_T {
    UINT8 DcEstimationOff;       // 0: the correlator estimates and removes each capture's DC
    UINT8 FireCorrection;        // control blocks failing their fire code go to its corrector
    UINT8 Cs4Correction;         // one wrong bit of a failed CS-4 block is searched (off at start:
                                 // with no code around it, a corrected block is trusted less)
    UINT8 HalfBurstMode;
    INT16 MetricUpperClamp;      // bounds of the taps and sums given to the Viterbi unit
    INT16 MetricLowerClamp;
    UINT8 FofWindowLength;       // symbols per correlation window of the frequency estimate
    UINT8 FofFirstWindow;
    UINT8 FofSecondWindow;
    UINT8 FofWindowDistance;
    UINT8 MonSize;               // symbols of a monitoring capture
    UINT8 MetricShiftReduction;
    UINT8 SoftShiftBase;
    UINT8 reserved15;
    SPP_FCCH_KERNEL_T FcchKernel;
    UINT8 FcchHalfSize;          // symbols per FCCH capture half
    UINT8 FcchLayout[2];
    UINT8 FixedEstimationPosition;
    UINT8 DigitalAgc;
    UINT8 AgcExponent;
    UINT8 FullEqualisationFlow;
    UINT8 ChannelTracking;
    UINT8 TapsShortening;
    UINT8 EightTapFlow;
    UINT8 SaicSecondStep;
    UINT8 SaicLoading1;
    UINT8 SaicLoading2;
    UINT8 SaicSolverSetting;
    UINT16 PrefilterLoading;
    UINT8 EightTapDetector;
    UINT8 DetectorBurstCount;    // long-channel detector state: bursts seen, long ones, mode
    UINT8 LongChannelCount;
    UINT8 EightTapState;
    UINT8 BestWindowSelection;
    UINT8 SaicEstimationPhase;
    UINT8 ShorteningShift;
    UINT8 reserved43[13];
};
static_assert(sizeof(SPP_GLOBAL_PARAMS_T) == 56, "copied whole by spp_Open");

extern "C" SPP_GLOBAL_PARAMS_T g_sppGlobalParams;
extern "C" void spp_FcchDetectAsm(void);
// The start values; the start-up takes the DC switch from the mailbox.
extern "C" const SPP_GLOBAL_PARAMS_T g_sppStartParams;
extern "C" void spp_Open(const SPP_GLOBAL_PARAMS_T* record);

constexpr UINT32 SPP_NB_CAPTURE = 156;     // symbols of a normal-burst capture
constexpr UINT32 SPP_SCH_CAPTURE = 172;
constexpr UINT32 SPP_NB_SOFT_BITS = 116;   // 2 x 57 data bits, then the flags hl, hu
constexpr UINT32 SPP_HARD_ONLY_BUFFER = 4; // receive buffer whose bad bursts keep hard decisions only

// Equalises one normal burst (156 samples, changed in place: DC removed) of training sequence
// tsc into 116 soft bits. bufIdx: the receive buffer the burst belongs to.
extern "C" void spp_EqualizeNBurst(SPP_COMPLEX_T* samples, UINT8 tsc, UINT8* softBits, UINT8 bufIdx,
                                   SPP_N_BURST_RESULT_T* result);

// Equalises one normal burst captured at two samples per symbol (312 samples, the on-time
// sample of each symbol first) with interference cancellation. softBits and result: the
// conventional equalisation of one sample phase (SaicEstimationPhase), as spp_EqualizeNBurst
// gives them, with the DC of both phases; saicSoftBits: the interference-cancelling copy. FALSE
// when the canceller found no solution (saicSoftBits then repeat softBits).
constexpr UINT32 SPP_NB_SAIC_SAMPLES = 2 * 156;
extern "C" BOOL spp_EqualizeNBurstSaic(const SPP_COMPLEX_T* samples2x, UINT8 tsc, UINT8* softBits, UINT8* saicSoftBits,
                                       UINT8 bufIdx, SPP_N_BURST_RESULT_T* result);

// Equalises and decodes the SCH of a 172-sample capture (changed in place); TRUE when its CRC
// checks. The measurements are reported either way. work: SPP_DECODE_WORK_WORDS words.
extern "C" BOOL spp_EqualizeDecodeSch(SPP_COMPLEX_T* samples, UINT32* work, SPP_SCH_RESULT_T* result);

// Power of a monitoring capture (MonSize samples) in dB of the ADC scale.
extern "C" UINT8 spp_GetMonPower(SPP_COMPLEX_T* samples, UINT32* result);

// ---- FCCH search, one call per capture half of FcchHalfSize samples: 0 found (result
// filled), 1 continue, 2 given up. init starts a new search; idle is FALSE while a dedicated
// channel is active (the time limit applies only then); delay4 selects the 4-symbol
// autocorrelation. halves: the capture buffer of three halves, used circularly.
enum : UINT8 { SPP_FCCH_FOUND = 0, SPP_FCCH_CONTINUE = 1, SPP_FCCH_GIVEN_UP = 2 };
extern "C" UINT8 spp_SearchFcch(SPP_COMPLEX_T* halves, BOOL init, BOOL idle, BOOL delay4, SPP_FCCH_RESULT_T* result);
// Search mode 2: the FCCH filter's power ratio instead of the autocorrelation; offsets beyond
// 13000 Hz are reported as 13000 Hz.
extern "C" UINT8 spp_SearchFcchFilter(SPP_COMPLEX_T* halves, BOOL init, BOOL idle, SPP_FCCH_RESULT_T* result);
// The band indication the physical layer writes for the search (GSM 850/900 limit the offset);
// 255 when the search marked it invalid.
extern "C" UINT8 g_sppFcchBand;
enum : UINT8 { SPP_BAND_GSM850 = 0, SPP_BAND_GSM900 = 1, SPP_BAND_DCS1800 = 2, SPP_BAND_PCS1900 = 3,
               SPP_BAND_INVALID = 255 };

// ---- Detection on soft bits.
constexpr UINT8 SPP_USF_NONE = 255;
// USF 0-7 from the first 6 soft bits (12 for coding schemes 2-4, cs > 0), or 255.
extern "C" UINT8 patch_spp_GetUSF1(const UINT8* softBits, UINT8 cs);
extern "C" UINT8 spp_GetUSF(const UINT8* softBits, UINT8 cs);
extern "C" UINT16 g_sppUsfBest, g_sppUsfTotal;   // of the last decoding

// Stealing flags q(0)..q(7) of a block (soft, q(2b) and q(2b + 1) the flags hl and hu of burst
// b). Packet channels (kind MBOX_PDCH_CHN): *out = the coding scheme whose pattern correlates
// best (GSM_CS1..GSM_CS4). Traffic channels: *out = 1 when the flags' signed sum (+ for a 0,
// - for a 1) lies below the threshold, a block stolen for the FACCH, else 0.
extern "C" void spp_DecodeStealingBits(const UINT8* flags, UINT8 kind, UINT8* out, INT8 threshold);

// Dummy paging: a PAL_DUMMY_PCH_RESULT_T, not detected, the first stage only, or detected.
extern "C" UINT8 spp_DetectDummyPCH(const UINT8* softBits, UINT8 burst, UINT8 thresholdA, UINT8 thresholdB);

// ---- Fixed-point helpers.
extern "C" UINT8 spp_10log10(UINT32 x);   // rounded dB, 0 for 0
extern "C" UINT8 spp_Log2(UINT32 x);      // floor(log2 x), 0 for 0
extern "C" INT16 spp_DivL(INT32 num, INT32 den);   // saturated; /0 gives 0x7FFF or -0x8000
extern "C" UINT32 spp_Sqrt(UINT32 x);     // floor of the square root

// Half-burst hand-over between the RF-input interrupt and the equaliser. The capture's first
// part holds this many symbols: DC, energy, the channel estimate and the backward pass need no
// more; the forward pass waits for the rest.
constexpr UINT32 kSppHalfBurstSymbols = 96;
extern "C" BOOL spp_FullBurstReady(void);
extern "C" void spp_ResetFullBurstReady(void);
extern "C" void spp_OneFullBurstReady(void);
extern "C" void spp_OneFullBurstDone(void);
// Sleeps until a capture's second half is flagged ready (interrupts are taken meanwhile).
extern "C" void spp_WaitFullBurstReady(void);

// What the BCPU's signal processing hands its control layer: samples, the results of the FCCH
// search, the SCH, a normal burst and a decoded block, the speech configuration and the kinds of
// modulation and header, as the control layer's context keeps them.
#pragma once

#include "cs_types.h"

// One captured sample or a complex value derived from samples (16-bit I and Q).
typedef struct {
    INT16 i;
    INT16 q;
} SPP_COMPLEX_T;

typedef struct {
    INT16 FOf;        // Hz
    INT16 TOf;        // symbols from the start of the search
} SPP_FCCH_RESULT_T;

typedef struct {
    UINT16 Pwr;       // dB
    INT16 Snr;        // dB
    INT16 FOf;        // Hz
    INT16 TOf;        // quarter symbols
    UINT8 Data[4];    // the 25 information bits, first bit in bit 0 of Data[0]
} SPP_SCH_RESULT_T;

typedef struct {
    UINT16 Pwr;       // dB
    INT16 Snr;        // dB
    INT16 FOf;        // Hz
    INT16 TOf;        // quarter symbols, 16 = on time
    SPP_COMPLEX_T Dco;
} SPP_N_BURST_RESULT_T;

typedef struct {
    UINT8 Bfi;
    UINT8 Cs;
    UINT8 Voc_Sid;
    UINT8 MeanBEP;
    UINT8 CvBEP;
    UINT16 BitError;
    UINT16 BitTotal;
} SPP_N_BLOCK_RESULT_T;

// An EGPRS header's decoding: no receive path decodes one yet.
typedef struct {
    UINT8 Bfi;
    UINT8 Mcs;
    UINT8 Cps;
    UINT8 Spb;
    UINT16 Bsn[2];
} SPP_HEADER_RESULT_T;

typedef struct {
    UINT8 activeCodecSet[4];
    UINT8 hysteresis[3];
    UINT8 threshold[3];
    UINT8 version;
    UINT8 noiseSuppression;
    UINT8 startModeIdx;
    UINT8 nbActiveCodecSet;
    UINT8 phase;
} SPP_AMR_CFG_T;

typedef enum { SPP_GMSK_MOD = 0, SPP_8PSK_MOD = 1, SPP_UNKNOWN_MOD = 2 } SPP_MODULATION_TYPE_T;

typedef enum { SPP_HEADER_TYPE1 = 0, SPP_HEADER_TYPE2 = 1, SPP_HEADER_TYPE3 = 2, SPP_HEADER_NONE = 3 } SPP_HEADER_TYPE_T;

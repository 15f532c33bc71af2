// Viterbi unit driver: full decoding of a terminated convolutional code. Synchronous.
#pragma once

#include "cs_types.h"
#include "spal_code.h"

struct SPAL_VITAC_DEC_CFG_T {
    const SPAL_CONV_CODE_T* code;
    UINT16 nbBits;           // decoded bits, tail not included
    const UINT8* softBits;   // as received, punctured bits absent
};

extern "C" void spal_VitacFullDecoding(const SPAL_VITAC_DEC_CFG_T* cfg, UINT32* out);
extern "C" BOOL spal_VitacBusy(void);

// Channel equalisation of a half burst: one pass of the Viterbi unit's equaliser (bb_dsp.h).
struct SPAL_VITAC_EQU_CFG_T {
    const UINT32* samples;   // the sample of the first symbol; a backward pass steps down
    UINT32 tap0;             // the new symbol's tap (I low, Q high)
    const UINT32* bmSum;     // 16 branch-metric sums
    UINT8 nbSymbols;
    UINT8 metricShift;       // log2 of the noise; 4 or less and 17 or more saturate
    UINT8 softShift;
    UINT8 startState;
    BOOL backward;
};
// decisions: 16 bytes per symbol; metrics: the 16 final path metrics.
extern "C" void spal_VitacEqualize(const SPAL_VITAC_EQU_CFG_T* cfg, UINT8* decisions, UINT32* metrics);

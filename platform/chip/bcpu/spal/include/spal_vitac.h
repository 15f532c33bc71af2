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

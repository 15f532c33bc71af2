// Channel coder driver: CRC and parity, convolutional encoding, the source step and the
// fire-code corrector. Synchronous: each call returns with the unit idle.
#pragma once

#include "cs_types.h"
#include "spal_code.h"

// Parity of nbBits data bits: p(0) in bit len - 1 of the result.
extern "C" UINT64 spal_CapEncodeCrc(const SPAL_CRC_T* crc, const UINT32* in, UINT16 nbBits);
// CRC of the nbBits data bits XOR the len bits that follow them (0 for a plain code that
// checks, all ones for one whose parity is sent inverted).
extern "C" UINT64 spal_CapDecodeCrc(const SPAL_CRC_T* crc, const UINT32* in, UINT16 nbBits);
// Encodes nbBits bits and the tail, punctured; returns the number of coded bits written.
extern "C" UINT16 spal_CapConvoluate(const SPAL_CONV_CODE_T* code, const UINT32* in, UINT16 nbBits, UINT32* out);
// out = the first protBits bits of in, the parityBits bits of parity, then in's bits up to totalBits.
extern "C" void spal_CapConvSrc(UINT16 protBits, UINT8 parityBits, UINT16 totalBits, const UINT32* in,
                                const UINT32* parity, UINT32* out);
// Corrects one burst of up to 12 errors in nbBits data bits and their 40 fire-code parity
// bits (as sent, not inverted); TRUE when the block now checks.
extern "C" BOOL spal_CapFireCorrection(const SPAL_CRC_T* fire, UINT32* block, UINT16 nbBits);
extern "C" BOOL spal_CapBusy(void);

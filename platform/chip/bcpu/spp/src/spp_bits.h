// Packed-bit helpers of the signal processing (32-bit words, first bit in bit 0).
#pragma once

#include "cs_types.h"

inline UINT32 spp_Bit(const UINT32* w, UINT32 i) { return (w[i >> 5] >> (i & 31)) & 1u; }

inline void spp_PutBit(UINT32* w, UINT32 i, UINT32 v)
{
    const UINT32 m = 1u << (i & 31);
    w[i >> 5] = v ? (w[i >> 5] | m) : (w[i >> 5] & ~m);
}

// Hard decision of a sign-magnitude soft bit.
inline UINT32 spp_Hard(UINT8 soft) { return soft >> 7; }

// Copies n bits from src (from bit s) to dst (from bit d).
void spp_CopyBits(UINT32* dst, UINT32 d, const UINT32* src, UINT32 s, UINT32 n);
// Clears the words that hold the first n bits.
void spp_ClearBits(UINT32* dst, UINT32 n);

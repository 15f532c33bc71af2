#include "spp_bits.h"

void spp_CopyBits(UINT32* dst, UINT32 d, const UINT32* src, UINT32 s, UINT32 n)
{
    // Word by word while both sides are word-aligned (the common case of a block's start).
    if (((d | s) & 31) == 0) {
        for (; n >= 32; n -= 32, d += 32, s += 32) { dst[d >> 5] = src[s >> 5]; }
    }
    for (UINT32 i = 0; i < n; ++i) { spp_PutBit(dst, d + i, spp_Bit(src, s + i)); }
}

void spp_ClearBits(UINT32* dst, UINT32 n)
{
    for (UINT32 i = 0; i < (n + 31) / 32; ++i) { dst[i] = 0; }
}

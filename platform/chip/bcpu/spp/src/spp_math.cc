// Fixed-point helpers of the signal processing.
#include "spp_equ.h"

namespace {
// 10 log10(1 + k / 16) in 1/256 dB, k = 0..15.
constexpr UINT16 kLogFraction[16] = {0, 67, 131, 191, 248, 302, 354, 403, 451, 496, 540, 582, 622, 661, 699, 735};
constexpr UINT32 kDbPerOctave = 771;   // 10 log10(2) in 1/256 dB
}  // namespace

extern "C" UINT8 spp_Log2(UINT32 x)
{
    UINT8 n = 0;
    while (x > 1) { x >>= 1; ++n; }
    return n;
}

extern "C" UINT8 spp_10log10(UINT32 x)
{
    if (x == 0) { return 0; }
    const UINT8 n = spp_Log2(x);
    // Normalise to 1.m and read the next four bits of the mantissa.
    const UINT32 k = n >= 4 ? (x >> (n - 4)) & 0xFu : (x << (4 - n)) & 0xFu;
    return static_cast<UINT8>((n * kDbPerOctave + kLogFraction[k] + 128) >> 8);
}

extern "C" INT16 spp_DivL(INT32 num, INT32 den)
{
    if (den == 0) { return num < 0 ? INT16{-0x8000} : INT16{0x7FFF}; }
    const INT64 q = INT64{num} / den;
    return static_cast<INT16>(q > 0x7FFF ? 0x7FFF : (q < -0x8000 ? -0x8000 : q));
}

extern "C" UINT32 spp_Sqrt(UINT32 x)
{
    UINT32 lo = 0, hi = x < 2 ? x : (x / 2 < 65535u ? x / 2 : 65535u);
    while (lo < hi) {   // the largest r with r * r <= x
        const UINT32 mid = lo + (hi - lo + 1) / 2;
        if (mid * mid <= x) { lo = mid; } else { hi = mid - 1; }
    }
    return lo;
}

UINT32 spp_Sqrt64(UINT64 x)
{
    UINT32 shift = 0;
    while ((x >> (2 * shift)) > 0xFFFFFFFFull) { ++shift; }
    return spp_Sqrt(static_cast<UINT32>(x >> (2 * shift))) << shift;
}

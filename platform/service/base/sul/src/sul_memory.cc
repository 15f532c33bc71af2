// Memory fills and copies; the 32-bit forms work on whole words (n / 4 of them).
#include "sul.h"

// Copies upwards one byte at a time, so neither pointer needs alignment. If the regions overlap,
// dst must not lie above src, or bytes would be overwritten before they are read.
extern "C" PVOID SUL_MemCopy8(PVOID dst, const VOID* src, UINT32 n)
{
    auto* d = static_cast<UINT8*>(dst);
    const auto* s = static_cast<const UINT8*>(src);
    for (UINT32 i = 0; i < n; ++i) { d[i] = s[i]; }
    return dst;
}

// n counts bytes, and a remainder below four is not copied: n = 10 moves 8 bytes. Both pointers
// must be aligned for 32-bit access.
extern "C" BOOL SUL_MemCopy32(PVOID dst, const VOID* src, UINT32 n)
{
    auto* d = static_cast<UINT32*>(dst);
    const auto* s = static_cast<const UINT32*>(src);
    for (UINT32 i = 0; i < n / 4; ++i) { d[i] = s[i]; }
    return TRUE;
}

extern "C" BOOL SUL_MemSet8(PVOID p, UINT8 c, UINT16 n)
{
    auto* d = static_cast<UINT8*>(p);
    for (UINT32 i = 0; i < n; ++i) { d[i] = c; }
    return TRUE;
}

// n is in bytes here too, not words: n = 8 stores c twice.
extern "C" BOOL SUL_MemSet32(PVOID p, UINT32 c, UINT16 n)
{
    auto* d = static_cast<UINT32*>(p);
    for (UINT32 i = 0; i < n / 4u; ++i) { d[i] = c; }
    return TRUE;
}

extern "C" BOOL SUL_ZeroMemory8(PVOID p, UINT32 n)
{
    auto* d = static_cast<UINT8*>(p);
    for (UINT32 i = 0; i < n; ++i) { d[i] = 0; }
    return TRUE;
}

extern "C" BOOL SUL_ZeroMemory32(PVOID p, UINT32 n)
{
    auto* d = static_cast<UINT32*>(p);
    for (UINT32 i = 0; i < n / 4; ++i) { d[i] = 0; }
    return TRUE;
}

// The difference of the first unequal bytes, taken as unsigned: 0x80 against 0x01 gives 127. With
// n = 0 the result is 0.
extern "C" INT32 SUL_MemCompare(const VOID* a, const VOID* b, UINT32 n)
{
    const auto* x = static_cast<const UINT8*>(a);
    const auto* y = static_cast<const UINT8*>(b);
    for (UINT32 i = 0; i < n; ++i) {
        if (x[i] != y[i]) { return static_cast<INT32>(x[i]) - static_cast<INT32>(y[i]); }
    }
    return 0;
}

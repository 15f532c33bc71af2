// The GSM 7-bit default alphabet packed into octets, the first character in the low bits. A
// count of 8n - 1 characters leaves 7 spare bits in the last octet: they carry a CR, so that a
// receiver does not read the spare bits as an '@'.
#include "sul.h"

namespace {
constexpr UINT8 kCrPadding = 0x0D << 1;
}

extern "C" UINT16 SUL_Encode7Bit(const UINT8* pSrc, UINT8* pDest, UINT16 nSrcSize)
{
    UINT16 octets = 0;
    UINT32 bits = 0;       // pending bits, lowest first
    UINT32 pending = 0;    // how many
    for (UINT16 i = 0; i < nSrcSize; ++i) {
        bits |= static_cast<UINT32>(pSrc[i] & 0x7F) << pending;
        pending += 7;
        while (pending >= 8) {
            pDest[octets++] = static_cast<UINT8>(bits);
            bits >>= 8;
            pending -= 8;
        }
    }
    if (pending > 0) {
        pDest[octets++] = static_cast<UINT8>(bits);
        if (nSrcSize % 8 == 7) { pDest[octets - 1] |= kCrPadding; }
    }
    return octets;
}

extern "C" UINT16 SUL_Decode7Bit(const UINT8* pSrc, UINT8* pDest, UINT16 nSrcSize)
{
    UINT16 chars = 0;
    UINT32 bits = 0;
    UINT32 pending = 0;
    for (UINT16 i = 0; i < nSrcSize; ++i) {
        bits |= static_cast<UINT32>(pSrc[i]) << pending;
        pending += 8;
        while (pending >= 7) {
            pDest[chars++] = static_cast<UINT8>(bits & 0x7F);
            bits >>= 7;
            pending -= 7;
        }
    }
    return chars;
}

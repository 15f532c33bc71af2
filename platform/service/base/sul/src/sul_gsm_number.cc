// Dial strings and the BCD digit coding of GSM numbers: two digits a byte, the first in the low
// nibble, 0xF filling an odd count.
#include <array>

#include "sul.h"

namespace {

constexpr UINT8 kFiller = 0x0F;
constexpr std::array<char, 16> kBcdDigit = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', '*', '#', 'p', 'w', '+', '?'};

// The nibble of a dial character; characters outside the dial set give the filler's value.
UINT8 DialNibble(char c)
{
    if (c >= '0' && c <= '9') { return static_cast<UINT8>(c - '0'); }
    for (UINT8 n = 10; n < kFiller; ++n) {
        if (kBcdDigit[n] == c) { return n; }
    }
    return kFiller;
}

char HexDigit(UINT8 v) { return "0123456789ABCDEF"[v & 0x0F]; }

}  // namespace

extern "C" UINT16 SUL_GsmBcdToAscii(const UINT8* pBcd, UINT8 nBcdLen, UINT8* pNumber)
{
    UINT16 n = 0;
    for (UINT8 i = 0; i < nBcdLen; ++i) {
        pNumber[n++] = static_cast<UINT8>(kBcdDigit[pBcd[i] & 0x0F]);
        pNumber[n++] = static_cast<UINT8>(kBcdDigit[pBcd[i] >> 4]);
    }
    if (n > 0 && pNumber[n - 1] == '?') {   // the filler of an odd count
        pNumber[--n] = '\0';
    }
    return n;
}

extern "C" UINT16 SUL_gsmbcd2asciiEx(const UINT8* pBcd, UINT8 nBcdLen, UINT8* pNumber)
{
    UINT16 n = 0;
    for (UINT8 i = 0; i < nBcdLen; ++i) {
        for (const UINT8 nibble : {static_cast<UINT8>(pBcd[i] & 0x0F), static_cast<UINT8>(pBcd[i] >> 4)}) {
            if (nibble == kFiller) { continue; }
            pNumber[n++] = static_cast<UINT8>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
        }
    }
    return n;
}

extern "C" UINT16 SUL_AsciiToGsmBcd(const INT8* pNumber, UINT8 nNumberLen, UINT8* pBCD)
{
    if (pNumber == nullptr || pBCD == nullptr) { return 0; }
    UINT16 bytes = 0;
    for (UINT8 i = 0; i < nNumberLen; i += 2) {
        const UINT8 low = DialNibble(static_cast<char>(pNumber[i]));
        const UINT8 high = i + 1 < nNumberLen ? DialNibble(static_cast<char>(pNumber[i + 1])) : kFiller;
        pBCD[bytes++] = static_cast<UINT8>(high << 4 | low);
    }
    return bytes;
}

extern "C" UINT32 SUL_hex2ascii(const UINT8* pInput, UINT16 nInputLen, UINT8* pOutput)
{
    for (UINT32 i = 0; i < nInputLen; ++i) {
        pOutput[2 * i] = static_cast<UINT8>(HexDigit(pInput[i] >> 4));
        pOutput[2 * i + 1] = static_cast<UINT8>(HexDigit(pInput[i]));
    }
    return 2u * nInputLen;
}

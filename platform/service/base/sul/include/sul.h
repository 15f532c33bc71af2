// String, memory and GSM-number helpers. Callers depend on the exact results documented here,
// some of which differ from the C library's (signed 8-bit differences, no terminator added).
#pragma once

#include <stdarg.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Strings (NUL-terminated bytes).
char* SUL_StrCat(char* dst, const char* src);
char* SUL_StrChr(const char* string, INT32 c);
INT32 SUL_StrCompare(const char* a, const char* b);
// Codes that differ by exactly 32 count as equal (letters without case, also 0x40 and 0x60).
INT32 SUL_StrCaselessCompare(const char* a, const char* b);
INT32 SUL_StrNCaselessCompare(const char* a, const char* b, UINT32 count);
char* SUL_StrCopy(char* dst, const char* src);
// Stops after a copied NUL; adds no terminator when src is longer than n.
char* SUL_StrNCopy(char* dst, const char* src, UINT32 n);
UINT32 SUL_Strlen(const char* s);
UINT32 SUL_StrAToI(const char* s);
char* SUL_CharUpper(char* s);
// Formatted print without a size limit; the characters written, terminator excluded.
INT32 SUL_StrPrint(char* buf, const char* fmt, ...);
INT32 SUL_StrVPrint(char* buf, const char* fmt, va_list args);
INT32 SUL_Vsprintf(char* buf, const char* fmt, va_list args);

// Memory.
PVOID SUL_MemCopy8(PVOID dst, const VOID* src, UINT32 n);
BOOL SUL_MemCopy32(PVOID dst, const VOID* src, UINT32 n);
BOOL SUL_MemSet8(PVOID p, UINT8 c, UINT16 n);
BOOL SUL_MemSet32(PVOID p, UINT32 c, UINT16 n);
BOOL SUL_ZeroMemory8(PVOID p, UINT32 n);
BOOL SUL_ZeroMemory32(PVOID p, UINT32 n);
INT32 SUL_MemCompare(const VOID* a, const VOID* b, UINT32 n);

// GSM numbers: BCD digits, low nibble first.
UINT16 SUL_GsmBcdToAscii(const UINT8* pBcd, UINT8 nBcdLen, UINT8* pNumber);
UINT16 SUL_gsmbcd2asciiEx(const UINT8* pBcd, UINT8 nBcdLen, UINT8* pNumber);
UINT16 SUL_AsciiToGsmBcd(const INT8* pNumber, UINT8 nNumberLen, UINT8* pBCD);
// Two upper-case hexadecimal characters a byte, no terminator; returns 2 x nInputLen in full.
UINT32 SUL_hex2ascii(const UINT8* pInput, UINT16 nInputLen, UINT8* pOutput);

// The GSM 7-bit default alphabet packed into octets, first character in the low bits.
UINT16 SUL_Encode7Bit(const UINT8* pSrc, UINT8* pDest, UINT16 nSrcSize);
UINT16 SUL_Decode7Bit(const UINT8* pSrc, UINT8* pDest, UINT16 nSrcSize);

#ifdef __cplusplus
}
#endif

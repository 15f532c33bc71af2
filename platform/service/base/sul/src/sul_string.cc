// String helpers with the results callers rely on: differences as signed 8-bit values, the
// caseless compare that pairs every two codes 32 apart.
#include "sul.h"

namespace {

INT32 SignedByteDifference(char a, char b)
{
    // The difference is cut to its low byte and read as signed, so 0x90 minus 0x10 gives 0x80,
    // which is -128. The sign therefore follows the wrapped byte, not the order of the two codes.
    return static_cast<INT8>(static_cast<UINT8>(a) - static_cast<UINT8>(b));
}

char FoldUpperLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

extern "C" char* SUL_StrCat(char* dst, const char* src)
{
    // The copy starts on the old terminator and brings its own, so dst needs room for both texts
    // and one NUL.
    SUL_StrCopy(dst + SUL_Strlen(dst), src);
    return dst;
}

extern "C" char* SUL_StrChr(const char* string, INT32 c)
{
    const char wanted = static_cast<char>(c);
    for (;; ++string) {
        // The match is tested before the end, so a search for 0 returns the address of the
        // terminator instead of nullptr.
        if (*string == wanted) { return const_cast<char*>(string); }
        if (*string == '\0') { return nullptr; }
    }
}

extern "C" INT32 SUL_StrCompare(const char* a, const char* b)
{
    // Testing a for NUL is enough: if b ends first, the two characters differ and the loop stops
    // there.
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return SignedByteDifference(*a, *b);
}

extern "C" INT32 SUL_StrCaselessCompare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Taken at full width, so 0xF0 and 0x10 are 224 apart here and do not pass for the -32
        // that a signed byte would show.
        const INT32 apart = static_cast<UINT8>(*a) - static_cast<UINT8>(*b);
        if (apart != 0 && apart != 32 && apart != -32) { return SignedByteDifference(*a, *b); }
        if (*a == '\0') { return 0; }   // both ended: a NUL pairs with no other code
    }
}

extern "C" INT32 SUL_StrNCaselessCompare(const char* a, const char* b, UINT32 count)
{
    // A zero count wins over the null checks, so even one null pointer compares equal then.
    if (count == 0 || (a == nullptr && b == nullptr)) { return 0; }
    if (a == nullptr) { return -1; }
    if (b == nullptr) { return 1; }
    for (UINT32 i = 0; i < count; ++i) {
        const char fa = FoldUpperLetter(a[i]);
        const char fb = FoldUpperLetter(b[i]);
        // A NUL common to both ends the compare with 0, so count may exceed the lengths.
        if (fa != fb || fa == '\0') { return SignedByteDifference(fa, fb); }
    }
    return 0;
}

extern "C" char* SUL_StrCopy(char* dst, const char* src)
{
    char* d = dst;
    while ((*d++ = *src++) != '\0') {}
    return dst;
}

extern "C" char* SUL_StrNCopy(char* dst, const char* src, UINT32 n)
{
    for (UINT32 i = 0; i < n; ++i) {
        // The NUL is copied before the stop, without padding after it. If n characters come first,
        // dst gets no terminator.
        dst[i] = src[i];
        if (src[i] == '\0') { break; }
    }
    return dst;
}

extern "C" UINT32 SUL_Strlen(const char* s)
{
    UINT32 n = 0;
    while (s[n] != '\0') { ++n; }
    return n;
}

extern "C" UINT32 SUL_StrAToI(const char* s)
{
    // Digits are taken up to the first other character, with no sign or leading blanks: "1234x5"
    // gives 1234 and "-12" gives 0. Larger numbers wrap modulo 2^32.
    UINT32 value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) { value = value * 10 + static_cast<UINT32>(*s - '0'); }
    return value;
}

extern "C" char* SUL_CharUpper(char* s)
{
    for (char* p = s; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') { *p = static_cast<char>(*p - 32); }
    }
    return s;
}

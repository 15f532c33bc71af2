// The string and memory helpers' own semantics: signed 8-bit differences, the caseless compare
// that pairs codes 32 apart, copies that add no terminator, full-length hexadecimal output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sul.h"

namespace {

TEST(SulStrings, ComparesGiveSignedByteDifferencesAndOrder)
{
    struct Case { const char* a; const char* b; INT32 exact; INT32 caseless; };
    // Each row holds the expected result of both compares. In the second row the exact one stops
    // at the first pair, 65 - 97 = -32, while the caseless one goes through to the end.
    const Case kCases[] = {
        {"abc", "abc", 0, 0},
        {"Abc", "aBC", 'A' - 'a', 0},
        {"@x", "`x", '@' - '`', 0},          // 32 apart: equal without case too
        {"abc", "abd", -1, -1},
        {"abcd", "abc", 'd', 'd'},           // the longer one is greater
        {"abc", "abcd", -'d', -'d'},
        {"\x90", "\x10", -128, -128},        // the difference as a signed byte
        {"\xF0", "\x10", -32, -32},          // 224 apart, not 32: still unequal without case
    };
    for (const Case& c : kCases) {
        // Names the pair in a failure message, which would otherwise show the loop's line alone.
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(SUL_StrCompare(c.a, c.b), c.exact);
        EXPECT_EQ(SUL_StrCaselessCompare(c.a, c.b), c.caseless);
    }
}

TEST(SulStrings, BoundedCaselessCompareFoldsLettersOnlyAndTakesNull)
{
    EXPECT_EQ(SUL_StrNCaselessCompare("HELLO", "help", 3), 0);
    // The fourth pair decides: 'l' - 'p' is -4 after folding.
    EXPECT_LT(SUL_StrNCaselessCompare("HELLO", "help", 4), 0);
    // The unbounded compare takes this same pair as equal, so the two functions are not
    // interchangeable.
    EXPECT_NE(SUL_StrNCaselessCompare("@", "`", 1), 0);   // only A-Z fold here
    // The count goes beyond both texts; the common NUL ends the compare.
    EXPECT_EQ(SUL_StrNCaselessCompare("ab", "AB", 10), 0);
    EXPECT_EQ(SUL_StrNCaselessCompare(nullptr, nullptr, 3), 0);
    EXPECT_EQ(SUL_StrNCaselessCompare("a", "b", 0), 0);
    EXPECT_EQ(SUL_StrNCaselessCompare(nullptr, "a", 1), -1);
    EXPECT_EQ(SUL_StrNCaselessCompare("a", nullptr, 1), 1);
}

TEST(SulStrings, CopiesSearchesAndNumbers)
{
    char d[8];
    // The fill makes bytes that the copy leaves alone visible.
    std::memset(d, 'x', sizeof d);
    SUL_StrNCopy(d, "abcdef", 3);
    EXPECT_EQ(std::string(d, 4), "abcx");            // no terminator added
    std::memset(d, 'x', sizeof d);
    SUL_StrNCopy(d, "ab", 6);
    // The length is given because a plain literal would end at the embedded NUL; the fourth byte
    // is still the fill.
    EXPECT_EQ(std::string(d, 4), std::string("ab\0x", 4));   // stops after the copied NUL

    // The array leaves room for the append, and the checks below build on each other: the searches
    // expect the joined, upper-case "ABCD".
    char s[16] = "ab";
    EXPECT_EQ(SUL_StrCat(s, "cd"), s);
    EXPECT_STREQ(SUL_CharUpper(s), "ABCD");
    EXPECT_EQ(SUL_Strlen(s), 4u);
    EXPECT_EQ(SUL_StrChr(s, 'C'), s + 2);
    EXPECT_EQ(SUL_StrChr(s, '\0'), s + 4);
    EXPECT_EQ(SUL_StrChr(s, 'z'), nullptr);
    EXPECT_EQ(SUL_StrAToI("1234x5"), 1234u);
    EXPECT_EQ(SUL_StrAToI("-12"), 0u);
}

TEST(SulMemory, WordFormsTouchWholeWordsAndCompareIsUnsigned)
{
    UINT32 words[3] = {1, 2, 3};
    // 7 / 4 leaves one whole word; the 3 bytes over are not written, so words[1] keeps its 2.
    EXPECT_TRUE(SUL_MemSet32(words, 0xA5A5A5A5, 7));   // one whole word
    EXPECT_EQ(words[0], 0xA5A5A5A5u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_TRUE(SUL_ZeroMemory32(words, 8));
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 3u);
    // 0x80 against 0x7F tells signed from unsigned: as signed bytes, -128 would sort below 127 and
    // the result would be negative.
    const UINT8 a[] = {1, 0x80}, b[] = {1, 0x7F};
    EXPECT_EQ(SUL_MemCompare(a, b, 2), 1);
    EXPECT_EQ(SUL_MemCompare(a, b, 1), 0);
}

TEST(SulGsmNumbers, HexadecimalOutputReportsItsFullLength)
{
    UINT8 in[200];
    // Products above 255 keep their low byte: the last one, 199 * 7 = 1393 = 0x571, is stored as
    // 0x71 and ends the expected text.
    for (UINT32 i = 0; i < sizeof in; ++i) { in[i] = static_cast<UINT8>(i * 7); }
    UINT8 out[400];
    // An 8-bit return value would show 400 as 144.
    EXPECT_EQ(SUL_hex2ascii(in, sizeof in, out), 400u);   // more than an 8-bit count holds
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "00070E");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 394, 6), "636A71");
}

TEST(SulGsmNumbers, BcdWithFillerAndTheLetterForm)
{
    // The low nibble comes first: 0x21 reads 1, 2 and 0xF3 reads 3, then the filler F, which is
    // not counted.
    UINT8 out[16] = {};
    const UINT8 odd[] = {0x21, 0xF3};
    EXPECT_EQ(SUL_GsmBcdToAscii(odd, 2, out), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "123");
    // Here a filler stands in the middle: A, B, then 1 and a skipped F, then C, E. Five characters
    // come out, so F does not end the text.
    const UINT8 ex[] = {0xBA, 0xF1, 0xEC};
    EXPECT_EQ(SUL_gsmbcd2asciiEx(ex, 3, out), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "AB1CE");
    UINT8 bcd[4];
    EXPECT_EQ(SUL_AsciiToGsmBcd(reinterpret_cast<const INT8*>("+12"), 3, bcd), 2);
    // '+' is nibble 14 and goes low, '1' goes high; the odd '2' is then paired with the filler F.
    EXPECT_EQ(bcd[0], 0x1E);
    EXPECT_EQ(bcd[1], 0xF2);
    EXPECT_EQ(SUL_AsciiToGsmBcd(nullptr, 3, bcd), 0);
}

}  // namespace

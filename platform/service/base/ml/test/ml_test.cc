// The registry, the conversions' buffers and byte orders, and their failures.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ml.h"
#include "ml_support.h"

int ml_test::g_blocksHeld = 0;
std::vector<std::string> ml_test::g_traces;

extern "C" {
// The memory is not cleared here, so zero bytes seen by a test come from the conversion itself.
PVOID CSW_Malloc(UINT32 nSize)
{
    ++ml_test::g_blocksHeld;
    return std::malloc(nSize);
}
BOOL CSW_Free(PVOID p)
{
    --ml_test::g_blocksHeld;
    std::free(p);
    return TRUE;
}
// Stores the formatted line, cut to 255 characters, so that tests can see that something was
// traced.
void sxs_fprintf(u32, const ascii* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    ml_test::g_traces.emplace_back(line);
}
}

namespace {

class Ml : public ::testing::Test {
protected:
    // ML_Init rebuilds the list but leaves the default code page alone, so the page a previous
    // test chose has to be put back separately.
    void SetUp() override
    {
        ml_test::g_blocksHeld = 0;
        ml_test::g_traces.clear();
        ML_Init();
        ML_SetCodePage("ISO8859_1");
    }

    // The conversion's bytes, freeing its buffer; "FAILED" when it failed (and left no buffer).
    template <typename Convert>
    std::string Run(Convert convert, const std::string& in, const char* charset)
    {
        // Starts as a non-null dummy, so that the null check below proves the failing conversion
        // stored the null itself.
        UINT8* out = reinterpret_cast<UINT8*>(1);
        UINT32 len = 0;
        const UINT32 r = convert(reinterpret_cast<const UINT8*>(in.data()), in.size(), &out, &len, charset);
        if (r != ML_SUCCESS) {
            EXPECT_EQ(r, ML_FAILED);
            EXPECT_EQ(out, nullptr);
            // Holds because each successful Run frees its buffer, which leaves a failed
            // conversion's own block as the only one that could remain.
            EXPECT_EQ(ml_test::g_blocksHeld, 0);
            return "FAILED";
        }
        std::string bytes(reinterpret_cast<char*>(out), len);
        CSW_Free(out);
        return bytes;
    }
};

TEST_F(Ml, RegistryFindsWithoutCaseAndRefusesATableTwice)
{
    ML_Table* cp936 = ML_FindTable("CP936");
    ASSERT_NE(cp936, nullptr);
    EXPECT_STREQ(cp936->charset, "cp936");
    EXPECT_EQ(cp936->next, ML_FindTable("iso8859_1"));   // registered last, heads the list
    EXPECT_EQ(ML_FindTable("UTF-8"), nullptr);
    EXPECT_EQ(ML_FindTable(nullptr), nullptr);

    EXPECT_EQ(ML_RegisterTable(cp936), ML_ALREADY_REGISTERED);
    EXPECT_EQ(ML_RegisterTable(ML_FindTable("ISO8859_1")), ML_ALREADY_REGISTERED);   // the tail
    // The converters may be null, as only the name and the link are used here. The table lives on
    // the stack, and the ML_Init below takes it off the list before it goes out of scope.
    ML_Table extra = {"koi8", nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ML_RegisterTable(&extra), ML_SUCCESS);
    EXPECT_EQ(ML_RegisterTable(&extra), ML_ALREADY_REGISTERED);
    EXPECT_EQ(extra.next, cp936);
    ML_Init();   // as at a restart: the built-in sets only
    EXPECT_EQ(ML_FindTable("koi8"), nullptr);
}

TEST_F(Ml, ByteOrdersAndTheDefaultCodePage)
{
    // The explicit length is needed because the expected bytes contain NULs, at which a plain
    // literal would end.
    EXPECT_EQ(Run(ML_LocalLanguage2Unicode, "AB", "ISO8859_1"), std::string("\0A\0B", 4));
    EXPECT_EQ(Run(ML_LocalLanguage2UnicodeBigEnding, "AB", "ISO8859_1"), std::string("A\0B\0", 4));
    EXPECT_EQ(Run(ML_LocalLanguage2Unicode, "\xE9", nullptr), std::string("\0\xE9", 2));   // default: ISO
    ML_SetCodePage("cp936");
    EXPECT_EQ(Run(ML_LocalLanguage2Unicode, "\xB0\xA1", nullptr), "\x55\x4A");   // U+554A
    // Empty text is a success with length 0, not a failure, and Run still has a buffer to free.
    EXPECT_EQ(Run(ML_LocalLanguage2Unicode, "", nullptr), "");
}

TEST_F(Ml, UnicodeToLocalUsesTheSetItIsGiven)
{
    ML_SetCodePage("cp936");
    const std::string eAcute("\xE9\x00", 2);   // U+00E9 in memory order
    EXPECT_EQ(Run(ML_Unicode2LocalLanguage, eAcute, "ISO8859_1"), "\xE9");
    // The same value has different codes in the two sets, one byte 0xE9 or two bytes 0xA8 0xA6, so
    // the result shows which table was used.
    EXPECT_EQ(Run(ML_Unicode2LocalLanguage, eAcute, "cp936"), "\xA8\xA6");
    EXPECT_EQ(Run(ML_Unicode2LocalLanguage, eAcute, nullptr), "\xA8\xA6");   // the default
    EXPECT_EQ(Run(ML_Unicode2LocalLanguage, std::string("A\0\x4A\x55", 4), "cp936"), "A\xB0\xA1");
}

TEST_F(Ml, FailuresLeaveNoBuffer)
{
    // Several texts begin with a convertible character, so the failure comes after output has
    // already been written to the buffer. The two bytes 0x4A 0x55 are U+554A in memory order,
    // whose high byte selects a page that ISO 8859-1 does not have.
    const struct { const char* what; UINT32 (*convert)(const UINT8*, UINT32, UINT8**, UINT32*, const char*);
                   std::string in; const char* charset; } kCases[] = {
        {"code outside every row", ML_LocalLanguage2Unicode, "a\xAA\xA1", "cp936"},
        {"empty cell of a row", ML_LocalLanguage2Unicode, "\xA2\xA1", "cp936"},
        {"lone lead byte at the end", ML_LocalLanguage2Unicode, "ab\xB0", "cp936"},
        {"NUL in ISO 8859-1", ML_LocalLanguage2Unicode, std::string("a\0", 2), "ISO8859_1"},
        {"no such set", ML_LocalLanguage2Unicode, "a", "UTF-8"},
        {"no such set", ML_Unicode2LocalLanguage, std::string("a\0", 2), "UTF-8"},
        {"half a UCS-2 value", ML_Unicode2LocalLanguage, std::string("a\0b", 3), "ISO8859_1"},
        {"not in ISO 8859-1", ML_Unicode2LocalLanguage, "\x4A\x55", "ISO8859_1"},
        {"not in cp936", ML_Unicode2LocalLanguage, "\xAC\x20", "cp936"},   // the euro sign
        {"Latin-1 letter cp936 lacks", ML_Unicode2LocalLanguage, std::string("\xC0\x00", 2), "cp936"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.convert, c.in, c.charset), "FAILED");
    }
    // Asks only for some trace over the whole run: an unknown set and a NUL in ISO 8859-1 fail
    // without writing one.
    EXPECT_FALSE(ml_test::g_traces.empty());
}

TEST_F(Ml, BuffersHaveTheirSizesZeroFilled)
{
    // 3 x 5 + 4 rounded down to 4: 16 bytes for 10 bytes of UCS-2; the rest stays zero.
    UINT8* out = nullptr;
    UINT32 len = 0;
    // Called directly because Run returns only the first len bytes and frees the block, which
    // would hide the unused tail.
    ASSERT_EQ(ML_LocalLanguage2Unicode(reinterpret_cast<const UINT8*>("hello"), 5, &out, &len, "ISO8859_1"), ML_SUCCESS);
    EXPECT_EQ(len, 10u);
    for (UINT32 i = len; i < 16; ++i) { EXPECT_EQ(out[i], 0) << i; }
    CSW_Free(out);
    EXPECT_EQ(ml_test::g_blocksHeld, 0);
}

}  // namespace

// Every character of the built-in sets against Python's codecs, both ways, in one text each.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "ml.h"
#include "ml_support.h"

namespace {

// One character: its code in the local set, and the UCS-2 value it must convert to and from.
struct CodecCase { UINT16 code; UINT16 uni; };
#include "ml_codec_cases.inc"

std::string Convert(UINT32 (*convert)(const UINT8*, UINT32, UINT8**, UINT32*, const char*), const std::string& in,
                    const char* charset)
{
    UINT8* out = nullptr;
    UINT32 len = 0;
    // A failed conversion leaves nothing to free, so this path returns at once.
    if (convert(reinterpret_cast<const UINT8*>(in.data()), in.size(), &out, &len, charset) != ML_SUCCESS) {
        return "FAILED";
    }
    std::string bytes(reinterpret_cast<char*>(out), len);
    CSW_Free(out);
    return bytes;
}

// The local text of all cases, their UCS-2 high byte first, and in memory order.
struct Texts { std::string local, ucs2High, ucs2Memory; };
Texts TextsOf(std::span<const CodecCase> cases)
{
    Texts t;
    for (const CodecCase& c : cases) {
        // Only codes above 0xFF get a lead byte: 0xB0A1 becomes B0 A1, while 0xE9 stays one byte.
        if (c.code > 0xFF) { t.local += static_cast<char>(c.code >> 8); }
        t.local += static_cast<char>(c.code);
        t.ucs2High += {static_cast<char>(c.uni >> 8), static_cast<char>(c.uni)};
        t.ucs2Memory += {static_cast<char>(c.uni), static_cast<char>(c.uni >> 8)};
    }
    return t;
}

TEST(MlCodecs, EveryCharacterAgreesWithPythonBothWays)
{
    ML_Init();
    const struct { const char* charset; std::span<const CodecCase> cases; } kSets[] = {
        {"cp936", kGb2312Codes}, {"ISO8859_1", kLatin1Codes},
    };
    for (const auto& set : kSets) {
        SCOPED_TRACE(set.charset);
        const Texts t = TextsOf(set.cases);
        // One refused character turns the whole result into "FAILED", so equality here covers
        // every case of the set.
        EXPECT_EQ(Convert(ML_LocalLanguage2Unicode, t.local, set.charset), t.ucs2High);
        EXPECT_EQ(Convert(ML_Unicode2LocalLanguage, t.ucs2Memory, set.charset), t.local);
    }
    // ASCII is cp936's single-byte half.
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) { ascii += static_cast<char>(c); }
    // Checks the length only: 127 characters must give 254 bytes, which the six bytes of "FAILED"
    // cannot match.
    EXPECT_EQ(Convert(ML_LocalLanguage2UnicodeBigEnding, ascii, "cp936").size(), 2 * ascii.size());
    // Nothing in this test resets the count, so zero also relies on earlier tests in the same
    // process having freed their blocks.
    EXPECT_EQ(ml_test::g_blocksHeld, 0);
}

TEST(MlCodecs, TheWiderGbkSetIsNotCarried)
{
    ML_Init();
    // Each code is converted alone; in a joined text the first refusal would end the conversion
    // and leave the later codes untried.
    for (const CodecCase& c : kGbkOnlyCodes) {
        SCOPED_TRACE(c.code);
        const std::string local{static_cast<char>(c.code >> 8), static_cast<char>(c.code)};
        EXPECT_EQ(Convert(ML_LocalLanguage2Unicode, local, "cp936"), "FAILED");
        const std::string memory{static_cast<char>(c.uni), static_cast<char>(c.uni >> 8)};
        EXPECT_EQ(Convert(ML_Unicode2LocalLanguage, memory, "cp936"), "FAILED");
    }
}

}  // namespace

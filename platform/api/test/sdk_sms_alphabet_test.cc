// The SMS family's default-alphabet tables against libosmocore's GSM 03.38 coder, and the
// escapes of the conversion.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
}

#include <set>
#include <string>
#include <vector>

#include "sdk_sms_alphabet.h"

using namespace sdk::sms;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes ToDefault(const std::string& text)
{
    Bytes out(2 * text.size() + 1);
    out.resize(AsciiToDefault({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, out));
    return out;
}

std::string ToAscii(const Bytes& codes)
{
    std::string out(codes.size(), '\0');
    out.resize(DefaultToAscii(codes, {reinterpret_cast<uint8_t*>(out.data()), out.size()}));
    return out;
}

// libosmocore's codes for one character (0xFF where it has none).
Bytes OsmoEncode(uint8_t c)
{
    const char text[2] = {static_cast<char>(c), 0};
    uint8_t codes[4] = {};
    const int n = gsm_septet_encode(codes, text);
    return Bytes(codes, codes + n);
}

// libosmocore's reading of unpacked codes.
std::string OsmoDecode(const Bytes& codes)
{
    uint8_t packed[8] = {};
    (void)gsm_septet_pack(packed, codes.data(), codes.size(), 0);
    char text[8] = {};
    const int n = gsm_7bit_decode_n(text, sizeof text, packed, static_cast<uint8_t>(codes.size()));
    return std::string(text, static_cast<size_t>(n));
}

}  // namespace

// libosmocore keeps its reading of the extension codes (all but the euro sign) in the upper half
// of its encoding table, at index 0x7F + code, so its readings of those bytes are no alphabet
// mapping; every other character it codes both ways must code the same here, and every code it
// reads back the same way too.
TEST(SmsAlphabet, AgreesWithLibosmocoreForEveryCharacterItCodesBothWays)
{
    std::set<unsigned> overlay;
    for (unsigned e : {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40}) { overlay.insert(0x7F + e); }
    int compared = 0;
    for (unsigned c = 1; c < 256; ++c) {
        const Bytes osmo = OsmoEncode(static_cast<uint8_t>(c));
        if (overlay.contains(c) || osmo.empty() || osmo.back() == 0xFF) { continue; }
        if (OsmoDecode(osmo) != std::string(1, static_cast<char>(c))) { continue; }
        SCOPED_TRACE(c);
        EXPECT_EQ(ToDefault(std::string(1, static_cast<char>(c))), osmo);
        EXPECT_EQ(ToAscii(osmo), std::string(1, static_cast<char>(c)));
        ++compared;
    }
    EXPECT_EQ(compared, 112);
    // Every code this side reads as a character is written back as the same code.
    for (unsigned code = 0; code < 0x80; ++code) {
        if (code == kEscape || ATDefaultToAsciiArray[code] == '?') { continue; }
        EXPECT_EQ(ATAsciiToDefaultArray[ATDefaultToAsciiArray[code]], code) << code;
    }
}

TEST(SmsAlphabet, EscapesAndCodesWithoutACharacter)
{
    struct Case {
        std::string text;
        Bytes codes;
    };
    const Case cases[] = {
        {"a{b", {'a', kEscape, 0x28, 'b'}},
        {"\x1B{", {kEscape, 0x28}},          // the application's own escape is not doubled
        {"\xA2", {kEscape, 0x65}},           // the euro sign
        {"`@$_", {'?', 0x00, 0x02, 0x11}},
    };
    for (const Case& c : cases) { EXPECT_EQ(ToDefault(c.text), c.codes) << c.text; }
    EXPECT_EQ(ToAscii({kEscape, 0x28, kEscape, 0x0A, kEscape, 'A', 0x10, kEscape}), "{\fA??")
        << "an unknown extension reads as its code, a lone escape and a Greek capital as ?";
}

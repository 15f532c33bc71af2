// The GSM number and 7-bit coders beside libosmocore's. libosmocore names the BCD values 12-14
// 'a', 'b', 'c' where dial strings use 'p', 'w', '+'; the nibbles are the same.
#include <gtest/gtest.h>

#include <random>
#include <string>

extern "C" {
#include <osmocom/gsm/gsm48_ie.h>
#include <osmocom/gsm/gsm_utils.h>
}

#include "sul.h"

namespace {

std::string ToOsmoDigits(std::string s)
{
    // Digits, '*' and '#' pass unchanged, since both sides write them alike.
    for (char& c : s) {
        if (c == 'p') { c = 'a'; } else if (c == 'w') { c = 'b'; } else if (c == '+') { c = 'c'; }
    }
    return s;
}

std::string RandomText(std::mt19937& rng, size_t len, const std::string& alphabet)
{
    std::string s;
    for (size_t i = 0; i < len; ++i) { s += alphabet[rng() % alphabet.size()]; }
    return s;
}

TEST(SulGsmPeer, BcdNumbersAgreeWithLibosmocore)
{
    // A fixed seed gives the same sequence in each run, so a failing number can be reproduced.
    std::mt19937 rng(17);
    for (size_t len = 1; len <= 40; ++len) {
        const std::string number = RandomText(rng, len, "0123456789*#pw+");
        SCOPED_TRACE(number);
        // Two digits share an octet, so the longest number, 40 digits, takes 20 of the 24.
        UINT8 ours[24];
        const UINT16 bytes = SUL_AsciiToGsmBcd(reinterpret_cast<const INT8*>(number.data()),
                                               static_cast<UINT8>(len), ours);
        uint8_t lv[24];
        const int osmoLen = gsm48_encode_bcd_number(lv, sizeof lv, 0, ToOsmoDigits(number).c_str());
        // The library puts a length octet in front and counts it, hence one more than ours; the
        // content compare below starts at lv + 1 for the same reason.
        ASSERT_EQ(bytes + 1, osmoLen);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ours), bytes), std::string(reinterpret_cast<char*>(lv + 1), bytes));

        // Zeroed, so the text can be read back as a C string.
        UINT8 back[64] = {};
        // An odd length leaves a filler in the last high nibble; decoding must drop it for the
        // count to equal len again.
        EXPECT_EQ(SUL_GsmBcdToAscii(ours, static_cast<UINT8>(bytes), back), len);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), number);
        char osmoBack[64];
        ASSERT_EQ(gsm48_decode_bcd_number2(osmoBack, sizeof osmoBack, lv, sizeof lv, 0), 0);
        // Our text is back in dial letters, so it is mapped once more before it meets the
        // library's.
        EXPECT_EQ(ToOsmoDigits(reinterpret_cast<char*>(back)), osmoBack);
    }
}

TEST(SulGsmPeer, SevenBitPackingAgreesWithLibosmocore)
{
    std::mt19937 rng(23);
    // The range runs through each remainder modulo 8 five times; the remainder decides how many
    // spare bits the last octet has.
    for (UINT16 len = 1; len <= 40; ++len) {
        // Any septet values: the plain packing.
        UINT8 septets[40];
        for (UINT16 i = 0; i < len; ++i) { septets[i] = static_cast<UINT8>(rng() & 0x7F); }
        UINT8 ours[40] = {};
        const UINT16 octets = SUL_Encode7Bit(septets, ours, len);
        uint8_t osmo[40] = {};
        ASSERT_EQ(octets, gsm_septet_pack(osmo, septets, len, 0)) << len;
        // With a remainder of 7 the octets are not compared: 7 septets fill 49 of 56 bits, and the
        // 7 spare ones hold a CR in our packing where the plain packing has none.
        if (len % 8 != 7) { EXPECT_EQ(std::string(reinterpret_cast<char*>(ours), octets), std::string(reinterpret_cast<char*>(osmo), octets)); }

        // Letters and digits, whose GSM codes are their ASCII codes: with the CR padding rule.
        const std::string text = RandomText(rng, len, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ");
        UINT8 packed[40] = {};
        const UINT16 n = SUL_Encode7Bit(reinterpret_cast<const UINT8*>(text.data()), packed, len);
        uint8_t ussd[40] = {};
        int osmoOctets = 0;
        gsm_7bit_encode_n_ussd(ussd, sizeof ussd, text.c_str(), &osmoOctets);
        ASSERT_EQ(n, osmoOctets) << text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), n), std::string(reinterpret_cast<char*>(ussd), n)) << text;

        // Unpacking every octet gives the text, then what the spare bits hold.
        UINT8 unpacked[48] = {};
        const UINT16 chars = SUL_Decode7Bit(packed, unpacked, n);
        // Each 7 octets give 8 characters. A text of 7 packs into 7 octets and unpacks to 8
        // characters, while one of 9 packs into 8 octets and unpacks to 9.
        EXPECT_EQ(chars, n * 8 / 7);
        char osmoText[48] = {};
        gsm_7bit_decode_n(osmoText, sizeof osmoText, ussd, static_cast<uint8_t>(len));
        // Cut to len, because the unpacked text may carry one character more from the spare bits.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), len), osmoText);
        // The eighth septet of a group that the text left unfilled is the padding CR, at the index
        // just after the text.
        if (len % 8 == 7) { EXPECT_EQ(unpacked[len], '\r'); }
    }
}

}  // namespace

// Our record fields printed the way tshark prints them, for the peer comparisons.
#pragma once

#include "cs_types.h"

#include <cstdio>
#include <initializer_list>
#include <string>

inline std::string Join(std::initializer_list<long> values)
{
    std::string out;
    for (long v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// "0x0405" for width 4.
inline std::string Hex(unsigned value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", width, value);
    return text;
}

// "1f12d4" for the octets.
inline std::string HexOctets(const UINT8* octets, int count)
{
    std::string out;
    char text[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02x", octets[i]);
        out += text;
    }
    return out;
}

// MCC and MNC of a PLMN identity (TS 24.008 10.5.1.3), as numbers.
inline std::string Mcc(const UINT8* plmn)
{
    return std::to_string((plmn[0] & 0x0F) * 100 + (plmn[0] >> 4) * 10 + (plmn[1] & 0x0F));
}
inline std::string Mnc(const UINT8* plmn)
{
    const int two = (plmn[2] & 0x0F) * 10 + (plmn[2] >> 4);
    return std::to_string((plmn[1] >> 4) == 0x0F ? two : two * 10 + (plmn[1] >> 4));
}

// A TMSI (four octets, big-endian) as a number.
inline std::string Tmsi(const UINT8* octets)
{
    return std::to_string((UINT32(octets[0]) << 24) | (UINT32(octets[1]) << 16) | (UINT32(octets[2]) << 8) | octets[3]);
}

// GSM 7-bit default alphabet characters packed LSB first (TS 23.038 6.1.2.2), ASCII range only.
inline std::string Unpack7Bit(const UINT8* octets, int count, int characters)
{
    std::string out;
    for (int i = 0; i < characters; ++i) {
        const int bit = 7 * i;
        unsigned v = octets[bit / 8] >> (bit % 8);
        if (bit % 8 > 1 && bit / 8 + 1 < count) v |= unsigned(octets[bit / 8 + 1]) << (8 - bit % 8);
        out += char(v & 0x7F);
    }
    return out;
}

// BCD digits, low nibble first, up to an 0xF filler (TS 24.008 10.5.4.7).
inline std::string BcdDigits(const UINT8* octets, int count)
{
    std::string out;
    for (int i = 0; i < 2 * count; ++i) {
        const int digit = i % 2 == 0 ? octets[i / 2] & 0x0F : octets[i / 2] >> 4;
        if (digit == 0x0F) break;
        out += char('0' + digit);
    }
    return out;
}

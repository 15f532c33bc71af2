// SEND SHORT MESSAGE with packing by the terminal (TS 102 223 6.4.10, qualifier bit 1): the
// SMS-SUBMIT TPDU (TS 23.040 9.2.2.2) the card gives in unpacked 8-bit characters has its user
// data packed into septets before it is sent, when the coding scheme names the default alphabet.
#include <cstring>

#include "cfw_sat.h"
#include "sat_internal.h"
#include "sim_core_internal.h"

namespace {

using cfw_sim::kTrace;

// User data of more septets than a short message holds is left as the card sent it.
constexpr UINT8 kMaxSeptets = 160;

// Octets of TP-VP by TP-VPF (bits 3-4 of the first octet): none, enhanced, relative, absolute.
constexpr UINT8 kValidityOctets[] = {0, 7, 1, 7};

// Whether the data coding scheme (TS 23.038 4) asks for the default alphabet, uncompressed.
bool DefaultAlphabet(UINT8 dcs)
{
    if ((dcs & 0xC0) == 0x00) {                        // general data coding
        if ((dcs & 0x20) != 0) { return false; }       // compressed
        return ((dcs >> 2) & 0x03) == 0;
    }
    if ((dcs & 0xF0) == 0xF0) {                        // data coding / message class
        if ((dcs & 0x08) != 0) { sxs_fprintf(kTrace, "SAT: SMS coding scheme 0x%x has its reserved bit set", dcs); }
        return (dcs & 0x04) == 0;
    }
    return false;
}

}  // namespace

extern "C" UINT8 packGSM7bit(UINT8* des, const UINT8* src, UINT8 size)
{
    if (des == nullptr || src == nullptr || size == 0) { return 0; }
    UINT32 bits = 0;
    UINT8 n = 0;
    std::memset(des, 0, (7u * size + 7u) / 8u);
    for (UINT32 i = 0; i < size; ++i, bits += 7) {
        const UINT32 septet = src[i] & 0x7Fu;
        const UINT32 octet = bits / 8, shift = bits % 8;
        des[octet] = static_cast<UINT8>(des[octet] | septet << shift);
        if (shift > 1) { des[octet + 1] = static_cast<UINT8>(septet >> (8 - shift)); }
    }
    n = static_cast<UINT8>((bits + 7) / 8);
    return n;
}

void sat::PackShortMessage(CFW_SAT_SMS_RSP& sms)
{
    UINT8* tpdu = sms.pPDUStr;
    const UINT32 length = sms.nPDULen;
    if (tpdu == nullptr || length < 4) { return; }
    // First octet, TP-MR, TP-DA (length in digits, TON/NPI, digits), TP-PID, TP-DCS, TP-VP, TP-UDL.
    const UINT32 addressOctets = (tpdu[2] + 1u) / 2u;
    const UINT32 dcsAt = addressOctets + 5;
    const UINT32 udlAt = addressOctets + 6 + kValidityOctets[(tpdu[0] >> 3) & 0x03];
    if (udlAt >= length) { return; }
    const UINT8 udl = tpdu[udlAt];
    // Every character the length names must be there, and no more than a message holds.
    if (udl == 0 || udl > kMaxSeptets || udlAt + 1u + udl > length) {
        sxs_fprintf(kTrace, "SAT: SMS user data of %u characters in %u octets not packed", udl, length - udlAt - 1);
        return;
    }
    if (!DefaultAlphabet(tpdu[dcsAt])) { return; }
    UINT8* text = tpdu + udlAt + 1;
    for (UINT32 i = 0; i < udl; ++i) {
        if ((text[i] & 0x80) != 0) { return; }   // not a default-alphabet character
    }
    UINT8 packed[kMaxSeptets];
    const UINT8 octets = packGSM7bit(packed, text, udl);
    std::memcpy(text, packed, octets);
    // TP-UDL now counts septets; the octets after the user data move up (none in a well-formed TPDU).
    std::memmove(text + octets, text + udl, length - (udlAt + 1u + udl));
    sms.nPDULen = static_cast<UINT8>(length - (udl - octets));
}

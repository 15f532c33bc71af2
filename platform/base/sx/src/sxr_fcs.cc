// The 24-bit frame check sequence of LLC frames (3GPP TS 44.064 5.5): generator
// x^24 + x^23 + x^21 + x^20 + x^19 + x^17 + x^16 + x^15 + x^13 + x^8 + x^7 + x^5 + x^4 + x^2 + 1,
// register preset to ones, octets taken least significant bit first, the result complemented.
#include <array>

#include "sxr_tls.h"

namespace {

constexpr u32 kGenerator = 0xBBA1B5u;   // the polynomial without its x^24 term
constexpr u32 kFcsMask = 0xFFFFFFu;

constexpr u8 Reverse(u8 byte)
{
    u8 reversed = 0;
    for (int bit = 0; bit < 8; ++bit) { reversed = static_cast<u8>(reversed | (((byte >> bit) & 1u) << (7 - bit))); }
    return reversed;
}

constexpr std::array<u8, 256> MakeReverseTable()
{
    std::array<u8, 256> table {};
    for (u32 i = 0; i < 256; ++i) { table[i] = Reverse(static_cast<u8>(i)); }
    return table;
}

// Register after shifting one octet in, most significant bit first.
constexpr std::array<u32, 256> MakeFcsTable()
{
    std::array<u32, 256> table {};
    for (u32 i = 0; i < 256; ++i) {
        u32 r = i << 16;
        for (int bit = 0; bit < 8; ++bit) { r = ((r & 0x800000u) != 0 ? (r << 1) ^ kGenerator : r << 1) & kFcsMask; }
        table[i] = r;
    }
    return table;
}

}  // namespace

constinit const std::array<u8, 256> sxr_MsbToLsb = MakeReverseTable();
constinit const std::array<u32, 256> sxr_FcsTab = MakeFcsTable();
static_assert(MakeReverseTable()[0x01] == 0x80 && MakeReverseTable()[0x35] == 0xAC);

extern "C" u32 sxr_ComputeFcsM(u32 Len, const u8* Frm, u32 R, BOOL Final)
{
    for (u32 i = 0; i < Len; ++i) {
        R = (R << 8) ^ sxr_FcsTab[sxr_MsbToLsb[Frm[i]] ^ ((R >> 16) & 0xFFu)];
    }
    if (!Final) { return R; }
    // Complemented, each octet bit-reversed and the octet order inverted: the value whose low
    // octet goes first on the air.
    const u32 c = ~R & kFcsMask;
    return (u32{sxr_MsbToLsb[c & 0xFFu]} << 16) | (u32{sxr_MsbToLsb[(c >> 8) & 0xFFu]} << 8) |
           sxr_MsbToLsb[(c >> 16) & 0xFFu];
}

extern "C" void sxr_ComputeFcs(u32 Len, const u8* Frm, u8* Fcs)
{
    const u32 fcs = sxr_ComputeFcsM(Len, Frm, 0xFFFFFFFFu, TRUE);
    Fcs[0] = static_cast<u8>(fcs);
    Fcs[1] = static_cast<u8>(fcs >> 8);
    Fcs[2] = static_cast<u8>(fcs >> 16);
}

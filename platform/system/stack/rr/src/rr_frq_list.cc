// Frequency lists of every format to ARFCN lists (TS 44.018 10.5.2.13, 10.5.2.1b, 10.5.2.22).
#include "rr_ctx.h"
#include "rr_frq.h"
#include "rr_trace.h"
#include "rr_util.h"

#include <cstring>

namespace {

// A frequency list arrives as a fixed bit map, a variable bit map or a set of W values forming a
// binary tree, and leaves as sorted ARFCNs. rr_DecFrqList picks the decoder by type, then sorts
// and traces the result. For ranges, DecodeRange has WalkWTree visit the tree and Node2Arfcn work
// out each node. A refused list gives -1 and leaves a cause in the shared context pRRCtx.
constexpr u8 kCauseSemanticallyIncorrect = 95;
constexpr u16 kBitMap0Arfcns = 124;
constexpr u16 kBitMap0ValueBits = 128;
constexpr u16 kVarBitMapHeadBits = 17;   // 7 format bits and the 10 bits of ORIG-ARFCN

// Bits are numbered from the most significant bit of the first octet: position 0 is 0x80 of octet
// 0, position 9 is 0x40 of octet 1.
bool BitAt(const u8* buffer, u32 pos)
{
    return ((buffer[pos / 8] >> (7 - pos % 8)) & 1) != 0;
}

// The map is read back from its 128th bit: a record of a shorter value has no map to read.
bool BitMap0Whole(const c_TFrqList* Src) { return Src->ListLength >= kBitMap0ValueBits; }

// Always returns -1, so a caller can trace, store the cause and leave in one statement.
s16 Refuse(const char* why, unsigned value)
{
    sxs_fprintf(RR_TRC_ERR, "RR: frequency list refused: %s %u", why, value);
    pRRCtx->Rrd.GsmCtx.RrNwCause = kCauseSemanticallyIncorrect;
    return -1;
}

}  // namespace

// With Offset 0, ARFCN 1 is bit 127 and ARFCN 124 is bit 4. The length is not checked here;
// rr_DecFrqList does that before the call.
extern "C" u16 DecodeBitMap0(const u8* BitMap, u8 Offset, u16* OutList)
{
    // The value's last bit is ARFCN 1, the one before it ARFCN 2, ... up to ARFCN 124: reading
    // from the end gives an ascending list.
    u16 nb = 0;
    for (u16 arfcn = 1; arfcn <= kBitMap0Arfcns && nb < RR_MAX_FRQ; ++arfcn) {
        if (BitAt(BitMap, u32{Offset} + kBitMap0ValueBits - arfcn)) { OutList[nb++] = arfcn; }
    }
    return nb;
}

extern "C" u16 DecodeVarBitMap(u16 OrigArfcn, const u8* VarBitMap, u8 Offset, u16 Len, u16* OutL)
{
    u16 nb = 0;
    OutL[nb++] = OrigArfcn;
    const u32 end = u32{Offset} + Len;
    for (u32 pos = u32{Offset} + kVarBitMapHeadBits; pos < end && nb < RR_MAX_FRQ; ++pos) {
        if (BitAt(VarBitMap, pos)) {
            const u32 k = pos - Offset - kVarBitMapHeadBits;
            // Bit k stands for the origin plus 1 + k, wrapping at 1024: origin 1020 and k = 5 give
            // 1026, so ARFCN 2.
            OutL[nb++] = static_cast<u16>((OrigArfcn + 1 + k) % 1024);
        }
    }
    return nb;
}

// The result runs from 1 to Mod, not from 0: with Mod 1023, 1030 gives 7, 0 gives 1023 and -5
// gives 1018. Mod is added or subtracted once only, so Val must lie above -Mod and not beyond 2 *
// Mod.
extern "C" u16 SimpMod(s16 Val, u16 Mod)
{
    if (Val > static_cast<s16>(Mod)) { return static_cast<u16>(Val - Mod); }
    if (Val > 0) { return static_cast<u16>(Val); }
    return static_cast<u16>(Val + Mod);
}

// Climbs from a node to the root, adding each parent's W value. LevPow2 is the first index of the
// node's level, and Range doubles with every step up. With Range 512, W1 = 600 and W2 = 100, node
// 2 is a left child: 100 + 600 - 512 = 188. With W3 = 500, node 3 is a right child: 1100 wraps at
// 1023 to 77.
extern "C" u16 Node2Arfcn(u16 Range, u16 Node, u16 LevPow2, const u32* WTree)
{
    u16 index = Node;
    s16 n = static_cast<s16>(WTree[index - 1]);
    while (index > 1) {
        const u16 mod = static_cast<u16>(2 * Range - 1);
        // The lower half of a level holds the left children: on the level 4 to 7, nodes 4 and 5
        // are left, 6 and 7 right.
        if (2 * index < 3 * LevPow2) {   // a left child
            index = static_cast<u16>(index - LevPow2 / 2);
            n = static_cast<s16>(SimpMod(static_cast<s16>(n + WTree[index - 1] - Range), mod));
        } else {
            index = static_cast<u16>(index - LevPow2);
            n = static_cast<s16>(SimpMod(static_cast<s16>(n + WTree[index - 1]), mod));
        }
        LevPow2 /= 2;
        Range = static_cast<u16>(Range * 2);
    }
    return static_cast<u16>(n);
}

// The children of a node are Node + LevPow2 and Node + 2 * LevPow2, so 2 leads to 4 and 6. ArfcnL
// is indexed from 1 and needs WNb + 1 places; WNb must be at least 1, as the node is written
// before any test.
extern "C" void WalkWTree(u16 Range, u16 Node, u16 LevPow2, u16* ArfcnL, u16 WNb, const u32* WTree)
{
    ArfcnL[Node] = Node2Arfcn(Range, Node, LevPow2, WTree);
    const u16 left = static_cast<u16>(Node + LevPow2);
    const u16 right = static_cast<u16>(Node + 2 * LevPow2);
    if (left <= WNb) { WalkWTree(Range / 2, left, static_cast<u16>(LevPow2 * 2), ArfcnL, WNb, WTree); }
    if (right <= WNb) { WalkWTree(Range / 2, right, static_cast<u16>(LevPow2 * 2), ArfcnL, WNb, WTree); }
}

extern "C" s16 DecodeRange(u16 Range, u16 OrigArfcn, const u32* Wi, u16 WiNb, u16* OutList)
{
    if (Range != 1024 && Range != 512 && Range != 256 && Range != 128) {
        sxs_Raise(RR_TRC, "RR: frequency list of range %u", Range);
        return -1;
    }
    Dispu32(Wi, WiNb);
    // In range 1024 OrigArfcn serves as a flag: nonzero means that ARFCN 0 is in the list.
    const bool withoutOrigin = Range == 1024 && OrigArfcn == 0;
    const u16 nb = static_cast<u16>(withoutOrigin ? WiNb : WiNb + 1);
    // One ARFCN per W value: a long list is refused whole, as no part of it is the list the
    // network means (a hopping list cut short would put the mobile out of step).
    if (nb > RR_MAX_FRQ) {
        sxs_fprintf(RR_TRC_ERR, "RR: range list of %u ARFCNs, at most %u kept", nb, RR_MAX_FRQ);
        return -1;
    }
    u16 work[RR_MAX_FRQ + 1];
    if (WiNb > 0) { WalkWTree(Range, 1, 1, work, WiNb, Wi); }
    if (Range == 1024) {
        if (withoutOrigin) {
            std::memcpy(OutList, work + 1, WiNb * sizeof(u16));
        } else {
            OutList[0] = 0;
            std::memcpy(OutList + 1, work + 1, WiNb * sizeof(u16));
        }
        return static_cast<s16>(nb);
    }
    OutList[0] = OrigArfcn;
    // The nodes are distances from the origin here: origin 1000 and distance 50 give ARFCN 26.
    for (u16 k = 1; k <= WiNb; ++k) { OutList[k] = static_cast<u16>((OrigArfcn + work[k]) % 1024); }
    return static_cast<s16>(nb);
}

// Counts without the RR_MAX_FRQ limit of the decoders, so the result can exceed what they store.
// Other types and a short bit map 0 give 0.
extern "C" u16 rr_FrqListBitMapCount(const c_TFrqList* Src)
{
    const c_FrequencyList& list = Src->List;
    u16 nb = 0;
    if (list.Present == U_c_FrequencyList_BitMap0 && BitMap0Whole(Src)) {
        const u32 offset = static_cast<u32>(list.u.BitMap0.Offset);
        for (u16 arfcn = 1; arfcn <= kBitMap0Arfcns; ++arfcn) {
            nb += BitAt(list.u.BitMap0.BitMap, offset + kBitMap0ValueBits - arfcn) ? 1 : 0;
        }
    } else if (list.Present == U_c_FrequencyList_VarBitMap) {
        const u32 offset = static_cast<u32>(list.u.VarBitMap.Offset);
        nb = 1;
        for (u32 pos = offset + kVarBitMapHeadBits; pos < offset + static_cast<u32>(Src->ListLength); ++pos) {
            nb += BitAt(list.u.VarBitMap.BitMap, pos) ? 1 : 0;
        }
    }
    return nb;
}

extern "C" s16 rr_DecFrqList(u16* Dst, const c_TFrqList* Src)
{
    const c_FrequencyList& list = Src->List;
    s16 nb;
    switch (list.Present) {
    case U_c_FrequencyList_BitMap0:
        if (!BitMap0Whole(Src)) { return Refuse("bit map 0 of bits", static_cast<unsigned>(Src->ListLength)); }
        nb = static_cast<s16>(
            DecodeBitMap0(list.u.BitMap0.BitMap, static_cast<u8>(list.u.BitMap0.Offset), Dst));
        break;
    case U_c_FrequencyList_VarBitMap:
        nb = static_cast<s16>(DecodeVarBitMap(list.u.VarBitMap.OrigARFCN, list.u.VarBitMap.BitMap,
                                              static_cast<u8>(list.u.VarBitMap.Offset),
                                              static_cast<u16>(Src->ListLength), Dst));
        break;
    case U_c_FrequencyList_Range:
        if (list.u.Range.Wi.items < 0 || list.u.Range.Wi.items > COD_MAX_W) {
            return Refuse("W count", static_cast<unsigned>(list.u.Range.Wi.items));
        }
        nb = DecodeRange(static_cast<u16>(Src->Format), list.u.Range.OrigARFCN, list.u.Range.Wi.data,
                         static_cast<u16>(list.u.Range.Wi.items), Dst);
        if (nb < 0) { return Refuse("range", static_cast<unsigned>(Src->Format)); }
        break;
    default:
        return Refuse("type", list.Present);
    }
    // An empty list ends here, before Dst[nb - 1] is read.
    if (nb <= 0) { return nb; }
    // ARFCN 0 sorts after 1023: the top of the E-GSM band, which it belongs to.
    for (s16 i = 0; i < nb; ++i) {
        if (Dst[i] == 0) { Dst[i] = 1024; }
    }
    qSort(Dst, static_cast<u16>(nb), sizeof(u16), rr_ArfcnCmp);
    if (Dst[nb - 1] == 1024) { Dst[nb - 1] = 0; }
    DispArfcnL(Dst, static_cast<u16>(nb));
    return nb;
}

namespace {

// Prints four values a line, padding the last line with zeros: of 6 values, the second line shows
// two and two zeros.
template <typename T>
void DispList(const char* what, const T* list, u16 nb)
{
    for (u16 i = 0; i < nb; i += 4) {
        const unsigned v[4] = {i < nb ? unsigned(list[i]) : 0u, i + 1 < nb ? unsigned(list[i + 1]) : 0u,
                               i + 2 < nb ? unsigned(list[i + 2]) : 0u, i + 3 < nb ? unsigned(list[i + 3]) : 0u};
        sxs_fprintf(RR_TRC_IDLE, "RR: %s[%u..] %u %u %u %u", what, i, v[0], v[1], v[2], v[3]);
    }
}

}  // namespace

extern "C" void DispArfcnL(const u16* List, u16 Nb) { DispList("ARFCN", List, Nb); }
extern "C" void Dispu8(const u8* List, u16 Nb) { DispList("octet", List, Nb); }
extern "C" void Dispu32(const u32* List, u16 Nb) { DispList("W", List, Nb); }

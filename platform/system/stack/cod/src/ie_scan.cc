// Finding an expected IE of a layer-3 message, passing over the IEs in the way.
#include "cod_bits.h"

#include <climits>

namespace {

// Size in bits of the IE whose IEI is at offset, or -1 when it cannot be told. A length
// octet is read only when it lies before end; an IE cut there reaches up to end.
long IeBitsAt(const UINT8* source, long offset, long end, const TEDKnownIE* knownIes, int count)
{
    const UINT8 iei = static_cast<UINT8>(EDBitsToInt(source, offset, 8));
    const TEDKnownIE* known = EDFindKnownIE(iei, knownIes, count);
    if (known == nullptr) {
        // TS 24.007 11.2.4: an unknown IEI with bits 5 to 8 all 0 must be understood (it
        // cannot be sized); any other with bit 8 set is one octet (type 1 or 2), without
        // it a TLV (new IEs of the non-imperative part are type 4).
        if ((iei & 0xF0) == 0) {
            return -1;
        }
        if ((iei & 0x80) != 0) {
            return 8;
        }
    } else if (known->Length > 0) {
        return known->Length;
    }
    if (end - offset < 16) {
        return end - offset;
    }
    return 16 + 8L * EDBitsToInt(source, offset + 8, 8);
}

bool StopsScan(UINT8 octet, const TEDTLVSkipItem* skipList)
{
    for (const TEDTLVSkipItem* item = skipList; item->Type != ED_SKIP_END; ++item) {
        if ((octet & item->IEIMask) == item->IEI) {
            return true;
        }
        if (item->Type == ED_SKIP_LAST) {
            break;
        }
    }
    return false;
}

}  // namespace

extern "C" int EDSkipKnownIE(const UINT8* Source, long* CurrentOffset, const TEDKnownIE* KnownIEs,
                             int ArraySize)
{
    const long bits = IeBitsAt(Source, *CurrentOffset, LONG_MAX, KnownIEs, ArraySize);
    if (bits < 0) {
        return 0;
    }
    *CurrentOffset += bits;
    return 1;
}

extern "C" int EDGetIE(int ExpectedIEI, int IEISizeInBits, const UINT8* Source, long* CurrentOffset,
                       long EndOfMessage, const TEDKnownIE* KnownIEs, int ArraySize,
                       const TEDTLVSkipItem* SkipList)
{
    while (EndOfMessage - *CurrentOffset >= IEISizeInBits) {
        if (EDBitsToInt(Source, *CurrentOffset, IEISizeInBits) == ExpectedIEI) {
            return ExpectedIEI;
        }
        // An IE in the way is at least one octet; a fragment shorter than that ends the scan.
        if (EndOfMessage - *CurrentOffset < 8) {
            *CurrentOffset = EndOfMessage;
            break;
        }
        const UINT8 octet = static_cast<UINT8>(EDBitsToInt(Source, *CurrentOffset, 8));
        if (SkipList != nullptr && StopsScan(octet, SkipList)) {
            return ED_IE_ABSENT;
        }
        const long bits = IeBitsAt(Source, *CurrentOffset, EndOfMessage, KnownIEs, ArraySize);
        if (bits < 0) {
            return -3;
        }
        *CurrentOffset = (bits > EndOfMessage - *CurrentOffset) ? EndOfMessage : *CurrentOffset + bits;
    }
    return SkipList != nullptr ? ED_IE_ABSENT : -4;
}

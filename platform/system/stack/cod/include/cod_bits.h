// Bit fields and information-element scanning: the lowest layer of all air-interface coding.
//
// Bit offset 0 is the most significant bit (bit 8 in 3GPP numbering) of octet 0; multi-bit
// fields are big-endian. Offsets and lengths are signed 32-bit bit counts. The functions keep
// no state and may be called from any task.
#pragma once

#include "cs_types.h"

static_assert(sizeof(long) == 4, "bit offsets and lengths are 32-bit, as on the chip");

// One known IEI. IEIMask is 0xFF for a full-octet IEI, 0xF0 for a half-octet IEI (format TV
// type 1) whose low nibble is the value. Length is the IE's whole size in bits when fixed,
// or -8 when a length octet follows the IEI.
struct TEDKnownIE {
    UINT8 IEI;
    UINT8 IEIMask;
    long Length;
};

// One entry of a stop list: Type 0 ordinary, 1 last entry (checked, then the walk ends),
// 2 end marker (not checked).
struct TEDTLVSkipItem {
    UINT8 IEI;
    UINT8 IEIMask;
    UINT8 Type;
};

enum : UINT8 { ED_SKIP_ENTRY = 0, ED_SKIP_LAST = 1, ED_SKIP_END = 2 };

// Result of EDGetIE when the expected IE is not there.
constexpr int ED_IE_ABSENT = 0x7FFF;

// The IEIs of the MM, GMM, CC and RR messages, sorted by IEI; entries 0 to 74 are searched
// (KNOWN_L3_IES_SEARCHED), entry 75 terminates the table.
constexpr int KNOWN_L3_IES_SEARCHED = 75;
extern const TEDKnownIE KnownL3IEs[KNOWN_L3_IES_SEARCHED + 1];

extern "C" {

// The Count bits (0 to 32) from SourceOffset, first bit most significant; Count 0 gives 0.
int EDBitsToInt(const UINT8* Source, long SourceOffset, long Count);

// Writes the Count low bits of Source at DestOffset, leaving the other bits untouched.
void EDIntToBits(UINT8* Destination, long DestOffset, UINT32 Source, long Count);

// Copies Length bits; whole octets when all three values are multiples of 8.
void EDCopyBits(UINT8* Destination, long DestOffset, const UINT8* Source, long SourceOffset,
                long Length);

// The entry matching IEI (binary search over ArraySize entries), or NULL.
const TEDKnownIE* EDFindKnownIE(UINT8 IEI, const TEDKnownIE* KnownIEs, int ArraySize);

// Advances *CurrentOffset past the IE that starts there and returns 1; returns 0, offset
// unchanged, when the IE's size cannot be told (IEI 0x00 to 0x0F unknown to the table).
// An unknown IEI 0x80 or above is one octet, one from 0x10 to 0x7F a TLV.
// Reads up to two octets from the offset: the caller guarantees they are in the buffer.
int EDSkipKnownIE(const UINT8* Source, long* CurrentOffset, const TEDKnownIE* KnownIEs,
                  int ArraySize);

// Scans from *CurrentOffset for the IE ExpectedIEI (IEISizeInBits 8, or 4 for a half-octet
// IEI given as its high nibble alone). Returns ExpectedIEI with the offset on its IEI;
// ED_IE_ABSENT when the end or an IE of SkipList is reached (offset left there); -3 when an
// IE in the way cannot be skipped; -4 at the end when SkipList is NULL. Never reads at or
// beyond EndOfMessage: an IE cut by the end leaves the offset at the end.
int EDGetIE(int ExpectedIEI, int IEISizeInBits, const UINT8* Source, long* CurrentOffset,
            long EndOfMessage, const TEDKnownIE* KnownIEs, int ArraySize,
            const TEDTLVSkipItem* SkipList);

}  // extern "C"

namespace cod {

// EDBitsToInt's reading, inline for the interpreter's hot paths.
inline UINT32 ReadBits(const UINT8* source, long offset, long count)
{
    if (count <= 0) {
        return 0;
    }
    // Whole octets are gathered, the bits before the field masked off the first and the bits
    // after it shifted out; only the octets the field covers are read.
    const UINT8* octet = source + (offset >> 3);
    const long lead = offset & 7;
    long pending = lead + count;  // bits from the first octet's start to the field's end
    if (pending <= 32) {
        UINT32 value = *octet++ & (0xFFu >> lead);
        for (pending -= 8; pending > 0; pending -= 8) {
            value = (value << 8) | *octet++;
        }
        return value >> -pending;
    }
    // Beyond 32 bits the last 32 of the field are kept.
    UINT64 value = 0;
    for (; pending > 0; pending -= 8) {
        value = (value << 8) | *octet++;
    }
    return static_cast<UINT32>(value >> -pending);
}

}  // namespace cod

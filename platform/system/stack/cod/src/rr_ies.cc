// Decoders of the fixed-size RR information elements (TS 44.018 10.5.2).
#include "cod_rr_ies.h"

#include "cod_bits.h"
#include "cod_records.h"
#include "cod_trace.h"

namespace {

// Cuts information elements into record members by reading bit fields at set distances from
// BitOffset. The decoders share one contract: Length is the number of bits available, the result
// is the number of bits used, and -1 means that too few were left. Larger elements call smaller
// ones, as the request reference does for its starting time and the frequency channel sequence for
// its skip list. Presence flags are only ever set to 1 here and never cleared, so the caller must
// supply a record in which they start at 0.
constexpr UINT32 kSiteReqRefTime = 10;
constexpr UINT32 kSiteFrqChnSeqSkip = 11;

// The result is cut to 8 bits, so count must not exceed 8. The 10-bit ARFCN is therefore read
// through EDBitsToInt directly.
UINT8 Bits(const UINT8* buffer, long offset, long count)
{
    return static_cast<UINT8>(EDBitsToInt(buffer, offset, count));
}

}  // namespace

extern "C" long DECODE_c_TChDesc(const UINT8* Buffer, long BitOffset, c_TChDesc* Destin, long Length)
{
    if (Length < 24) {
        return -1;
    }
    Destin->ChType = Bits(Buffer, BitOffset, 5);
    Destin->TN = Bits(Buffer, BitOffset + 5, 3);
    Destin->TSC = Bits(Buffer, BitOffset + 8, 3);
    Destin->H = Bits(Buffer, BitOffset + 11, 1);
    // H decides how the last 12 bits are read. For the octets 0A 54 85 the fields are ChType 1, TN
    // 2, TSC 2 and H 1, so MAIO is 010010 = 18 and HSN is 000101 = 5.
    if (Destin->H == 1) {
        Destin->MAIO = Bits(Buffer, BitOffset + 12, 6);
        Destin->MAIO_Present = 1;
        Destin->HSN = Bits(Buffer, BitOffset + 18, 6);
        Destin->HSN_Present = 1;
    } else {
        // Two spare bits, then the ARFCN.
        Destin->ARFCN = static_cast<UINT16>(EDBitsToInt(Buffer, BitOffset + 14, 10));
        Destin->ARFCN_Present = 1;
        // Marks the non-hopping layout; the value of the spare bits is not stored.
        Destin->spare_Present = 1;
    }
    return 24;
}

extern "C" long DECODE_c_TStartingTime(const UINT8* Buffer, long BitOffset, c_TStartingTime* Destin,
                                       long Length)
{
    if (Length < 16) {
        return -1;
    }
    Destin->T1 = Bits(Buffer, BitOffset, 5);
    // T3 lies across the octet boundary, three bits on each side, and comes before T2 on the air.
    Destin->T3 = Bits(Buffer, BitOffset + 5, 6);
    Destin->T2 = Bits(Buffer, BitOffset + 11, 5);
    return 16;
}

extern "C" long DECODE_c_TReqRef(const UINT8* Buffer, long BitOffset, c_TReqRef* Destin, long Length)
{
    // Covers RA only; the starting time decoder checks its own 16 bits. With a Length of 16, RA is
    // already written when the call fails and -1 is returned.
    if (Length < 8) {
        return -1;
    }
    Destin->RA = Bits(Buffer, BitOffset, 8);
    if (DECODE_c_TStartingTime(Buffer, BitOffset + 8, &Destin->Time, Length - 8) < 0) {
        cod_TraceError(kSiteReqRefTime, CodTrace::ErrorDecoding, "Time");
        return -1;
    }
    return 24;
}

extern "C" long DECODE_c_TDedicatedModeOrTbf(const UINT8* Buffer, long BitOffset,
                                             c_TDedicatedModeOrTbf* Destin, long Length)
{
    if (Length < 4) {
        return -1;
    }
    // The first bit of the nibble is skipped. A nibble of 0011 gives TMA 0, Downlink 1 and TBF 1,
    // which makes IMMEDIATE ASSIGNMENT read a packet channel description.
    Destin->TMA = Bits(Buffer, BitOffset + 1, 1);
    Destin->Downlink = Bits(Buffer, BitOffset + 2, 1);
    Destin->TBF = Bits(Buffer, BitOffset + 3, 1);
    return 4;
}

extern "C" long DECODE_c_TCellDesc(const UINT8* Buffer, long BitOffset, c_TCellDesc* Destin, long Length)
{
    if (Length < 16) {
        return -1;
    }
    // The ARFCN is split around the BSIC and stored in two parts, to be joined as 256 * ArfcnH +
    // ArfcnL: 2 and 88 stand for 600.
    Destin->ArfcnH = Bits(Buffer, BitOffset, 2);
    Destin->Bsic = Bits(Buffer, BitOffset + 2, 6);
    Destin->ArfcnL = Bits(Buffer, BitOffset + 8, 8);
    return 16;
}

extern "C" long DECODE_c_TPowerCommand(const UINT8* Buffer, long BitOffset, c_TPowerCommand* Destin,
                                       long Length)
{
    if (Length < 8) {
        return -1;
    }
    Destin->FPC = Bits(Buffer, BitOffset + 2, 1);
    Destin->PowerLevel = Bits(Buffer, BitOffset + 3, 5);
    return 8;
}

extern "C" long DECODE_c_TPowerCommandAccType(const UINT8* Buffer, long BitOffset,
                                              c_TPowerCommandAccType* Destin, long Length)
{
    if (Length < 8) {
        return -1;
    }
    // Same layout as TPowerCommand, except that the first bit is kept as ATC; the second is
    // skipped in both.
    Destin->ATC = Bits(Buffer, BitOffset, 1);
    Destin->FPC = Bits(Buffer, BitOffset + 2, 1);
    Destin->PowerLevel = Bits(Buffer, BitOffset + 3, 5);
    return 8;
}

extern "C" long DECODE_c_TSynchInd(const UINT8* Buffer, long BitOffset, c_TSynchInd* Destin, long Length)
{
    if (Length < 4) {
        return -1;
    }
    Destin->NCI = Bits(Buffer, BitOffset, 1);
    Destin->ROT = Bits(Buffer, BitOffset + 1, 1);
    Destin->SI = Bits(Buffer, BitOffset + 2, 2);
    return 4;
}

extern "C" long DECODE_c_TCipherModeSetting(const UINT8* Buffer, long BitOffset,
                                            c_TCipherModeSetting* Destin, long Length)
{
    if (Length < 4) {
        return -1;
    }
    Destin->AlgorithmId = Bits(Buffer, BitOffset, 3);
    Destin->SC = Bits(Buffer, BitOffset + 3, 1);
    return 4;
}

extern "C" long DECODE_c_TSkip(const UINT8* Buffer, long BitOffset, c_TSkip* Destin, long Length)
{
    // Takes whole 4-bit items only, at most 16, and none when Length is negative. A Length of 30
    // gives 7 items and a result of 28, leaving 2 bits unread.
    const INT32 count = Length < 0 ? 0 : (Length / 4 < 16 ? static_cast<INT32>(Length / 4) : 16);
    cod::SetItems(*Destin, count);
    for (INT32 i = 0; i < count; ++i) {
        Destin->data[i] = Bits(Buffer, BitOffset + 4 * i, 4);
    }
    return 4L * count;
}

extern "C" long DECODE_c_TFrqChnSeq(const UINT8* Buffer, long BitOffset, c_TFrqChnSeq* Destin,
                                    long Length)
{
    if (Length < 8) {
        return -1;
    }
    // The first bit of the octet is skipped. The 9-octet IE has 72 bits, so 64 remain after this
    // octet and fill all 16 skip items.
    Destin->LowestARFCN = Bits(Buffer, BitOffset + 1, 7);
    const long skipped = DECODE_c_TSkip(Buffer, BitOffset + 8, &Destin->Skip, Length - 8);
    if (skipped < 0) {
        cod_TraceError(kSiteFrqChnSeqSkip, CodTrace::ErrorDecoding, "Skip");
        return -1;
    }
    return 8 + skipped;
}

extern "C" void SETITEMS_c_TSkip(c_TSkip* sp, INT32 n)
{
    cod::SetItems(*sp, n);
}

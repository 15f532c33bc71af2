// Frequency List (TS 44.018 10.5.2.13) and Cell Channel Description (10.5.2.1b): the format
// and the raw W(i) values. Turning them into ARFCNs is RR's frequency-list decoder.
#include "cod_bits.h"
#include "cod_rr_ies.h"

namespace {

// The format identifier's bits as the first 7 bits of the value: bit 8 (0x40) 0 is bit map 0;
// with bit 8 set, bits 4, 3, 2 (0x04, 0x02, 0x01) pick the range or variable bit map.
constexpr int kFormatBits = 7;
constexpr long kOrigArfcnBits = 10;
// Bit map 0 is always 16 octets: its map of ARFCN 124 down to 1 ends the value.
constexpr long kBitMap0Bits = 128;

// Width of W(i+1), zero-based i: W(1) has w1 bits, W(2) and W(3) one less, W(4) to W(7) two
// less, ... (TS 44.018 10.5.2.13.3 to .6).
long WidthOf(int i, long w1)
{
    int k = 0;
    while ((2 << k) - 1 <= i) {
        ++k;
    }
    return w1 - k;
}

void ReadRange(const UINT8* buffer, long offset, long end, long w1, c_FrequencyList_Range& range)
{
    range.Wi.items = 0;
    for (int i = 0; i < COD_MAX_W; ++i) {
        const long width = WidthOf(i, w1);
        if (width <= 0 || end - offset < width) {
            break;
        }
        const UINT32 w = static_cast<UINT32>(EDBitsToInt(buffer, offset, width));
        if (w == 0) {
            break;
        }
        range.Wi.data[i] = w;
        range.Wi.items = i + 1;
        offset += width;
    }
}

}  // namespace

extern "C" long DECODE_c_TFrqList(const UINT8* Buffer, long BitOffset, c_TFrqList* Destin, long Length)
{
    if (Length < kFormatBits) {
        return -1;
    }
    const long end = BitOffset + Length;
    const int format = EDBitsToInt(Buffer, BitOffset, kFormatBits);
    Destin->ListLength = Length;
    c_FrequencyList& list = Destin->List;
    if ((format & 0x40) == 0) {
        if (Length < kBitMap0Bits) {
            return -1;
        }
        Destin->Format = 0;
        list.Present = U_c_FrequencyList_BitMap0;
        list.u.BitMap0 = {Buffer + BitOffset / 8, static_cast<INT32>(BitOffset % 8)};
        return Length;
    }
    if ((format & 0x47) == 0x47) {
        if (Length < kFormatBits + kOrigArfcnBits) {
            return -1;
        }
        Destin->Format = 1;
        list.Present = U_c_FrequencyList_VarBitMap;
        list.u.VarBitMap = {Buffer + BitOffset / 8, static_cast<INT32>(BitOffset % 8),
                            static_cast<UINT16>(EDBitsToInt(Buffer, BitOffset + kFormatBits, kOrigArfcnBits))};
        return Length;
    }
    list.Present = U_c_FrequencyList_Range;
    c_FrequencyList_Range& range = list.u.Range;
    if ((format & 0x44) == 0x40) {
        // Range 1024: F0 is the sixth format bit and W(1) starts right after it.
        Destin->Format = 1024;
        range.OrigARFCN = static_cast<UINT16>((format >> 1) & 1);
        ReadRange(Buffer, BitOffset + kFormatBits - 1, end, 10, range);
        return Length;
    }
    static constexpr INT32 kFormats[] = {512, 256, 128};
    static constexpr long kW1Bits[] = {9, 8, 7};
    const int which = format & 0x03;  // 3 is the variable bit map, taken above
    if (Length < kFormatBits + kOrigArfcnBits) {
        return -1;
    }
    Destin->Format = kFormats[which];
    range.OrigARFCN = static_cast<UINT16>(EDBitsToInt(Buffer, BitOffset + kFormatBits, kOrigArfcnBits));
    ReadRange(Buffer, BitOffset + kFormatBits + kOrigArfcnBits, end, kW1Bits[which], range);
    return Length;
}

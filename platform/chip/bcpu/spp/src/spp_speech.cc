// Full-rate and enhanced full-rate speech frames between the channel coder's order and the
// codec's (TS 45.003 3.1): class-1 arrangement around the parity bits, parity and CRC checks,
// EFR's repeated bits, and the SID decisions of both.
#include "spal_cap.h"
#include "spp_bits.h"
#include "spp_speech.h"
#include "spp_tables.h"

namespace {

constexpr UINT32 kClass1 = 182;
constexpr UINT32 kClassA = 50;
constexpr UINT32 kTotal = 260;

// EFR bits sent three times (TS 45.003 3.1.1.2): their codec positions and where the two
// copies sit in the 260-bit frame.
struct EfrRepeat { UINT8 bit; UINT8 copy; };
constexpr EfrRepeat kEfrRepeats[4] = {{69, 71}, {119, 123}, {172, 178}, {222, 230}};

// Moves the 244 EFR bits and their 8 CRC bits into the 260-bit frame, and back.
void EfrToFrame(const UINT32* s, const UINT32* crc, UINT32* w)
{
    UINT32 from = 0, to = 0;
    for (const EfrRepeat& r : kEfrRepeats) {
        const UINT32 n = r.copy - to;
        spp_CopyBits(w, to, s, from, n);
        spp_PutBit(w, r.copy, spp_Bit(s, r.bit));
        spp_PutBit(w, r.copy + 1, spp_Bit(s, r.bit));
        from += n;
        to = r.copy + 2;
    }
    spp_CopyBits(w, to, s, from, 244 - from);
    spp_CopyBits(w, 252, crc, 0, 8);
}

void FrameToEfr(const UINT32* w, UINT32* s, UINT32* crc)
{
    UINT32 from = 0, to = 0;
    for (const EfrRepeat& r : kEfrRepeats) {
        const UINT32 n = r.copy - from;
        spp_CopyBits(s, to, w, from, n);
        // Majority of the three copies.
        const UINT32 votes = spp_Bit(w, r.bit + (from - to)) + spp_Bit(w, r.copy) + spp_Bit(w, r.copy + 1);
        spp_PutBit(s, r.bit, votes >= 2 ? 1u : 0u);
        to += n;
        from = r.copy + 2;
    }
    spp_CopyBits(s, to, w, from, 244 - to);
    spp_CopyBits(crc, 0, w, 252, 8);
}

// A frame's SID verdict from the bits of its SID field that differ from the SID codeword.
UINT8 SidOf(UINT32 differing)
{
    return differing <= 1 ? SPP_SID_VALID : differing <= 16 ? SPP_SID_INVALID : SPP_SID_SPEECH;
}

void EfrProtected(const UINT32* s, UINT32* b)
{
    spp_ClearBits(b, 65);
    for (UINT32 i = 0; i < 65; ++i) { spp_PutBit(b, i, spp_Bit(s, g_sppMatrixEfr1[i] - 1u)); }
}

}  // namespace

// The FR class-1 bits reach the coder as u(k) = d(2k), u(184 - k) = d(2k + 1) with the 3 parity
// bits in the middle (TS 45.003 3.1.2.1).
void spp_FrClassToCoder(const UINT32* d, const UINT32* parity, UINT32* u)
{
    for (UINT32 k = 0; k < kClass1 / 2; ++k) {
        spp_PutBit(u, k, spp_Bit(d, 2 * k));
        spp_PutBit(u, 184 - k, spp_Bit(d, 2 * k + 1));
    }
    spp_CopyBits(u, kClass1 / 2, parity, 0, 3);
}

// From codec order: the FR frame d, or an EFR frame's 260-bit frame in class order.
void spp_SpeechToClass(const UINT32* speech, BOOL efr, UINT32* d)
{
    spp_ClearBits(d, kTotal);
    if (!efr) {
        for (UINT32 i = 0; i < kTotal; ++i) { spp_PutBit(d, i, spp_Bit(speech, g_sppMatrixFrInv[i])); }
        return;
    }
    UINT32 b[3], crc[1] = {}, w[9] = {};
    EfrProtected(speech, b);
    const UINT64 p = spal_CapEncodeCrc(&g_sppEfrCrc, b, 65);
    for (UINT32 i = 0; i < 8; ++i) { spp_PutBit(crc, i, static_cast<UINT32>(p >> (7 - i)) & 1u); }
    EfrToFrame(speech, crc, w);
    for (UINT32 i = 0; i < kTotal; ++i) { spp_PutBit(d, i, spp_Bit(w, g_sppMatrixEfr2Inv[i])); }
}

extern "C" void spp_ReorderFR_EFR(const UINT32* u, const UINT8* class2Soft, BOOL efr, UINT32* out,
                                  SPP_N_BLOCK_RESULT_T* result)
{
    UINT32 d[9] = {}, check[2] = {};
    for (UINT32 k = 0; k < kClass1 / 2; ++k) {
        spp_PutBit(d, 2 * k, spp_Bit(u, k));
        spp_PutBit(d, 2 * k + 1, spp_Bit(u, 184 - k));
    }
    for (UINT32 i = kClass1; i < kTotal; ++i) { spp_PutBit(d, i, spp_Hard(class2Soft[i - kClass1])); }
    spp_CopyBits(check, 0, d, 0, kClassA);
    spp_CopyBits(check, kClassA, u, kClass1 / 2, 3);
    result->Bfi = spal_CapDecodeCrc(&g_sppCsCrcParam[SPP_CS_TCH_FS], check, kClassA) == 7 ? SPP_BFI_GOOD : SPP_BFI_BAD;
    result->Voc_Sid = SPP_SID_SPEECH;
    if (!efr) {
        spp_ClearBits(out, kTotal);
        for (UINT32 i = 0; i < kTotal; ++i) { spp_PutBit(out, g_sppMatrixFrInv[i], spp_Bit(d, i)); }
        // The SID field is all zeros in a SID frame.
        UINT32 ones = 0;
        for (UINT16 pos : g_sppFrSidField) { ones += spp_Bit(out, pos); }
        result->Voc_Sid = SidOf(ones);
        return;
    }
    UINT32 w[9] = {}, crc[1] = {}, b[3];
    for (UINT32 i = 0; i < kTotal; ++i) { spp_PutBit(w, g_sppMatrixEfr2Inv[i], spp_Bit(d, i)); }
    spp_ClearBits(out, 244);
    FrameToEfr(w, out, crc);
    EfrProtected(out, b);
    spp_CopyBits(b, 65, crc, 0, 8);
    if (spal_CapDecodeCrc(&g_sppEfrCrc, b, 65) != 0) { result->Bfi = SPP_BFI_BAD; }
    // EFR's SID codeword is all ones.
    UINT32 zeros = 0;
    for (UINT16 pos : g_sppEfrSidField) { zeros += 1u - spp_Bit(out, pos); }
    result->Voc_Sid = SidOf(zeros);
}

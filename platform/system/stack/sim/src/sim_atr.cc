// The answer to reset.
#include "sim_t0.h"

namespace {

// Walks the COMPACT-TLV objects after the category byte h[0], hence the start at 1. A header's
// high nibble is the tag and its low nibble the length: 0x73 is tag 7 with three octets, so the
// next header lies four octets on.
void CompactTlv(const u8* h, u16 k, SimATRPara_t* para)
{
    for (u16 i = 1; i < k;) {
        const u8 tag = h[i] >> 4, length = h[i] & 0x0F;
        // An object that would run past the k historical bytes ends the walk; flags set by earlier
        // objects stay.
        if (i + 1u + length > k) { break; }
        const u8 first = length > 0 ? h[i + 1] : 0;
        if (tag == 3 && length > 0) {
            para->ApplicationSelectByFullDf = (first >> 7) & 1;
            para->ApplicationSelectByPartialDf = (first >> 6) & 1;
            para->EfDirPresent = (first >> 5) & 1;
            para->EfAtrPresent = (first >> 4) & 1;
        } else if (tag == 7 && length > 0) {
            para->DfSelectByFullDf = (first >> 7) & 1;
            para->DfSelectByPartialDf = (first >> 6) & 1;
            para->DfSelectByPath = (first >> 5) & 1;
            para->DfSelectByFileID = (first >> 4) & 1;
            para->SfiSupport = (first >> 2) & 1;
            para->RecordNumberSupport = (first >> 1) & 1;
            para->RecordIDSupport = first & 1;
        }
        i = static_cast<u16>(i + 1 + length);
    }
}

}  // namespace

extern "C" void sim_EnhancedPps(u8 ta1, u8 pps[4])
{
    pps[0] = 0xFF;
    pps[1] = 0x10;
    pps[2] = ta1;
    // The check octet makes the four octets XOR to zero: for ta1 0x94 it is 0xEF ^ 0x94 = 0x7B.
    pps[3] = static_cast<u8>(0xEF ^ ta1);
}

extern "C" SimAtrResult_t sim_AnalyzeATR(const u8* atr, u16 n, SimATRPara_t* para, BOOL (*convention)(u8 ts))
{
    if (n == 0 || convention(atr[0])) { return SIM_ATR_ERROR; }
    if (n < 2) { return SIM_ATR_ERROR; }
    bool error = false, standardPps = false, enhancedPps = false, tck = false;
    const u16 k = atr[1] & 0x0F;
    u8 y = atr[1] >> 4;
    u16 i = 2;
    // A read beyond n sets error and leaves v alone, so a truncated answer is refused at the
    // length check below.
    auto next = [&](u8& v) {
        if (i >= n) {
            error = true;
            return false;
        }
        v = atr[i++];
        return true;
    };
    u8 v = 0;
    // First group: TA1, TB1, TC1, TD1.
    if ((y & 1) && next(v)) {
        switch (v) {
        case 0x11: case 0x01: break;
        case 0x14: case 0x15: case 0x18: case 0x94: case 0x95: case 0x96: case 0x98: case 0x99:
            para->TA1 = 0x94;
            enhancedPps = true;
            break;
        default: standardPps = true; break;
        }
    }
    if ((y & 2) && next(v) && (v & 0x1F) != 0) { error = true; }
    if ((y & 4) && next(v) && v != 0 && v != 0xFF) { error = true; }
    for (int group = 1; (y & 8) && group <= 3; ++group) {
        if (!next(v)) { break; }
        if ((v & 0x0F) != 0) { tck = true; }
        y = v >> 4;
        if (y & 1) { next(v); }
        if ((y & 2) && next(v) && group == 1) { error = true; }
        if ((y & 4) && next(v) && group == 1) {
            if (v == 0) { error = true; }
            para->WorkWaitingInteger = v;
        }
        if (group == 3) { y &= 7; }
    }
    // The length must match exactly. With T0 = 0x94 (TA1, TD1, four historical bytes) and TD1 =
    // 0x00, i is 4 and n must be 8; TD1 = 0x01 adds the check byte and makes it 9.
    if (error || i + k + (tck ? 1u : 0u) != n) { return SIM_ATR_ERROR; }
    if (k > 0 && atr[i] == 0x80) {
        para->CategoryInd = 1;
        CompactTlv(atr + i, k, para);
    }
    if (tck) {
        u8 x = 0;
        // The XOR runs from T0 through TCK and leaves out TS. By now para may already be filled,
        // even if the answer is refused here.
        for (u16 j = 1; j < n; ++j) { x ^= atr[j]; }
        if (x != 0) { return SIM_ATR_ERROR; }
    }
    if (standardPps) { return SIM_ATR_STANDARD_PPS; }
    if (enhancedPps) { return SIM_ATR_ENHANCED_PPS; }
    return SIM_ATR_ACCEPTED;
}

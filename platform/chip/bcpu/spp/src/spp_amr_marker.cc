// The kind of a received AMR frame from the marks TS 45.003 puts in the frames without speech:
// a SID or RATSCCH frame's identification mark (a 9-bit pattern repeated over the 212 bits after
// its 16-bit in-band codeword) and an ONSET's in-band codeword repeated over a whole half block. A
// mark counts as present when at most kMarkErrors of its bits differ, so that a noisy SID frame
// is still seen and a speech frame, whose coded bits agree with a mark about half the time,
// never is. A half-rate frame that fills only one half of its block (its 114 even or odd coded
// bits) is checked over that half with at most kHalfMarkErrors wrong.
#include <array>

#include "spal_xcor.h"
#include "spp_bits.h"
#include "spp_coding.h"
#include "spp_tables.h"

namespace {

constexpr UINT32 kHalfBits = 228;
constexpr UINT32 kIcBits = 16;
constexpr UINT32 kMarkBits = kHalfBits - kIcBits;   // 212
constexpr UINT32 kMarkErrors = 20;
constexpr UINT32 kMarkWords = (kMarkBits + 31) / 32;
constexpr UINT32 kHalfOfHalf = kHalfBits / 2;   // 114
constexpr UINT32 kHalfMarkErrors = 10;

using Mark = std::array<UINT32, kMarkWords>;

constexpr Mark Repeated(UINT32 pattern, UINT32 period, UINT32 bits)
{
    Mark m{};
    for (UINT32 k = 0; k < bits; ++k) { m[k / 32] |= ((pattern >> (k % period)) & 1u) << (k % 32); }
    return m;
}

// Half h of a full-rate block: its coded bits 8 (m div 4) + 4 h + (m mod 4), m = 0..227 (the
// diagonal interleaving's even and odd bits of the block's bursts).
void AfsHalf(const UINT8* block, UINT32 h, UINT8* half)
{
    for (UINT32 m = 0; m < kHalfBits; ++m) { half[m] = block[8 * (m / 4) + 4 * h + m % 4]; }
}

bool Marked(const UINT8* half, const Mark& mark)
{
    return spal_XcorBiterror(kMarkBits, half + kIcBits, mark.data()) <= kMarkErrors;
}

// The identifier whose 16-bit codeword, repeated, the half carries; SPP_AMR_IC_UNKNOWN when none
// is within kMarkErrors.
UINT8 RepeatedCodeword(const UINT8* half)
{
    for (UINT8 id = 0; id < SPP_AMR_IC_QTY; ++id) {
        const Mark all = Repeated(g_sppIcSidRatscch[id], kIcBits, kMarkBits);
        UINT32 head = g_sppIcSidRatscch[id];
        const UINT32 errors = spal_XcorBiterror(kIcBits, half, &head) + spal_XcorBiterror(kMarkBits, half + kIcBits, all.data());
        if (errors <= kMarkErrors) { return id; }
    }
    return SPP_AMR_IC_UNKNOWN;
}

// The even (0) or odd (1) coded bits of a half-rate block.
void AhsHalfOf(const UINT8* block, UINT32 which, UINT8* bits)
{
    for (UINT32 k = 0; k < kHalfOfHalf; ++k) { bits[k] = block[2 * k + which]; }
}

// The identifier whose codeword, repeated, fills the 114 bits; SPP_AMR_IC_UNKNOWN when none does.
UINT8 RepeatedCodewordOfHalf(const UINT8* bits)
{
    for (UINT8 id = 0; id < SPP_AMR_IC_QTY; ++id) {
        const Mark all = Repeated(g_sppIcSidRatscch[id], kIcBits, kHalfOfHalf);
        if (spal_XcorBiterror(kHalfOfHalf, bits, all.data()) <= kHalfMarkErrors) { return id; }
    }
    return SPP_AMR_IC_UNKNOWN;
}

bool HalfMarked(const UINT8* bits, UINT16 pattern)
{
    const Mark mark = Repeated(pattern, SPP_IM_PERIOD, kHalfOfHalf - kIcBits);
    return spal_XcorBiterror(kHalfOfHalf - kIcBits, bits + kIcBits, mark.data()) <= kHalfMarkErrors;
}

}  // namespace

// The marks of g_sppImAfsSid, g_sppImAhsSid and g_sppImRatscch over the 212 bits, as the
// correlator compares them.
extern "C" const Mark g_sppAfsSidMarker = Repeated(0x0F2, SPP_IM_PERIOD, kMarkBits);
extern "C" const Mark g_sppAhsSidMarker = Repeated(0x10D, SPP_IM_PERIOD, kMarkBits);
extern "C" const Mark g_sppRatscchMarker = Repeated(0x03C, SPP_IM_PERIOD, kMarkBits);

namespace {

// Half rate: the marks of a whole block (RATSCCH marker, SID_UPDATE, SID_FIRST_P1), then the odd
// half that ends the block before speech (the inhibited SID frames, ONSET), then the even half of
// SID_FIRST_P2.
UINT8 AhsKind(const UINT8* block, UINT8* inband)
{
    if (Marked(block, g_sppRatscchMarker)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, block);
        return SPP_AHS_KIND_RATSCCH_MARKER;
    }
    if (Marked(block, g_sppAhsSidMarker)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, block);
        return SPP_AHS_KIND_SID_UPDATE;
    }
    if (Marked(block, g_sppAfsSidMarker)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, block);
        return SPP_AHS_KIND_SID_FIRST_P1;
    }
    UINT8 bits[kHalfOfHalf];
    AhsHalfOf(block, 1, bits);
    if (HalfMarked(bits, g_sppImAhsSid)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, bits);
        return SPP_AHS_KIND_SID_FIRST_INH;
    }
    if (HalfMarked(bits, g_sppImAfsSid)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, bits);
        return SPP_AHS_KIND_SID_UPDATE_INH;
    }
    if ((*inband = RepeatedCodewordOfHalf(bits)) != SPP_AMR_IC_UNKNOWN) { return SPP_AHS_KIND_ONSET; }
    AhsHalfOf(block, 0, bits);
    if ((*inband = RepeatedCodewordOfHalf(bits)) != SPP_AMR_IC_UNKNOWN) { return SPP_AHS_KIND_SID_FIRST_P2; }
    *inband = spp_GetAmrIc(SPP_AMR_IC_AHS_SPEECH, block);
    return SPP_AHS_KIND_SPEECH;
}

}  // namespace

extern "C" UINT8 spp_SearchAmrMarker(const UINT8* softBits, UINT8* inband, UINT8* inband2, BOOL half)
{
    *inband = SPP_AMR_IC_UNKNOWN;
    *inband2 = SPP_AMR_IC_UNKNOWN;
    if (half) { return AhsKind(softBits, inband); }
    UINT8 first[kHalfBits], second[kHalfBits];
    AfsHalf(softBits, 0, first);
    AfsHalf(softBits, 1, second);
    if (Marked(first, g_sppAfsSidMarker)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, first);
        return SPP_AFS_KIND_SID_FIRST;
    }
    if (Marked(second, g_sppAfsSidMarker)) {
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, second);
        return SPP_AFS_KIND_SID_UPDATE;
    }
    if (Marked(second, g_sppRatscchMarker)) {   // laid out as a SID_UPDATE, its message the block 4 bursts on
        *inband = spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, second);
        return SPP_AFS_KIND_RATSCCH;
    }
    const UINT8 onset = RepeatedCodeword(second);
    if (onset != SPP_AMR_IC_UNKNOWN) {
        *inband = onset;
        return SPP_AFS_KIND_ONSET;
    }
    *inband = spp_GetAmrIc(SPP_AMR_IC_AFS_SPEECH, softBits);
    return SPP_AFS_KIND_SPEECH;
}

// AMR frames without speech (TS 45.003 3.9, 3.10), built of 228-bit halves: an in-band
// codeword of 16 bits followed by an identification mark, by the coded SID message, or by the
// codeword repeated.
//
// Full rate: half h of the block at offset o is coded bits 8(m div 4) + 4h + (m mod 4), m = 0..227,
// of the diagonal interleaving: h = 0 the even bits of bursts o..o+3, h = 1 the odd bits of
// o+4..o+7. A half is interleaved as a whole block whose other half is 0; that half lands in
// bursts already sent, or in slots that the next frame's encoding writes before they are sent.
// Half rate: a SID_UPDATE fills bursts o..o+3, its mark as the block at o, its message as the
// blocks at o - 2 and o + 2, whose halves in those four bursts are the message's two halves.
// A block's even coded bits go to its first two bursts, its odd ones to the last two; the
// half-rate frames of one half carry 114 bits there: SID_FIRST_P2 the codeword repeated in the
// even half of its block (P1, a whole marked block, went out as the block before); ONSET the
// codeword repeated in the odd half of the block before the speech; the inhibited SID_FIRST and
// SID_UPDATE, sent when speech cuts a SID frame short, the codeword and the other SID's mark in
// that same odd half, in place of the second half of the frame they stop.
// RATSCCH frames take the SID_UPDATE's places with their own mark: at full rate mark and message
// in the same 4 bursts; at half rate the marker fills a whole block and the message (RATSCCH
// data) the next one.
#include "spal_itlv.h"
#include "spp_bits.h"
#include "spp_encode.h"
#include "spp_tables.h"

namespace {

constexpr UINT32 kHalfBits = 228;
constexpr UINT32 kIcBits = 16;
constexpr UINT32 kAfsDepth = 8, kAhsDepth = 6;

struct Half {
    UINT32 w[8] = {};
};

Half WithInband(UINT8 id)
{
    Half h;
    h.w[0] = g_sppIcSidRatscch[id & 3u];
    return h;
}

Half MarkedHalf(UINT8 id, UINT16 pattern)
{
    Half h = WithInband(id);
    for (UINT32 m = kIcBits; m < kHalfBits; ++m) { spp_PutBit(h.w, m, (pattern >> ((m - kIcBits) % SPP_IM_PERIOD)) & 1u); }
    return h;
}

Half MessageHalf(UINT8 type, UINT8 id, const UINT32* message)
{
    Half h = WithInband(id);
    UINT32 coded[7] = {};
    spp_CodeSidMessage(type, message, coded);
    spp_CopyBits(h.w, kIcBits, coded, 0, kHalfBits - kIcBits);
    return h;
}

Half RepeatedInband(UINT8 id)
{
    Half h;
    for (UINT32 m = 0; m < kHalfBits; ++m) { spp_PutBit(h.w, m, (g_sppIcSidRatscch[id & 3u] >> (m % kIcBits)) & 1u); }
    return h;
}

void AfsInterleave(const Half& half, UINT32 which, UINT8 offset, UINT32* itlv)
{
    UINT32 c[15] = {};
    for (UINT32 m = 0; m < kHalfBits; ++m) { spp_PutBit(c, 8 * (m / 4) + 4 * which + m % 4, spp_Bit(half.w, m)); }
    spal_ItlvItlv(SPP_ITLV_TCH_F, static_cast<UINT8>(offset % kAfsDepth), 456, c, itlv);
}

void AhsInterleave(const Half& half, UINT32 offset, UINT32* itlv)
{
    spal_ItlvItlv(SPP_ITLV_TCH_H, static_cast<UINT8>(offset % kAhsDepth), kHalfBits, half.w, itlv);
}

// The 114 bits of one half (0 even, 1 odd) of a half-rate block, the other half 0.
Half AhsHalfOf(const Half& bits114, UINT32 which)
{
    Half h;
    for (UINT32 k = 0; k < kHalfBits / 2; ++k) { spp_PutBit(h.w, 2 * k + which, spp_Bit(bits114.w, k)); }
    return h;
}

}  // namespace

bool spp_IsAmrSilence(UINT8 type)
{
    return (type >= SPP_CS_AFS_SID_UPDATE && type <= SPP_CS_AHS_RATSCCH_DATA) || type == SPP_CS_AFS_SID_FIRST ||
           type == SPP_CS_AFS_ONSET || (type >= SPP_CS_AHS_KIND_1 && type <= SPP_CS_AHS_RATSCCH_MARKER);
}

// inband: bits 0-1 the frame's identifier; a SID_UPDATE or full-rate RATSCCH frame carries a
// second one (bits 2-3) with its mark.
void spp_EncodeAmrSilence(UINT8 type, const UINT32* in, UINT8 inband, UINT8 blockOffset, UINT32* itlvBuffer)
{
    const UINT8 id = inband & 3u, markId = (inband >> 2) & 3u;
    switch (type) {
    case SPP_CS_AFS_SID_FIRST:
        AfsInterleave(MarkedHalf(id, g_sppImAfsSid), 0, blockOffset, itlvBuffer);
        return;
    case SPP_CS_AFS_ONSET:   // the second half of the block before the speech that follows
        AfsInterleave(RepeatedInband(id), 1, blockOffset, itlvBuffer);
        return;
    case SPP_CS_AFS_SID_UPDATE:   // the mark ends the block 4 bursts before, the message starts this one
    case SPP_CS_AFS_RATSCCH:
        AfsInterleave(MarkedHalf(markId, type == SPP_CS_AFS_RATSCCH ? g_sppImRatscch : g_sppImAfsSid), 1,
                      blockOffset + kAfsDepth - 4, itlvBuffer);
        AfsInterleave(MessageHalf(type, id, in), 0, blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_RATSCCH_MARKER:
        AhsInterleave(MarkedHalf(id, g_sppImRatscch), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_RATSCCH_DATA:
        AhsInterleave(MessageHalf(type, id, in), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_SID_FIRST_P1:
        AhsInterleave(MarkedHalf(id, g_sppImAfsSid), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_SID_FIRST_P2:
        AhsInterleave(AhsHalfOf(RepeatedInband(id), 0), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_ONSET:
        AhsInterleave(AhsHalfOf(RepeatedInband(id), 1), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_SID_FIRST_INH:
        AhsInterleave(AhsHalfOf(MarkedHalf(id, g_sppImAhsSid), 1), blockOffset, itlvBuffer);
        return;
    case SPP_CS_AHS_SID_UPDATE_INH:
        AhsInterleave(AhsHalfOf(MarkedHalf(id, g_sppImAfsSid), 1), blockOffset, itlvBuffer);
        return;
    default: {   // SPP_CS_AHS_SID_UPDATE
        const Half message = MessageHalf(type, id, in);
        AhsInterleave(message, blockOffset + kAhsDepth - 2, itlvBuffer);
        AhsInterleave(message, blockOffset + 2u, itlvBuffer);
        AhsInterleave(MarkedHalf(markId, g_sppImAhsSid), blockOffset, itlvBuffer);
        return;
    }
    }
}

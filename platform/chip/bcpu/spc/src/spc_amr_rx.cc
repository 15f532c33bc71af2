// A received AMR block by its kind: speech frames decoded in their codec mode, and the frames
// of the network's DTX (TS 45.009): SID_FIRST and SID_UPDATE put the downlink in the DTX state,
// in which a block that looks like speech but follows no ONSET is not decoded; a SID_UPDATE's
// message is decoded for the comfort noise; an ONSET ends the DTX state and indicates the
// codec of the speech that follows. A RATSCCH frame (full rate one frame, half rate a marker
// then the data in the next block) is decoded and its request answered; it takes a speech
// frame's place without being a bad frame.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spc_nburst.h"
#include "spp_coding.h"

extern "C" {
UINT16 g_spcAmrRxFrameType = SPC_RX_BY_DECODER;
}

namespace {

constexpr UINT32 kIcBits = 16, kHalfBits = 228;
constexpr UINT32 kMessageBits = 35;
// The SID counter (TS 45.009's SID_UPDATE period): set on a SID_UPDATE, advanced by the
// SID_FIRST frames around it; at these values a speech-looking block in the DTX state is
// decoded anyway.
constexpr UINT8 kSidUpdateCount = 11;
constexpr UINT8 kOnsetCount = 1;

// The in-band metric (the codeword's mean confidence, 0-127) below which a speech frame that
// passed its CRC is taken for noise.
constexpr UINT8 kFilterMetricLimit = 16;

bool g_spcAmrDtx = false;
// ratscch_detected: a half-rate marker came (its identifier kept for the data block), or a
// RATSCCH frame is in hand.
constexpr UINT8 kRatscchInHand = 1, kRatscchMarkerSeen = 2;
UINT8 g_spcRatscchMarkId = SPP_AMR_IC_UNKNOWN;

bool SpeechAllowedInDtx(UINT8 counter) { return counter == 0 || counter == 4 || counter == 18; }

// What a block's kind means to the decoder, the same for both rates.
enum class Frame : UINT8 { kSidUpdate, kSidFirst, kOnset, kSecondHalf, kInhibited, kRatscch, kRatscchMarker, kOther };

Frame FrameOf(UINT8 kind, bool half)
{
    if (!half) {
        switch (kind) {
        case SPP_AFS_KIND_SID_UPDATE: return Frame::kSidUpdate;
        case SPP_AFS_KIND_SID_FIRST:  return Frame::kSidFirst;
        case SPP_AFS_KIND_ONSET:      return Frame::kOnset;
        case SPP_AFS_KIND_RATSCCH:    return Frame::kRatscch;
        default:                      return Frame::kOther;
        }
    }
    switch (kind) {
    case SPP_AHS_KIND_SID_UPDATE:     return Frame::kSidUpdate;
    case SPP_AHS_KIND_SID_FIRST_P1:   return Frame::kSidFirst;
    case SPP_AHS_KIND_SID_FIRST_P2:   return Frame::kSecondHalf;
    case SPP_AHS_KIND_ONSET:          return Frame::kOnset;
    case SPP_AHS_KIND_SID_UPDATE_INH:
    case SPP_AHS_KIND_SID_FIRST_INH:  return Frame::kInhibited;
    case SPP_AHS_KIND_RATSCCH_MARKER: return Frame::kRatscchMarker;
    default:                          return Frame::kOther;
    }
}

UINT8 SpeechKind(bool half) { return half ? UINT8{SPP_AHS_KIND_SPEECH} : UINT8{SPP_AFS_KIND_SPEECH}; }

// The message of a SID_UPDATE or RATSCCH frame: the coded bits after the in-band codeword of its
// half (full rate: the first half of the block 4 bursts on; half rate: a block's own 228 bits)
// decoded as `type`. A good message's codeword commands the uplink's codec, the mark's indicates
// the downlink's. Whether it was good.
bool DecodeMessage(UINT8 type, const UINT8* messageBlock, bool half, UINT8 markId, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    UINT8 bits[kHalfBits];
    for (UINT32 k = 0; k < kHalfBits; ++k) { bits[k] = half ? messageBlock[k] : messageBlock[8 * (k / 4) + k % 4]; }
    spp_DecodeCodingType(type, bits + kIcBits, out, 0, spc_DecodeWork(), &c.NBlock_result);
    if (c.NBlock_result.Bfi == SPP_BFI_BAD) { return false; }
    spc_AmrStoreInband(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, bits), FALSE);
    spc_AmrStoreInband(markId, TRUE);
    return true;
}

void DecodeSidUpdate(const UINT8* messageBlock, bool half, UINT8 markId, UINT32* out)
{
    if (DecodeMessage(half ? SPP_CS_AHS_SID_UPDATE : SPP_CS_AFS_SID_UPDATE, messageBlock, half, markId, out)) {
        g_spcAmrRxFrameType = SPC_RX_SID_UPDATE;
        return;
    }
    // A message of all ones is what an idle channel decodes to: no frame at all.
    UINT32 ones = 0;
    for (UINT32 i = 0; i < kMessageBits; ++i) { ones += (out[i / 32] >> (i % 32)) & 1u; }
    g_spcAmrRxFrameType = ones == kMessageBits ? SPC_RX_NO_DATA : SPC_RX_SID_BAD;
}

// A RATSCCH message (full rate: the half after the mark's, as a SID_UPDATE's; half rate: the data
// block after the marker): a good one's identifiers fill both mode slots as a SID_UPDATE's do,
// and its request, good or bad, is answered on the uplink. The vocoder gets no frame, and no
// bad one.
void ReceiveRatscch(const UINT8* messageBlock, bool half, UINT8 markId, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const bool good = DecodeMessage(half ? SPP_CS_AHS_RATSCCH_DATA : SPP_CS_AFS_RATSCCH, messageBlock, half, markId, out);
    c.ratscch_detected = kRatscchInHand;
    (void)spc_AmrRatscchReceived(good ? TRUE : FALSE, out);
    c.ratscch_detected = 0;
    g_spcAmrDtx = false;
    g_spcAmrRxFrameType = SPC_RX_NO_DATA;
    c.NBlock_result = SPP_N_BLOCK_RESULT_T{};
    c.sidupdate_ctr = 0;
}

void DecodeSpeech(const UINT8* block, bool half, UINT8 t2, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const SPC_AMR_INBAND_T ib = spc_AmrReadInband(block, half, t2);
    const UINT8 mode = (ib.cmi && ib.id != SPP_AMR_IC_UNKNOWN) ? ib.mode : c.RxCodecMode;
    spp_DecodeBlock(block, c.ChMode, SpeechKind(half), mode, out, 0, spc_DecodeWork(), &c.NBlock_result);
    const bool badCrc = c.NBlock_result.Bfi == SPP_BFI_BAD;
    spc_AmrTakeInband(&ib, block, half, badCrc ? TRUE : FALSE);
    if (badCrc) { return; }
    // The 6-bit CRC lets about one noise block in 64 through; such a block's in-band codeword
    // rarely comes out readable and strong, so a weak or unreadable one (metric 0) marks it bad.
    UINT8 errors = 0;
    const UINT8 metric = spp_GetAmrMetric(half ? SPP_AMR_IC_AHS_SPEECH : SPP_AMR_IC_AFS_SPEECH, ib.id, block, &errors);
    (void)spc_AmrFrameFilter(metric, kFilterMetricLimit);
}

}  // namespace

extern "C" void spc_AmrDecodeBlock(const UINT8* block, const UINT8* messageBlock, BOOL half, UINT8 t2, UINT32* out)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    SPP_N_BLOCK_RESULT_T& r = c.NBlock_result;
    UINT8 id = SPP_AMR_IC_UNKNOWN, id2 = SPP_AMR_IC_UNKNOWN;
    const UINT8 kind = spp_SearchAmrMarker(block, &id, &id2, half);
    g_spcAmrRxFrameType = SPC_RX_BY_DECODER;
    r = SPP_N_BLOCK_RESULT_T{};
    spc_AmrRatscch();   // a change a RATSCCH frame ordered counts its blocks from the next one
    if (half && c.ratscch_detected == kRatscchMarkerSeen) {
        c.ratscch_detected = 0;
        if (kind == SpeechKind(half)) {   // the data the marker announced
            ReceiveRatscch(block, true, g_spcRatscchMarkId, out);
            return;
        }
    }
    // The frames without speech reach the vocoder by their frame type; they do not arm the
    // FR-style DTX hold, which would erase the speech an ONSET announces.
    r.Voc_Sid = SPP_SID_SPEECH;
    if (kind == SpeechKind(half)) {
        if (g_spcAmrDtx && !SpeechAllowedInDtx(c.sidupdate_ctr)) {
            r.Bfi = SPP_BFI_BAD;
            g_spcAmrRxFrameType = SPC_RX_NO_DATA;
        } else {
            g_spcAmrDtx = false;
            DecodeSpeech(block, half != FALSE, t2, out);
        }
        c.sidupdate_ctr = 0;
        return;
    }
    switch (FrameOf(kind, half != FALSE)) {
    case Frame::kSidUpdate:
        g_spcAmrDtx = true;
        DecodeSidUpdate(messageBlock, half != FALSE, id, out);
        c.sidupdate_ctr = kSidUpdateCount;
        return;
    case Frame::kSidFirst:
        g_spcAmrDtx = true;
        g_spcAmrRxFrameType = SPC_RX_SID_FIRST;
        spc_AmrStoreInband(id, spc_AmrCarriesCmi(half, t2));
        if ((c.sidupdate_ctr >= 1 && c.sidupdate_ctr <= 3) || (c.sidupdate_ctr >= 11 && c.sidupdate_ctr <= 17)) {
            ++c.sidupdate_ctr;
        }
        return;
    case Frame::kOnset:
        g_spcAmrDtx = false;
        g_spcAmrRxFrameType = SPC_RX_ONSET;
        spc_AmrStoreInband(id, TRUE);
        c.sidupdate_ctr = kOnsetCount;
        return;
    // Neither is a bad frame: the speech that follows must not be held back as after one.
    case Frame::kSecondHalf:   // the SID_FIRST it ends was reported with its first half
        g_spcAmrRxFrameType = SPC_RX_NO_DATA;
        return;
    case Frame::kInhibited:   // speech cut a SID frame short: the speech follows
        g_spcAmrDtx = false;
        g_spcAmrRxFrameType = SPC_RX_NO_DATA;
        c.sidupdate_ctr = 0;
        return;
    case Frame::kRatscch:
        ReceiveRatscch(messageBlock, false, id, out);
        return;
    case Frame::kRatscchMarker:
        g_spcAmrDtx = false;
        g_spcAmrRxFrameType = SPC_RX_NO_DATA;
        c.ratscch_detected = kRatscchMarkerSeen;
        g_spcRatscchMarkId = id;
        c.sidupdate_ctr = 0;
        return;
    default:
        r.Bfi = SPP_BFI_BAD;
        g_spcAmrRxFrameType = SPC_RX_NO_DATA;
        c.sidupdate_ctr = 0;
        return;
    }
}

extern "C" void spc_AmrAhsSidMessage(UINT8* before, const UINT8* after)
{
    for (UINT32 k = 0; k < kHalfBits; k += 2) { before[k] = after[k]; }
}

extern "C" void spc_AmrResetDtx(void)
{
    g_spcAmrDtx = false;
    g_spcCtxStruct.ratscch_detected = 0;
    g_spcAmrRxFrameType = SPC_RX_BY_DECODER;
}

// The uplink's AMR frames under DTX (TS 45.009 8): from the vocoder's frame type the frame to
// send, speech, SID_FIRST, SID_UPDATE or an ONSET before speech that ends a silence, and when
// the transmitter may rest. A SID frame that a FACCH displaced is owed and sent at the next
// occasion. At half rate a SID frame spans two blocks: the block after SID_FIRST_P1 carries
// SID_FIRST_P2, the one after a SID_UPDATE its second half, and speech in that block replaces
// the SID frame's second half by its inhibited form instead of an ONSET. The answer to a RATSCCH
// request takes a block as a FACCH does (two at half rate: the marker, then the data).
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spp_coding.h"

namespace {

enum : UINT8 { kKindSidUpdate = 0, kKindSidFirst = 1, kKindOnset = 2, kKindSpeech = 3 };
constexpr UINT8 kFullDepth = 8, kHalfDepth = 6;
// The frame whose second half the next half-rate block sends.
enum : UINT8 { kNoSecondHalf = 0, kSidFirstSecondHalf = 1, kSidUpdateSecondHalf = 2, kRatscchSecondHalf = 3 };
// ratscch_to_encode once an acknowledgement went out.
constexpr UINT8 kAckSent = 255;

SPC_AMR_DTX_STATE_T g_state;

bool Encode(const UINT32* data, UINT8 kind, UINT8 codecMode, UINT8 inband, UINT8 offset, UINT32* itlv)
{
    return spp_EncodeBlock(data, g_spcCtxStruct.ChMode, kind, codecMode, inband, SPP_ITLV_TCH_F, offset, itlv) != FALSE;
}

bool EncodeHalf(const UINT32* data, UINT8 kind, UINT8 codecMode, UINT8 inband, UINT8 offset, UINT32* itlv)
{
    return spp_EncodeBlock(data, g_spcCtxStruct.ChMode, kind, codecMode, inband, SPP_ITLV_TCH_H,
                           static_cast<UINT8>(offset % kHalfDepth), itlv) != FALSE;
}

void SendHalf(UINT8 frame, UINT8 kind, const UINT32* data, UINT8 codecMode, UINT8 inband, UINT8 offset, UINT32* itlv,
              SPC_AMR_TX_FRAMES_T& sent)
{
    if (EncodeHalf(data, kind, codecMode, inband, offset, itlv)) { sent.kinds[sent.n++] = frame; }
}

// A silence ends with an ONSET in the half block before the speech.
void OnsetIfSilent(UINT8 cmi, UINT8 offset, UINT32* itlv, SPC_AMR_TX_FRAMES_T& sent)
{
    if (g_state.phase == SPC_AMR_DTX_SPEECH) { return; }
    if (Encode(nullptr, kKindOnset, 0, cmi, static_cast<UINT8>((offset ^ 4u) % kFullDepth), itlv)) {
        sent.kinds[sent.n++] = SPC_AMR_TX_ONSET;
    }
}

void Send(UINT8 frame, const UINT32* data, UINT8 codecMode, UINT8 inband, UINT8 offset, UINT32* itlv,
          SPC_AMR_TX_FRAMES_T& sent)
{
    const UINT8 kind = frame == SPC_AMR_TX_SPEECH ? kKindSpeech : (frame == SPC_AMR_TX_SID_FIRST ? kKindSidFirst : kKindSidUpdate);
    if (Encode(data, kind, codecMode, inband, offset, itlv)) { sent.kinds[sent.n++] = frame; }
}

// Half rate: before speech or a FACCH in the block at offset, a SID frame whose second half is
// due is cut short by its inhibited form, a finished silence ends with an ONSET; both go in the
// odd half of the block before.
void AhsEndSilence(UINT8 cmi, UINT8 offset, UINT32* itlv, SPC_AMR_TX_FRAMES_T& sent)
{
    const UINT8 before = static_cast<UINT8>((offset + kHalfDepth - 2) % kHalfDepth);
    if (g_state.secondHalf == kSidFirstSecondHalf) {
        SendHalf(SPC_AMR_TX_INHIBIT, SPP_AHS_KIND_SID_FIRST_INH, nullptr, 0, cmi, before, itlv, sent);
    } else if (g_state.secondHalf == kSidUpdateSecondHalf) {
        SendHalf(SPC_AMR_TX_INHIBIT, SPP_AHS_KIND_SID_UPDATE_INH, nullptr, 0, cmi, before, itlv, sent);
    } else if (g_state.phase != SPC_AMR_DTX_SPEECH) {
        SendHalf(SPC_AMR_TX_ONSET, SPP_AHS_KIND_ONSET, nullptr, 0, cmi, before, itlv, sent);
    }
    g_state.secondHalf = kNoSecondHalf;
}

}  // namespace

extern "C" SPC_AMR_DTX_STATE_T* spc_AmrDtxState(void) { return &g_state; }

extern "C" SPC_AMR_TX_FRAMES_T spc_AFSencoding(const UINT32* speech, const UINT32* sidMessage, UINT16 vocFrameType,
                                                UINT8 codecMode, UINT8 cmi, UINT8 cmr, UINT8 speechInband, UINT8 offset,
                                                UINT32* itlv)
{
    SPC_AMR_TX_FRAMES_T sent{};
    // A SID_UPDATE carries the request in its message half and the indication with its mark.
    const UINT8 sidInband = static_cast<UINT8>((cmr & 3u) | ((cmi & 3u) << 2));
    switch (vocFrameType) {
    case SPC_VOC_TX_SPEECH:
        OnsetIfSilent(cmi, offset, itlv, sent);
        Send(SPC_AMR_TX_SPEECH, speech, codecMode, speechInband, offset, itlv, sent);
        g_state = SPC_AMR_DTX_STATE_T{};
        break;
    case SPC_VOC_TX_SID_FIRST:
        Send(SPC_AMR_TX_SID_FIRST, nullptr, 0, cmi, offset, itlv, sent);
        g_state.sidFirstOwed = 0;
        g_state.phase = SPC_AMR_DTX_AFTER_SID_FIRST;
        break;
    case SPC_VOC_TX_SID_UPDATE:
        if (g_state.sidFirstOwed) {
            Send(SPC_AMR_TX_SID_FIRST, nullptr, 0, cmi, offset, itlv, sent);
            g_state.sidFirstOwed = 0;
            g_state.sidUpdateOwed = 1;
            g_state.phase = SPC_AMR_DTX_AFTER_SID_FIRST;
        } else {
            Send(SPC_AMR_TX_SID_UPDATE, sidMessage, 0, sidInband, offset, itlv, sent);
            g_state.sidUpdateOwed = 0;
            g_state.phase = SPC_AMR_DTX_AFTER_SID_UPDATE;
        }
        break;
    default:   // no data: an owed SID frame, else the transmitter rests
        if (g_state.sidFirstOwed) {
            Send(SPC_AMR_TX_SID_FIRST, nullptr, 0, cmi, offset, itlv, sent);
            g_state.sidFirstOwed = 0;
            g_state.phase = SPC_AMR_DTX_AFTER_SID_FIRST;
        } else if (g_state.sidUpdateOwed) {
            Send(SPC_AMR_TX_SID_UPDATE, sidMessage, 0, sidInband, offset, itlv, sent);
            g_state.sidUpdateOwed = 0;
            g_state.phase = SPC_AMR_DTX_AFTER_SID_UPDATE;
        } else {
            sent.txOff = 1;
            g_state.phase = SPC_AMR_DTX_OFF;
        }
        break;
    }
    return sent;
}

extern "C" SPC_AMR_TX_FRAMES_T spc_AHSencoding(const UINT32* speech, const UINT32* sidMessage, UINT16 vocFrameType,
                                                UINT8 codecMode, UINT8 cmi, UINT8 cmr, UINT8 speechInband, UINT8 offset,
                                                UINT32* itlv)
{
    SPC_AMR_TX_FRAMES_T sent{};
    const UINT8 sidInband = static_cast<UINT8>((cmr & 3u) | ((cmi & 3u) << 2));
    const UINT8 secondHalf = g_state.secondHalf;
    if (vocFrameType == SPC_VOC_TX_SPEECH) {
        AhsEndSilence(cmi, offset, itlv, sent);
        SendHalf(SPC_AMR_TX_SPEECH, SPP_AHS_KIND_SPEECH, speech, codecMode, speechInband, offset, itlv, sent);
        g_state = SPC_AMR_DTX_STATE_T{};
        return sent;
    }
    // A SID frame's second half goes out now; what the vocoder gave for this block waits.
    g_state.secondHalf = kNoSecondHalf;
    if (secondHalf != kNoSecondHalf) {
        if (secondHalf == kSidFirstSecondHalf) {
            SendHalf(SPC_AMR_TX_SID_FIRST, SPP_AHS_KIND_SID_FIRST_P2, nullptr, 0, cmi, offset, itlv, sent);
        }
        if (vocFrameType == SPC_VOC_TX_SID_UPDATE) { g_state.sidUpdateOwed = 1; }
        return sent;
    }
    const bool sidFirst = vocFrameType == SPC_VOC_TX_SID_FIRST || g_state.sidFirstOwed;
    if (vocFrameType == SPC_VOC_TX_SID_UPDATE && g_state.sidFirstOwed) { g_state.sidUpdateOwed = 1; }
    if (sidFirst) {
        SendHalf(SPC_AMR_TX_SID_FIRST, SPP_AHS_KIND_SID_FIRST_P1, nullptr, 0, cmi, offset, itlv, sent);
        g_state.sidFirstOwed = 0;
        g_state.secondHalf = kSidFirstSecondHalf;
        g_state.phase = SPC_AMR_DTX_AFTER_SID_FIRST;
    } else if (vocFrameType == SPC_VOC_TX_SID_UPDATE || g_state.sidUpdateOwed) {
        SendHalf(SPC_AMR_TX_SID_UPDATE, SPP_AHS_KIND_SID_UPDATE, sidMessage, 0, sidInband, offset, itlv, sent);
        g_state.sidUpdateOwed = 0;
        g_state.secondHalf = kSidUpdateSecondHalf;
        g_state.phase = SPC_AMR_DTX_AFTER_SID_UPDATE;
    } else {
        sent.txOff = 1;
        g_state.phase = SPC_AMR_DTX_OFF;
    }
    return sent;
}

extern "C" SPC_AMR_TX_FRAMES_T spc_AmrFacchStolen(UINT16 vocFrameType, UINT8 cmi, UINT8 offset, UINT32* itlv)
{
    SPC_AMR_TX_FRAMES_T sent{};
    if (g_state.phase != SPC_AMR_DTX_SPEECH) { g_state.sidFirstOwed = 1; }
    if ((g_spcCtxStruct.ChMode & MBOX_TCH_HALF_RATE) != 0) {
        AhsEndSilence(cmi, offset, itlv, sent);
    } else {
        OnsetIfSilent(cmi, offset, itlv, sent);
    }
    if (vocFrameType == SPC_VOC_TX_SID_FIRST) { g_state.sidFirstOwed = 1; }
    if (vocFrameType == SPC_VOC_TX_SID_UPDATE) {
        g_state.sidFirstOwed = 1;
        g_state.sidUpdateOwed = 1;
    }
    g_state.phase = SPC_AMR_DTX_SPEECH;
    return sent;
}

extern "C" BOOL spc_AmrRatscchDue(void)
{
    const UINT8 answer = g_spcCtxStruct.ratscch_to_encode;
    const bool due = answer == SPC_RATSCCH_ACK || answer == SPC_RATSCCH_ERROR || answer == SPC_RATSCCH_UNKNOWN;
    return (due || g_state.secondHalf == kRatscchSecondHalf) ? TRUE : FALSE;
}

extern "C" SPC_AMR_TX_FRAMES_T spc_AmrSendRatscch(UINT16 vocFrameType, UINT8 cmi, UINT8 cmr, UINT8 offset, UINT32* itlv)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const bool half = (c.ChMode & MBOX_TCH_HALF_RATE) != 0;
    const bool data = half && g_state.secondHalf == kRatscchSecondHalf;
    const UINT32 message[2] = {data ? g_state.ratscchAnswer : static_cast<UINT32>(c.ratscch_to_encode >> 4), 0};
    g_state.secondHalf = kNoSecondHalf;
    SPC_AMR_TX_FRAMES_T sent = spc_AmrFacchStolen(vocFrameType, cmi, offset, itlv);
    if (data) {
        SendHalf(SPC_AMR_TX_RATSCCH, SPP_AHS_KIND_RATSCCH_DATA, message, 0, cmr, offset, itlv, sent);
        return sent;
    }
    if (half) {
        SendHalf(SPC_AMR_TX_RATSCCH, SPP_AHS_KIND_RATSCCH_MARKER, nullptr, 0, cmi, offset, itlv, sent);
        g_state.secondHalf = kRatscchSecondHalf;
        g_state.ratscchAnswer = static_cast<UINT8>(message[0]);
    } else if (Encode(message, SPP_AFS_KIND_RATSCCH, 0, static_cast<UINT8>((cmr & 3u) | ((cmi & 3u) << 2)), offset,
                      itlv)) {
        sent.kinds[sent.n++] = SPC_AMR_TX_RATSCCH;
    }
    c.ratscch_to_encode = c.ratscch_to_encode == SPC_RATSCCH_ACK ? kAckSent : UINT8{0};
    return sent;
}

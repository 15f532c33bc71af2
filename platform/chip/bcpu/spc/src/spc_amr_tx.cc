// The uplink's AMR frames under DTX (TS 45.009 8): from the vocoder's frame type the frame to
// send, speech, SID_FIRST, SID_UPDATE or an ONSET before speech that ends a silence, and when
// the transmitter may rest. A SID frame that a FACCH displaced is owed and sent at the next
// occasion.
#include "spc_block.h"
#include "spc_ctx.h"
#include "spp_coding.h"

namespace {

enum : UINT8 { kKindSidUpdate = 0, kKindSidFirst = 1, kKindOnset = 2, kKindSpeech = 3 };
constexpr UINT8 kFullDepth = 8;

SPC_AMR_DTX_STATE_T g_state;

bool Encode(const UINT32* data, UINT8 kind, UINT8 codecMode, UINT8 inband, UINT8 offset, UINT32* itlv)
{
    return spp_EncodeBlock(data, g_spcCtxStruct.ChMode, kind, codecMode, inband, SPP_ITLV_TCH_F, offset, itlv) != FALSE;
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

extern "C" SPC_AMR_TX_FRAMES_T spc_AmrFacchStolen(UINT16 vocFrameType, UINT8 cmi, UINT8 offset, UINT32* itlv)
{
    SPC_AMR_TX_FRAMES_T sent{};
    if (g_state.phase != SPC_AMR_DTX_SPEECH) {
        OnsetIfSilent(cmi, offset, itlv, sent);
        g_state.sidFirstOwed = 1;
    }
    if (vocFrameType == SPC_VOC_TX_SID_FIRST) { g_state.sidFirstOwed = 1; }
    if (vocFrameType == SPC_VOC_TX_SID_UPDATE) {
        g_state.sidFirstOwed = 1;
        g_state.sidUpdateOwed = 1;
    }
    g_state.phase = SPC_AMR_DTX_SPEECH;
    return sent;
}

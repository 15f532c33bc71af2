// The frame cycle, in interrupt context: each completed microphone half starts one VoC frame
// (decode, then encode); the frame's end exchanges coded frames with the speech FIFO, feeds the
// DTMF detector, refreshes the processing parameters and records the microphone half.
#include <cstring>

#include "dtmf.h"
#include "vois_state.h"

namespace {

using vois::g_state;

// Loop-back: the downlink frame goes back up as it came; the VoC does not run.
void LoopBackFrame()
{
    const HAL_SPEECH_DEC_IN_T* dec = g_voisCtx.voisDecInput;
    HAL_SPEECH_ENC_OUT_T* enc = g_voisCtx.voisEncOutput;
    enc->encFrameType = dec->decFrameType;
    enc->encMode = dec->codecMode;
    std::memcpy(enc->encOutBuf, dec->decInBuf, sizeof enc->encOutBuf);
    hal_SpeechPopRxPushTx(g_voisCtx.voisDecInput, g_voisCtx.voisEncOutput);
}

void MicHalfDone(UINT32 half)
{
    g_state.vocRun = true;
    g_state.micHalf = half;
    if (vois::g_loopBack && g_state.test == AUD_TEST_NO) {
        LoopBackFrame();
        return;
    }
    (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_DEC);
    (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_ENC);
}

void RecordHalf()
{
    vois::Recording& r = g_state.record;
    if (!r.on || r.pos == nullptr) { return; }
    vpp_SpeechSetReocrdSpeech(1);
    std::memcpy(r.pos, g_state.txPcm->pcmBuf[g_state.micHalf], vois::kHalfBytes);
    r.pos += vois::kHalfBytes;
    if (r.pos >= r.top) {
        r.pos = r.start;
        if (r.handler != nullptr) { r.handler(VOIS_STATUS_END_BUFFER_REACHED); }
    } else if (r.pos == r.start + r.length / 2) {
        if (r.handler != nullptr) { r.handler(VOIS_STATUS_MID_BUFFER_REACHED); }
    }
}

// The step every frame handler starts with; false while the frame is only half done.
bool FrameEnded()
{
    if (vpp_SpeechGetType() == VPP_SPEECH_STATUS_DEC_DONE) {
        (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_ENC);
        return false;
    }
    g_state.vocRun = false;
    if (g_voisCtx.voisTramePlayedNb == 2) { vpp_SpeechAudioCfg(&g_voisCtx.voisVppCfg); }
    return true;
}

}  // namespace

extern "C" {

void txhandle_half(void) { MicHalfDone(0); }
void txhandle_end(void) { MicHalfDone(1); }

void vois_VppSpeechHandler(HAL_VOC_IRQ_STATUS_T*)
{
    if (!FrameEnded()) { return; }
    hal_SpeechPopRxPushTx(g_voisCtx.voisDecInput, g_voisCtx.voisEncOutput);
    const UINT32 speakerHalf = (g_voisCtx.voisTramePlayedNb & 1u) != 0 ? 0 : 1;
    DTMF_DetectPushVoiceData(reinterpret_cast<INT16*>(g_state.rxPcm->pcmBuf[speakerHalf]), HAL_SPEECH_PCM_HALF_LEN);
    vois::ApplyCalibratedParams(false);
    RecordHalf();
    ++g_voisCtx.voisTramePlayedNb;
}

// The test modes' frame: the microphone's coded frame comes back as the downlink frame after
// the delay line's 20 frames.
void vois_LoopTestHandler(HAL_VOC_IRQ_STATUS_T*)
{
    if (!FrameEnded()) { return; }
    if (g_state.delayLine) {
        const UINT32 size = g_voisCtx.bufferSize <= sizeof(HAL_SPEECH_DEC_IN_T::decInBuf) ? g_voisCtx.bufferSize
                                                                                         : sizeof(HAL_SPEECH_DEC_IN_T::decInBuf);
        HAL_SPEECH_DEC_IN_T* dec = g_voisCtx.voisDecInput;
        dec->dtxOn = 0;
        dec->codecMode = static_cast<UINT16>(g_voisCtx.mode);
        dec->decFrameType = dec->bfi = dec->sid = dec->taf = dec->ufi = dec->reserved = 0;
        UINT8* oldest = vois::g_delayLine + (vois::kDelaySlots - 1) * vois::kDelaySlotBytes;
        std::memcpy(dec->decInBuf, oldest, size);
        std::memmove(vois::g_delayLine + vois::kDelaySlotBytes, vois::g_delayLine,
                     (vois::kDelaySlots - 1) * vois::kDelaySlotBytes);
        std::memcpy(vois::g_delayLine, g_voisCtx.voisEncOutput->encOutBuf, size);
    }
    ++g_voisCtx.voisTramePlayedNb;
}

}  // extern "C"

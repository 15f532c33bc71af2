// The PCM and speech paths, in the AIF and VoC interrupts: each completed 20 ms half of the
// microphone is scaled and clipped, then stored as PCM or encoded by the VoC's speech program
// and stored as a speech frame.
#include <algorithm>
#include <cstdlib>

#include "ars_state.h"

namespace ars {

void ScaleAndClip(INT16* samples, UINT32 count)
{
    const INT32 limit = g_state.clipLimit;
    const INT32 gain = g_state.digitalGain;
    for (UINT32 i = 0; i < count; ++i) {
        const INT32 s = std::clamp<INT32>(samples[i], -limit, limit) * gain;
        samples[i] = static_cast<INT16>(s);
        g_state.averageLevel = (std::abs(s) + g_state.averageLevel) / 2;
    }
}

namespace {

// The half that just completed; the halves complete alternately, the first one first.
INT16* CompletedHalf(HAL_SPEECH_PCM_BUF_T* buffer)
{
    INT16* half = reinterpret_cast<INT16*>(buffer->pcmBuf[g_state.pcmHalf]);
    g_state.pcmHalf ^= 1u;
    return half;
}

}  // namespace
}  // namespace ars

extern "C" {

void ars_XXXPcmHandler(void)
{
    using ars::g_state;
    if (g_state.path != ars::Path::Pcm) { return; }
    auto* buffer = reinterpret_cast<HAL_SPEECH_PCM_BUF_T*>(g_state.stream.startAddress);
    INT16* half = ars::CompletedHalf(buffer);
    if (!g_state.fmPath) { ars::ScaleAndClip(half, ars::kPcmHalfSamples); }
    ars::StoreFrame(reinterpret_cast<const UINT8*>(half), ars::kPcmFrameBytes);
}

// The whole completed half is scaled before the encoder reads it, as the PCM path does.
void ars_AmrHandler(void)
{
    using ars::g_state;
    if (g_state.path != ars::Path::Speech) { return; }
    ars::ScaleAndClip(ars::CompletedHalf(vpp_SpeechGetTxPcmBuffer()), ars::kPcmHalfSamples);
    (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_ENC);
}

void ars_VppSpeechHandler(HAL_VOC_IRQ_STATUS_T*)
{
    using ars::g_state;
    if (g_state.path != ars::Path::Speech) { return; }
    if (vpp_SpeechGetType() == VPP_SPEECH_STATUS_DEC_DONE) {
        (void)vpp_SpeechScheduleOneFrame(VPP_SPEECH_WAKEUP_SW_ENC);
        return;
    }
    if (g_state.buffer.frames == 1) {
        // The start-up frame is behind: the microphone opens to the encoder.
        g_state.speechCfg.encMute = 1024;
        vpp_SpeechAudioCfg(&g_state.speechCfg);
    }
    const HAL_SPEECH_ENC_OUT_T* enc = vpp_SpeechGetTxCodBuffer();
    ars::StoreFrame(reinterpret_cast<const UINT8*>(enc->encOutBuf), g_state.frameSize);
}

}  // extern "C"

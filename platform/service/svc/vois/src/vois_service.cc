// The voice service's requests from the device manager: start, set-up and stop of a call's
// speech path, the call recording and the loop-back flag.
#include "dtmf.h"
#include "hal_assert.h"
#include "hal_map_engine.h"
#include "hal_timers.h"
#include "vois_state.h"

extern "C" {
// Opens, reconfigures and closes the speech path between the VoC and an audio interface, and keeps
// the record of a call recording. Start takes the resources and buffers, opens the VoC, then runs
// the two streams; a failed step there undoes the earlier ones. Setup and stop look at
// `voisStarted` to see whether there is a path to act on. The recording requests only fill or
// clear `g_state.record`, which `vois_Stop` also clears.
VOIS_CONTEXT_T g_voisCtx = {
    .voisStarted = FALSE, .voisEncOutput = nullptr, .voisDecInput = nullptr, .voisTramePlayedNb = 0, .voisAudioCfg = {},
    .voisVppCfg = {}, .voisItf = AUD_ITF_NONE, .voisLatestCfg = {}, .mode = 0, .bufferSize = 12,
};
}

namespace {

using vois::g_state;

// At 16384 ticks a second these limits are 250 ms for a frame to begin and 1 s for it to end.
constexpr UINT32 kRunFlagWaitTicks = 4096;
constexpr UINT32 kFrameEndWaitTicks = 16384;
constexpr UINT32 kVocSilentEvent = 0xAAAA9999u;

// Until the frame cycle is between two VoC frames; a VoC that stops answering is given up on.
void WaitForFrameBoundary()
{
    UINT32 start = hal_TimGetUpTime();
    // Waiting for the flag to rise first matters: a flag already low does not tell how soon the
    // next frame begins. The unsigned difference stays right when the tick counter wraps.
    while (!g_state.vocRun) {
        if (hal_TimGetUpTime() - start > kRunFlagWaitTicks) {
            g_state.vocRun = true;
            break;
        }
    }
    start = hal_TimGetUpTime();
    while (g_state.vocRun && g_voisCtx.voisStarted) {
        if (hal_TimGetUpTime() - start > kFrameEndWaitTicks) {
            g_state.vocRun = false;
            (void)hal_HstSendEvent(kVocSilentEvent);
            break;
        }
    }
}

AUD_ERR_T StartStreams(AUD_ITF_T itf)
{
    const AUD_ERR_T play = aud_StreamStart(itf, &g_state.playStream, &g_state.levels);
    if (play != AUD_ERR_NO) { return play; }
    return aud_StreamRecord(itf, &g_state.recordStream, &g_state.levels);
}

const HAL_MAP_VERSION_T g_voisMapVersion = {0xFFFFFFFFu, 0x00000101u, 20181218u, "VOIS v(1).(1) Branch: none"};

}  // namespace

extern "C" {

VOIS_ERR_T vois_Start(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T* cfg)
{
    // The cast turns a negative interface into a large number, so one comparison refuses both ends
    // of the range.
    if (cfg == nullptr || static_cast<UINT32>(itf) >= AUD_ITF_QTY) { return VOIS_ERR_BAD_PARAMETER; }
    if (g_voisCtx.voisStarted) { return VOIS_ERR_ALREADY_OPENED; }
    g_state.calibSet = vois::CalibSetOf(itf);
    if (!vois::TakeResources()) { return VOIS_ERR_RESOURCE_BUSY; }
    vois::KeepLevels(itf, *cfg);
    g_voisCtx.voisItf = itf;
    g_voisCtx.voisTramePlayedNb = 0;

    vois::TakeBuffers();
    DTMF_DetectRun(0);
    vois::PrepareStreams(txhandle_half, txhandle_end);
    if (vpp_SpeechOpen(vois_VppSpeechHandler, VPP_SPEECH_WAKEUP_SW_DECENC) == HAL_ERR_RESOURCE_BUSY) {
        vpp_SpeechClose();
        vois::ReleaseResources();
        g_voisCtx.voisItf = AUD_ITF_NONE;
        return VOIS_ERR_RESOURCE_BUSY;
    }
    vois::GiveOpenConfig();
    *g_state.rxPcm = {};
    vois::ApplyCalibratedParams(true);
    // `voisStarted` is still FALSE here, so after this clean-up a new start is not refused as
    // already opened.
    if (StartStreams(itf) != AUD_ERR_NO) {
        (void)aud_StreamStop(itf);
        vpp_SpeechClose();
        vois::ReleaseResources();
        g_voisCtx.voisItf = AUD_ITF_NONE;
        return VOIS_ERR_UNKNOWN;
    }
    g_voisCtx.voisStarted = TRUE;
    return VOIS_ERR_NO;
}

VOIS_ERR_T vois_Stop(void)
{
    DTMF_DetectStop();
    if (g_voisCtx.voisStarted) { vois::StopPath(); }
    vois::Recording& r = g_state.record;
    // The report must come before the reset below, which clears the handler through the same
    // reference.
    if (r.on && !r.itfSwapped && r.handler != nullptr) { r.handler(VOIS_STATUS_NO_MORE_DATA); }
    r = {};   // the recording ends with the path
    (void)hal_SwReleaseClk(vois::kClockUser);
    return VOIS_ERR_NO;
}

VOIS_ERR_T vois_Setup(AUD_ITF_T itf, const VOIS_AUDIO_CFG_T* cfg)
{
    // Without a running path this succeeds and changes nothing, even for a null configuration.
    if (!g_voisCtx.voisStarted || itf == AUD_ITF_NONE) { return VOIS_ERR_NO; }
    if (cfg == nullptr || static_cast<UINT32>(itf) >= AUD_ITF_QTY) { return VOIS_ERR_BAD_PARAMETER; }
    WaitForFrameBoundary();
    g_state.calibSet = vois::CalibSetOf(itf);
    vois::KeepLevels(itf, *cfg);

    // On the same interface the streams keep running and just the settings are replaced.
    if (itf == g_voisCtx.voisItf) {
        g_state.record.itfSwapped = false;
        vpp_SpeechAudioCfg(&g_voisCtx.voisVppCfg);
        const AUD_ERR_T err = aud_Setup(itf, &g_state.levels);
        vois::ApplyCalibratedParams(true);
        return static_cast<VOIS_ERR_T>(err);
    }
    // The mark keeps `vois_Stop` from reporting the end of data, unless a later set-up on the same
    // interface clears it.
    if (g_state.record.on) { g_state.record.itfSwapped = true; }
    const AUD_ERR_T stopped = aud_StreamStop(g_voisCtx.voisItf);
    if (stopped != AUD_ERR_NO) { return static_cast<VOIS_ERR_T>(stopped); }
    g_state.playStream.voiceQuality = TRUE;
    // The stop above needed the old interface. The count below changes parity: 7 becomes 2, 8
    // becomes 1.
    g_voisCtx.voisItf = itf;
    // The new streams start on a first half: the frame count keeps the speaker's halves in step.
    g_voisCtx.voisTramePlayedNb = (g_voisCtx.voisTramePlayedNb & 1u) != 0 ? 2 : 1;
    vois::GiveOpenConfig();
    vpp_SpeechReset();
    const AUD_ERR_T started = StartStreams(itf);
    vois::ApplyCalibratedParams(true);
    return static_cast<VOIS_ERR_T>(started);
}

VOIS_ERR_T vois_RecordStart(INT32* startAddress, INT32 length, VOIS_USER_HANDLER_T handler)
{
    // The length must be whole PCM buffers: with 640 bytes each, 1280 passes and 1000 is refused.
    if (startAddress == nullptr || length <= 0 || length % static_cast<INT32>(vois::kPcmBufferBytes) != 0) {
        return VOIS_ERR_BAD_PARAMETER;
    }
    vois::Recording& r = g_state.record;
    // `on` drops first and rises last, so the record is not marked active while half filled.
    r.on = false;
    r.handler = handler;
    r.start = reinterpret_cast<UINT8*>(startAddress);
    r.length = static_cast<UINT32>(length);
    r.top = r.start + (r.length & ~3u);
    r.pos = r.start;
    r.itfSwapped = false;
    r.on = true;
    return VOIS_ERR_NO;
}

// Unlike `vois_Stop`, this drops the recording without calling its handler.
VOIS_ERR_T vois_RecordStop(void)
{
    g_state.record = {};
    return VOIS_ERR_NO;
}

void vois_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_VOIS, &g_voisMapVersion, &g_voisCtx);
}

}  // extern "C"

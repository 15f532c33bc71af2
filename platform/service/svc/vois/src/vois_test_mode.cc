// The acoustic test modes: the side test and the receiver microphone heard in the earpiece. The
// microphone's coded speech comes back to the speaker through a 20-frame delay line.
#include <cstring>

#include "hal_timers.h"
#include "vois_state.h"

namespace {

using vois::g_state;

constexpr UINT32 kRetryTicks = 16;
// A path that cannot be had within this many tries is reported busy rather than waited for
// without end.
constexpr UINT32 kMaxTries = 64;

void Pause(UINT32 ticks)
{
    const UINT32 start = hal_TimGetUpTime();
    while (hal_TimGetUpTime() - start < ticks) {}
}

// The levels again on a running path, retried while the audio driver is busy.
bool LoopTestSetup(SND_ITF_T itf)
{
    for (UINT32 tries = 0; tries < kMaxTries; ++tries) {
        if (aud_Setup(itf, &g_state.levels) == AUD_ERR_NO) { return true; }
        Pause(kRetryTicks);
    }
    return false;
}

bool StartTestPath(SND_ITF_T itf)
{
    if (!vois::TakeResources()) { return false; }
    g_state.calibSet = itf;
    vois::SetCalibratedVppCfg(itf, g_voisCtx.voisVppCfg);
    vois::TakeBuffers();
    if (!g_state.delayLine) {
        std::memset(vois::g_delayLine, 0, sizeof vois::g_delayLine);
        g_state.delayLine = true;
    }
    vois::PrepareStreams(txhandle_half, txhandle_end);
    if (vpp_SpeechOpen(vois_LoopTestHandler, VPP_SPEECH_WAKEUP_SW_DECENC) == HAL_ERR_RESOURCE_BUSY) {
        vpp_SpeechClose();
        vois::ReleaseResources();
        return false;
    }
    vois::GiveOpenConfig();
    *g_state.rxPcm = {};
    vois::ApplyCalibratedParams(true);
    if (aud_StreamStart(itf, &g_state.playStream, &g_state.levels) != AUD_ERR_NO ||
        aud_StreamRecord(itf, &g_state.recordStream, &g_state.levels) != AUD_ERR_NO) {
        (void)aud_StreamStop(itf);
        vpp_SpeechClose();
        vois::ReleaseResources();
        return false;
    }
    return true;
}

}  // namespace

extern "C" AUD_ERR_T vois_TestModeSetup(SND_ITF_T itf, const HAL_AIF_STREAM_T*, const AUD_LEVEL_T* cfg, AUD_TEST_T mode)
{
    if (mode == AUD_TEST_SIDE_TEST || mode == AUD_TEST_RECVMIC_IN_EARPIECE_OUT) {
        if (g_state.test != AUD_TEST_NO) { return AUD_ERR_RESOURCE_BUSY; }
        if (mode == AUD_TEST_RECVMIC_IN_EARPIECE_OUT && itf != AUD_ITF_EAR_PIECE) { return AUD_ERR_BAD_PARAMETER; }
        if (cfg == nullptr || itf >= AUD_ITF_QTY) { return AUD_ERR_BAD_PARAMETER; }
        g_state.levels = {cfg->spkLevel, cfg->micLevel, 0, cfg->toneLevel};
        g_state.spkLevel = cfg->spkLevel;
        g_voisCtx.voisVppCfg.encMute = 1024;
        g_voisCtx.voisVppCfg.decMute = 1024;
        if (g_voisCtx.voisStarted && !LoopTestSetup(g_voisCtx.voisItf)) { return AUD_ERR_RESOURCE_BUSY; }
        bool started = false;
        for (UINT32 tries = 0; tries < kMaxTries && !started; ++tries) {
            started = StartTestPath(itf);
            if (!started) { Pause(kRetryTicks); }
        }
        if (!started) { return AUD_ERR_RESOURCE_BUSY; }
        g_voisCtx.voisItf = itf;
        g_voisCtx.voisTramePlayedNb = 0;
        g_voisCtx.voisStarted = TRUE;
        g_state.test = mode;
        (void)LoopTestSetup(itf);
        return AUD_ERR_NO;
    }
    if (mode == AUD_TEST_NO &&
        (g_state.test == AUD_TEST_SIDE_TEST || g_state.test == AUD_TEST_RECVMIC_IN_EARPIECE_OUT)) {
        vois::StopPath();
        g_state.delayLine = false;
        (void)hal_SwReleaseClk(vois::kClockUser);
        g_state.test = AUD_TEST_NO;
    }
    return AUD_ERR_NO;
}

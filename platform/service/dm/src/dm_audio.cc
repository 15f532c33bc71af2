// The device manager's speech and recording requests: each calls the voice service or the record
// service with the current interface and levels and keeps whether a call's speech runs.
#include "bal.h"
#include "dm_audio_internal.h"

namespace {

constexpr int kAttempts = 11;
constexpr UINT32 kStartRetryMs = 5;   // 81 ticks
constexpr UINT32 kStopRetryMs = 1;

ARS_AUDIO_CFG_T ArsLevels() { return {audio_cfg.micLevel, audio_cfg.spkLevel, nullptr}; }

// Tells the application's main task whether a call's speech runs.
void ReportSpeech(BOOL on)
{
    COS_EVENT ev{.nEventId = DM_EV_SPEECH_STATE, .nParam1 = on ? 1u : 0u, .nParam2 = 0, .nParam3 = 0};
    (void)COS_SendEvent(bal_GetTaskHandle(BAL_TASK_MAIN), &ev, COS_WAIT_FOREVER, 0);
}

// `request` until the voice service accepts it, at most kAttempts times `waitMs` apart.
template <typename Request>
bool Retried(Request request, UINT32 waitMs)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) { (void)COS_Sleep(waitMs); }
        if (request() == VOIS_ERR_NO) { return true; }
    }
    return false;
}

}  // namespace

extern "C" {

// A speaker or microphone already open (a tone's speaker) stays as it is; a refused start closes
// what it opened.
BOOL DM_StartAudioEX(void)
{
    const BOOL openedSpeaker = DM_SpeakerOpen();
    const BOOL openedMic = DM_MicOpen();
    const VOIS_AUDIO_CFG_T cfg = dm::VoisLevels();
    if (!Retried([&] { return vois_Start(audioItf, &cfg); }, kStartRetryMs)) {
        if (openedMic) { (void)DM_MicClose(); }
        if (openedSpeaker && !DM_TonePlaying()) { (void)DM_SpeakerClose(); }
        return FALSE;
    }
    Speeching = TRUE;
    ReportSpeech(TRUE);
    return TRUE;
}

BOOL DM_StopAudioEX(void)
{
    if (!Speeching) { return FALSE; }
    const bool stopped = Retried([] { return vois_Stop(); }, kStopRetryMs);
    Speeching = FALSE;
    (void)DM_SpeakerClose();
    (void)DM_MicClose();
    ReportSpeech(FALSE);
    return stopped ? TRUE : FALSE;
}

BOOL DM_VoisRecordStartEx(INT32* startAddress, INT32 length, VOIS_USER_HANDLER_T handler)
{
    return vois_RecordStart(startAddress, length, handler) == VOIS_ERR_NO ? TRUE : FALSE;
}

BOOL DM_VoisRecordStopEx(void) { return vois_RecordStop() == VOIS_ERR_NO ? TRUE : FALSE; }

BOOL DM_ArsSetupEx(void)
{
    const ARS_AUDIO_CFG_T cfg = ArsLevels();
    return ars_Setup(audioItf, &cfg) == ARS_ERR_NO ? TRUE : FALSE;
}

BOOL DM_ArsRecordEx(const ARS_ENC_STREAM_T* stream, BOOL loop)
{
    const ARS_AUDIO_CFG_T cfg = ArsLevels();
    return ars_Record(audioItf, stream, &cfg, loop) == ARS_ERR_NO ? TRUE : FALSE;
}

BOOL DM_ArsPauseEx(BOOL pause) { return ars_Pause(pause) == ARS_ERR_NO ? TRUE : FALSE; }

BOOL DM_ArsStopEx(void) { return ars_Stop() == ARS_ERR_NO ? TRUE : FALSE; }

AUD_ERR_T DM_AudTestModeSetupEx(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level, AUD_TEST_T mode)
{
    return vois_TestModeSetup(itf, stream, level, mode);
}

}  // extern "C"

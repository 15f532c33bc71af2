// The device manager's speech and recording requests: each calls the voice service or the record
// service with the current interface and levels and keeps whether a call's speech runs.
#include "dm_audio_internal.h"

extern "C" {

namespace {
ARS_AUDIO_CFG_T ArsLevels() { return {audio_cfg.micLevel, audio_cfg.spkLevel, nullptr}; }
}  // namespace

BOOL DM_StartAudioEX(void)
{
    const VOIS_AUDIO_CFG_T cfg = dm::VoisLevels();
    if (vois_Start(audioItf, &cfg) != VOIS_ERR_NO) { return FALSE; }
    Speeching = TRUE;
    return TRUE;
}

BOOL DM_StopAudioEX(void)
{
    Speeching = FALSE;
    return vois_Stop() == VOIS_ERR_NO ? TRUE : FALSE;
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

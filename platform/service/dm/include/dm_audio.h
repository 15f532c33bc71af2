// The device manager's audio requests that run the voice service: the call's speech path on the
// current interface and levels, its recording and the acoustic test modes.
#pragma once

#include "aud_m.h"
#include "cs_types.h"
#include "vois_m.h"

#ifdef __cplusplus
extern "C" {
#endif

// The current interface and levels, read by the players and the recorder.
extern AUD_ITF_T audioItf;
extern AUD_LEVEL_T audio_cfg;
// TRUE while a speech call's path runs.
extern BOOL Speeching;

// The speech path on audioItf with audio_cfg; FALSE when the voice service refused.
BOOL DM_StartAudioEX(void);
BOOL DM_StopAudioEX(void);
BOOL DM_VoisRecordStartEx(INT32* startAddress, INT32 length, VOIS_USER_HANDLER_T handler);
BOOL DM_VoisRecordStopEx(void);
AUD_ERR_T DM_AudTestModeSetupEx(SND_ITF_T itf, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T* level, AUD_TEST_T mode);

#ifdef __cplusplus
}
#endif

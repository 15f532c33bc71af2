// The audio family (slots 181-198) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

// Answers each audio call with a fixed failure, so that applications which use the audio slots
// still link and run. The bool calls give false and the AUDIO_Error_t calls give
// AUDIO_ERROR_ACTION_NOT_ALLOWED, whatever the arguments are. No state is kept, so the order of
// calls does not matter. These are C symbols with the same names as those in sdk_audio_family.cc,
// so only one of the two files can go into a link.
extern "C" bool AUDIO_MicOpen(void) { return sdk::NotSupported("audio", "AUDIO_MicOpen", false); }

extern "C" bool AUDIO_MicClose(void) { return sdk::NotSupported("audio", "AUDIO_MicClose", false); }

extern "C" bool AUDIO_MicSetMute(bool isMute) { return sdk::NotSupported("audio", "AUDIO_MicSetMute", false); }

extern "C" bool AUDIO_SetMode(AUDIO_Mode_t mode) { return sdk::NotSupported("audio", "AUDIO_SetMode", false); }

extern "C" bool AUDIO_SpeakerOpen(void) { return sdk::NotSupported("audio", "AUDIO_SpeakerOpen", false); }

extern "C" bool AUDIO_SpeakerClose(void) { return sdk::NotSupported("audio", "AUDIO_SpeakerClose", false); }

extern "C" bool AUDIO_SpeakerSetMute(bool isMute) { return sdk::NotSupported("audio", "AUDIO_SpeakerSetMute", false); }

extern "C" bool AUDIO_SpeakerSetVolume(uint8_t volume)
{
    return sdk::NotSupported("audio", "AUDIO_SpeakerSetVolume", false);
}

// The callback is not passed on, so the returned error is the only report a caller gets.
extern "C" AUDIO_Error_t AUDIO_Play(const char* fileName, AUDIO_Type_t type, AUDIO_PLAY_CALLBACK_t callback)
{
    return sdk::NotSupported("audio", "AUDIO_Play", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" AUDIO_Error_t AUDIO_SetEQ(AUDIO_EQ_t eq)
{
    return sdk::NotSupported("audio", "AUDIO_SetEQ", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" AUDIO_Error_t AUDIO_Pause(void)
{
    return sdk::NotSupported("audio", "AUDIO_Pause", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" AUDIO_Error_t AUDIO_Resume(int32_t fileFd)
{
    return sdk::NotSupported("audio", "AUDIO_Resume", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" AUDIO_Error_t AUDIO_Stop(void)
{
    return sdk::NotSupported("audio", "AUDIO_Stop", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

// The structure is not written, so a caller must check the answer before it reads any field.
extern "C" AUDIO_Error_t AUDIO_GetPlayInfo(AUDIO_Play_Info_t* playInfo)
{
    return sdk::NotSupported("audio", "AUDIO_GetPlayInfo", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" bool AUDIO_LoopTestStart(AUDIO_Mode_t mode)
{
    return sdk::NotSupported("audio", "AUDIO_LoopTestStart", false);
}

extern "C" bool AUDIO_LoopTestEnd(void) { return sdk::NotSupported("audio", "AUDIO_LoopTestEnd", false); }

// Neither callback is kept and nothing is written to fd, which stays the caller's to close.
extern "C" AUDIO_Error_t AUDIO_RecordStart(AUDIO_Type_t format, AUDIO_Record_Mode_t mode, int32_t fd, AUDIO_FILE_RECORD_CALLBACK_t callback, AUDIO_BUFFER_DATA_CALLBACK_t dataCallback)
{
    return sdk::NotSupported("audio", "AUDIO_RecordStart", AUDIO_ERROR_ACTION_NOT_ALLOWED);
}

extern "C" bool AUDIO_RecordStop(void) { return sdk::NotSupported("audio", "AUDIO_RecordStop", false); }

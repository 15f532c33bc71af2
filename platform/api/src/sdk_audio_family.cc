// The audio family (slots 181-198): microphone and speaker through the device manager, one file
// played and one recording at a time through the multimedia layer, and the loop test through the
// engineering mode. The multimedia layer's callbacks run in its media task.
#include <array>

#include "api_audio.h"
#include "api_fs.h"
#include "cfw_cc.h"
#include "cfw_emod.h"
#include "cfw_errors.h"
#include "cfw_sim.h"
#include "dm_audio.h"
#include "hal_critical_section.h"
#include "mci.h"
#include "sdk_audio_state.h"
#include "sdk_core.h"

namespace {

constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr uint8_t kMaxVolume = 15;
constexpr int32_t kNoFile = sdk::AudioState::kNoFile;
// The start of an AMR recording file.
constexpr std::array<uint8_t, 6> AMR_HEADER = {'#', '!', 'A', 'M', 'R', '\n'};

static_assert(sizeof(AUDIO_Play_Info_t) == sizeof(MCI_PlayInf));
static_assert(int(AUDIO_ERROR_DISK_FULL) == int(MCI_ERR_DISK_FULL) && int(AUDIO_TYPE_M4A) == int(MCI_TYPE_M4A));

// The family's state, kept apart so that each start can clear it without this file.
sdk::AudioState& g = sdk::g_audio;

// Sets a busy mark; false when it was already set (the media task clears them).
bool Claim(bool& mark)
{
    CriticalSection cs;
    if (mark) { return false; }
    mark = true;
    return true;
}

// The file being played is no longer needed.
void ClosePlayFile()
{
    if (g.fdPlay >= 0) { (void)API_FS_Close(g.fdPlay); }
    g.fdPlay = kNoFile;
}

AUDIO_Error_t AsAudioError(UINT32 result) { return static_cast<AUDIO_Error_t>(result); }

}  // namespace

extern "C" {

void PlayCallBack(MCI_ERR_T result)
{
    (void)Trace0(1, "play callback:%d", int(result));
    g.isPlaying = false;
    ClosePlayFile();
    if (g.pPlayCallback != nullptr) { g.pPlayCallback(static_cast<AUDIO_Error_t>(result)); }
}

void StartLBRecordCallBack(MCI_ERR_T result)
{
    (void)Trace0(1, "record callback:%d", int(result));
    if (g.pCallbackResult != nullptr) { g.pCallbackResult(static_cast<AUDIO_Error_t>(result)); }
}

// One piece of an AMR recording: to the application's data callback when it gave one, else
// appended to the file.
void RecordFilePlayCallBack(UINT8* buffer, UINT32 length, UINT32* consumed)
{
    *consumed = 0;
    if (g.pCallbackData != nullptr) {
        g.pCallbackData(buffer, length, consumed);
        return;
    }
    if (g.recordFd > 0) {
        const int32_t written = API_FS_Write(g.recordFd, buffer, length);
        if (written > 0 || (written == 0 && length == 0)) {
            *consumed = UINT32(written);
            (void)Trace0(2, "record write len=%d", int(written));
            return;
        }
        (void)Trace0(1, "Write record failed");
    }
    if (g.pCallbackResult != nullptr) { g.pCallbackResult(AUDIO_ERROR_FILE_OPERATE); }
}

bool AUDIO_MicOpen(void) { return DM_MicOpen() != FALSE; }

bool AUDIO_MicClose(void) { return DM_MicClose() != FALSE; }

bool AUDIO_MicSetMute(bool isMute)
{
    if (isMute) {
        (void)DM_SetMicGain(0);
        return DM_MuteMic() != FALSE;
    }
    (void)DM_SetMicGain(1);
    return DM_ResumMic() != FALSE;
}

bool AUDIO_SetMode(AUDIO_Mode_t mode)
{
    const uint32_t raw = sdk::Raw(mode);
    if (raw > 0xFF) { return false; }   // would wrap to another mode
    return DM_SetAudioMode(UINT8(raw)) != FALSE;
}

bool AUDIO_SpeakerOpen(void) { return DM_SpeakerOpen() != FALSE; }

bool AUDIO_SpeakerClose(void) { return DM_SpeakerClose() != FALSE; }

bool AUDIO_SpeakerSetMute(bool isMute) { return (isMute ? DM_MuteSpeaker() : DM_ResumSpeaker()) != FALSE; }

bool AUDIO_SpeakerSetVolume(uint8_t volume)
{
    if (volume > kMaxVolume) { return false; }
    return DM_SetAudioVolume(volume) != FALSE;
}

AUDIO_Error_t AUDIO_Play(const char* fileName, AUDIO_Type_t type, AUDIO_PLAY_CALLBACK_t callback)
{
    if (fileName == nullptr) { return AUDIO_ERROR_INVALID_PARAMETER; }
    if (!Claim(g.isPlaying)) {
        (void)Trace0(1, "already play, must stop first");
        return AUDIO_ERROR_BUSY;
    }
    if (CFW_CcGetCallStatus(kSim) != 0) {
        g.isPlaying = false;
        (void)Trace0(1, "in calling, can not play music");
        return AUDIO_ERROR_BUSY_CALLING;
    }
    const int32_t fd = API_FS_Open(fileName, 0, 0);
    if (fd < 0) {
        g.isPlaying = false;
        (void)Trace0(1, "open file error");
        return AUDIO_ERROR_CANNOT_OPEN_FILE;
    }
    g.fdPlay = fd;
    g.pPlayCallback = callback;
    const UINT32 r = MCI_AudioPlay(0, HANDLE(fd), static_cast<mci_type_enum>(type), PlayCallBack, 0);
    if (r != MCI_ERR_NO) {
        (void)Trace0(1, "play audio fail:%d", int(r));
        // Nothing plays: the next play must not find the family busy nor the file open.
        ClosePlayFile();
        g.isPlaying = false;
    }
    return AsAudioError(r);
}

AUDIO_Error_t AUDIO_SetEQ(AUDIO_EQ_t eq)
{
    if (UINT32(eq) >= UINT32(AUDIO_EQ_MAX)) { return AUDIO_ERROR_INVALID_PARAMETER; }
    // The multimedia layer takes every preset; its answer (1) is no error code.
    (void)MCI_AudioSetEQ(static_cast<AUDIO_EQ>(eq));
    return AUDIO_ERROR_NO;
}

AUDIO_Error_t AUDIO_Pause(void) { return AsAudioError(MCI_AudioPause()); }

AUDIO_Error_t AUDIO_Resume(int32_t fileFd) { return AsAudioError(MCI_AudioResume(HANDLE(fileFd))); }

AUDIO_Error_t AUDIO_Stop(void)
{
    const UINT32 r = MCI_AudioStop();
    // A stopped player reports no end: its file is closed here.
    ClosePlayFile();
    g.isPlaying = false;
    return AsAudioError(r);
}

AUDIO_Error_t AUDIO_GetPlayInfo(AUDIO_Play_Info_t* playInfo)
{
    if (playInfo == nullptr) { return AUDIO_ERROR_INVALID_PARAMETER; }
    return AsAudioError(MCI_AudioGetPlayInformation(reinterpret_cast<MCI_PlayInf*>(playInfo)));
}

bool AUDIO_LoopTestStart(AUDIO_Mode_t mode)
{
    std::array<CFW_CC_CURRENT_CALL_INFO, CFW_CC_MAX_CALLS> calls{};
    UINT8 count = 0;
    if (CFW_CcGetCurrentCall(calls.data(), &count, kSim) == ERR_SUCCESS && count != 0) {
        (void)Trace0(1, "calling!! can not loop test");
        return false;
    }
    CFW_EmodAudioTestStart(UINT8(sdk::Raw(mode)));
    return true;
}

bool AUDIO_LoopTestEnd(void)
{
    CFW_EmodAudioTestEnd();
    return true;
}

AUDIO_Error_t AUDIO_RecordStart(AUDIO_Type_t format, AUDIO_Record_Mode_t mode, int32_t fd,
                                AUDIO_FILE_RECORD_CALLBACK_t callback, AUDIO_BUFFER_DATA_CALLBACK_t dataCallback)
{
    if (g.isRecording) {
        (void)Trace0(1, "is recording");
        return AUDIO_ERROR_BUSY;
    }
    if (fd <= 0) {
        (void)Trace0(1, "fd error:%d", int(fd));
        return AUDIO_ERROR_INVALID_PARAMETER;
    }
    if (!Claim(g.isRecording)) { return AUDIO_ERROR_BUSY; }   // started meanwhile by another task
    g.recordFd = fd;
    g.pCallbackData = dataCallback;
    g.pCallbackResult = callback;
    (void)AUDIO_MicOpen();
    (void)AUDIO_MicSetMute(false);

    MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T pieces = dataCallback;
    AUDIO_Error_t result = AUDIO_ERROR_NO;
    if (format == AUDIO_TYPE_AMR) {
        const int32_t written = API_FS_Write(fd, const_cast<uint8_t*>(AMR_HEADER.data()), AMR_HEADER.size());
        (void)Trace0(2, "vfs_write ret0:%d", int(written));
        if (written <= 0) {
            result = AUDIO_ERROR_FILE_OPERATE;
        } else {
            (void)API_FS_Seek(fd, 0, SEEK_END);
            pieces = RecordFilePlayCallBack;
        }
    } else if (format == AUDIO_TYPE_WAV_DVI_ADPCM) {
        (void)Trace0(1, "not support AUDIO_TYPE_WAV_DVI_ADPCM yet");
        result = AUDIO_ERROR_BAD_FORMAT;
    } else {
        (void)Trace0(2, "unkown record format:%d", int(format));
    }
    if (result == AUDIO_ERROR_NO) {
        result = AsAudioError(MCI_AudioRecordStart(HANDLE(fd), static_cast<mci_type_enum>(format),
                                                   UINT8(sdk::Raw(mode)), StartLBRecordCallBack, pieces));
        (void)Trace0(2, "record start ret:%d", int(result));
    }
    // Nothing records: the next start must not find the family busy.
    if (result != AUDIO_ERROR_NO) { g.isRecording = false; }
    return result;
}

bool AUDIO_RecordStop(void)
{
    if (!g.isRecording) { return false; }
    (void)MCI_AudioRecordStop();
    g.isRecording = false;
    return true;
}

}  // extern "C"

// The MCI_ calls: they run in the caller's task, vote for the system clock while media runs,
// tell the device manager while music sounds and forward to the LILY_ layer; the finished calls
// withdraw the vote and call the kept callbacks.
#include "csw_clock.h"
#include "dm_audio.h"
#include "fs_asyn.h"
#include "mci.h"
#include "mmc.h"
#include "snd_rec.h"

namespace {

constexpr UINT16 kMmcStackWords = 4096;
constexpr UINT8 kMmcPriority = 180;
constexpr UINT16 kAsynFsStackWords = 2048;
constexpr UINT8 kAsynFsPriority = 183;

// Indexed by the mailbox id itself, MBOX_ID_IMAGE included, hence the extra slot.
HANDLE g_taskHandles[MBOX_ID_IMAGE + 1];
MCI_AUDIO_PLAY_CALLBACK_T g_playCallback;
MCI_AUDIO_FILE_RECORD_CALLBACK_T g_recordCallback;
MCI_AUDIO_PLAY_CALLBACK_T g_ringCallback;
mci_type_enum g_playType = MCI_TYPE_NONE;

// Relies on the enumerators from 3GP to MJPG being adjacent: a type added between them counts as
// video.
bool IsVideo(mci_type_enum type) { return type >= MCI_TYPE_3GP && type <= MCI_TYPE_MJPG; }

void Vote(CSW_SYS_FREQ_T freq) { csw_SetResourceActivity(CSW_LP_RESOURCE_AUDIO_PLAYER, freq); }
// Withdrawing is itself a vote, for 32K, under the same resource.
void Withdraw() { Vote(CSW_SYS_FREQ_32K); }

}  // namespace

extern "C" BOOL MCI_TaskInit(void)
{
    // Resets mode, player and pool before the tasks exist, as MMCTask picks the receiver of its
    // events by the mode. mmc_MemInit forgets the blocks without freeing them, so nothing may be
    // playing here.
    mmc_StartAfresh();
    mmc_MemInit();
    (void)SetMCITaskHandle(MBOX_ID_MMC,
                           COS_CreateTask(MMCTask, nullptr, nullptr, kMmcStackWords, kMmcPriority, 0, 0, "MMC Task"));
    g_hAsynFsTask = COS_CreateTask(BAL_AsynFsTask, nullptr, nullptr, kAsynFsStackWords, kAsynFsPriority, 0, 0,
                                   "ASYNFS Task");
    return TRUE;
}

// The cast makes a negative id a huge number, so one comparison covers both ends; an id out of
// range gives 0.
extern "C" HANDLE GetMCITaskHandle(COSMBOXID id) { return UINT32(id) <= MBOX_ID_IMAGE ? g_taskHandles[id] : 0; }

extern "C" BOOL SetMCITaskHandle(COSMBOXID id, HANDLE handle)
{
    if (UINT32(id) > MBOX_ID_IMAGE) { return FALSE; }
    g_taskHandles[id] = handle;
    return TRUE;
}

extern "C" UINT32 MCI_VideoOpenFile(INT32, HANDLE, mci_type_enum, INT32) { return 0; }

extern "C" UINT32 MCI_VideoClose(void) { return 0; }

// MCI_TYPE_NONE passes the first check, so that LILY_AudioPlay answers it with MCI_ERR_BAD_FORMAT.
// For MPEG files PlayProgress counts ten-thousandths of the file size: 2500 in a file of 4,000,000
// bytes starts at byte 1,000,000.
extern "C" UINT32 MCI_AudioPlay(INT32 OutputPath, HANDLE fileHandle, mci_type_enum type, MCI_AUDIO_PLAY_CALLBACK_T callback,
                                INT32 PlayProgress)
{
    // A type without a player is refused before anything changes.
    if (!IsVideo(type) && type != MCI_TYPE_NONE && mmc_PlayerOf(type) == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    // Stored before the start, since the media task may finish the play before this call returns.
    g_playCallback = callback;
    Vote(CSW_SYS_FREQ_78M);
    g_playType = type;
    const UINT32 result = IsVideo(type) ? MCI_VideoOpenFile(OutputPath, fileHandle, type, PlayProgress)
                                        : UINT32(LILY_AudioPlay(OutputPath, fileHandle, INT16(type), PlayProgress));
    // The MPEG player reports a failed start only by this result, without MCI_AudioFinished, so
    // the vote has to be withdrawn here.
    if (result != MCI_ERR_NO) {
        Withdraw();
    } else if (!IsVideo(type)) {
        DM_SetMusicPlaying(TRUE);
    }
    return result;
}

extern "C" UINT32 MCI_AudioPause(void)
{
    const UINT32 result = UINT32(LILY_AudioPause());
    Withdraw();
    DM_SetMusicPlaying(FALSE);
    return result;
}

// Takes no callback: the one given to MCI_AudioPlay stays in force across the pause.
extern "C" UINT32 MCI_AudioResume(HANDLE fileHandle)
{
    Vote(CSW_SYS_FREQ_78M);
    const UINT32 result = UINT32(LILY_AudioResume(fileHandle));
    if (result != MCI_ERR_NO) {
        Withdraw();
    } else {
        DM_SetMusicPlaying(TRUE);
    }
    return result;
}

extern "C" UINT32 MCI_AudioStop(void)
{
    const UINT32 result = IsVideo(g_playType) ? MCI_VideoClose() : UINT32(LILY_AudioStop());
    Withdraw();
    DM_SetMusicPlaying(FALSE);
    return result;
}

extern "C" UINT32 MCI_AudioGetPlayInformation(MCI_PlayInf* PlayInformation)
{
    // Video reports position 0. A null pointer goes on to the LILY_ layer, which refuses it.
    if (IsVideo(g_playType) && PlayInformation != nullptr) {
        PlayInformation->PlayProgress = 0;
        return MCI_ERR_NO;
    }
    return UINT32(LILY_AudioGetPlayInformation(PlayInformation));
}

extern "C" UINT32 MCI_AudioSetEQ(AUDIO_EQ EQMode) { return UINT32(LILY_AudioSetEQ(EQMode)); }

extern "C" UINT32 MCI_AudioRecordStart(HANDLE fhd, mci_type_enum format, UINT8 quality,
                                       MCI_AUDIO_FILE_RECORD_CALLBACK_T callback,
                                       MCI_AUDIO_RECORD_BUFFER_PLAY_CALLBACK_T usercallback)
{
    // One recording or playback at a time.
    if (mmc_GetCurrMode() != MMC_MODE_IDLE) { return MCI_ERR_BUSY; }
    g_recordCallback = callback;
    Vote(CSW_SYS_FREQ_104M);
    if (Mmc_sndRecStart(fhd, quality, format, callback, usercallback) != 0) {
        Withdraw();
        return MCI_ERR_ERROR;
    }
    return MCI_ERR_NO;
}

extern "C" UINT32 MCI_AudioRecordStop(void)
{
    (void)Mmc_sndRecStop();
    Withdraw();
    return MCI_ERR_NO;
}

// The MPEG player calls this from the media task, after closing and returning to idle but with the
// media lock still held, so the callback runs under that lock.
extern "C" void MCI_AudioFinished(MCI_ERR_T result)
{
    Withdraw();
    DM_SetMusicPlaying(FALSE);
    if (g_playCallback != nullptr) { g_playCallback(result); }
}

extern "C" void MCI_AudioRecordFinished(MCI_ERR_T result)
{
    Withdraw();
    if (g_recordCallback != nullptr) { g_recordCallback(result); }
}

extern "C" void MCI_RingFinished(MCI_ERR_T result)
{
    Withdraw();
    const MCI_AUDIO_PLAY_CALLBACK_T callback = g_ringCallback;
    g_ringCallback = nullptr;
    if (callback != nullptr) { callback(result); }
}

extern "C" void MCI_vid_play_finish_ind(INT32)
{
    // Reports end of file whatever number came in, through the callback shared with audio.
    if (g_playCallback != nullptr) { g_playCallback(MCI_ERR_END_OF_FILE); }
}

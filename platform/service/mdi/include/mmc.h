// The multimedia layer under the MCI_ calls: the media task and its modes, the LILY_ layer that
// installs a player for a file type and keeps the module states, the private memory pool the
// players and the recorder allocate from, and the media mutex that keeps a player's entry points
// and its event handling apart.
#pragma once

#include "cos.h"
#include "cs_types.h"
#include "mci.h"

#ifdef __cplusplus
extern "C" {
#endif

// The task slots of the multimedia layer; only MBOX_ID_MMC is filled in this system.
typedef enum {
    MBOX_ID_SERVER = 0,
    MBOX_ID_APP = 1,
    MBOX_ID_COCEC = 2,
    MBOX_ID_AGENT = 3,
    MBOX_ID_FSAPP = 4,
    MBOX_ID_MMC = 5,
    MBOX_ID_DI = 6,
    MBOX_ID_IMAGE = 7,
} COSMBOXID;

// The multimedia message identifiers, grouped by hundreds; nothing in this system posts them.
typedef enum {
    MCI_MEDIA_PLAY_REQ = 256,
    MCI_MEDIA_SET_LILY_GPIO_LEVEL = 266,
    MCI_VIDEO_FIRST_REQ = 512,
    MCI_RECORD_START_REQ = 768,
    MCI_CAMERA_FIRST_REQ = 1024,
    MCI_VIDREC_FIRST_REQ = 1280,
    MCI_IMAGE_FIRST_REQ = 1536,
    MCI_FSM_FIRST_REQ = 2048,
} _mci_func_list;

// The installed player: each entry returns an MCI_ERR_T.
typedef struct {
    INT32 (*Play)(INT32 OutputPath, HANDLE fileHandle, INT16 type, INT32 PlayProgress);
    INT32 (*Stop)(void);
    INT32 (*Pause)(void);
    INT32 (*Resume)(HANDLE fileHandle);
    INT32 (*GetID3)(char* buffer);
    INT32 (*UserMsg)(INT32 eventId);
    INT32 (*GetPlayInformation)(MCI_PlayInf* info);
} Audio_Selector;

// Media-task modes.
#define MMC_MODE_IDLE 0
#define MMC_MODE_PLAY 1
#define MMC_MODE_RECORD 3
#define MMC_MODE_RECORD_ALT 12

// Module-state bits of the LILY_ layer.
#define LILY_MODULE_START 1u
#define LILY_MODULE_AUDIO_PLAY 4u
#define LILY_MODULE_AUDIO_PAUSE 8u

typedef enum { STA_RES_OK = 0, STA_RES_FAIL = 1 } STA_RESULT;

#define MMC_POOL_BLOCKS 500

// Creates the pool, "MMC Task" and "ASYNFS Task"; called once from the platform's start.
BOOL MCI_TaskInit(void);
HANDLE GetMCITaskHandle(COSMBOXID id);
BOOL SetMCITaskHandle(COSMBOXID id, HANDLE handle);

// Completions of the players and the recorder, in the media task.
void MCI_AudioFinished(MCI_ERR_T result);
void MCI_AudioRecordFinished(MCI_ERR_T result);
void MCI_RingFinished(MCI_ERR_T result);
void MCI_vid_play_finish_ind(INT32 result);
UINT32 MCI_VideoOpenFile(INT32 OutputPath, HANDLE fileHandle, mci_type_enum type, INT32 PlayProgress);
UINT32 MCI_VideoClose(void);

// The media task and its events.
void MMCTask(void* pData);
void mmc_SendEvent(HANDLE task, UINT32 id);
void mmc_EntryMode(INT32 mode, INT32 arg);
void mmc_ExitMode(void);
void mmc_SetCurrMode(INT32 mode);
INT32 mmc_GetCurrMode(void);
BOOL mmc_AudioInstall(INT32 type);
void mmc_AduioUninstall(void);
void mmc_RecordUninstall(void);
// The player of a file type, NULL when it has none.
const Audio_Selector* mmc_PlayerOf(INT32 type);
// The installed player, NULL when none.
const Audio_Selector* mmc_GetAudioSelector(void);
// Back to the state of power-on, at each start of the media task: idle, no player, no media
// mutex. A restart that keeps RAM (a warm restart; the simulated chip's host process) would
// otherwise keep the last start's mutex, which the new kernel never made.
void mmc_StartAfresh(void);
// The media mutex, created on first use: taken by a player's entry points and event handlers.
UINT8 mmc_MediaLock(void);
void mmc_MediaUnlock(UINT8 user);

// The private pool: blocks recorded with their requester and released together.
void mmc_MemInit(void);
char* mmc_MemMalloc(INT32 size);
void mmc_MemFreeAll(void);
INT32 mmc_MemOutstanding(void);

// The LILY_ layer.
INT32 LILY_AudioPlay(INT32 OutputPath, HANDLE fileHandle, INT16 type, INT32 PlayProgress);
INT32 LILY_AudioPause(void);
INT32 LILY_AudioResume(HANDLE fileHandle);
INT32 LILY_AudioStop(void);
INT32 LILY_AudioGetPlayInformation(MCI_PlayInf* info);
INT32 LILY_AudioSetEQ(AUDIO_EQ eq);
// The equaliser type the MPEG decoder takes: preset - 1, -1 for none.
INT16 LILY_GetEqType(void);
STA_RESULT lily_changeToState(UINT16 module);
void lily_exitModule(UINT16 module);
UINT8 lily_getModuleState(UINT16 module);
UINT16 lily_getLilyActiveState(void);
BOOL checkModuleConflict(UINT16 module);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// RAII over the media mutex.
class MmcMediaLock {
public:
    MmcMediaLock() : user_(mmc_MediaLock()) {}
    ~MmcMediaLock() { mmc_MediaUnlock(user_); }
    MmcMediaLock(const MmcMediaLock&) = delete;
    MmcMediaLock& operator=(const MmcMediaLock&) = delete;

private:
    UINT8 user_;
};
#endif

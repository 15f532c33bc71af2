// The media task and its modes: the installed player (mode 1) gets the task's events, the recorder
// (modes 3 and 12) gets them in its turn, and any other mode drops them. Interrupt handlers
// and the file task only post events here; decoding, reading and writing happen in this task.
#include "cos.h"
#include "hal_critical_section.h"
#include "mmc.h"
#include "amr_player.h"
#include "mpeg_player.h"
#include "snd_rec.h"
#include "sxr_sbx.h"
#include "wav_player.h"

namespace {

constexpr UINT8 kNoMutex = 0xFF;

INT32 g_mode = MMC_MODE_IDLE;
const Audio_Selector* g_player = nullptr;
UINT8 g_mediaMutex = kNoMutex;

void CreateMediaMutex()
{
    CriticalSection cs;
    if (g_mediaMutex == kNoMutex) { g_mediaMutex = sxr_NewMutex(); }
}

}  // namespace

extern "C" void mmc_StartAfresh(void)
{
    g_mode = MMC_MODE_IDLE;
    g_player = nullptr;
    g_mediaMutex = kNoMutex;
}

extern "C" const Audio_Selector* mmc_PlayerOf(INT32 type)
{
    switch (type) {
    case MCI_TYPE_AMR: return &g_amrPlayer;
    case MCI_TYPE_WAV: return &g_wavPlayer;
    case MCI_TYPE_DAF:
    case MCI_TYPE_AAC: return &g_mpegPlayer;
    default: return nullptr;
    }
}

extern "C" UINT8 mmc_MediaLock(void)
{
    CreateMediaMutex();
    return sxr_TakeMutex(g_mediaMutex);
}

extern "C" void mmc_MediaUnlock(UINT8 user) { sxr_ReleaseMutex(g_mediaMutex, user); }

extern "C" void MMCTask(void*)
{
    CreateMediaMutex();
    const HANDLE self = COS_GetCurrentTaskHandle();
    for (;;) {
        COS_EVENT ev {};
        if (COS_WaitEvent(self, &ev, COS_WAIT_FOREVER) == FALSE) { continue; }
        switch (g_mode) {
        case MMC_MODE_PLAY:
            if (g_player != nullptr) { (void)g_player->UserMsg(INT32(ev.nEventId)); }
            break;
        case MMC_MODE_RECORD:
        case MMC_MODE_RECORD_ALT: sndRec_msgHandle(INT32(ev.nEventId)); break;
        default: break;   // other modes drop their events
        }
    }
}

extern "C" void mmc_SendEvent(HANDLE task, UINT32 id)
{
    COS_EVENT ev {id, 0, 0, 0};
    (void)COS_SendEvent(task, &ev, COS_WAIT_FOREVER, 0);
}

extern "C" BOOL mmc_AudioInstall(INT32 type)
{
    const Audio_Selector* player = mmc_PlayerOf(type);
    if (player == nullptr) { return FALSE; }
    g_player = player;
    return TRUE;
}

extern "C" void mmc_AduioUninstall(void) { g_player = nullptr; }

extern "C" void mmc_RecordUninstall(void) {}

extern "C" const Audio_Selector* mmc_GetAudioSelector(void) { return g_player; }

extern "C" void mmc_EntryMode(INT32 mode, INT32 arg)
{
    if (mode == MMC_MODE_PLAY && mmc_AudioInstall(arg) == FALSE) { return; }
    g_mode = mode;
}

extern "C" void mmc_ExitMode(void)
{
    if (g_mode == MMC_MODE_PLAY) {
        mmc_AduioUninstall();
    } else if (g_mode == MMC_MODE_RECORD) {
        mmc_RecordUninstall();
    }
    g_mode = MMC_MODE_IDLE;
    mmc_MemFreeAll();
}

extern "C" void mmc_SetCurrMode(INT32 mode) { g_mode = mode; }

extern "C" INT32 mmc_GetCurrMode(void) { return g_mode; }

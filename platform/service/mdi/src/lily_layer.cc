// The layer between the MCI_ calls and the players: installs the player of a file type, keeps
// the module-state bitmask and forwards the calls to the installed player.
#include "mmc.h"

namespace {

UINT16 g_lilyActiveMode = LILY_MODULE_START;
INT16 g_lastType = MCI_TYPE_NONE;
// The MPEG player reads this for each frame it schedules, so a change applies from the next one;
// -1 means no preset.
INT16 g_eqType = -1;

bool Any(UINT16 bits) { return (g_lilyActiveMode & bits) != 0; }

}  // namespace

// Expects a single bit: a combined or unlisted value falls to the default and never conflicts.
// With only bit 2 active, module 4 conflicts, as neither 32 nor 1 is set.
extern "C" BOOL checkModuleConflict(UINT16 module)
{
    bool conflict = false;
    switch (module) {
    // Only bit 1 may be active beside it: mask 1 passes, mask 5 leaves 4 and conflicts.
    case 2: conflict = (g_lilyActiveMode & ~UINT16(1)) != 0; break;
    case 4:
    case 8: conflict = !Any(32 | 1); break;
    case 16:
    case 64:
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 4096: conflict = !Any(1); break;
    case 32: conflict = !Any(4 | 8 | 1); break;
    default: break;
    }
    return conflict ? TRUE : FALSE;
}

extern "C" STA_RESULT lily_changeToState(UINT16 module)
{
    if (checkModuleConflict(module) != FALSE) { return STA_RES_FAIL; }
    g_lilyActiveMode |= module;
    return STA_RES_OK;
}

extern "C" void lily_exitModule(UINT16 module) { g_lilyActiveMode &= UINT16(~module); }

extern "C" UINT8 lily_getModuleState(UINT16 module) { return UINT8(module & g_lilyActiveMode); }

extern "C" UINT16 lily_getLilyActiveState(void) { return g_lilyActiveMode; }

extern "C" INT32 LILY_AudioPlay(INT32 OutputPath, HANDLE fileHandle, INT16 type, INT32 PlayProgress)
{
    if (type == MCI_TYPE_NONE) { return MCI_ERR_BAD_FORMAT; }
    if (mmc_PlayerOf(type) == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    g_lastType = type;
    g_eqType = -1;   // a preset belongs to the play it was chosen for: a new file starts without
    // Must come before Play, which may already queue decoder events: MMCTask hands them to the
    // player only in play mode.
    mmc_EntryMode(MMC_MODE_PLAY, type);
    const Audio_Selector* player = mmc_GetAudioSelector();
    if (player == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    (void)lily_changeToState(LILY_MODULE_AUDIO_PLAY);
    const INT32 result = player->Play(OutputPath, fileHandle, type, PlayProgress);
    // A failed start goes back to idle, which uninstalls the player and frees the pool.
    if (result != MCI_ERR_NO) {
        mmc_ExitMode();
        lily_exitModule(LILY_MODULE_AUDIO_PLAY);
    }
    return result;
}

extern "C" INT32 LILY_AudioPause(void)
{
    const Audio_Selector* player = mmc_GetAudioSelector();
    if (player == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    // The player stays installed and the mode unchanged, so LILY_AudioResume can find it.
    lily_exitModule(LILY_MODULE_AUDIO_PLAY);
    (void)lily_changeToState(LILY_MODULE_AUDIO_PAUSE);
    return player->Pause();
}

extern "C" INT32 LILY_AudioResume(HANDLE fileHandle)
{
    const Audio_Selector* player = mmc_GetAudioSelector();
    if (player == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    lily_exitModule(LILY_MODULE_AUDIO_PAUSE);
    (void)lily_changeToState(LILY_MODULE_AUDIO_PLAY);
    return player->Resume(fileHandle);
}

extern "C" INT32 LILY_AudioStop(void)
{
    const Audio_Selector* player = mmc_GetAudioSelector();
    // Stop runs before mmc_ExitMode, which frees the pool: the MPEG player first waits, up to a
    // limit, for a read still landing in its buffer. Without a player, stopping counts as success.
    const INT32 result = player != nullptr ? player->Stop() : MCI_ERR_NO;
    lily_exitModule(LILY_MODULE_AUDIO_PLAY);
    mmc_ExitMode();
    return result;
}

extern "C" INT32 LILY_AudioGetPlayInformation(MCI_PlayInf* info)
{
    const Audio_Selector* player = mmc_GetAudioSelector();
    if (player == nullptr || info == nullptr) { return MCI_ERR_ACTION_NOT_ALLOWED; }
    return player->GetPlayInformation(info);
}

extern "C" INT32 LILY_AudioSetEQ(AUDIO_EQ eq)
{
    // Shifts the presets by one, so mode 0 becomes -1, none, and mode 3 becomes 2. Other file
    // types leave the preset alone and still get 1.
    if (g_lastType == MCI_TYPE_DAF || g_lastType == MCI_TYPE_AAC) { g_eqType = INT16(INT16(eq) - 1); }
    return 1;
}

extern "C" INT16 LILY_GetEqType(void) { return g_eqType; }

// Melodies on the buzzer, played by the device-monitor task: each note and the silence after it
// are one step of the task's timer; the vibrator, when the board has one, runs in the silences.
// The melody repeats after a second's pause until its repetitions are used; then the backlight
// goes back to the levels the power driver was last given, and the requester is told.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "bal.h"
#include "dm_buzzer.h"
#include "dm_buzzer_state.h"
#include "hal_pwm.h"
#include "pmd_m.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kFirstStepTicks = 100;
constexpr UINT32 kRepeatPauseTicks = 16384;   // 1 s
constexpr UINT32 kTicksPer10Ms = 164;
constexpr UINT32 kDoneWaitMs = 100;
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;

struct Song {
    DM_BUZZER_NOTE_T* notes;   // the task's copy; NULL: no melody
    UINT16 count;
    UINT8 repetitionsLeft;
    UINT32 step;               // 2 x note index, + 1 for the silence after it
    void (*done)(void);
};
Song g_song = {};

HANDLE Task() { return bal_GetTaskHandle(BAL_TASK_DEV_MONITOR); }

void Drop()
{
    (void)COS_KillTimerEX(Task(), DM_BUZZER_TIMER_ID);
    if (g_song.notes != nullptr) { (void)COS_Free(g_song.notes); }
    g_song = {};
}

void Finish()
{
    void (*done)(void) = g_song.done;
    Drop();
    hal_BuzzStop();
    for (const PMD_LEVEL_ID_T id : {PMD_LEVEL_LCD, PMD_LEVEL_KEYPAD}) { pmd_SetLevel(id, g_pmdMapAccess.levelInfo[id]); }
    (void)DM_BuzzerVibratingOff();
    (void)COS_Sleep(kDoneWaitMs);
    if (done != nullptr) { done(); }
}

// The next step's timer; one the OS layer refuses ends the melody, which would otherwise stall on
// its note with nobody told.
void Arm(UINT32 ticks)
{
    if (COS_SetTimerEX(Task(), DM_BUZZER_TIMER_ID, 0, ticks)) { return; }
    sxs_fprintf(kErrorTrace, "DM: the melody's step timer was refused, the melody ends");
    Finish();
}

void Step()
{
    if (g_song.notes == nullptr) { return; }
    if (g_song.step == 2u * g_song.count) {
        if (g_song.repetitionsLeft <= 1) {
            Finish();
            return;
        }
        --g_song.repetitionsLeft;
        g_song.step = 0;
        hal_BuzzStop();
        (void)DM_BuzzerVibratingOff();
        Arm(kRepeatPauseTicks);
        return;
    }
    const DM_BUZZER_NOTE_T& n = g_song.notes[g_song.step / 2];
    if (g_song.step % 2 == 0) {
        (void)DM_BuzzerVibratingOff();
        (void)DM_BuzzerPlay(n.octave, n.note, n.volume);
    } else {
        hal_BuzzStop();
        (void)DM_BuzzerVibratingOn();
    }
    ++g_song.step;
    Arm((n.duration != 0 ? n.duration : 1) * kTicksPer10Ms);
}

}  // namespace

extern "C" BOOL DM_BuzzerPlaySong(const DM_BUZZER_NOTE_T* notes, UINT16 count, UINT8 repetitions, void (*done)(void))
{
    if (notes == nullptr || count == 0 || count > DM_BUZZER_SONG_MAX_NOTES) { return FALSE; }
    // The copy goes with the message: the caller's buffer may be gone before the task runs.
    const UINT32 size = sizeof(DM_BUZZER_NOTE_T) * count;
    auto* copy = static_cast<DM_BUZZER_NOTE_T*>(COS_Malloc(size, 0));
    if (copy == nullptr) { return FALSE; }
    std::memcpy(copy, notes, size);
    COS_EVENT ev{.nEventId = DM_EV_BUZZER_SONG, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(copy)),
                 .nParam2 = static_cast<UINT32>(count) | static_cast<UINT32>(repetitions) << 16,
                 .nParam3 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(done))};
    if (!COS_SendEvent(Task(), &ev, COS_WAIT_FOREVER, 0)) {
        (void)COS_Free(copy);
        return FALSE;
    }
    return TRUE;
}

extern "C" void DM_BuzzerSongMsg(const COS_EVENT* ev)
{
    Drop();
    g_song.notes = reinterpret_cast<DM_BUZZER_NOTE_T*>(static_cast<uintptr_t>(ev->nParam1));
    g_song.count = static_cast<UINT16>(ev->nParam2 & 0xFFFFu);
    const UINT8 repetitions = static_cast<UINT8>(ev->nParam2 >> 16);
    g_song.repetitionsLeft = repetitions != 0 ? repetitions : 1;
    g_song.done = reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(ev->nParam3));
    Arm(kFirstStepTicks);
}

extern "C" BOOL DM_BuzzerEventProc(const COS_EVENT* ev)
{
    if (ev->nEventId == DM_EV_BUZZER_SONG) {
        DM_BuzzerSongMsg(ev);
        return TRUE;
    }
    if (ev->nEventId == EV_TIMER && ev->nParam1 == DM_BUZZER_TIMER_ID) {
        Step();
        return TRUE;
    }
    return FALSE;
}

// The speaker's and the microphone's open states. The analog parts settle for a moment after each
// change, which a short busy wait covers; opening an open device or closing a closed one is
// refused, so that a caller sees when another user already holds it.
#include "dm_audio.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
constexpr UINT32 kSettleRounds = 5;
constexpr UINT32 kLoopsPerRound = 600;

struct Devices {
    BOOL micOpen;
    BOOL speakerOpen;
};
Devices g_devices = {};

// Marks `flag` as `open`; FALSE when it already was.
BOOL Switch(BOOL& flag, BOOL open, const char* device)
{
    if (flag == open) {
        sxs_fprintf(kTrace, "DM: %s already %s", device, open ? "open" : "closed");
        return FALSE;
    }
    flag = open;
    Delay_for_audio(kSettleRounds);
    return TRUE;
}

}  // namespace

extern "C" {

void Delay_for_audio(UINT32 rounds)
{
    for (UINT32 r = 0; r < rounds; ++r) {
        for (UINT32 i = 0; i < kLoopsPerRound; ++i) { __asm__ volatile(""); }   // kept by the optimiser
    }
}

BOOL DM_MicOpen(void) { return Switch(g_devices.micOpen, TRUE, "microphone"); }
BOOL DM_MicClose(void) { return Switch(g_devices.micOpen, FALSE, "microphone"); }
BOOL DM_SpeakerOpen(void) { return Switch(g_devices.speakerOpen, TRUE, "speaker"); }
BOOL DM_SpeakerClose(void) { return Switch(g_devices.speakerOpen, FALSE, "speaker"); }
BOOL Mic_open(void) { return DM_MicOpen(); }

}  // extern "C"

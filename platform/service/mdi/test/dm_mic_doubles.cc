// Doubles of the device manager's microphone, call state and busy wait, and of the board's headset
// hook, as the recorder calls them.
#include "dm_audio.h"
#include "hal_clk.h"
#include "dm_mic_doubles.h"

BOOL Speeching = FALSE;

namespace mdi_test {
int g_micOpens = 0;
BOOL g_musicPlaying = FALSE;
}

extern "C" {
BOOL Mic_open(void)
{
    ++mdi_test::g_micOpens;
    return TRUE;
}
void Delay_for_audio(UINT32) {}
BOOL GetIsEarphonePlugIn(void) { return FALSE; }
void DM_SetMusicPlaying(BOOL playing) { mdi_test::g_musicPlaying = playing; }
}

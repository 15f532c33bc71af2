// The device manager's audio state: the current interface and levels, which every audio request
// reads, and whether a call's speech or a player's music runs. In a file of its own, so that a reader of the state
// does not bring the voice service along.
#include "dm_audio_internal.h"

extern "C" {

AUD_ITF_T audioItf = AUD_ITF_RECEIVER;
AUD_LEVEL_T audio_cfg = {4, 1, 0, 0};
BOOL Speeching = FALSE;
HAL_AIF_STREAM_T audioStream = {};

}  // extern "C"

namespace {
BOOL g_musicPlaying = FALSE;
}  // namespace

extern "C" void DM_SetMusicPlaying(BOOL playing) { g_musicPlaying = playing != FALSE ? TRUE : FALSE; }
extern "C" BOOL DM_MusicPlaying(void) { return g_musicPlaying; }

namespace {
// The VoC program scales by the mute words, 1024 passing the signal and 0 muting it: a call is
// heard both ways. The voice service itself opens with both muted and gives these from its
// second frame on.
constexpr INT16 kMuteWordPass = 1024;
}  // namespace

VOIS_AUDIO_CFG_T dm::VoisLevels()
{
    return {audio_cfg.spkLevel, audio_cfg.micLevel, audio_cfg.sideLevel, audio_cfg.toneLevel, kMuteWordPass, kMuteWordPass};
}

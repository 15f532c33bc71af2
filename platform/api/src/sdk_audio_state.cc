#include "sdk_audio_state.h"

#include "sdk_core.h"

sdk::AudioState sdk::g_audio;

// Nothing playing or recording at a start: the previous start's play and its file went with it,
// and the previous application's callbacks with it.
void sdk::StartAudioAfresh() { g_audio = AudioState{}; }

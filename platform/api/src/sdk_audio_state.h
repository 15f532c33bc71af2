// The audio family's state: what is playing and recording, and the application's callbacks.
// Apart from the family's calls so that the SDK's start can clear it without linking them.
#pragma once

#include <cstdint>

#include "api_audio.h"

namespace sdk {

struct AudioState {
    static constexpr int32_t kNoFile = -1;
    bool isPlaying = false;
    bool isRecording = false;
    int32_t fdPlay = kNoFile;
    int32_t recordFd = kNoFile;
    AUDIO_PLAY_CALLBACK_t pPlayCallback = nullptr;
    AUDIO_BUFFER_DATA_CALLBACK_t pCallbackData = nullptr;
    AUDIO_FILE_RECORD_CALLBACK_t pCallbackResult = nullptr;
};

extern AudioState g_audio;

}  // namespace sdk

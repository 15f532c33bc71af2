// Doubles of what the audio driver calls above and beside the chip support: the framework's
// clock votes, the calibration record and the power driver's supplies; without the kernel, its
// mutex (aud_mutex_double.cc).
#pragma once

#include <cstdint>
#include <vector>

#include "calib_m.h"

namespace aud_doubles {
struct Record {
    std::vector<std::uint32_t> audioPlayerVotes;   // CSW_LP_RESOURCE_AUDIO_PLAYER, in order
    int mutexTakes = 0;
    int mutexDepth = 0;
    std::vector<std::pair<std::uint32_t, bool>> pmdPower;
    CALIB_BB_T bb {};
    CALIB_CALIBRATION_T calib {};
};
extern Record g;
void Reset();
}  // namespace aud_doubles

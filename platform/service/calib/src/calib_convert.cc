// Conversions of the baseband record stored by older versions of this layout.
#include <cstring>

#include "calib_m.h"

namespace {
constexpr UINT32 kV2p4SensorGainAOffset = 1842;   // in the baseband record, inside the audio interfaces
constexpr UINT32 kV2p4SensorGainBOffset = 1844;
constexpr UINT32 kV2p5ConvertedInterfaces = 6;
}  // namespace

extern "C" void calib_ConvertStructV2p4(CALIB_BB_T* bb)
{
    const UINT8* bytes = reinterpret_cast<const UINT8*>(bb);
    std::memcpy(&bb->gpadc.sensorGainA, bytes + kV2p4SensorGainAOffset, sizeof bb->gpadc.sensorGainA);
    std::memcpy(&bb->gpadc.sensorGainB, bytes + kV2p4SensorGainBOffset, sizeof bb->gpadc.sensorGainB);
}

extern "C" void calib_ConvertStructV2p5(CALIB_BB_T* bb)
{
    for (UINT32 itf = 0; itf < kV2p5ConvertedInterfaces; ++itf) {
        bb->audio[itf].audioGains.inGainsRecord = bb->audio[itf].audioGains.inGainsCall;
    }
}

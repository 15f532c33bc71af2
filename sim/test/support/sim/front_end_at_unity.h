// Tests of the audio interface alone: the analog front end and the codec set up as the audio
// driver leaves them at 0 dB on the loudspeaker with the microphone on, so that the sink hears the
// interface's samples as they are.
#pragma once

#include <cstdint>

#include "sim/chip.h"
#include "sim/models/misc_models.h"
#include "sim/models/serial_models.h"

namespace sim::test {

inline void OpenFrontEndAtUnity(Chip& chip, std::uint32_t rate = 8000)
{
    ChipCfgModel& cfg = chip.Model<ChipCfgModel>();
    cfg.Write(ChipCfgModel::kAudioPower, 0x137);     // deep, reference, microphone, ADC, DAC, DAC reset
    cfg.Write(ChipCfgModel::kAudioPath, 0x2);        // loudspeaker
    cfg.Write(ChipCfgModel::kSpkCfg, 0x10);          // 0 dB, not muted
    cfg.Write(ChipCfgModel::kMicCfg, 0x18);          // 0 dB, not muted
    IspiModel& abb = chip.Model<IspiModel>();
    const bool family44k = rate % 11025 == 0;
    abb.SetRegister(1, 12, 0);                       // codec processing released
    abb.SetRegister(1, 14, 0x0030);                  // DAC enabled
    abb.SetRegister(1, 297, 0x0AA4);                 // processing enabled
    abb.SetRegister(1, 298, 0xFC00 | 26u << 2);      // DAC volume 0 dB
    abb.SetRegister(1, 299, 0x8001 | 7u << 9);       // ADC volume 0 dB
    abb.SetRegister(1, 21, family44k ? 0xA6BD : 0xB57B);
    abb.SetRegister(1, 301, static_cast<std::uint16_t>((family44k ? 22579200u : 24576000u) / 4 / rate));
}

}  // namespace sim::test

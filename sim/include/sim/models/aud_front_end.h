// The analog front end and the codec as the audio interface's samples meet them: what the
// firmware programmed in the chip configuration's audio registers and the codec's registers
// decides whether a sample is heard and how loud. A powered-down stage, an unselected path, a
// muted amplifier, a held codec or a disabled DAC give silence; the analog and digital gains
// scale the signal in dB; the DAC's rate comes from its divider and the codec PLL's family.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class Chip;

struct AudioStage {
    bool sounds = false;
    double gainDb = 0;
    std::uint32_t rate = 0;   // the converter's sample rate; 0 without a clock
};

// The codec PLL's rate, by the family its SDM2 words select: 22579200 Hz for the 44.1 kHz rates,
// 24576000 Hz otherwise (also before the codec is programmed).
std::uint32_t CodecPllRate(const Chip& chip);
// The speaker side: the DAC and the selected output's amplifier.
AudioStage SpeakerStage(const Chip& chip);
// The microphone side: the selected microphone's amplifier and the ADC.
AudioStage MicrophoneStage(const Chip& chip);
// Samples through a stage: silence when it does not sound, else scaled and saturated (exactly
// the samples at 0 dB).
void ThroughStage(const AudioStage& stage, std::span<std::int16_t> samples);

// The register values the firmware's conversions produce, read back as the gain in dB they stand
// for (the smallest dB that gives the value).
double LoudspeakerGainDb(std::uint32_t value);
double EarGainDb(std::uint32_t value);          // receiver and headphone
double MicrophoneGainDb(std::uint32_t value);
double DacVolumeDb(std::uint32_t value);
double AdcVolumeDb(std::uint32_t value);

}  // namespace sim

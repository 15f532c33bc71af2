/*
 * Turns the chip's audio registers into a rate, a gain and a yes or no to sound for the speaker
 * and microphone paths, then applies such a result to samples. SpeakerStage and MicrophoneStage
 * read the power, path and codec registers afresh on each call and keep no state. A path sounds
 * only when its chain is powered, running and unmuted; otherwise the stage comes back early with
 * just the rate filled in. ThroughStage then silences or scales the samples.
 */
#include "sim/models/aud_front_end.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/chip.h"
#include "sim/models/misc_models.h"
#include "sim/models/serial_models.h"

namespace sim {
namespace {
constexpr std::uint32_t kAbb = 1;
// Power word bits: deep, reference, microphone, auxiliary microphone, ADC, DAC, DAC reset released.
constexpr std::uint32_t kDeep = 1u << 0, kRef = 1u << 1, kMic = 1u << 2, kAuxMic = 1u << 3, kAdc = 1u << 4,
                        kDac = 1u << 5, kDacReset = 1u << 8;
// Selection word bits.
constexpr std::uint32_t kAuxMicSel = 1u << 0, kSpkSel = 1u << 1, kSpkMonoSel = 1u << 2, kRcvSel = 1u << 3,
                        kHeadSel = 1u << 4;
// Used in both the loudspeaker and the microphone configuration words; when it is clear, that path
// is silent.
constexpr std::uint32_t kNoMute = 1u << 4;
// Codec registers.
constexpr std::uint32_t kDspReset = 12, kPowerCtrl = 14, kSdm2High = 21, kDigEn = 297, kDacVolume = 298,
                        kAdcVolume = 299, kDacDiv = 301;
// Only this exact register value counts as held in reset.
constexpr std::uint16_t kDspHeld = 0x8A00;
constexpr std::uint16_t kDacDisabled = 1u << 1;
constexpr std::uint16_t kDspEnabled = 1u << 2;
constexpr std::uint16_t kDacMuted = 0x80;
constexpr std::uint16_t kFamily44k = 0xA6BD;   // SDM2 high word of the 22579200 Hz family
constexpr std::uint32_t kPll44k = 22579200, kPll48k = 24576000;

// The lowest dB the loudspeaker conversion maps to each even value (odd values are never written:
// they read as the even value below).
constexpr std::array<double, 8> kLoudspeakerDb = {0, 5, 14, 18, 20, 22, 23, 24};

bool Has(std::uint32_t word, std::uint32_t bits) { return (word & bits) == bits; }

// The codec's digital side: processing released and enabled.
bool CodecRuns(const IspiModel& abb) { return abb.Register(kAbb, kDspReset) != kDspHeld && (abb.Register(kAbb, kDigEn) & kDspEnabled) != 0; }

// Any value but kFamily44k selects the 48 kHz family.
std::uint32_t CodecPll(const IspiModel& abb) { return abb.Register(kAbb, kSdm2High) == kFamily44k ? kPll44k : kPll48k; }

std::uint32_t DacRate(const IspiModel& abb)
{
    const std::uint32_t div = abb.Register(kAbb, kDacDiv);
    if (div == 0) { return 0; }
    // A divider of 128 gives 44100 or 48000; a remainder is dropped.
    return CodecPll(abb) / 4 / div;
}
}  // namespace

std::uint32_t CodecPllRate(const Chip& chip) { return CodecPll(chip.Model<IspiModel>()); }

double LoudspeakerGainDb(std::uint32_t value) { return kLoudspeakerDb[(value & 0xFu) / 2]; }
double EarGainDb(std::uint32_t value) { return 3.0 * ((value & 0xFu) / 2); }
// The cast to int has to precede the subtraction, which would wrap for unsigned values under 8: 0
// gives -24 dB, 15 gives 21 dB.
double MicrophoneGainDb(std::uint32_t value) { return 3.0 * (static_cast<int>(value & 0xFu) - 8); }
double DacVolumeDb(std::uint32_t value) { return static_cast<double>(value & 31u) - 26; }
double AdcVolumeDb(std::uint32_t value) { return 2.0 * (static_cast<int>(value & 15u) - 1) - 12; }

AudioStage SpeakerStage(const Chip& chip)
{
    const ChipCfgModel& cfg = chip.Model<ChipCfgModel>();
    const IspiModel& abb = chip.Model<IspiModel>();
    AudioStage out;
    out.rate = DacRate(abb);
    const std::uint32_t power = cfg.AudioPower();
    const std::uint16_t volume = abb.Register(kAbb, kDacVolume);
    if (!Has(power, kDeep | kRef | kDac | kDacReset) || !CodecRuns(abb) || (abb.Register(kAbb, kPowerCtrl) & kDacDisabled) ||
        (volume & kDacMuted) || out.rate == 0) {
        return out;
    }
    const std::uint32_t sel = cfg.AudioWord(ChipCfgModel::kAudioPath);
    double analog = 0;
    // The loudspeaker bits win over kHeadSel, and that over kRcvSel. A muted loudspeaker ends in
    // silence rather than falling through to the next output.
    if (sel & (kSpkSel | kSpkMonoSel)) {
        const std::uint32_t spk = cfg.AudioWord(ChipCfgModel::kSpkCfg);
        if ((spk & kNoMute) == 0) { return out; }
        analog = LoudspeakerGainDb(spk);
    } else if (sel & kHeadSel) {
        analog = EarGainDb(cfg.AudioWord(ChipCfgModel::kHeadGain));
    } else if (sel & kRcvSel) {
        analog = EarGainDb(cfg.AudioWord(ChipCfgModel::kRcvGain));
    } else {
        return out;   // no output selected
    }
    out.sounds = true;
    // The shift drops the two low bits and the mask in DacVolumeDb the mute bit: 0x68 becomes 26,
    // which is 0 dB.
    out.gainDb = analog + DacVolumeDb(volume >> 2);
    return out;
}

AudioStage MicrophoneStage(const Chip& chip)
{
    const ChipCfgModel& cfg = chip.Model<ChipCfgModel>();
    const IspiModel& abb = chip.Model<IspiModel>();
    AudioStage in;
    // Capture takes its rate from the DAC divider too.
    in.rate = DacRate(abb);
    const std::uint32_t sel = cfg.AudioWord(ChipCfgModel::kAudioPath);
    const std::uint32_t mic = (sel & kAuxMicSel) ? kAuxMic : kMic;
    const std::uint32_t micCfg = cfg.AudioWord(ChipCfgModel::kMicCfg);
    if (!Has(cfg.AudioPower(), kDeep | kRef | kAdc | mic) || !CodecRuns(abb) || (micCfg & kNoMute) == 0) { return in; }
    in.sounds = true;
    // A micCfg of 0x18 gives 0 dB, and an ADC word of 0x0E00 shifts down to 7, also 0 dB.
    in.gainDb = MicrophoneGainDb(micCfg) + AdcVolumeDb(abb.Register(kAbb, kAdcVolume) >> 9);
    return in;
}

void ThroughStage(const AudioStage& stage, std::span<std::int16_t> samples)
{
    if (!stage.sounds) {
        std::fill(samples.begin(), samples.end(), std::int16_t {0});
        return;
    }
    if (stage.gainDb == 0) { return; }
    const double factor = std::pow(10.0, stage.gainDb / 20);
    for (std::int16_t& s : samples) {
        // Clamping has to precede the cast, as a double outside the 16-bit range has no defined
        // conversion: 20000 at 6 dB becomes 39905 and is held at 32767.
        s = static_cast<std::int16_t>(std::clamp(std::round(s * factor), -32768.0, 32767.0));
    }
}

}  // namespace sim

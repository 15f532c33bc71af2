// The speech program's gains: the input and output algorithm gains in 3 dB steps and the
// digital scale, which follows the codec's output gain.
#include <algorithm>
#include <array>

#include "vpp_speech.h"
#include "vpp_speech_voc.h"

namespace {

using namespace vpp;

constexpr std::array<INT32, 16> kInGains {64, 90, 128, 181, 256, 362, 512, 724, 1024, 1448, 2048, 2896, 4096, 5792, 8192, 11584};
constexpr std::array<INT32, 4> kOutGains {16, 22, 32, 45};
constexpr INT32 kGainInverseScale = 480000;

INT16 Saturate(INT32 v) { return static_cast<INT16>(std::clamp<INT32>(v, -32768, 32767)); }

}  // namespace

extern "C" {

INT32 vpp_SpeechInAlgGainDb2Val(INT32 dB)
{
    if (dB == VPP_SPEECH_GAIN_MUTE_DB) { return 0; }
    return kInGains[static_cast<std::size_t>(std::clamp<INT32>(dB, 0, 45) / 3)];
}

INT32 vpp_SpeechOutAlgGainDb2Val(INT32 dB) { return dB < 10 ? std::clamp<INT32>(dB, 0, 9) / 3 : 3; }

void vpp_SpeechSetInAlgGain(INT32 dB)
{
    const INT32 value = vpp_SpeechInAlgGainDb2Val(dB) / 4;
    if (dB == VPP_SPEECH_GAIN_MUTE_DB) {
        SetWord(kInGain, 0);
        SetWord(kInGainInverse, 0x7FFF);
        return;
    }
    SetWord(kInGain, value);
    SetWord(kInGainInverse, value == 0 ? 0xFFFF : kGainInverseScale / value);
}

void vpp_SpeechSetOutAlgGain(INT32 dB)
{
    const INT32 value = kOutGains[static_cast<std::size_t>(vpp_SpeechOutAlgGainDb2Val(dB))];
    SetWord(kOutGain, value);
    SetWord(kOutGainInverse, kGainInverseScale / value);
    SetWord(kOutGainFixed, 16);
    SetWord(kOutGainFixed + 1, 0x7FFF);
}

void vpp_SpeechSetScaleDigitalGainPara(const CALIB_AUDIO_VOC_DigGain_T* gain, SND_SPK_LEVEL_T)
{
    SetWord(kScale, gain->in_enable);
    SetWord(kScale + 1, gain->out_enable);
    SetWord(kScale + 2, gain->scal_in);
    // Words at their limits saturate rather than wrap into a sign change.
    SetWord(kScale + 3, Saturate((static_cast<INT32>(gain->scal_out) * aud_GetOutAlgGainDb2Val()) >> 14));
}

}  // extern "C"

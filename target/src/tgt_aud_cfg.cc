// The board's six audio interfaces: the codec driver on the receiver, headset and loudspeaker,
// the FM driver on the FM radio, none on Bluetooth and TV.
#include "tgt_aud_cfg.h"

namespace {
constexpr AUD_ITF_CFG_T Codec(AUD_SPK_T spk, AUD_MIC_T mic)
{
    return {aud_CodecQuenlitStreamStart, aud_CodecQuenlitStreamRecord, aud_CodecQuenlitStreamStop,
            aud_CodecQuenlitStreamPause, aud_CodecQuenlitSetup,        aud_CodecQuenlitTone,
            aud_CodecQuenlitTonePause,   aud_CodecQuenlitCalibUpdateValues, 0, spk, AUD_SPEAKER_STEREO, mic};
}
constexpr AUD_ITF_CFG_T kNone = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 0,       AUD_SPK_DISABLE, AUD_SPEAKER_STEREO, AUD_MIC_DISABLE};
constexpr AUD_ITF_CFG_T kFm = {aud_FmStreamStart, aud_FmStreamRecord, aud_FmStreamStop,       aud_FmStreamPause,
                               aud_FmSetup,       aud_FmTone,         aud_FmTonePause,        aud_FmCalibUpdateValues,
                               0,                 AUD_SPK_EAR_PIECE,  AUD_SPEAKER_STEREO,     AUD_MIC_RECEIVER};

constexpr AUD_ITF_CFG_T g_tgtAudCfg[AUD_ITF_QTY] = {
    Codec(AUD_SPK_LOUD_SPEAKER, AUD_MIC_RECEIVER),       // receiver
    Codec(AUD_SPK_EAR_PIECE, AUD_MIC_EAR_PIECE),         // headset
    Codec(AUD_SPK_LOUD_SPEAKER, AUD_MIC_LOUD_SPEAKER),   // loudspeaker
    kNone,                                               // Bluetooth
    kFm,
    kNone,                                               // TV
};
}  // namespace

extern "C" const AUD_ITF_CFG_T* tgt_GetAudConfig(void) { return g_tgtAudCfg; }

// The daemon's own default records. The audio sets are neutral (no gain, no processing): their
// contents belong to the audio and voice drivers, which have none to give yet.
#include "calib_m.h"

extern "C" {

const CALIB_OP_INFO_T g_calibOpInfoDefault = {0, CALIB_METH_DEFAULT};

const CALIB_BB_T g_calibBbDefault = {
    {-16, -316, -216, 0, 30, 15, 8, 0, -200, -100, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {},
    {0, 0},
};

const CALIB_AUDIO_IIR_PARAM_T g_calibIIRDefault = {};
const CALIB_AUD_VOC_T g_calibAudioVoCDefault = {};
const CALIB_AUD_MUSIC_T g_calibAudioMusicDefault = {};

}

// The daemon's copies of the records, working and host.
#pragma once

#include "calib_m.h"

struct CalibRecords {
    CALIB_OP_INFO_T opInfo;
    CALIB_XCV_T xcv;
    CALIB_PA_T pa;
    CALIB_SW_T sw;
    CALIB_BB_T bb;
    CALIB_AUDIO_IIR_PARAM_T iirParam;
};

struct CalibRam {
    CalibRecords working;
    CalibRecords host;
    CALIB_AUD_VOC_T audioVoc;      // working only
    CALIB_AUD_MUSIC_T audioMusic;
};

extern CalibRam g_calibRam;

// The daemon's copies of the records, working and host.
#pragma once

#include <cstdint>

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

// The calibration area through the flash's memory-mapped window. The daemon always uses this
// address, never the shared record's `flash` pointer, which the tool can overwrite.
inline const CALIB_BUFFER_T* calib_Area()
{
    return reinterpret_cast<const CALIB_BUFFER_T*>(static_cast<uintptr_t>(CALIB_FLASH_ADDRESS));
}

// The shared record and the records it points to: working and host copies in RAM.
#include "calib_records_ram.h"

extern "C" {
CALIB_CALIBRATION_T g_calibCalibration = {
    .codeVersion = CALIB_VERSION_NUMBER,
    .paramStatus = CALIB_PARAM_INIT_ERROR,
    .command = CALIB_CMD_NOT_ACCESSIBLE,
    .opInfo = nullptr, .xcv = nullptr, .pa = nullptr, .sw = nullptr, .bb = nullptr,
    .hstOpInfo = nullptr, .hstXcv = nullptr, .hstPa = nullptr, .hstSw = nullptr, .hstBb = nullptr,
    .stubCtx = nullptr, .stubNsftCtx = nullptr, .flash = nullptr,
    .iirParam = nullptr, .hstIIRParam = nullptr, .audio_voc = nullptr, .audio_music = nullptr,
};
}

CalibRam g_calibRam;

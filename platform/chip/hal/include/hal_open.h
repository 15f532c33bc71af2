// Bringing the chip support up, once, between the boot loader and main.
#pragma once

#include "cs_types.h"
#include "hal_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CALIB_CALIBRATION_T CALIB_CALIBRATION_T;

// The calibration data in force, from the calibration daemon's start on (NULL before).
extern CALIB_CALIBRATION_T* g_halCalibration;

void hal_Open(const HAL_CFG_CONFIG_T* halCfg);

#ifdef __cplusplus
}
#endif

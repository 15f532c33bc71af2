// Services of other components that the daemon calls, declared as those components define them.
// Each declaration goes when its component's own header can be included instead.
#pragma once

#include "calib_records.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The RF drivers: their default records, and what they redo when the tool changes them.
const CALIB_XCV_T* rfd_XcvCalibGetDefault(void);
const CALIB_PA_T* rfd_PaCalibGetDefault(void);
const CALIB_SW_T* rfd_SwCalibGetDefault(void);
void rfd_XcvCalibUpdateValues(void);
void rfd_PaCalibUpdateValues(void);
void rfd_SwCalibUpdateValues(void);
void rfd_XcvCalibResetValues(void);
void rfd_PaCalibResetValues(void);
void rfd_SwCalibResetValues(void);

// The physical layer: whether the frame start runs the daemon, and whether the calibration is
// done on site (in a running network), where flash writes go through the write cache.
void pal_SetCalibProcess(BOOL on);
extern BOOL g_Calib_OnSite;

#ifdef __cplusplus
}
#endif

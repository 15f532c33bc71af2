// The power amplifier and antenna switch driver: the timing they add to the windows, and the PA
// profile (464 output-power steps between a band's minimum and maximum, each a ramp DAC value)
// that the calibration tool measures and the transceiver driver reads.
#pragma once

#include "calib_records.h"
#include "cs_types.h"
#include "rfd_defs.h"
#include "tgt_rf_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RFD_PA_PROFILE_QTY 464          // power steps of a band's profile
#define RFD_PA_PROFILE_POINTS 16        // DAC values measured by the profile calibration

// Answers of the profile calibration.
#define RFD_PA_PROF_NEXT 1              // measure at NextDAC and call again
#define RFD_PA_PROF_COMPUTE 3           // all points measured: the next call builds the profile
#define RFD_PA_PROF_DONE 0
#define RFD_PA_PROF_FLAT 240            // the first and last powers are equal
#define RFD_PA_PROF_NOT_RISING 241      // a power below its predecessor's
#define RFD_PA_PROF_HOLE 242            // the curve left a step without a value

void rfd_PaOpen(const PA_CONFIG_T* paConfig);
void rfd_SwOpen(const SW_CONFIG_T* swConfig);
const RFD_PA_PARAMS_T* rfd_PaGetParameters(void);
const RFD_SW_PARAMS_T* rfd_SwGetParameters(void);

// The PA and switch records' built-in values, used when the calibration area holds none.
const CALIB_PA_T* rfd_PaCalibGetDefault(void);
const CALIB_SW_T* rfd_SwCalibGetDefault(void);

void rfd_PaCalibUpdateValues(void);
void rfd_PaCalibResetValues(void);
void rfd_SwCalibUpdateValues(void);
void rfd_SwCalibResetValues(void);

// The profile calibration: its work arrays, one step per frame with the power just measured
// (hundredths of dBm), and the whole computation from powers the tool stored in the host record.
void rfd_PaCalibInit(void);
UINT8 rfd_PaCalibPaProfile(GSM_RFBAND_T band, INT32 PowerMeas, UINT16* NextDAC);
UINT8 rfd_PaCalibfastPaProfile(GSM_RFBAND_T band);

#ifdef __cplusplus
}
#endif

// The RF transceiver driver: start-up, the receive and transmit windows the physical layer
// programs each frame, frequency and crystal trim, sleep, the PCL-to-dBm conversion and the
// calibration tool's hooks. Register writes are 28-bit commands on the RF SPI, queued for a TCU
// event at an exact quarter bit or sent at once.
#pragma once

#include "calib_records.h"
#include "cs_types.h"
#include "rfd_defs.h"
#include "tgt_rf_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

// Set by the physical layer's on-site calibration initialisation: the calibration runs in a live
// network, so the crystal trim follows the frequency tuning and the calibration daemon's flash
// writes go through the write cache. The driver keeps it, below both of its users.
extern BOOL g_Calib_OnSite;

// Start. rfd_XcvReadChipId runs once from the HAL's start and returns the metal id it records.
UINT32 rfd_XcvReadChipId(void);
// Takes the calibration record, derives the crystal trim from it and the stored ageing offset,
// and writes the trim. A NULL configuration is fatal.
void rfd_XcvOpen(INT32 AfcOffset, const XCV_CONFIG_T* xcvConfig);
// The transceiver's start-up list, ramp table and DC calibration, with its clock on.
void rfd_XcvRfInit(void);
void rfd_XcvFrameInit(void);
void rfd_XcvFrameStart(void);
const RFD_XCV_PARAMS_T* rfd_XcvGetParameters(void);

// Windows, at quarter-bit counts of the frame being prepared. rfd_XcvRxOn queues the window's
// register command and its TCU events, clamps the caller's DC offsets of the chosen analog step
// in place, reports the analog step and the digital gain in dB, and returns the gain applied.
// A NULL argument, a band out of range or a window index above 6 is fatal.
UINT8 rfd_XcvRxOn(RFD_WIN_T* Win, INT16 start, INT16* I_Dcoffset, INT16* Q_Dcoffset, UINT8* xcvAnaLevel,
                  UINT8* xcvDigLevel);
void rfd_XcvRxOff(RFD_WIN_T* Win, INT16 stop);
void rfd_XcvTxOn(RFD_WIN_T* Win, INT16 start);
void rfd_XcvTxOff(RFD_WIN_T* Win, INT16 stop);
INT16 rfd_XcvSetRxTxTimeOffset(void);
INT32 rfd_XcvGetAfcOffset(void);

// Frequency: the measured offset (Hz) moves the digital AFC, or the crystal trim on site.
void rfd_XcvFrequencyTuning(INT32 FOf, GSM_RFBAND_T band);
INT16 rfd_XcvGetAfcDacOffset(void);
void rfd_XcvSetAfcDacOffset(INT16 offset);
INT16 rfd_XcvGetCdacOffset(void);
void rfd_XcvSetCdacOffset(INT16 offset);

// Sleep: low power drops the power-down line; power off also parks the crystal's AFC.
void rfd_XcvSleep(RFD_LP_MODE_T mode);
void rfd_XcvWakeUp(void);

// Power: PCL to hundredths of dBm on a channel, and the temperature correction (hundredths of
// dB for transmission, upordown 0; whole dB of insertion loss for reception).
INT16 Pcl2dBm(GSM_RFBAND_T band, UINT16 arfcn, UINT8 pcl);
INT16 PowerOffset(GSM_RFBAND_T band, UINT16 dacvalue, UINT8 upordown);
void rfd_XcvLimitMaxTxPower(BOOL on);
void xcv_SetStableVolt(UINT16 volt);

// Register access outside the frame's queue. The force calls run in a critical section and
// return FALSE, sending nothing, while the RF SPI is busy.
BOOL rfd_XcvRegForceWrite(UINT32 addr, UINT32 data);
BOOL rfd_XcvRegForceRead(UINT32 addr, UINT32* pData);
void rfd_XcvRegForceWriteSingle(UINT32 addr, UINT32 data);
// The debugger's register window: 320 shadow words, bit 31 asks a write of the low 18 bits,
// bit 30 a read into them, served from the idle task's debug hook.
void rfd_RegisterXcvRegCheckFunc(void);
void rfd_XcvRegValueInit(void);
void rfd_XcvRegCheck(void);

// The calibration daemon's check of the calibration record's version, which a frequency tuning
// asks for while no PA offset calibration runs. The daemon is a service above the driver: the
// image hands its check over at the board's start, and without one the check is left out.
typedef void (*RFD_CALIB_VERSION_CHECK_T)(void);
void rfd_RegisterCalibVersionCheck(RFD_CALIB_VERSION_CHECK_T check);

// The transceiver record's built-in values, used when the calibration area holds none.
const CALIB_XCV_T* rfd_XcvCalibGetDefault(void);

// Calibration tool hooks.
void rfd_XcvCalibCalcAfcGain(INT32 FreqOffset, GSM_RFBAND_T band);
void rfd_XcvCalibCalcAfcGainChangeDAC(INT32 FreqOffset, GSM_RFBAND_T band);
void rfd_XcvCalibCalcAfcFreqChangeDAC(INT32 FreqOffset, GSM_RFBAND_T band);
void rfd_XcvCalibSetAfcBound(RFD_AFC_BOUND_T bound);
void rfd_XcvCalibSetAfcBoundChangeDAC(RFD_AFC_BOUND_T bound);
void rfd_XcvCalibSetChangeDAC(void);
UINT8 rfd_XcvCalibXtalFreqOffset(INT32 FOf);
UINT8 rfd_XcvCalibSetILoss(INT8 offset, GSM_RFBAND_T band, UINT16* nextArfcn);
// Forces the ramp values (PA DAC, 10 bits) of the next transmit window's four slots.
void rfd_XcvCalibSetPaRamp(UINT16* dacValue);
void rfd_XcvCalibResetValues(void);
void rfd_XcvCalibUpdateValues(void);

#ifdef __cplusplus
}
#endif

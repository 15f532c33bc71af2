// The transceiver driver's state and the helpers its files share.
#pragma once

#include <array>

#include "calib_area.h"
#include "cs_types.h"
#include "hal_rfspi.h"
#include "rfd_defs.h"
#include "tgt_rf_cfg.h"

extern "C" {

// The words of the window being programmed.
typedef struct {
    UINT32 freqCtrl;
    UINT32 gain;
    UINT32 digAfc;
} XCV_COMMANDS_T;

typedef struct {
    UINT8 analogGain;    // 0-7
    UINT8 digGain;       // digital-gain code: bits 1-6 weigh 1, 2, 4, 6, 12 and 24 dB
    UINT8 totGain;       // dB
} XCV_RX_GAIN_T;

#define RFD_XCV_REG_SHADOW_QTY 320

extern const XCV_CONFIG_T* XCV;
extern CALIB_CALIBRATION_T* g_xcvCalibPtr;
extern UINT32 g_xcvChipId;
extern INT32 g_AfcOffset;
extern INT32 g_CDAC;
extern INT16 g_CdacDelta;
extern UINT16 g_afcDacVal;
extern INT16 rxTxTimeOffset;
extern RFD_LP_MODE_T g_lastSleepMode;
extern XCV_COMMANDS_T g_xcvCmdCtx;
extern BOOL g_xcvCalibSetPaRamp;
extern UINT16 g_xcvCalibPaRampValue[4];
extern BOOL g_xcvCalibPaOffset;
extern BOOL g_XcvRxSdmMode;
extern BOOL g_XcvLimitMaxTxPower;
extern UINT16 g_tempgpadcvalue[5];
extern UINT32 g_dcoffsetflag;
extern UINT16 g_bandwideVal;
extern UINT8 gbw;
extern volatile UINT32* g_rfdXcvRegValue;
extern UINT32 g_rfdXcvRegForceWriteError;
extern UINT32 g_rfdXcvRegForceReadError;
extern BOOL g_xcvRfIniting;


// The 28-bit write command of a register, 4 bytes most significant first; `cmd` gets the bytes.
void xcvBuildSpiCmd(UINT8* cmd, UINT32 address, UINT32 data);
// Reads a register at once; FALSE when the RF SPI could not take the transfer.
BOOL xcvReadReg(UINT32 address, UINT32* output);
// The synthesiser word of a channel into g_xcvCmdCtx.freqCtrl.
void xcvSetArfcn(RFD_RFDIR_T dir, GSM_RFBAND_T band, UINT16 arfcn);
// dB of a digital-gain code.
UINT8 xcvGetDigGain(UINT8 code);

}

// The receive gain tables of the low (850, 900) and high (1800, 1900) bands, by total gain - 15.
extern const std::array<XCV_RX_GAIN_T, 96> AgcTab_EGSM;
extern const std::array<XCV_RX_GAIN_T, 96> AgcTab_DCS;

namespace rfd {

// The calibration record in use: the working copy once the daemon has set it up.
const CALIB_XCV_T& XcvCalib();
const CALIB_PA_T& PaCalib();
// Band and window checks of the physical layer's requests: misuse is fatal.
void CheckBand(GSM_RFBAND_T band, const char* who);
void CheckWindow(const RFD_WIN_T* win, const char* who);
// The crystal trim word (register 0x19).
UINT32 TrimWord();
// Mean of the last chip-temperature readings (0-63).
UINT16 MeanTemperature();
// Slot positions a window covers: 1 + the highest set bit among bits 0-3 of its bitmap.
UINT32 WindowSlotPositions(UINT8 bitmap);
// The PA's ramp shapes into the transceiver's table.
void WriteRampTable();
// Appends a register write to a queued command.
void PushWrite(HAL_RFSPI_CMD_T* cmd, UINT32 addr, UINT32 data);
// The TCU events of the power-down line (set and clear).
UINT8 PdnSetEvent();
UINT8 PdnClrEvent();

}  // namespace rfd

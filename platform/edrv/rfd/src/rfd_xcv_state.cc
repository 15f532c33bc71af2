// The transceiver driver's state and the checks and helpers its files share.
#include "rfd_xcv_state.h"

#include "hal_assert.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

extern "C" {

// Null until rfd_XcvOpen. PdnSetEvent and PdnClrEvent read it without a test, so CheckWindow has
// to run before them.
const XCV_CONFIG_T* XCV = nullptr;
CALIB_CALIBRATION_T* g_xcvCalibPtr = nullptr;
UINT32 g_xcvChipId = 0;
BOOL g_Calib_OnSite = FALSE;
INT32 g_AfcOffset = 0;
INT32 g_CDAC = 0;
INT16 g_CdacDelta = 0;
UINT16 g_afcDacVal = 7168;
INT16 rxTxTimeOffset = 0;
// Starts as power on, so a wake-up with no sleep before it writes no trim.
RFD_LP_MODE_T g_lastSleepMode = RFD_POWER_ON;
XCV_COMMANDS_T g_xcvCmdCtx = {};
BOOL g_xcvCalibSetPaRamp = FALSE;
UINT16 g_xcvCalibPaRampValue[4] = {};
// While TRUE, PowerOffset returns 0; a forced-ramp transmit window sets it and an access burst
// clears it.
BOOL g_xcvCalibPaOffset = FALSE;
// Set by xcvSetArfcn for receive; rfd_XcvRxOn picks its frequency-offset divisor by it, so the
// channel must be set first.
BOOL g_XcvRxSdmMode = FALSE;
BOOL g_XcvLimitMaxTxPower = FALSE;
UINT16 g_tempgpadcvalue[5] = {};
UINT32 g_dcoffsetflag = 0;
UINT16 g_bandwideVal = 0;
UINT8 gbw = 0;   // written from a debugger only
BOOL g_xcvRfIniting = FALSE;

}

namespace rfd {

const CALIB_XCV_T& XcvCalib()
{
    // Both pointers are tested on each call, so callers get a usable record even before
    // rfd_XcvOpen.
    return g_xcvCalibPtr != nullptr && g_xcvCalibPtr->xcv != nullptr ? *g_xcvCalibPtr->xcv : *rfd_XcvCalibGetDefault();
}

const CALIB_PA_T& PaCalib()
{
    return g_xcvCalibPtr != nullptr && g_xcvCalibPtr->pa != nullptr ? *g_xcvCalibPtr->pa : *rfd_PaCalibGetDefault();
}

void CheckBand(GSM_RFBAND_T band, const char* who)
{
    // The unsigned cast makes a negative band fail too.
    if (static_cast<UINT32>(band) >= GSM_BAND_QTY) { hal_DbgAssert("%s: bad band %d", who, static_cast<int>(band)); }
}

void CheckWindow(const RFD_WIN_T* win, const char* who)
{
    if (XCV == nullptr) { hal_DbgAssert("%s: transceiver not open", who); }
    if (win == nullptr) { hal_DbgAssert("%s: no window", who); }
    if (win->winIdx > 6) { hal_DbgAssert("%s: bad window index %d", who, win->winIdx); }
    CheckBand(win->band, who);
}

UINT32 TrimWord()
{
    // The trim fills bits 10-15: a g_CDAC of 30 with a delta of 2 gives 0x8011.
    return (static_cast<UINT32>((g_CDAC + g_CdacDelta) << 10) & 0xFFFFu) | 0x11u;
}

UINT16 MeanTemperature() { return g_tempgpadcvalue[4]; }

void PushWrite(HAL_RFSPI_CMD_T* cmd, UINT32 addr, UINT32 data)
{
    UINT8 bytes[4];
    xcvBuildSpiCmd(bytes, addr, data);
    hal_RfspiPushData(cmd, bytes, sizeof bytes);
}

UINT8 PdnSetEvent() { return static_cast<UINT8>(2 * XCV->PDN + 1); }
UINT8 PdnClrEvent() { return static_cast<UINT8>(2 * XCV->PDN); }

}  // namespace rfd

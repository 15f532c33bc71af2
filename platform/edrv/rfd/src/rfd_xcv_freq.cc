// Frequency: the measured offset corrects the digital AFC, or on site moves the crystal trim; the
// chip temperature is sampled along for the power and gain corrections.
#include "hal_sys.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"

namespace {
constexpr UINT16 kAfcCentre = 7168;
constexpr INT32 kTrimMin = 8;
constexpr INT32 kTrimMax = 63;
constexpr UINT32 kTemperatureEvery = 32;   // calls between two temperature samples
UINT32 g_xcvTuningCalls = 0;
UINT32 g_xcvTempIdx = 0;
RFD_CALIB_VERSION_CHECK_T g_calibVersionCheck = nullptr;

bool LowBand(GSM_RFBAND_T band) { return band == GSM_BAND_GSM850 || band == GSM_BAND_GSM900; }

void SampleTemperature()
{
    const UINT8 reading = hal_SysGetThermal_cal();
    if (reading > 63) { return; }   // no valid reading: keep the history
    g_tempgpadcvalue[g_xcvTempIdx] = reading;
    g_xcvTempIdx = (g_xcvTempIdx + 1) % 4;
    g_tempgpadcvalue[4] = static_cast<UINT16>((g_tempgpadcvalue[0] + g_tempgpadcvalue[1] + g_tempgpadcvalue[2] +
                                               g_tempgpadcvalue[3]) / 4);
}
}  // namespace

extern "C" void rfd_RegisterCalibVersionCheck(RFD_CALIB_VERSION_CHECK_T check) { g_calibVersionCheck = check; }

extern "C" void rfd_XcvFrequencyTuning(INT32 FOf, GSM_RFBAND_T band)
{
    rfd::CheckBand(band, "rfd_XcvFrequencyTuning");
    if (!g_xcvCalibPaOffset && g_calibVersionCheck != nullptr) { g_calibVersionCheck(); }
    const bool onSite = g_Calib_OnSite != FALSE;
    const INT32 trimThreshold = LowBand(band) ? 5000 : 10000;
    if (onSite && (FOf >= trimThreshold || FOf <= -trimThreshold)) {
        g_CdacDelta = static_cast<INT16>(g_CdacDelta + FOf / (LowBand(band) ? 1200 : 2400));
        INT32 total = g_CDAC + g_CdacDelta;
        total = total < kTrimMin ? kTrimMin : total > kTrimMax ? kTrimMax : total;
        g_CdacDelta = static_cast<INT16>(total - g_CDAC);
        if (g_xcvCalibPtr != nullptr && g_xcvCalibPtr->hstXcv != nullptr) { g_xcvCalibPtr->hstXcv->param[0] = total; }
    } else {
        // A gain of 0 (a record the tool has not filled) leaves the AFC where it is.
        const INT32 gain = rfd::XcvCalib().param[5 + band];
        if (gain != 0) { g_afcDacVal = static_cast<UINT16>(g_afcDacVal + static_cast<INT64>(FOf) * 1000 / gain); }
    }
    if (++g_xcvTuningCalls % kTemperatureEvery == 0) { SampleTemperature(); }
}

extern "C" INT16 rfd_XcvGetAfcDacOffset(void) { return static_cast<INT16>(g_afcDacVal - kAfcCentre); }
extern "C" void rfd_XcvSetAfcDacOffset(INT16 offset) { g_afcDacVal = static_cast<UINT16>(offset + kAfcCentre); }
extern "C" INT16 rfd_XcvGetCdacOffset(void) { return g_CdacDelta; }
extern "C" void rfd_XcvSetCdacOffset(INT16 offset) { g_CdacDelta = offset; }

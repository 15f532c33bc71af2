/*
 * Logs window, tuning and ramp calls in g_xcv.calls and answers the driver's queries from the
 * other fields of g_xcv. The on and off calls share Record, which also programs a TCU event;
 * tuning and ramp calls are just logged. Nothing here resets g_xcv, so its state carries over
 * until a test clears it.
 */
#include "xcv_recorder.h"

#include "hal_tcu.h"
#include "rfd_xcv.h"

XcvRecorder g_xcv;

std::vector<XcvCall> XcvRecorder::Of(XcvCall::Kind kind) const
{
    std::vector<XcvCall> out;
    for (const XcvCall& c : calls) {
        if (c.kind == kind) { out.push_back(c); }
    }
    return out;
}

namespace {
void Record(XcvCall::Kind kind, const RFD_WIN_T* win, int date, HAL_TCU_EVENT_ID_T pdn)
{
    // Copies the window, so the log keeps its values even if the caller reuses the structure; win
    // must not be null.
    g_xcv.calls.push_back({kind, *win, date, {}});
    hal_TcuSetEvent(pdn, static_cast<UINT16>(date));
}
}  // namespace

extern "C" {
UINT8 rfd_XcvRxOn(RFD_WIN_T* Win, INT16 start, INT16*, INT16*, UINT8* xcvAnaLevel, UINT8* xcvDigLevel)
{
    Record(XcvCall::RX_ON, Win, start, HAL_TCU_SET_PDN);
    *xcvAnaLevel = g_xcv.anaLevel;
    *xcvDigLevel = g_xcv.digLevel;
    return g_xcv.rxGain;
}
void rfd_XcvRxOff(RFD_WIN_T* Win, INT16 stop) { Record(XcvCall::RX_OFF, Win, stop, HAL_TCU_CLR_PDN); }
void rfd_XcvTxOn(RFD_WIN_T* Win, INT16 start) { Record(XcvCall::TX_ON, Win, start, HAL_TCU_SET_PDN); }
void rfd_XcvTxOff(RFD_WIN_T* Win, INT16 stop) { Record(XcvCall::TX_OFF, Win, stop, HAL_TCU_CLR_PDN); }
INT16 rfd_XcvSetRxTxTimeOffset(void) { return g_xcv.rxTxTimeOffset; }
void rfd_XcvFrameStart(void) { ++g_xcv.frameStarts; }
void rfd_XcvFrequencyTuning(INT32 FOf, GSM_RFBAND_T band)
{
    // Tuning comes without a window, so a zeroed one carries the band.
    RFD_WIN_T w {};
    w.band = band;
    g_xcv.calls.push_back({XcvCall::FREQ_TUNING, w, static_cast<int>(FOf), {}});
}
INT16 rfd_XcvGetAfcDacOffset(void) { return g_xcv.afcDacOffset; }
void rfd_XcvSetAfcDacOffset(INT16 offset) { g_xcv.afcDacOffset = offset; }
INT16 rfd_XcvGetCdacOffset(void) { return g_xcv.cdacOffset; }
void rfd_XcvSetCdacOffset(INT16 offset) { g_xcv.cdacOffset = offset; }
void rfd_XcvLimitMaxTxPower(BOOL on) { g_xcv.limitMaxTxPower = on; }
void rfd_XcvCalibSetPaRamp(UINT16* dacValue)
{
    XcvCall c {XcvCall::PA_RAMP, {}, 0, {}};
    // dacValue must hold at least four entries.
    for (int i = 0; i < 4; ++i) { c.ramp[i] = dacValue[i]; }
    g_xcv.calls.push_back(c);
}
}

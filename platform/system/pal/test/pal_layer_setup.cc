#include "pal_layer_setup.h"

#include <algorithm>

#include "calib_m.h"
#include "hal_sys.h"
#include "pal_context.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

namespace {
CALIB_XCV_T g_xcv, g_hstXcv;
CALIB_PA_T g_pa, g_hstPa;
CALIB_SW_T g_sw, g_hstSw;
CALIB_BB_T g_bb, g_hstBb;
}  // namespace

void UseDefaultCalibration()
{
    g_xcv = g_hstXcv = *rfd_XcvCalibGetDefault();
    g_pa = g_hstPa = *rfd_PaCalibGetDefault();
    g_sw = g_hstSw = *rfd_SwCalibGetDefault();
    g_bb = g_hstBb = g_calibBbDefault;
    g_calibCalibration.xcv = &g_xcv;
    g_calibCalibration.hstXcv = &g_hstXcv;
    g_calibCalibration.pa = &g_pa;
    g_calibCalibration.hstPa = &g_hstPa;
    g_calibCalibration.sw = &g_sw;
    g_calibCalibration.hstSw = &g_hstSw;
    g_calibCalibration.bb = &g_bb;
    g_calibCalibration.hstBb = &g_hstBb;
}

// The profile entry of the burst's power between the band's minimum and maximum (464 steps).
// While the memory clock is high (the RF SPI's channel asks for it) the power takes the chip's
// temperature correction; the temperature reads 0 until frequency tunings have sampled it.
UINT16 CalibratedRamp(GSM_RFBAND_T band, UINT16 arfcn, UINT8 pcl)
{
    const CALIB_PA_PALCUST_T& c = g_pa.palcust;
    const struct { const UINT16* profile; INT16 min, max; } bands[] = {
        {c.profileG850, c.profileDbmMinG850, c.profileDbmMaxG850}, {c.profileG, c.profileDbmMinG, c.profileDbmMaxG},
        {c.profileD, c.profileDbmMinD, c.profileDbmMaxD}, {c.profileP, c.profileDbmMinP, c.profileDbmMaxP},
    };
    const auto& b = bands[band];
    int p = Pcl2dBm(band, arfcn, pcl);
    if (hal_SysDdrIsHighFreq()) { p += PowerOffset(band, 0, 0); }
    const int index = p < b.min ? 0 : (std::min<int>(p, b.max) - b.min) * (CALIB_PA_PROFILE_SIZE - 1) / (b.max - b.min);
    return std::min<UINT16>(b.profile[index], 1023);
}

void OpenRadioDrivers()
{
    static const XCV_CONFIG_T xcvConfig {255, 11};
    (void)rfd_XcvReadChipId();
    rfd_XcvOpen(0, &xcvConfig);
    rfd_PaOpen(nullptr);
    rfd_SwOpen(nullptr);
    g_palCtx.xcv = rfd_XcvGetParameters();
    g_palCtx.pa = rfd_PaGetParameters();
    g_palCtx.sw = rfd_SwGetParameters();
    // With DigRF the bounds start at 0 and take the drivers' own; the PA has no say in reception.
    RFD_WIN_BOUNDS_T& w = g_palCtx.winBounds;
    w = {0, 0, 0, 0};
    for (const RFD_WIN_BOUNDS_T& d : {g_palCtx.xcv->winBounds, g_palCtx.pa->winBounds, g_palCtx.sw->winBounds}) {
        w.txSetup = std::min(w.txSetup, d.txSetup);
        w.txHold = std::max(w.txHold, d.txHold);
    }
    for (const RFD_WIN_BOUNDS_T& d : {g_palCtx.xcv->winBounds, g_palCtx.sw->winBounds}) {
        w.rxSetup = std::min(w.rxSetup, d.rxSetup);
        w.rxHold = std::max(w.rxHold, d.rxHold);
    }
    g_palCtx.Adc2dBmGain = g_palCtx.xcv->digRf.rxAdc2DbmGain;
}

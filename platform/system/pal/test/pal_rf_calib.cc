/*
 * Copies the drivers' and baseband's default calibration into static records, then points both
 * pointers of each pair in the shared record at the same copy, which outlives the call.
 */
#include "pal_rf_calib.h"

#include "calib_m.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

namespace {
CALIB_XCV_T g_xcv;
CALIB_PA_T g_pa;
CALIB_SW_T g_sw;
CALIB_BB_T g_bb;
}  // namespace

void* UseDefaultCalibration()
{
    g_xcv = *rfd_XcvCalibGetDefault();
    g_pa = *rfd_PaCalibGetDefault();
    g_sw = *rfd_SwCalibGetDefault();
    g_bb = g_calibBbDefault;
    CALIB_CALIBRATION_T& c = g_calibCalibration;
    c.xcv = c.hstXcv = &g_xcv;
    c.pa = c.hstPa = &g_pa;
    c.sw = c.hstSw = &g_sw;
    c.bb = c.hstBb = &g_bb;
    return &g_calibCalibration;
}

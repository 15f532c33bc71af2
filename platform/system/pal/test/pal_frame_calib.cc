/*
 * Fills static calibration records with fixed timings and ramp values and points the shared
 * calibration table at them, so that a frame test can predict dates exactly.
 */
#include <cstring>

#include "calib_m.h"
#include "pal_test_calib.h"

namespace {
CALIB_XCV_T g_xcvCalib;
CALIB_BB_T g_bb;
CALIB_PA_T g_pa;
}

void UseTestCalibration()
{
    g_xcvCalib = CALIB_XCV_T {};
    g_bb = CALIB_BB_T {};
    g_pa = CALIB_PA_T {};
    const INT16 times[] = {-16, -316, -216, 0, 30, 15, 8, 0, -200, -100, 4, 0, 1};
    std::memcpy(g_bb.times, times, sizeof times);
    g_xcvCalib.palcust.rxIqTimeOffset = 3;
    g_xcvCalib.palcust.dcoCalTime = -100;
    for (int i = 0; i < CALIB_PA_PROFILE_INTERP_QTY; ++i) { g_pa.palcust.profileInterpG[i] = static_cast<UINT16>(100 + i); }
    g_pa.palcust.profileD[CALIB_PA_PROFILE_SIZE - 1] = 900;
    g_calibCalibration.xcv = &g_xcvCalib;
    g_calibCalibration.bb = &g_bb;
    g_calibCalibration.pa = &g_pa;
}

// Zero after UseTestCalibration; a later value was written through the shared table.
INT16 CalibRxTxTimeOffset() { return g_xcvCalib.palcust.rxTxTimeOffset; }

#include "calib_doubles.h"

#include <cstring>
#include <iterator>

#include "pal_frame.h"
#include "pal_init.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"

namespace calib_doubles {

Record g;
void Reset() { g = Record {}; g_Calib_OnSite = FALSE; }

const CALIB_XCV_T& XcvDefault()
{
    static const CALIB_XCV_T xcv = [] {
        CALIB_XCV_T r {};
        const INT16 times[] = {-90, 24, -155, 0, -170, -10, 0, 7, 2};
        for (unsigned i = 0; i < std::size(times); ++i) { r.times[i] = times[i]; }
        r.param[0] = 32;
        r.palcust.name = DEFAULT_CALIB_XCV_Hx41;
        r.palcust.rxTxTimeOffset = -53;
        return r;
    }();
    return xcv;
}

const CALIB_PA_T& PaDefault()
{
    static const CALIB_PA_T pa = [] {
        CALIB_PA_T r {};
        r.times[0] = 4;
        r.palcust.name = DEFAULT_CALIB_PA_QOZPq37;
        r.palcust.profileG[463] = 650;
        return r;
    }();
    return pa;
}

const CALIB_SW_T& SwDefault()
{
    static const CALIB_SW_T sw = [] {
        CALIB_SW_T r {};
        r.times[0] = -16;
        r.palcust.name = DEFAULT_CALIB_SW_QOZPq37;
        return r;
    }();
    return sw;
}

}  // namespace calib_doubles

using calib_doubles::g;

extern "C" {
BOOL g_Calib_OnSite = FALSE;
const CALIB_XCV_T* rfd_XcvCalibGetDefault(void) { return &calib_doubles::XcvDefault(); }
const CALIB_PA_T* rfd_PaCalibGetDefault(void) { return &calib_doubles::PaDefault(); }
const CALIB_SW_T* rfd_SwCalibGetDefault(void) { return &calib_doubles::SwDefault(); }
void rfd_XcvCalibUpdateValues(void) { ++g.updates; }
void rfd_PaCalibUpdateValues(void) { ++g.updates; }
void rfd_SwCalibUpdateValues(void) { ++g.updates; }
void rfd_XcvCalibResetValues(void) { ++g.resets; }
void rfd_PaCalibResetValues(void) { ++g.resets; }
void rfd_SwCalibResetValues(void) { ++g.resets; }
void pal_SetCalibProcess(BOOL on) { g.calibProcess.push_back(on); }
void VDS_CacheSendFlushEvent(void) { ++g.flushEvents; }

// The factory data's stations: "ST0" to "ST14", passed 0x1234 and performed 0x00F0.
BOOL tgt_SyncSetStationPerformedAndPassedByName(UINT8* name, BOOL bProferm, BOOL bPass)
{
    g.stations.push_back(std::string(reinterpret_cast<const char*>(name)) + " " + std::to_string(bProferm) + " " +
                         std::to_string(bPass));
    return TRUE;
}
INT32 tgt_SyncGetStationName(UINT8 stationid, UINT8* stationNames)
{
    const std::string name = "ST" + std::to_string(stationid);
    std::memset(stationNames, 0, 12);
    std::memcpy(stationNames, name.data(), name.size());
    return 0;
}
INT32 tgt_SyncGetStationPassed(UINT16* passed) { *passed = 0x1234; return 0; }
INT32 tgt_SyncGetStationPerformed(UINT16* performed) { *performed = 0x00F0; return 0; }
}

// The PSRAM's retiming, which the clock tree reaches when the DMA engine's clock is asked for:
// the chip runs without the clock tree's start here, so the memory clock never changes.
extern "C" BOOL memd_AdjustRamClk(UINT32, BOOL) { return TRUE; }

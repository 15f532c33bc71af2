/*
 * Driver calls append their names to the one shared record g, so a test can check their order
 * across drivers, while the parameter getters hand out pointers into that same record. Reset goes
 * before the layer's own calls: it registers the step tables, fills in the transceiver's
 * parameters and points the shared calibration record at the records kept here. ResetPalState
 * separately puts the layer's own globals back.
 */
#include "pal_bcpu_doubles.h"

#include <algorithm>
#include <cstdlib>

#include "calib_m.h"

#include "pal_context.h"
#include "pal_drivers.h"
#include "pal_init.h"
#include "pmd_m.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "sxr_mem.h"

namespace pal_doubles {

Record g;

namespace {
// The calibration daemon's steps: its trace recorded among the calls.
constexpr PAL_CALIB_T kCalibSteps = {
    .daemonProcess = [] {},
    .tracePrint = [] { g.calls.push_back("calib_DaemonTracePrint"); },
};
// The low-power synchroniser: the skips asked, granted as the test says, and the frames it let pass.
constexpr PAL_LPS_T kLps = {
    .open = [](const HAL_LPS_CONFIG_T*) {},
    .invalidateCalib = [] {},
    .allowSkipFrame = [](BOOL, UINT16) {},
    .calibrate = [] {},
    .skipFrame = [](UINT16 frameNb) -> BOOL {
        g.lpsSkips.push_back(frameNb);
        return g.lpsGrantsSkip ? TRUE : FALSE;
    },
    .resumeFrame = [] { ++g.lpsResumes; },
    .getElapsedFrames = []() -> UINT32 { return g.lpsElapsed; },
    .sleep = [] {},
};

CALIB_XCV_T g_calibXcv;
CALIB_BB_T g_calibBb;
}  // namespace

INT16* BbTimes() { return g_calibBb.times; }
INT16* XcvRxTxFreqOffset() { return g_calibXcv.palcust.rxTxFreqOffset; }

void Reset()
{
    // Comes before the record is replaced: g holds the only list of the blocks, so clearing it
    // first would leak them.
    FreeHeapBlocks();
    g = Record {};
    pal_RegisterLps(&kLps);
    pal_RegisterCalib(&kCalibSteps);
    g.xcv = {
        .wakeUpFrameNbr = 0, .pu2VcoEnDelay = 1, .vcoEn2VcoStableDelay = 2,
        .vrfBehaviour = RFD_LDO_BEHAVIOR_DONT_USE,
        .dtxTcoSettings = (1u << 11) | 0x82000040u, .rxOnTcoSettings = (1u << 11) | 0x400u,
        .lowRla = 108, .dcocMode = 2,
        .winBounds = {-184, 0, -192, 24},
        .digRf = {TRUE, 0, 12, 0, 50, 0, 0, 1},
        .txBstMap = {4, 4, 4},
    };
    // Zeroed in place, so pointers from BbTimes and XcvRxTxFreqOffset stay valid, but offsets a
    // test wrote before Reset are lost.
    g_calibXcv = CALIB_XCV_T {};
    g_calibBb = CALIB_BB_T {};
    g_calibCalibration.xcv = &g_calibXcv;
    g_calibCalibration.bb = &g_calibBb;
}

// Matches the whole string, argument included: "rfd_XcvSleep" alone does not count "rfd_XcvSleep
// 1".
int Count(const std::string& call) { return static_cast<int>(std::count(g.calls.begin(), g.calls.end(), call)); }

void FreeHeapBlocks()
{
    for (void* block : g.heapBlocks) { std::free(block); }
    // Emptying the list lets Reset and the fixture's destructor both call this without a double
    // free.
    g.heapBlocks.clear();
}

}  // namespace pal_doubles

using pal_doubles::g;

extern "C" {

// The RF driver's on-site flag, which the layer's on-site initialisation sets.
BOOL g_Calib_OnSite = FALSE;

void rfd_XcvOpen(INT32, const XCV_CONFIG_T*) { g.calls.push_back("rfd_XcvOpen"); }
void rfd_PaOpen(const PA_CONFIG_T*) { g.calls.push_back("rfd_PaOpen"); }
void rfd_SwOpen(const SW_CONFIG_T*) { g.calls.push_back("rfd_SwOpen"); }
const RFD_XCV_PARAMS_T* rfd_XcvGetParameters(void) { return &g.xcv; }
const RFD_PA_PARAMS_T* rfd_PaGetParameters(void) { return &g.pa; }
const RFD_SW_PARAMS_T* rfd_SwGetParameters(void) { return &g.sw; }
void rfd_XcvRfInit(void) { g.calls.push_back("rfd_XcvRfInit"); }
void rfd_XcvFrameInit(void) { g.calls.push_back("rfd_XcvFrameInit"); }
void rfd_XcvSleep(RFD_LP_MODE_T mode) { g.calls.push_back("rfd_XcvSleep " + std::to_string(mode)); }
void rfd_XcvWakeUp(void) { g.calls.push_back("rfd_XcvWakeUp"); }

void sxr_InitJobEventStatus(void) {}

UINT32 pmd_ConfigureRfLowPower(BOOL xcvUseVRF, BOOL xcvLowPowerKeepVRFOn)
{
    g.rfLowPower.emplace_back(xcvUseVRF, xcvLowPowerKeepVRFOn);
    return 0;
}

void* _sxr_HMalloc(u32 size, u8)
{
    // The contents are left uninitialised, and the block stays listed until FreeHeapBlocks, so
    // nothing else may free it.
    void* block = std::malloc(size);
    g.heapBlocks.push_back(block);
    return block;
}


}

void ResetPalState()
{
    g_palCtx = {};
    g_palDebug = {};
    // Set after the clearing above, which would otherwise leave it FALSE.
    g_palDebug.FirstInit = TRUE;
    g_palHandlers = {};
    g_Calib_OnSite = FALSE;
}

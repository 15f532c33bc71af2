// Opening of the layer at HAL open (RF drivers, window bounds, TCU and low-power synchroniser)
// and its initialisations: the one global one, which starts the BCPU, and the repeatable ones
// with which layer 1 restarts its frame machine.
#include <algorithm>

#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "pal_context.h"
#include "pal_drivers_internal.h"
#include "pal_frame.h"
#include "pal_frame_internal.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "pmd_m.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "spc_mailbox.h"

namespace {

constexpr UINT8 kAnalogAdc2dBmGain = 53;
constexpr UINT8 kLpsAccuracy = 16;
constexpr UINT8 kBandMapPcs = 1u << 3;
constexpr UINT8 kTxCtxFree = 255;

RFD_WIN_BOUNDS_T WindowBounds()
{
    const RFD_XCV_PARAMS_T& xcv = *g_palCtx.xcv;
    RFD_WIN_BOUNDS_T b {};
    if (xcv.digRf.used) {
        g_palCtx.Adc2dBmGain = xcv.digRf.rxAdc2DbmGain;
    } else {
        // The baseband's own recording of the analog I/Q needs these margins.
        b = {palBbTime(8), std::max(palBbTime(11), palBbTime(12)), palBbTime(1), palBbTime(4)};
        g_palCtx.Adc2dBmGain = kAnalogAdc2dBmGain;
    }
    const RFD_WIN_BOUNDS_T& x = xcv.winBounds;
    const RFD_WIN_BOUNDS_T& s = g_palCtx.sw->winBounds;
    const RFD_WIN_BOUNDS_T& p = g_palCtx.pa->winBounds;
    b.rxSetup = std::min({b.rxSetup, x.rxSetup, s.rxSetup});
    b.rxHold = std::max({b.rxHold, x.rxHold, s.rxHold});
    b.txSetup = std::min({b.txSetup, x.txSetup, s.txSetup, p.txSetup});
    b.txHold = std::max({b.txHold, x.txHold, s.txHold, p.txHold});
    return b;
}

void OpenLowPowerSynchroniser()
{
    const RFD_XCV_PARAMS_T& xcv = *g_palCtx.xcv;
    const BOOL useVrf = xcv.vrfBehaviour != RFD_LDO_BEHAVIOR_DONT_USE;
    const BOOL keepVrfOn = xcv.vrfBehaviour == RFD_LDO_BEHAVIOR_ALWAYS_HIGH;
    const UINT32 rfPowerCtrl = pmd_ConfigureRfLowPower(useVrf, keepVrfOn);
    const PAL_LPS_T* lps = palLps();
    if (lps == nullptr) { return; }
    // Power-up timings: the delay from power-up to the VCO enable in the low byte, from the
    // VCO enable to a stable VCO in the next.
    const HAL_LPS_CONFIG_T cfg {
        .puTimings = static_cast<UINT32>(xcv.pu2VcoEnDelay) | static_cast<UINT32>(xcv.vcoEn2VcoStableDelay) << 8,
        .puCtrl = rfPowerCtrl,
        .lpsWakeUpFrameNbr = xcv.wakeUpFrameNbr,
        .lpsAccuracy = kLpsAccuracy,
    };
    lps->open(&cfg);
}

void FreeTxContexts()
{
    for (auto& ctx : g_palCtx.TxCtx) { ctx = {kTxCtxFree, 0, kTxCtxFree}; }
}

// What every initialisation resets: the frame machine's state, the mailbox's per-frame halves
// and the traffic channel's services.
void palCommonInit(UINT8 bandMap)
{
    g_palDebug.InitPending = TRUE;
    hal_ComregsXcpuIrqClearCause(HAL_COMREGS_XCPU_IRQ_SLOT_0, 0xFF);
    for (UINT8 slot = 0; slot < SPC_FRAME_SLOT_QTY; ++slot) {
        g_mailbox.pal2spc.win[slot].rx.qty = 0;
        g_mailbox.pal2spc.win[slot].tx.qty = 0;
        g_mailbox.pal2spc.counters[slot] = {};
    }
    FreeTxContexts();
    g_palCtx.NextCounter = {};
    std::fill(std::begin(g_palCtx.NBGain), std::end(g_palCtx.NBGain), 0);
    palWinInit();
    g_palCtx.internalTimeShift = 0;
    g_palFrame.WrapValue = PAL_TCU_WRAP;
    g_palCtx.SetUpTime = PAL_SETUP_TIME;
    g_palCtx.palBcpuSysFreqNext = PAL_BCPU_FREQ_NONE;
    g_palCtx.palBcpuSysFreqCurr = PAL_BCPU_FREQ_NONE;
    g_palFrame.lastStop = 0;
    if (const PAL_LPS_T* lps = palLps(); lps != nullptr) { lps->invalidateCalib(); }

    pal_StopCiphering();
    pal_StopTch();
    pal_SetTchLoop(PAL_OPEN_LOOP);
    pal_SetDtx(FALSE);
    pal_TimeTuningSuspend(FALSE, 0);
    g_palCtx.PcsH_DcsL = (bandMap & kBandMapPcs) ? TRUE : FALSE;
}

}  // namespace

extern "C" void pal_Open(void)
{
    palDebugAtLoad();
    pmd_SetAuxClockStatusHandler(pal_EnableAuxClkCtrl);
    rfd_XcvOpen(0, tgt_GetXcvConfig());
    rfd_PaOpen(tgt_GetPaConfig());
    rfd_SwOpen(tgt_GetSwConfig());
    g_palCtx.xcv = rfd_XcvGetParameters();
    g_palCtx.pa = rfd_PaGetParameters();
    g_palCtx.sw = rfd_SwGetParameters();
    g_palCtx.winBounds = WindowBounds();

    hal_TcuOpen(0);
    hal_TcuSetWrap(PAL_TCU_WRAP);
    OpenLowPowerSynchroniser();
}

extern "C" void pal_Initialisation(PAL_INIT_T type, UINT8 BandMap)
{
    const int globalInits = g_palDebug.FirstInit ? 0 : 1;
    if (type == PAL_INIT_GLOBAL) {
        if (globalInits != 0) { hal_DbgAssert("pal_Initialisation: only one total init supported (%d totals)", globalInits); }
        rfd_XcvRfInit();
        palHwInit();
        if (const PAL_CALIB_T* calib = palCalib(); calib != nullptr) { calib->tracePrint(); }
        palStartBcpu();
        g_palDebug.FirstInit = FALSE;
    } else if (g_palDebug.FirstInit) {
        hal_DbgAssert("pal_Initialisation: A Full init is needed. Total=%d", globalInits);
    }
    if (!g_palDebug.RFEnabled) { hal_DbgAssert("pal_Initialisation: RF Should be enabled now..."); }

    hal_TcuClrEvtRange(0, HAL_TCU_EVENT_SLOT_QTY - 1);
    hal_TcuSetEvtPtr(0);
    rfd_XcvFrameInit();
    switch (type) {
    case PAL_INIT_GLOBAL:
        hal_RfspiFlushFifo();
        break;
    case PAL_INIT_ASYNCHRO:
    case PAL_INIT_ASYNCHRO_WITH_RESETXCV:
    case PAL_INIT_ASYNCHRO_WITH_ONSITE_CALIB:
        // A frame that already started would fire the old frame's events: clear them all, and
        // drop the RF commands queued for it at the next frame start.
        if (hal_FintIrqGetStatus()) { hal_TcuClrAllEvents(); }
        g_palDebug.RfspiFlushFifo = TRUE;
        if (type == PAL_INIT_ASYNCHRO_WITH_ONSITE_CALIB) { g_Calib_OnSite = TRUE; }
        break;
    default:
        break;
    }
    palCommonInit(BandMap);
}

extern "C" void pal_SetGsmCounters(pal_GsmCounters_t* counters)
{
    if (counters == nullptr) { hal_DbgAssert("SetGsmCounters: bad argument."); }
    g_palCtx.NextCounter = {counters->T1, counters->T2, counters->T3};
    g_mailbox.pal2spc.counters[g_palCtx.FrameValid] = {counters->T1, counters->T2, counters->T3};
}

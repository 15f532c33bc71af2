// The mailbox's set-up and the BCPU's start: the RF half of the mailbox from the drivers'
// parameters, then the start handshake, waited for with interrupts masked.
#include <cstring>

#include "bcpu_main.h"
#include "hal_assert.h"
#include "hal_comregs.h"
#include "hal_critical_section.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "pal_context.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "spc_mailbox.h"

namespace {

// The BCPU's stack: the part of its SRAM between the ROM program's variables and the BCPU
// globals, which start with its error words and the two start words the ROM reads.
constexpr UINT32 kBcpuStackBottom = 0xA1985640u;
constexpr UINT32 kBcpuGlobalsStart = 0xA1986640u;
constexpr UINT32 kBcpuStackFill = 0xCAFEBEEFu;   // shows how deep the stack ever went
static_assert(kBcpuGlobalsStart <= HX_BB_SRAM_BASE + HX_BB_SRAM_SIZE && kBcpuStackBottom >= HX_BB_SRAM_BASE);

constexpr UINT32 kHandshakeTicks = 511;            // of the 16384 Hz up-time: about 31 ms
constexpr HAL_COMREGS_IRQ_STATUS_T kAllCauses = 15;

void ClearAndMaskCauses()
{
    for (auto slot : {HAL_COMREGS_XCPU_IRQ_SLOT_0, HAL_COMREGS_XCPU_IRQ_SLOT_1}) {
        hal_ComregsXcpuIrqClearCause(slot, kAllCauses);
        hal_ComregsClrMask(slot, kAllCauses);
    }
}

UINT8 AsFlag(UINT32 value) { return value != 0 ? 1 : 0; }

}  // namespace

void palHwInit(void)
{
    std::memset(&g_mailbox, 0, sizeof g_mailbox);
    g_palCtx.palModeIsGprs = FALSE;
    (void)hal_SwRequestClk(kPalClockVoter, HAL_SYS_FREQ_104M);
    g_palDebug.RFEnabled = TRUE;
    hal_ComregsSetSnapCfg(TRUE);

    const RFD_XCV_PARAMS_T& xcv = *g_palCtx.xcv;
    pal_low_rla_var = xcv.lowRla;
    auto& rf = g_mailbox.pal2spc.rf;
    rf.rxOnTcoSettings = xcv.rxOnTcoSettings | g_palCtx.pa->rxOnTcoSettings | g_palCtx.sw->rxOnTcoSettings;
    rf.dtxTcoSettings = xcv.dtxTcoSettings | g_palCtx.pa->dtxTcoSettings | g_palCtx.sw->dtxTcoSettings;
    rf.digrfEnable = AsFlag(xcv.digRf.used);
    rf.digrfRxRate = AsFlag(xcv.digRf.rxRate);
    rf.digrfRxSampleWidth = xcv.digRf.rxSampleWidth;
    rf.digrfRxSampleAlign = AsFlag(xcv.digRf.rxSampleAlign);
    rf.digrfRxClkPol = AsFlag(xcv.digRf.rxClkPol);
    rf.digrfTxMode = AsFlag(xcv.digRf.txMode);
    rf.digrfTxClkPol = AsFlag(xcv.digRf.txClkPol);
    rf.txBstMap = {xcv.txBstMap.preamble, xcv.txBstMap.guardStart, xcv.txBstMap.postamble};
    rf.dcoCalEnable = xcv.dcocMode;

    // Twice: a cause the BCPU raised while the first pass ran is gone too.
    ClearAndMaskCauses();
    ClearAndMaskCauses();
}

void palStartBcpu(void)
{
    for (UINT32 addr = kBcpuStackBottom; addr < kBcpuGlobalsStart; addr += 4) { HX_FIXED_WORD(addr) = kBcpuStackFill; }
    pal_EnableSaic(FALSE);
    hal_SysSetBBClock(HAL_SYS_FREQ_78M);

    volatile UINT32& handshake = g_mailbox.spc2pal.debug[0];
    handshake = SPC_START_WORD;
    hal_SysStartBcpu(reinterpret_cast<VOID*>(reinterpret_cast<uintptr_t>(&bcpu_main)),
                     reinterpret_cast<VOID*>(static_cast<uintptr_t>(kBcpuGlobalsStart)));
    UINT32 waited = 0;
    {
        CriticalSection masked;   // nothing may run on the XCPU before the BCPU is up
        const UINT32 start = hal_TimGetUpTime();
        while (handshake == SPC_START_WORD) {
            waited = hal_TimGetUpTime() - start;
            if (waited > kHandshakeTicks) {
                hal_DbgAssert("palStartBcpu: Deadlock in CPUs handshake (counter = %d).", static_cast<int>(waited));
            }
        }
    }
    const UINT32 answer = handshake;
    if (answer != SPC_STARTED_WORD) {
        hal_DbgAssert("palStartBcpu: BCPU did not respond properly (debug info: %d) %08x %08x.", static_cast<int>(waited),
                      answer, SPC_STARTED_WORD);
    }
    handshake = 0;
    g_TriBandSearchSuppor = 0;
}

// The processing of monitoring, SCH and FCCH captures: the signal processing's measurement or
// search over the capture, its result into the mailbox.
#include "spc_window.h"

#include <algorithm>

#include "spal_ifc.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spp_coding.h"
#include "spp_equalize.h"
#include "tcu.h"

namespace {

// The SCH is reported from the burst's nominal start: the capture opens 48 quarter symbols early.
constexpr INT16 kSchCaptureLead = 48;
UINT32 g_spcSchWork[SPP_DECODE_WORK_WORDS];

SPC_MBOX_WIN_SPC_TO_PAL_T& ResultSlot() { return g_mailbox.spc2pal.win[g_spcCtxStruct.currentSnap % SPC_FRAME_SLOT_QTY]; }

}  // namespace

extern "C" void spc_MonitoringProcess(UINT8 index, UINT8 winIdx)
{
    UINT8& power = ResultSlot().rx.monRes[winIdx % sizeof ResultSlot().rx.monRes];
    power = spp_GetMonPower(&g_spcStaticBufTab[index * SPC_MON_WIN_SYMBOLS], nullptr);
}

extern "C" void spc_SchProcess(void)
{
    SPP_SCH_RESULT_T& r = g_spcCtxStruct.SCH_Result;
    SPC_MBOX_SCH_RESULT_T& sch = g_mailbox.spc2pal.statWin.rx.sch[0];
    const BOOL good = spp_EqualizeDecodeSch(g_spcStaticBufTab, g_spcSchWork, &r);
    if (good) {
        for (UINT32 i = 0; i < 4; ++i) { sch.data[i] = r.Data[i]; }
    }
    sch.valid = good ? 1 : 0;
    sch.tof = static_cast<INT8>(r.TOf - kSchCaptureLead);
    sch.fof = r.FOf;
    sch.snr = static_cast<UINT16>(std::max<INT16>(r.Snr, 0));
    sch.power = static_cast<UINT8>(r.Pwr);
    spc_RaiseToXcpu(MBOX_DSP_SCH_DECODING_COMPLETE);
}

extern "C" void spc_FcchProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    const BOOL init = c.FcchInit ? TRUE : FALSE;
    if (init) {
        c.FcchInit = 0;
        c.FcchFound = 0;
    }
    if (c.FcchFound) { return; }   // found or given up: the halves still in flight are ignored
    const BOOL idle = c.DedicatedActive ? FALSE : TRUE;
    UINT8 outcome = SPP_FCCH_CONTINUE;
    if (c.FchSearchMode == SPC_FCCH_SEARCH_FILTER) {
        outcome = spp_SearchFcchFilter(g_spcStaticBufTab, init, idle, &c.FCCH_Result);
    } else {
        outcome = spp_SearchFcch(g_spcStaticBufTab, init, idle, c.FchSearchMode == SPC_FCCH_SEARCH_DELAY4 ? TRUE : FALSE,
                                 &c.FCCH_Result);
    }
    if (outcome == SPP_FCCH_CONTINUE) { return; }
    c.FcchFound = 1;
    // A frame start already pending with windows of its own has reprogrammed the capture.
    const bool framePending = (c.bcpuIrqCause & SPC_CAUSE_FRAME) != 0 &&
                              g_mailbox.pal2spc.win[hwp_bcpuComregs->snapshot % SPC_FRAME_SLOT_QTY].rx.qty != 0;
    if (!framePending) {
        spal_IfcDisableRf();
        if (c.xcvPdnEnable == 1) { hwp_tcu->tcoClr = g_mailbox.pal2spc.rf.rxOnTcoSettings; }
    }
    if (outcome == SPP_FCCH_FOUND) {
        SPC_MBOX_FCCH_RESULT_T& fcch = g_mailbox.spc2pal.statWin.rx.fcch;
        fcch.fof = static_cast<UINT16>(c.FCCH_Result.FOf);
        fcch.tof = static_cast<INT16>(c.FCCH_Result.TOf - c.FcchPreOpening);
        fcch.valid = 1;
    }
}

// The receive dispatch: one captured window (or normal-burst slot) per call, in date order; the
// frame is over once every window of the frame was processed.
#include "bcpu_ctrl.h"
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_internal.h"
#include "spc_mailbox.h"
#include "spc_sched.h"
#include "spc_window.h"

extern "C" void spc_RxProcess(void)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    if (c.FcchActive) {
        spc_FcchProcess();
        return;
    }
    const SPC_MBOX_WIN_PAL_TO_SPC_T& win = g_mailbox.pal2spc.win[c.currentSnap % SPC_FRAME_SLOT_QTY];
    const UINT8 type = c.sched_rx_count < SPC_RX_WIN_QTY ? win.rx.rxTypeWin[c.sched_rx_count] : 0;
    switch (type) {
    case SPC_WIN_MONIT:
    case SPC_WIN_INTRF:
        // An interference window is a monitoring-sized capture on an idle slot of the serving
        // carrier: its power is the slot's interference level, reported in its window's place.
        spc_MonitoringProcess(c.sched_rx_count, win.rx.monWinIdx[c.sched_rx_count]);
        spc_Increment(c.sched_rx_count);
        break;
    case SPC_WIN_SCH:
        spc_SchProcess();
        spc_Increment(c.sched_rx_count);
        break;
    case SPC_WIN_NBURST:
        spc_NBurstProcess();
        spc_Increment(c.sched_slot_count);
        if (c.sched_slot_count >= c.sched_rx_slot_nb) {
            c.sched_slot_count = 0;
            spc_Increment(c.sched_rx_count);
        }
        break;
    default:
        // An FCCH search behind other windows of its frame starts when they are processed.
        if (c.FcchSet) {
            c.FcchSet = 0;
            c.FcchActive = 1;
        }
        spc_FcchProcess();
        break;
    }
    if (c.sched_rx_count >= c.rxQty) {
        c.frame_over = 1;
        if (!c.FcchActive) { spc_RaiseToXcpu(MBOX_DSP_TASK_COMPLETE); }
    }
}

/*
 * Each idle pass drains the receive FIFO, then advances the DMA pump under a critical section, and
 * returns TRUE while enabled output is pending.
 */
#include "hal_critical_section.h"
#include "hal_trace_channel.h"
#include "hal_trace_rx.h"

extern "C" BOOL hal_HstTraceIdleCheck(void)
{
    const HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    if (!ctx.opened) { return FALSE; }
    hal_TraceRxPoll(ctx.rxEnabled);
    CriticalSection cs;
    hal_TraceDualChannelMaintain();
    const bool pending = !hal_TraceChannelIsEmpty(&ctx.data[0]) || !hal_TraceChannelIsEmpty(&ctx.data[1]);
    return ctx.txEnabled && pending ? TRUE : FALSE;
}

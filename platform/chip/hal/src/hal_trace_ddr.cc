// The trace buffers follow the memory clock: PSRAM only while it runs high, the internal SRAM
// buffer otherwise. The clock may not go low while the PSRAM buffer still has bytes to send.
#include "hal_critical_section.h"
#include "hal_trace_channel.h"
#include "ifc.h"

extern "C" BOOL hal_TraceDualSetDdrEnabled(BOOL enabled)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    CriticalSection cs;
    if (!ctx.opened) { return TRUE; }
    if (!enabled && ctx.channel != HAL_TRACE_NO_CHANNEL && hwp_ifc->std[ctx.channel].tc != 0) { return FALSE; }
    HAL_TRACE_DATA_CHANNEL_T& psram = ctx.data[HAL_TRACE_BUFFER_PSRAM];
    HAL_TRACE_DATA_CHANNEL_T& isram = ctx.data[HAL_TRACE_BUFFER_ISRAM];
    if (!ctx.txEnabled) {
        // Nobody sends: what waits for a fetch is dropped rather than holding the memory clock
        // high for readers that may never come.
        ctx.prefData = enabled ? HAL_TRACE_BUFFER_PSRAM : HAL_TRACE_BUFFER_ISRAM;
        if (ctx.currData != ctx.prefData) {
            hal_TraceChannelReset(&psram, HAL_TRACE_NO_CHANNEL);
            hal_TraceChannelReset(&isram, HAL_TRACE_NO_CHANNEL);
            ctx.currData = ctx.prefData;
        }
        return TRUE;
    }
    if (enabled) {
        ctx.prefData = HAL_TRACE_BUFFER_PSRAM;   // the pump moves over once the SRAM buffer drains
        return TRUE;
    }
    // Records that went into the PSRAM buffer while the SRAM one drained must reach the host too:
    // the clock stays high until they have.
    hal_TraceDualChannelMaintain();
    if (!hal_TraceChannelIsEmpty(&psram)) { return FALSE; }
    hal_TraceChannelReset(&psram, HAL_TRACE_NO_CHANNEL);
    if (ctx.currData == HAL_TRACE_BUFFER_PSRAM) {
        isram.channel = ctx.channel;
        ctx.currData = HAL_TRACE_BUFFER_ISRAM;
    }
    ctx.prefData = HAL_TRACE_BUFFER_ISRAM;
    hal_TraceDualChannelMaintain();
    return TRUE;
}

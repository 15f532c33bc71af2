// Switching the host trace link's directions, waiting for its output, and reading the output
// out while the UART is not sending it.
#include <algorithm>
#include <cstring>

#include "debug_uart.h"
#include "hal_critical_section.h"
#include "hal_timers.h"
#include "hal_trace_channel.h"

UINT32 g_halHostTracePort = HAL_HOST_TRACE_PORT_UART;

extern "C" void hal_HstTraceSetFnStamp(UINT32* fn)
{
    CriticalSection cs;
    g_halTraceDualCtx.stampExt = fn;
}

extern "C" void hal_TraceDualSetFnStamp(UINT32* fn) { hal_HstTraceSetFnStamp(fn); }

extern "C" void hal_HstTraceSetTxEnabled(BOOL enabled)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    CriticalSection cs;
    enabled = enabled ? TRUE : FALSE;
    if (enabled == ctx.txEnabled) { return; }
    ctx.txEnabled = enabled;
    if (!ctx.opened) { return; }
    if (enabled) {
        ctx.data[ctx.currData].channel = ctx.channel;
    } else {
        hal_TraceDualChannelStop();
    }
    hal_TraceDualChannelMaintain();
}

extern "C" void hal_HstTraceSetRxEnabled(BOOL enabled) { g_halTraceDualCtx.rxEnabled = enabled ? TRUE : FALSE; }
extern "C" void hal_TraceDualSetRxEnabled(BOOL enabled) { hal_HstTraceSetRxEnabled(enabled); }

namespace {
bool BothEmpty()
{
    CriticalSection cs;
    hal_TraceDualChannelMaintain();
    return hal_TraceChannelIsEmpty(&g_halTraceDualCtx.data[0]) && hal_TraceChannelIsEmpty(&g_halTraceDualCtx.data[1]);
}
}  // namespace

// Checks once a tick: the DMA moves several bytes a tick on its own, and the pump only has to
// follow it to start the next stretch.
extern "C" BOOL hal_HstTraceTxFlush(UINT32 timeout)
{
    const HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    if (!ctx.txEnabled || !ctx.opened || (hwp_debugUart->ctrl & DEBUG_UART_CTRL_ENABLE) == 0) { return FALSE; }
    const UINT32 start = hal_TimGetUpTime();
    for (;;) {
        if (BothEmpty()) { return TRUE; }
        if (hal_TimGetUpTime() - start >= timeout) { return FALSE; }
        hal_TimDelay(1);
    }
}

extern "C" UINT16 hal_TraceDualFetch(UINT8* dst, UINT16 max)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    CriticalSection cs;
    if (ctx.txEnabled || !ctx.opened) { return 0; }
    UINT16 copied = 0;
    while (copied < max) {
        hal_TraceDualChannelMaintain();   // moves to the preferred buffer once this one is read out
        HAL_TRACE_DATA_CHANNEL_T& ch = ctx.data[ctx.currData];
        const UINT32 end = hal_TraceChannelReadEnd(&ch);
        const UINT32 n = std::min<UINT32>(end - ch.ridx, max - copied);
        if (n == 0) { break; }
        std::memcpy(dst + copied, ch.buffer + ch.ridx, n);
        ch.ridx += n;
        ch.rcount += n;
        ch.ifcEndIdx = ch.ridx;
        copied = static_cast<UINT16>(copied + n);
    }
    return copied;
}

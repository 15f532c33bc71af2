// Opening the host trace link: the two ring buffers, the debug UART and its DMA channel.
#include "debug_uart.h"
#include "hal_assert.h"
#include "hal_ifc.h"
#include "hal_trace_channel.h"
#include "hal_wait.h"
#include "hx41_ram_layout.h"
#include "ifc.h"

HAL_TRACE_DUALRAM_CTX_T g_halTraceDualCtx;

namespace {

// Line settings of the link; the values are the chip's, their meaning is not ours to decode.
constexpr UINT32 kUartDivider = 2759;
constexpr UINT32 kUartTriggers = 10;
constexpr UINT32 kUartCtrl = 0x15203;
constexpr UINT32 kLineDrainTicks = 32;

UINT8* At(UINT32 address) { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(address)); }

// The DMA channel the link keeps for its lifetime; without one the link stays silent.
UINT8 TakeDmaChannel()
{
    const UINT8 c = hal_IfcGetChannel(HAL_IFC_DEBUG_UART_TX, HAL_IFC_SIZE_8_MODE_MANUAL);
    return c == HAL_UNKNOWN_CHANNEL ? HAL_TRACE_NO_CHANNEL : c;
}

}  // namespace

// On the chip the link's context is zero at every start. The host build keeps it across the
// chips of one process, so every open starts afresh: the UART is only disabled after a reset.
extern "C" void hal_TraceDualOpen(void)
{
    if (hwp_debugUart->ctrl & DEBUG_UART_CTRL_ENABLE) { hal_DbgAssert("Host trace already open"); }
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    ctx = HAL_TRACE_DUALRAM_CTX_T{};
    ctx.inited = TRUE;
    ctx.channel = HAL_TRACE_NO_CHANNEL;
    ctx.txEnabled = TRUE;
    ctx.rxEnabled = TRUE;
    ctx.data[HAL_TRACE_BUFFER_PSRAM].buffer = At(HX_HAL_TRACE_PSRAM_BUFFER);
    ctx.data[HAL_TRACE_BUFFER_PSRAM].size = HX_HAL_TRACE_PSRAM_SIZE;
    ctx.data[HAL_TRACE_BUFFER_ISRAM].buffer = At(HX_HAL_TRACE_ISRAM_BUFFER);
    ctx.data[HAL_TRACE_BUFFER_ISRAM].size = HX_HAL_TRACE_ISRAM_SIZE;
    ctx.prefData = ctx.currData = HAL_TRACE_BUFFER_PSRAM;
    ctx.stamp = 0xFFFFFFFFu;
    for (HAL_TRACE_DATA_CHANNEL_T& ch : ctx.data) { hal_TraceChannelReset(&ch, HAL_TRACE_NO_CHANNEL); }

    hwp_debugUart->divider = kUartDivider;
    hwp_debugUart->triggers = kUartTriggers;
    hwp_debugUart->ctrl = kUartCtrl;
    // What was on the line goes first: a FIFO's worth, within 2 ms at any rate the link uses.
    hal_WaitOrDie("debug UART status: transmitter idle", kLineDrainTicks,
                  [] { return (hwp_debugUart->status & DEBUG_UART_STATUS_TX_ACTIVE) == 0; });

    ctx.channel = TakeDmaChannel();
    ctx.data[ctx.currData].channel = ctx.channel;
    ctx.opened = TRUE;
}

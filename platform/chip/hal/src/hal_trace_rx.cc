// The host's command frames: 0xAD, 0x00, n (1 to 60), the flow id, n - 1 data bytes and the XOR
// of the n bytes. A frame with a bad second byte, length or checksum is dropped and counted; the
// receiver then waits for the next 0xAD.
#include "debug_uart.h"
#include "hal_host_trace.h"

HAL_TRACE_RX_CTX_T g_halTraceRxCtx;

namespace {

constexpr UINT8 kWaitStart = 0;
constexpr UINT8 kWaitZero = 1;
constexpr UINT8 kWaitLength = 2;
constexpr UINT8 kFirstByte = 3;

void Drop(HAL_TRACE_RX_CTX_T& rx)
{
    ++rx.dropped;
    rx.len = kWaitStart;
}

void Receive(HAL_TRACE_RX_CTX_T& rx, UINT8 byte)
{
    switch (rx.len) {
    case kWaitStart:
        if (byte == HAL_HOST_FRAME_START) { rx.len = kWaitZero; }
        return;
    case kWaitZero:
        if (byte == 0) { rx.len = kWaitLength; } else { Drop(rx); }
        return;
    case kWaitLength:
        // n counts the flow id, so 0 would hand the processor a length of -1.
        if (byte == 0 || byte > HAL_HOST_RX_MAX) { Drop(rx); return; }
        rx.frameLen = byte;
        rx.crc = 0;
        rx.len = kFirstByte;
        return;
    default:
        break;
    }
    const UINT32 index = rx.len - kFirstByte;
    if (index < rx.frameLen) {
        rx.buffer[index] = byte;
        rx.crc ^= byte;
        ++rx.len;
        return;
    }
    if (byte != rx.crc) { Drop(rx); return; }
    rx.len = kWaitStart;
    if (rx.proc != nullptr) { rx.proc(rx.buffer[0], rx.buffer + 1, static_cast<UINT16>(rx.frameLen - 1)); }
}

}  // namespace

extern "C" void hal_hstTraceSetRxProc(HAL_TRACE_RX_PROC_T proc)
{
    g_halTraceRxCtx.proc = proc;
}

void hal_TraceRxPoll(BOOL deliver)
{
    HAL_TRACE_RX_CTX_T& rx = g_halTraceRxCtx;
    for (UINT32 level = hwp_debugUart->status & DEBUG_UART_STATUS_RX_LEVEL; level != 0; --level) {
        const auto byte = static_cast<UINT8>(hwp_debugUart->data);
        if (deliver) { Receive(rx, byte); }
    }
}

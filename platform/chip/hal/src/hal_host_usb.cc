// The USB host monitor's transfers: replies to the queued reads and event frames go out on the
// IN endpoint, one buffer while the other fills; received data is decoded as it comes. When the
// host switches the trace port to USB, the trace link's frames fill the room the replies leave.
#include <algorithm>
#include <cstring>

#include "hal_dbg_pxts.h"
#include "hal_host_frame.h"
#include "hal_host_mem.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hal_trace_channel.h"
#include "hx41_map.h"
#include "hx41_ram_layout.h"

static_assert(sizeof(HAL_HOST_USB_MONITOR_CTX_T) <= HX_HAL_HOST_USB_CONTEXT_SIZE);
HAL_HOST_USB_MONITOR_CTX_T& g_halHostUsbContext =
    *reinterpret_cast<HAL_HOST_USB_MONITOR_CTX_T*>(static_cast<uintptr_t>(HX_HAL_HOST_USB_CONTEXT));
HAL_HOST_USB_MONITOR_VAR_T g_halHostUsbVar;

namespace {

constexpr UINT8 kEpIn = 0x81;
constexpr UINT8 kEpOut = 0x01;
constexpr UINT32 kReplyOverhead = 6;     // header, request id, check byte
constexpr UINT32 kEventWaitTicks = 8191;
constexpr UINT16 kEventTimeoutPulse = 0x2F59;

const HAL_HOST_USB_TRANSPORT_T* g_transport = nullptr;
bool g_outArmed = false;    // a reception into BufferOut is under way (polling transports)

// The trace on USB: the UART's transmission is off while the monitor takes the stream, and comes
// back as it was. The host reads trace frames and the monitor's frames from one stream, so a
// frame cut at the end of a buffer is finished first in the next, before anything else.
bool g_traceOnUsb = false;
bool g_uartTxWasOn = false;
UINT32 g_traceOwed = 0;     // bytes of a cut trace frame still to send

// The next reception lands after what is kept of a cut frame, in whole packets.
void ArmReception()
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    UINT32 room = (HAL_HOST_USB_BUFFER_OUT_SIZE - UINT32{v.DataSize}) & ~63u;
    if (room == 0) {
        v.DataSize = 0;   // a frame that never fits: dropped
        room = HAL_HOST_USB_BUFFER_OUT_SIZE;
    }
    g_outArmed = g_transport->recv(kEpOut, g_halHostUsbContext.BufferOut + v.DataSize, static_cast<UINT16>(room), 0) >= 0;
}

bool InEndpointIdle()
{
    if (!g_halHostUsbVar.InBusy) { return true; }
    if (g_transport != nullptr && g_transport->transferDone(kEpIn)) { g_halHostUsbVar.InBusy = FALSE; }
    return !g_halHostUsbVar.InBusy;
}

bool StartSend(UINT8* data, UINT16 size)
{
    if (g_transport == nullptr || g_transport->send(kEpIn, data, size, 0) < 0) { return false; }
    g_halHostUsbVar.InBusy = TRUE;
    return true;
}

// Appends the reply to the oldest queued read; false when it does not fit the current buffer.
bool AppendReply()
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    const HAL_HOST_USB_FIFO_T& read = g_halHostUsbContext.Fifo[v.ReadPt % HAL_HOST_USB_FIFO_SIZE];
    if (read.Size + kReplyOverhead > HAL_HOST_USB_BUFFER_IN_SIZE - UINT32{v.PositionBufferIn}) { return false; }
    UINT8* out = g_halHostUsbContext.BufferIn[v.CurrentBufferIn] + v.PositionBufferIn;
    const UINT32 length = read.Size + 2u;
    out[0] = HAL_HOST_FRAME_START;
    out[1] = static_cast<UINT8>(length >> 8);
    out[2] = static_cast<UINT8>(length);
    out[3] = HAL_HOST_FLOW_USB_MONITOR;
    out[4] = read.Rid;
    // Through the uncached view, so the host sees memory as it is, not a stale cache line.
    const UINT32 source = HX_InMemorySegment(read.Addr) ? HX_Uncached(read.Addr) : read.Addr;
    hal_HostMemCopy(out + 5, reinterpret_cast<const void*>(static_cast<uintptr_t>(source)), read.Size);
    UINT8 check = read.Rid;
    for (UINT32 i = 0; i < read.Size; ++i) { check ^= out[5 + i]; }
    out[5 + read.Size] = static_cast<UINT8>(~check);
    v.PositionBufferIn = static_cast<UINT16>(v.PositionBufferIn + read.Size + kReplyOverhead);
    ++v.ReadPt;
    return true;
}

// Takes the trace from the UART or gives it back as the host's word asks, the monitor running;
// a cut frame is finished before the UART has the stream again.
void FollowTracePort()
{
    const bool wanted = g_halHostTracePort == HAL_HOST_TRACE_PORT_USB && g_halUsbHostEnable;
    if (wanted && !g_traceOnUsb) {
        g_uartTxWasOn = g_halTraceDualCtx.txEnabled != FALSE;
        hal_HstTraceSetTxEnabled(FALSE);
        g_traceOnUsb = true;
    } else if (!wanted && g_traceOnUsb && g_traceOwed == 0) {
        g_traceOnUsb = false;
        hal_HstTraceSetTxEnabled(g_uartTxWasOn ? TRUE : FALSE);
    }
}

// Trace bytes behind what the current buffer holds: the rest of a cut frame, then (unless
// `restOnly`) whole frames, the last one cut where the buffer ends. A frame is fetched header
// first, so its length is known; frames lie in the ring as whole words, so the 4 header bytes
// come together or not at all.
void AppendTrace(bool restOnly)
{
    if (!g_traceOnUsb) { return; }
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    UINT8* const buffer = g_halHostUsbContext.BufferIn[v.CurrentBufferIn];
    for (;;) {
        const UINT32 room = HAL_HOST_USB_BUFFER_IN_SIZE - UINT32 {v.PositionBufferIn};
        if (g_traceOwed != 0) {
            const UINT16 n = hal_TraceDualFetch(buffer + v.PositionBufferIn, static_cast<UINT16>(std::min(g_traceOwed, room)));
            v.PositionBufferIn = static_cast<UINT16>(v.PositionBufferIn + n);
            g_traceOwed -= n;
            if (g_traceOwed != 0) { return; }
            continue;
        }
        if (restOnly || room < HAL_HOST_FRAME_HEADER) { return; }
        UINT8* const header = buffer + v.PositionBufferIn;
        if (hal_TraceDualFetch(header, HAL_HOST_FRAME_HEADER) != HAL_HOST_FRAME_HEADER) { return; }
        v.PositionBufferIn = static_cast<UINT16>(v.PositionBufferIn + HAL_HOST_FRAME_HEADER);
        g_traceOwed = hal_HostFrameBytes((UINT32 {header[1]} << 8) | header[2]) - HAL_HOST_FRAME_HEADER;
    }
}

// Sends the current buffer once the IN endpoint is idle; whether it went.
bool SendCurrent()
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    if (v.PositionBufferIn == 0 || !InEndpointIdle() ||
        !StartSend(g_halHostUsbContext.BufferIn[v.CurrentBufferIn], v.PositionBufferIn)) {
        return false;
    }
    v.CurrentBufferIn ^= 1u;
    v.PositionBufferIn = 0;
    return true;
}

}  // namespace

// The trace link has just opened with transmission on: nothing to give back to it.
extern "C" void hal_HostUsbReset(void)
{
    g_traceOnUsb = false;
    g_traceOwed = 0;
    g_halHostTracePort = HAL_HOST_TRACE_PORT_UART;
    hal_HostUsbClose();
}

extern "C" void hal_HostUsbSetTransport(const HAL_HOST_USB_TRANSPORT_T* transport)
{
    g_transport = transport;
}

extern "C" void hal_HostUsbInit(void)
{
    g_halHostUsbVar = HAL_HOST_USB_MONITOR_VAR_T{};
    g_halHostUsbVar.Context = &g_halHostUsbContext;
    g_halHostUsbContext.MonitorMode = HAL_HOST_USB_MODE_SX;
    g_outArmed = false;
    if (g_transport != nullptr) {
        const bool armed = g_transport->recv(kEpOut, g_halHostUsbContext.BufferOut, HAL_HOST_USB_BUFFER_OUT_SIZE, 0) >= 0;
        g_outArmed = armed && g_transport->receivedSize != nullptr;
    }
}

extern "C" void hal_HostUsbClose(void)
{
    g_halUsbHostEnable = FALSE;
    g_outArmed = false;
    if (g_traceOnUsb) {   // the host has gone: the UART takes the trace again
        g_traceOnUsb = false;
        g_traceOwed = 0;
        hal_HstTraceSetTxEnabled(g_uartTxWasOn ? TRUE : FALSE);
    }
}

// Frames held back while the read FIFO was full are decoded once it has room; a completed
// reception is decoded behind what was kept, and the next one armed. TRUE while received frames
// still wait for room.
extern "C" BOOL hal_HostUsbRecv(void)
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    const auto pending = [&v] { return static_cast<UINT16>(v.WritePt - v.ReadPt); };
    if (g_outArmed) {
        if (!g_transport->transferDone(kEpOut)) { return FALSE; }
        g_outArmed = false;
        const UINT32 received = g_transport->receivedSize(kEpOut);
        v.DataSize = static_cast<UINT16>(v.DataSize + received);
        if (pending() < HAL_HOST_USB_FIFO_SIZE) { hal_HostUsbDecode(g_halHostUsbContext.BufferOut, v.DataSize); }
        if (pending() < HAL_HOST_USB_FIFO_SIZE) { ArmReception(); }
        return v.DataSize != 0 && pending() == HAL_HOST_USB_FIFO_SIZE ? TRUE : FALSE;
    }
    if (v.DataSize != 0 && pending() < HAL_HOST_USB_FIFO_SIZE) { hal_HostUsbDecode(g_halHostUsbContext.BufferOut, v.DataSize); }
    if (g_transport != nullptr && g_transport->receivedSize != nullptr && g_halUsbHostEnable &&
        pending() < HAL_HOST_USB_FIFO_SIZE) {
        ArmReception();
    }
    return v.DataSize != 0 && pending() == HAL_HOST_USB_FIFO_SIZE ? TRUE : FALSE;
}

extern "C" BOOL hal_HostUsbPending(void)
{
    const HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    if (!g_halUsbHostEnable) { return FALSE; }
    if (g_transport != nullptr && g_transport->hostActive != nullptr && !g_transport->hostActive()) { return FALSE; }
    // The UART's transmission is off while the trace goes here: its idle check no longer sees it.
    const bool trace = g_traceOnUsb && (g_traceOwed != 0 || !hal_TraceChannelIsEmpty(&g_halTraceDualCtx.data[0]) ||
                                        !hal_TraceChannelIsEmpty(&g_halTraceDualCtx.data[1]));
    return v.PositionBufferIn != 0 || v.ReadPt != v.WritePt || trace ? TRUE : FALSE;
}

extern "C" BOOL hal_HostUsbSend(void)
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    // Polled even with nothing new to send: the driver starts a transfer's next stretch (the
    // short packet that ends it) only when asked, and the host waits for it.
    (void)InEndpointIdle();
    FollowTracePort();
    AppendTrace(true);
    while (g_traceOwed == 0 && v.ReadPt != v.WritePt && AppendReply()) {}
    AppendTrace(false);
    (void)SendCurrent();
    return v.InBusy;
}

extern "C" void hal_HostUsbEvent(UINT32 event)
{
    UINT8 frame[10] = {HAL_HOST_FRAME_START, 0x00, 0x06, HAL_HOST_FLOW_USB_MONITOR, 0x00,
                       static_cast<UINT8>(event), static_cast<UINT8>(event >> 8),
                       static_cast<UINT8>(event >> 16), static_cast<UINT8>(event >> 24), 0};
    UINT8 check = 0;
    for (UINT32 i = 4; i <= 8; ++i) { check ^= frame[i]; }
    frame[9] = static_cast<UINT8>(~check);
    // Sent from the buffer the replies are not filling, free once the endpoint is idle: the
    // controller's DMA reaches it, where a frame on the caller's stack may lie outside what the
    // DMA sees or in a cache line not yet written back.
    const UINT32 start = hal_TimGetUpTime();
    // The rest of a trace frame cut at the end of the last buffer goes first: the host reads
    // both from one stream.
    if (g_traceOwed != 0) {
        while (g_traceOwed != 0 || g_halHostUsbVar.PositionBufferIn != 0) {
            AppendTrace(true);
            (void)SendCurrent();
            if (g_transport == nullptr || hal_TimGetUpTime() - start >= kEventWaitTicks) {
                hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kEventTimeoutPulse);
                return;
            }
        }
    }
    UINT8* const out = g_halHostUsbContext.BufferIn[g_halHostUsbVar.CurrentBufferIn ^ 1u];
    for (;;) {
        if (InEndpointIdle()) {
            std::memcpy(out, frame, sizeof frame);
            if (StartSend(out, sizeof frame)) { break; }
        }
        if (g_transport == nullptr || hal_TimGetUpTime() - start >= kEventWaitTicks) {
            hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kEventTimeoutPulse);
            return;
        }
    }
    while (!InEndpointIdle()) {
        if (hal_TimGetUpTime() - start >= kEventWaitTicks) {
            hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_HAL, kEventTimeoutPulse);
            return;
        }
    }
}

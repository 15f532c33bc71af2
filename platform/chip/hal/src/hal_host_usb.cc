// The USB host monitor's transfers: replies to the queued reads and event frames go out on the
// IN endpoint, one buffer while the other fills; received data is decoded as it comes.
#include <cstring>

#include "hal_dbg_pxts.h"
#include "hal_host_frame.h"
#include "hal_host_mem.h"
#include "hal_host_usb.h"
#include "hal_sys.h"
#include "hal_timers.h"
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

}  // namespace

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

extern "C" BOOL hal_HostUsbSend(void)
{
    HAL_HOST_USB_MONITOR_VAR_T& v = g_halHostUsbVar;
    while (v.ReadPt != v.WritePt && AppendReply()) {}
    if (v.PositionBufferIn != 0 && InEndpointIdle() &&
        StartSend(g_halHostUsbContext.BufferIn[v.CurrentBufferIn], v.PositionBufferIn)) {
        v.CurrentBufferIn ^= 1u;
        v.PositionBufferIn = 0;
    }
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
    UINT8* const out = g_halHostUsbContext.BufferIn[g_halHostUsbVar.CurrentBufferIn ^ 1u];
    const UINT32 start = hal_TimGetUpTime();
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

// Decoding the USB host monitor's received bytes. Only whole frames are served: a frame cut at
// the end of a transfer stays at the front of the receive buffer for the next one. Addresses
// come from a PC tool: reads and writes outside what the host link may reach are refused.
#include <cstring>

#include "boot_rom.h"
#include "boot_sector_drv.h"
#include "debug_host.h"
#include "hal_host_frame.h"
#include "hal_host_mem.h"
#include "hal_host_usb.h"
#include "hal_sys.h"

namespace {

constexpr UINT32 kCmdAddrBytes = 5;          // command byte and address

UINT32 Le32(const UINT8* p) { return p[0] | (UINT32{p[1]} << 8) | (UINT32{p[2]} << 16) | (UINT32{p[3]} << 24); }
UINT16 Be16(const UINT8* p) { return static_cast<UINT16>((p[0] << 8) | p[1]); }

UINT32 PendingReads()
{
    return static_cast<UINT16>(g_halHostUsbVar.WritePt - g_halHostUsbVar.ReadPt);
}

void RefuseCommand() { ++g_halHostUsbVar.Dropped; }

void HostCommand(UINT8 command)
{
    switch (command) {
    case BOOT_HST_MONITOR_ENTER:
        boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_BOOT_MONITOR);
        hal_SysRestart();
    case BOOT_HST_CALIB_ENTER:
        boot_BootSectorSetCommand(BOOT_SECTOR_CMD_ENTER_CALIB);
        hal_SysRestart();
    case BOOT_HST_MONITOR_X_CMD:
        hal_HostUsbEvent(DEBUG_HOST_EVENT_EXEC_START);
        boot_HstMonitorX();
        hal_HostUsbEvent(DEBUG_HOST_EVENT_EXEC_END);
        return;
    default:
        hal_HostUsbEvent(DEBUG_HOST_EVENT_UNKNOWN_CMD);
        return;
    }
}

void InternalWrite(UINT32 reg, const UINT8* data, UINT32 n)
{
    if (n == 0) { RefuseCommand(); return; }
    if (reg == HAL_HOST_USB_INT_REG_RESTART) {
        if (data[0] & 1u) { hal_SysRestart(); }
    } else if (reg == HAL_HOST_USB_INT_REG_HOST_CMD) {
        HostCommand(data[0]);
    } else {
        RefuseCommand();
    }
}

// The width of a write: one byte, a half-word or a word when the frame holds just that (and its
// check byte), otherwise a copy of all the data.
UINT32 WriteWidth(UINT32 access, UINT32 address, UINT32 n)
{
    if (access == 0) { return 1; }
    if (access == 1 && (address & 1u) == 0 && n >= 2 && n < 4) { return 2; }
    if (access == 2 && (address & 3u) == 0 && n >= 4 && n < 6) { return 4; }
    return n;
}

// False when the frame must wait: the read FIFO is full.
bool ServeCommand(const UINT8* p, UINT32 length)
{
    if (length < kCmdAddrBytes) { RefuseCommand(); return true; }
    const UINT8 cmd = p[0];
    const UINT32 access = cmd & HAL_HOST_USB_CMD_ACCESS;
    const bool write = (cmd & HAL_HOST_USB_CMD_WRITE) != 0;
    const bool internal = (cmd & HAL_HOST_USB_CMD_INTERNAL) != 0;
    UINT32 address = Le32(p + 1);
    if (write && internal) {
        InternalWrite(address, p + kCmdAddrBytes, length - kCmdAddrBytes);
        return true;
    }
    address = hal_HostMemFromPhysical(address);   // host addresses are physical
    if (write) {
        const UINT32 n = length - kCmdAddrBytes;
        const UINT32 width = WriteWidth(access, address, n);
        if (n == 0 || !hal_HostMemWritable(address, width)) { RefuseCommand(); return true; }
        hal_HostMemCopy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), p + kCmdAddrBytes, width);
        return true;
    }
    if (length < kCmdAddrBytes + 1) { RefuseCommand(); return true; }
    const UINT8 rid = p[kCmdAddrBytes];
    if (rid == 0) { return true; }   // the host asked for no answer
    UINT32 size = 1u << access;
    if (access == HAL_HOST_USB_CMD_ACCESS) {
        if (length < kCmdAddrBytes + 3) { RefuseCommand(); return true; }
        size = Be16(p + kCmdAddrBytes + 1);
    }
    if (size > HAL_HOST_USB_MAX_READ || !hal_HostMemReadable(address, size)) { RefuseCommand(); return true; }
    if (PendingReads() == HAL_HOST_USB_FIFO_SIZE) { return false; }
    g_halHostUsbContext.Fifo[g_halHostUsbVar.WritePt % HAL_HOST_USB_FIFO_SIZE] =
        HAL_HOST_USB_FIFO_T{.Addr = address, .Rid = rid, .Size = static_cast<UINT16>(size)};
    ++g_halHostUsbVar.WritePt;
    return true;
}

}  // namespace

extern "C" void hal_HostUsbDecode(UINT8* buffer, UINT16 length)
{
    UINT32 pos = 0;
    while (pos < length) {
        if (buffer[pos] != HAL_HOST_FRAME_START) { ++pos; continue; }   // between frames: resynchronise
        if (length - pos < HAL_HOST_FRAME_HEADER) { break; }
        const UINT32 payload = Be16(buffer + pos + 1);
        const UINT32 frame = HAL_HOST_FRAME_HEADER + payload;
        if (frame > HAL_HOST_USB_BUFFER_OUT_SIZE) { RefuseCommand(); ++pos; continue; }   // could never arrive whole
        if (length - pos < frame) { break; }
        const bool command = buffer[pos + 3] == HAL_HOST_FLOW_USB_MONITOR;
        if (command && !ServeCommand(buffer + pos + HAL_HOST_FRAME_HEADER, payload)) { break; }
        pos += frame;
    }
    UINT8* front = g_halHostUsbContext.BufferOut;
    g_halHostUsbVar.Residue = static_cast<UINT16>(length - pos);
    std::memmove(front, buffer + pos, g_halHostUsbVar.Residue);
    g_halHostUsbVar.DataSize = g_halHostUsbVar.Residue;
}

// Starting an IFC transfer. Apart from the channel handling, because a transfer from PSRAM needs
// the system's memory-clock control, which programs that only take channels do not link.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_ifc.h"
#include "hal_ifc_internal.h"
#include "hal_sys.h"
#include "hx41_map.h"

namespace {
constexpr UINT32 kLargestTransfer = 0x7FFFFF;
constexpr UINT32 kPsramFirst = 0x2000000, kPsramLast = 0x2FFFFFF;
constexpr UINT32 kPhysicalMask = 0x0FFFFFFF;

// The register takes a 32-bit value, so the pointer is narrowed through uintptr_t first.
UINT32 AddressOf(const UINT8* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

// The low bit of the request id gives the direction: id 4 counts as transmit, id 5 does not.
bool IsTransmit(UINT32 requestId) { return (requestId & 1u) == 0; }

// Ownership alone does not count as running. A channel whose count has reached zero, or that is no
// longer enabled, may still carry its old owner, and it must not block the next transfer.
bool RunningFor(UINT32 requestId)
{
    for (UINT8 c = 0; c < IFC_STD_CHAN_QTY; ++c) {
        if (g_halModuleIfcChannelOwner[c] == requestId && (hwp_ifc->std[c].status & IFC_STATUS_ENABLED) &&
            hwp_ifc->std[c].tc != 0) {
            return true;
        }
    }
    return false;
}

// The caller holds the critical section, which keeps the entry and the position in step. A full
// ring overwrites its oldest entry.
void Remember(UINT32 requestId, UINT32 address, UINT32 size, UINT32 mode)
{
    HAL_IFC_CHANNEL_DEBUG_T& e = g_halModuleIfcChannelDebug[g_halModuleIfcDebugPos];
    e = {static_cast<UINT8>(requestId), address, size, mode};
    g_halModuleIfcDebugPos = (g_halModuleIfcDebugPos + 1) % HAL_IFC_DEBUG_RING_SIZE;
}
}  // namespace

extern "C" UINT8 hal_IfcTransferStart(HAL_IFC_REQUEST_ID_T requestId, UINT8* memStartAddr, UINT32 xferSize,
                                      HAL_IFC_MODE_T ifcMode)
{
    const UINT32 address = AddressOf(memStartAddr);
    if ((ifcMode & IFC_CONTROL_SIZE_32) && (address & 3u) != 0) {
        hal_DbgAssert("HAL IFC: 32 bits transfer misaligned 0x@%08X", static_cast<unsigned>(address));
    }
    if (xferSize > kLargestTransfer) { hal_DbgAssert("HAL IFC: Transfer size too large: %d", static_cast<int>(xferSize)); }
    if (static_cast<UINT32>(requestId) >= HAL_IFC_NO_REQWEST) { return HAL_UNKNOWN_CHANNEL; }
    // Done before interrupts are held off, and before the channel starts, so that the cache and
    // memory agree when the IFC reaches the buffer. Uncached addresses and empty transfers have
    // nothing to flush.
    if (xferSize != 0 && (address & HX_UNCACHED_BIT) == 0) { hal_DcacheFlushAddrRange(address, address + xferSize, FALSE); }

    CriticalSection cs;
    // The caller gets the same answer for a request still running as for no free channel.
    if (RunningFor(requestId)) { return HAL_UNKNOWN_CHANNEL; }
    const UINT8 c = hal_IfcFreeChannel();
    if (c == HAL_UNKNOWN_CHANNEL) { return c; }
    // Dropping the top four bits lets address aliases compare alike: 0x82001000 becomes
    // 0x02001000, inside the PSRAM range.
    const UINT32 physical = address & kPhysicalMask;
    if (IsTransmit(requestId) && physical >= kPsramFirst && physical <= kPsramLast) {
        (void)hal_SysRequestDdrHighFreq(TRUE);   // a slow memory clock would starve the peripheral
    }
    g_halModuleIfcChannelOwner[c] = static_cast<UINT8>(requestId);
    hwp_ifc->std[c].startAddr = address;
    hwp_ifc->std[c].tc = xferSize;
    // Written last because it carries the enable bit; address and count must already be in place.
    hwp_ifc->std[c].control = hal_IfcControlWord(requestId, ifcMode);
    Remember(requestId, address, xferSize, ifcMode);
    return c;
}

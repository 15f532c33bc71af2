// The system IFC's driver: channels handed to one request id at a time.
#include "hal_ifc.h"

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_sys.h"
#include "hx41_map.h"
#include "ifc.h"

extern "C" {
UINT8 g_halModuleIfcChannelOwner[HAL_IFC_STD_CHAN_QTY] = {
    HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST,
    HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST,
};
HAL_IFC_CHANNEL_DEBUG_T g_halModuleIfcChannelDebug[HAL_IFC_DEBUG_RING_SIZE];
UINT32 g_halModuleIfcDebugPos = 0;
}

namespace {
constexpr UINT32 kLargestTransfer = 0x7FFFFF;
constexpr UINT32 kPsramFirst = 0x2000000, kPsramLast = 0x2FFFFFF;
constexpr UINT32 kPhysicalMask = 0x0FFFFFFF;
constexpr UINT32 kStartBits = IFC_CONTROL_ENABLE | IFC_CONTROL_CH_RD_HW;

UINT32 AddressOf(const UINT8* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

bool IsTransmit(UINT32 requestId) { return (requestId & 1u) == 0; }

UINT32 ControlWord(UINT32 requestId, UINT32 mode)
{
    return mode | (requestId << IFC_CONTROL_REQ_SHIFT) | kStartBits;
}

// The first channel the hardware reports free, or HAL_UNKNOWN_CHANNEL.
UINT8 FreeChannel()
{
    const UINT32 free = hwp_ifc->getCh & 0xFu;
    return free < IFC_STD_CHAN_QTY ? static_cast<UINT8>(free) : HAL_UNKNOWN_CHANNEL;
}

// True when `channel` names a real channel held by `requestId`. HAL_UNKNOWN_CHANNEL is a caller
// holding nothing; any other number past the last channel is a caller's fault.
bool Owns(UINT32 requestId, UINT8 channel)
{
    if (channel == HAL_UNKNOWN_CHANNEL) { return false; }
    if (channel >= IFC_STD_CHAN_QTY) { hal_DbgAssert("Ifc param = %d", channel); }
    return g_halModuleIfcChannelOwner[channel] == requestId;
}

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

void Remember(UINT32 requestId, UINT32 address, UINT32 size, UINT32 mode)
{
    HAL_IFC_CHANNEL_DEBUG_T& e = g_halModuleIfcChannelDebug[g_halModuleIfcDebugPos];
    e = {static_cast<UINT8>(requestId), address, size, mode};
    g_halModuleIfcDebugPos = (g_halModuleIfcDebugPos + 1) % HAL_IFC_DEBUG_RING_SIZE;
}
}  // namespace

// The trace link may already hold its channel when this runs: only channels the hardware shows
// disabled lose their owner.
extern "C" void hal_IfcOpen(void)
{
    CriticalSection cs;
    for (UINT8 c = 0; c < IFC_STD_CHAN_QTY; ++c) {
        if ((hwp_ifc->std[c].status & IFC_STATUS_ENABLED) == 0) { g_halModuleIfcChannelOwner[c] = HAL_IFC_NO_REQWEST; }
    }
    for (HAL_IFC_CHANNEL_DEBUG_T& e : g_halModuleIfcChannelDebug) { e = {HAL_IFC_NO_REQWEST, 0, 0, 0}; }
    g_halModuleIfcDebugPos = 0;
}

extern "C" UINT8 hal_IfcGetChannel(HAL_IFC_REQUEST_ID_T requestId, HAL_IFC_MODE_T ifcMode)
{
    if (ifcMode & IFC_CONTROL_AUTO) { hal_DbgAssert("hal_IfcGetChannel called with an autodisable %d mode", ifcMode); }
    if (static_cast<UINT32>(requestId) >= HAL_IFC_NO_REQWEST) { return HAL_UNKNOWN_CHANNEL; }
    CriticalSection cs;
    const UINT8 c = FreeChannel();
    if (c == HAL_UNKNOWN_CHANNEL) { return c; }
    hwp_ifc->std[c].tc = 0;
    hwp_ifc->std[c].startAddr = 0;
    g_halModuleIfcChannelOwner[c] = static_cast<UINT8>(requestId);
    hwp_ifc->std[c].control = ControlWord(requestId, ifcMode);
    return c;
}

extern "C" UINT8 hal_IfcTransferStart(HAL_IFC_REQUEST_ID_T requestId, UINT8* memStartAddr, UINT32 xferSize,
                                      HAL_IFC_MODE_T ifcMode)
{
    const UINT32 address = AddressOf(memStartAddr);
    if ((ifcMode & IFC_CONTROL_SIZE_32) && (address & 3u) != 0) {
        hal_DbgAssert("HAL IFC: 32 bits transfer misaligned 0x@%08X", static_cast<unsigned>(address));
    }
    if (xferSize > kLargestTransfer) { hal_DbgAssert("HAL IFC: Transfer size too large: %d", static_cast<int>(xferSize)); }
    if (static_cast<UINT32>(requestId) >= HAL_IFC_NO_REQWEST) { return HAL_UNKNOWN_CHANNEL; }
    if (xferSize != 0 && (address & HX_UNCACHED_BIT) == 0) { hal_DcacheFlushAddrRange(address, address + xferSize, FALSE); }

    CriticalSection cs;
    if (RunningFor(requestId)) { return HAL_UNKNOWN_CHANNEL; }
    const UINT8 c = FreeChannel();
    if (c == HAL_UNKNOWN_CHANNEL) { return c; }
    const UINT32 physical = address & kPhysicalMask;
    if (IsTransmit(requestId) && physical >= kPsramFirst && physical <= kPsramLast) {
        (void)hal_SysRequestDdrHighFreq(TRUE);   // a slow memory clock would starve the peripheral
    }
    g_halModuleIfcChannelOwner[c] = static_cast<UINT8>(requestId);
    hwp_ifc->std[c].startAddr = address;
    hwp_ifc->std[c].tc = xferSize;
    hwp_ifc->std[c].control = ControlWord(requestId, ifcMode);
    Remember(requestId, address, xferSize, ifcMode);
    return c;
}

extern "C" UINT32 hal_IfcGetTc(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel)
{
    return Owns(requestId, channel) ? static_cast<UINT32>(hwp_ifc->std[channel].tc) : 0;
}

extern "C" BOOL hal_IfcChannelIsFifoEmpty(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel)
{
    if (!Owns(requestId, channel)) { return TRUE; }
    return (hwp_ifc->std[channel].status & IFC_STATUS_FIFO_EMPTY) ? TRUE : FALSE;
}

extern "C" void hal_IfcChannelFlush(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel)
{
    if (!Owns(requestId, channel)) { return; }
    hwp_ifc->std[channel].control = hwp_ifc->std[channel].control | IFC_CONTROL_FLUSH;
}

extern "C" void hal_IfcChannelRelease(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel)
{
    if (!Owns(requestId, channel)) { return; }
    CriticalSection cs;
    hwp_ifc->std[channel].control = IFC_CONTROL_DISABLE;
    g_halModuleIfcChannelOwner[channel] = HAL_IFC_NO_REQWEST;
}

// The system IFC's driver: channels handed to one request id at a time.
#include "hal_ifc.h"

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_ifc_internal.h"

extern "C" {
UINT8 g_halModuleIfcChannelOwner[HAL_IFC_STD_CHAN_QTY] = {
    HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST,
    HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST, HAL_IFC_NO_REQWEST,
};
HAL_IFC_CHANNEL_DEBUG_T g_halModuleIfcChannelDebug[HAL_IFC_DEBUG_RING_SIZE];
UINT32 g_halModuleIfcDebugPos = 0;
}

namespace {
// True when `channel` names a real channel held by `requestId`. HAL_UNKNOWN_CHANNEL is a caller
// holding nothing; any other number past the last channel is a caller's fault.
bool Owns(UINT32 requestId, UINT8 channel)
{
    if (channel == HAL_UNKNOWN_CHANNEL) { return false; }
    if (channel >= IFC_STD_CHAN_QTY) { hal_DbgAssert("Ifc param = %d", channel); }
    return g_halModuleIfcChannelOwner[channel] == requestId;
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
    const UINT8 c = hal_IfcFreeChannel();
    if (c == HAL_UNKNOWN_CHANNEL) { return c; }
    hwp_ifc->std[c].tc = 0;
    hwp_ifc->std[c].startAddr = 0;
    g_halModuleIfcChannelOwner[c] = static_cast<UINT8>(requestId);
    hwp_ifc->std[c].control = hal_IfcControlWord(requestId, ifcMode);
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

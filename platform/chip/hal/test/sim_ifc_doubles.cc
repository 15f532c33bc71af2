// The IFC driver's transfer calls as the SIM interface driver makes them, programming the
// IFC block directly; the tests count the transfers started.
#include <cstdint>

#include "hal_sim_neighbours.h"
#include "ifc.h"
#include "sim_ifc_doubles.h"

namespace doubles {
int g_simIfcStarts[2] = {0, 0};
}

extern "C" UINT8 hal_IfcTransferStart(UINT32 requestId, UINT8* memStartAddr, UINT32 xferSize, UINT32 ifcMode)
{
    for (UINT8 c = 0; c < IFC_STD_CHAN_QTY; ++c) {
        if ((hwp_ifc->std[c].status & IFC_STATUS_ENABLED) != 0) { continue; }
        if (requestId < 2) { ++doubles::g_simIfcStarts[requestId]; }
        hwp_ifc->std[c].startAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(memStartAddr));
        hwp_ifc->std[c].tc = xferSize;
        hwp_ifc->std[c].control = ifcMode | requestId << IFC_CONTROL_REQ_SHIFT | 5u;
        return c;
    }
    return HAL_UNKNOWN_CHANNEL;
}

extern "C" void hal_IfcChannelRelease(UINT32, UINT8 channel)
{
    if (channel < IFC_STD_CHAN_QTY) { hwp_ifc->std[channel].control = IFC_CONTROL_DISABLE; }
}

extern "C" void hal_IfcChannelFlush(UINT32, UINT8 channel)
{
    if (channel < IFC_STD_CHAN_QTY) { hwp_ifc->std[channel].control = hwp_ifc->std[channel].control | IFC_CONTROL_FLUSH; }
}

// The timer that detaches the packet service 120 s after a SIM's last context ended; its expiry
// is the network service's. The stop has a file of its own: the network service calls it alone.
#include "gprs_internal.h"

using namespace gprs;

namespace {
constexpr UINT8 kOneShot = 0;
}

extern "C" UINT32 CFW_StartDetachTimer(CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return 0; }
    if (g.storecid[nSimID] != 0) { return g.storecid[nSimID]; }
    if (COS_SetTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_GPRS_DETACH_TIMER + nSimID), kOneShot,
                       CFW_GPRS_DETACH_TICKS)) {
        g.detachTimerStarted[nSimID] = TRUE;
    } else {
        sxs_fprintf(kErrorTrace, "GPRS: detach timer of SIM %u not started", nSimID);
    }
    return 0;
}

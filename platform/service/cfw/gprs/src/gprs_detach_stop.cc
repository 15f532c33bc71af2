// Stopping the detach timer: a new activation or a packet attach request keeps the service.
#include "gprs_internal.h"

using namespace gprs;

extern "C" UINT32 CFW_StopDetachTimer(CFW_SIM_ID nSimID)
{
    if (nSimID < CFW_SIM_COUNT && g.detachTimerStarted[nSimID]) {
        (void)COS_KillTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_GPRS_DETACH_TIMER + nSimID));
        g.detachTimerStarted[nSimID] = FALSE;
    }
    return ERR_SUCCESS;
}

// A removed card ends every SIM-service procedure of its SIM.
#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_shell.h"

extern "C" void CFW_SimUnRegisterAll(CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return; }
    // Bounded by the count at the start: a procedure that refuses to go cannot hold us here.
    for (UINT32 left = CFW_GetAoCount(CFW_SIM_SRV_ID, nSimID); left > 0; --left) {
        const HAO h = CFW_GetAoHandle(0, CFW_AO_ANY_STATE, CFW_SIM_SRV_ID, nSimID);
        if (h == 0 || CFW_UnRegisterAO(CFW_SIM_SRV_ID, h) != ERR_SUCCESS) { break; }
    }
}

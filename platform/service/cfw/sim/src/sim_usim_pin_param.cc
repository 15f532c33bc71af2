// The SIM's USIM PIN objects, as the application's FCP named them, for the other services.
#include "cfw_errors.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"

extern "C" UINT32 CFW_CfgUSimGetPinParam(CFW_UsimPin** pUSimPinParam, CFW_SIM_ID nSimID)
{
    const UINT32 check = CFW_CheckSimId(nSimID);
    if (check != ERR_SUCCESS) { return check; }
    if (pUSimPinParam == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    *pUSimPinParam = &gUsimPin[nSimID];
    return ERR_SUCCESS;
}

// Whether a context is active.
#include "cfw_task.h"
#include "gprs_internal.h"

using namespace gprs;

// The state is 1 only where FindProc finds a procedure whose nActState is 1. A failed check
// returns before *pState is written.
extern "C" UINT32 CFW_GetGprsActState(UINT8 nCid, UINT8* pState, CFW_SIM_ID nSimID)
{
    if (pState == nullptr || !ValidCid(nCid)) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    GPRS_SM_INFO* info = nullptr;
    *pState = FindProc(nCid, nSimID, &info) != 0 && info->nActState == 1 ? 1 : 0;
    return ERR_SUCCESS;
}

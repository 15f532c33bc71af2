// The network service's getters: copies of the static record's fields, read in the caller's task.
#include <cstring>

#include "cfw_task.h"
#include "nw_internal.h"

using namespace nw;

namespace {

// The SIM's static record, or the error the getter answers.
UINT32 Lookup(const void* out, CFW_SIM_ID sim, const NW_SM_INFO*& rec)
{
    if (out == nullptr || CFW_CheckSimId(sim) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    rec = StaticRecord(sim);
    return rec != nullptr ? ERR_SUCCESS : kNoStaticProc;
}

}  // namespace

// Both getters of the registration check the SIM index: an index above 1 would name a record
// that does not exist.
extern "C" UINT32 CFW_NwGetStatus(CFW_NW_STATUS_INFO* pStatusInfo, CFW_SIM_ID nSimID)
{
    const NW_SM_INFO* rec = nullptr;
    if (const UINT32 r = Lookup(pStatusInfo, nSimID, rec); r != ERR_SUCCESS) { return r; }
    *pStatusInfo = rec->sStatusInfo;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GprsGetstatus(CFW_NW_STATUS_INFO* pStatus, CFW_SIM_ID nSimID)
{
    const NW_SM_INFO* rec = nullptr;
    if (const UINT32 r = Lookup(pStatus, nSimID, rec); r != ERR_SUCCESS) { return r; }
    *pStatus = rec->sGprsStatusInfo;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GetGprsAttState(UINT8* pState, CFW_SIM_ID nSimID)
{
    const NW_SM_INFO* rec = nullptr;
    if (const UINT32 r = Lookup(pState, nSimID, rec); r != ERR_SUCCESS) { return r; }
    *pState = rec->nGprsAttState;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_NwGetSignalQuality(UINT8* pSignalLevel, UINT8* pBitError, CFW_SIM_ID nSimID)
{
    const NW_SM_INFO* rec = nullptr;
    if (pBitError == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = Lookup(pSignalLevel, nSimID, rec); r != ERR_SUCCESS) { return r; }
    *pSignalLevel = rec->Rssi;
    *pBitError = rec->Ber;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_NwGetCurrentOperator(UINT8* OperatorId, UINT8* pMode, CFW_SIM_ID nSimID)
{
    const NW_SM_INFO* rec = nullptr;
    if (pMode == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = Lookup(OperatorId, nSimID, rec); r != ERR_SUCCESS) { return r; }
    std::memcpy(OperatorId, rec->nOperatorId, sizeof rec->nOperatorId);
    *pMode = rec->nNetMode != 0 ? 1 : 0;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_NW_SetCSDelayTime(UINT32 ntime, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    gCSDelayInfo[nSimID].nDelayTime = ntime;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_NW_GetCSDelayTime(CFW_SIM_ID nSimID)
{
    return CFW_CheckSimId(nSimID) == ERR_SUCCESS ? gCSDelayInfo[nSimID].nDelayTime : 0;
}

extern "C" BOOL CFW_GetNWTimerOutFlag(CFW_SIM_ID nSimID)
{
    return CFW_CheckSimId(nSimID) == ERR_SUCCESS ? gNWTimerOutFlag[nSimID] : FALSE;
}

extern "C" UINT32 CFW_SetNWTimerOutFlag(BOOL bClear, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    gNWTimerOutFlag[nSimID] = bClear;
    return ERR_SUCCESS;
}

// Locking the camping to one carrier is never armed in this system.
extern "C" BOOL CFW_NwGetLockBCCH(void) { return FALSE; }

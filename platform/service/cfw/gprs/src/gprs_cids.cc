// Context identifiers in use, the application's saved marks, and finding a context's procedure.
#include "cfw_sim.h"
#include "cfw_task.h"
#include "gprs_internal.h"

using namespace gprs;

// Returns the lowest CID whose bit is clear: with 1 and 2 in use it gives 3. It does not reserve
// it, so a second call gives the same CID until CFW_SetCID claims it.
extern "C" UINT32 CFW_GetFreeCID(UINT8* pCID, CFW_SIM_ID nSimID)
{
    if (pCID == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    for (UINT8 cid = CFW_GPRS_CID_MIN; cid <= CFW_GPRS_CID_MAX; ++cid) {
        if ((g.storecid[nSimID] & CidBit(cid)) == 0) {
            *pCID = cid;
            return ERR_SUCCESS;
        }
    }
    return ERR_CFW_NO_FREE_CID;
}

// Claims a CID for one user: a second claim fails until CFW_ReleaseCID clears the bit.
extern "C" UINT32 CFW_SetCID(UINT8 nCID, CFW_SIM_ID nSimID)
{
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    if (!ValidCid(nCID) || (g.storecid[nSimID] & CidBit(nCID)) != 0) { return ERR_CFW_INVALID_PARAMETER; }
    g.storecid[nSimID] |= CidBit(nCID);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_ReleaseCID(UINT8 nCID, CFW_SIM_ID nSimID)
{
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    // Releasing a CID that is not in use stops here, before the detach timer could be started for
    // it.
    if (!ValidCid(nCID) || (g.storecid[nSimID] & CidBit(nCID)) == 0) { return ERR_CFW_INVALID_PARAMETER; }
    g.storecid[nSimID] &= ~CidBit(nCID);
    g.GprsCidSavedInApp[nSimID] &= static_cast<UINT8>(~(1u << nCID));
    // A test card keeps the packet service attached.
    if (!isTestSim(nSimID)) { (void)CFW_StartDetachTimer(nSimID); }
    return ERR_SUCCESS;
}

extern "C" BOOL IsCidSavedInApp(UINT8 Cid, UINT8 nSimID)
{
    if (nSimID >= CFW_SIM_COUNT || !ValidCid(Cid)) { return FALSE; }
    return (g.GprsCidSavedInApp[nSimID] & (1u << Cid)) != 0 ? TRUE : FALSE;
}

// Searches the SIM's procedures in every state. The record handed out is the procedure's own, not
// a copy, so changes to it take effect there. Without a match the result is 0 and *info keeps its
// old value.
HAO gprs::FindProc(UINT8 cid, CFW_SIM_ID sim, GPRS_SM_INFO** info)
{
    const UINT8 count = CFW_GetAoCount(CFW_GPRS_SRV_ID, sim);
    for (UINT8 i = 0; i < count; ++i) {
        const HAO h = CFW_GetAoHandle(i, CFW_AO_ANY_STATE, CFW_GPRS_SRV_ID, sim);
        auto* data = static_cast<GPRS_SM_INFO*>(CFW_GetAoUserData(h));
        if (data != nullptr && data->Cid2Index.nCid == cid) {
            if (info != nullptr) { *info = data; }
            return h;
        }
    }
    return 0;
}

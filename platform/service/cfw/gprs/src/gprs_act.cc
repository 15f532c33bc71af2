// Activation and deactivation requests of the application: each context has at most one
// procedure, created by the activation and ended by the context's end.
#include <cstring>

#include "cfw_cfg.h"
#include "cfw_nw.h"
#include "cfw_task.h"
#include "dbg_assert.h"
#include "gprs_internal.h"
#include "itf_api.h"

using namespace gprs;

namespace {

constexpr UINT32 kAlreadyActive = 1, kAlreadyInactive = 2;

// Ends a context through the procedure that already serves it: the record gets the deactivation
// message, the procedure gets the new UTI, and it is then told to continue. ERR_SUCCESS means only
// that this step was accepted.
UINT32 Deactivate(HAO h, GPRS_SM_INFO& info, UINT16 uti)
{
    info.nMsgId = API_PDP_CTXDEACTIVATE_REQ;
    info.pMsgBody = nullptr;
    UINT8 using_ = 0;
    // A UTI the procedure still holds is given back before the caller's takes its place; holding
    // none is no error.
    if (CFW_GetUsingUTI(h, &using_) == ERR_SUCCESS) { (void)CFW_RelaseUsingUTI(CFW_GPRS_SRV_ID, using_); }
    (void)CFW_SetUTI(h, uti, 0);
    if (const UINT32 r = CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: deactivation of CID %u not started, 0x%x", info.Cid2Index.nCid, r);
        return r;
    }
    return ERR_SUCCESS;
}

// Takes the record, the CID and the procedure in that order, and a failure gives back what was
// taken before it. The detach timer is stopped only after the procedure was accepted, while
// undoing through CFW_ReleaseCID starts it unless a test card is in use.
UINT32 Activate(UINT8 cid, UINT16 uti, CFW_SIM_ID sim, COS_CALLBACK_FUNC_T func)
{
    auto* info = static_cast<GPRS_SM_INFO*>(CSW_Malloc(sizeof(GPRS_SM_INFO)));
    if (info == nullptr) { return ERR_CME_NO_MEMORY; }
    std::memset(static_cast<void*>(info), 0, sizeof *info);
    // CFW_SetCID refuses a CID already marked in use, so a caller must not claim the CID before
    // activating it.
    if (CFW_SetCID(cid, sim) != ERR_SUCCESS) {
        (void)CSW_Free(info);
        return ERR_CFW_INVALID_PARAMETER;
    }
    info->nMsgId = API_PDP_CTXACTIVATE_REQ;
    info->Cid2Index = CID2INDEX{.nCid = cid, .nNsapi = static_cast<UINT8>(cid + kNsapiOffset), .nSmIndex = 0, .nLinkedEbi = 0};
    info->nActState = 0;
    info->func = func;
    // A context created while the SIM's uplink is stopped begins with that state instead of
    // waiting for the next flow control message.
    info->nFlowCtr = g.flowCtrl[sim];
    const HAO h = CFW_RegisterAo(CFW_GPRS_SRV_ID, info, CFW_GprsAoProc, sim);
    if (h == 0) {
        (void)CSW_Free(info);
        (void)CFW_ReleaseCID(cid, sim);
        return ERR_CME_NO_MEMORY;
    }
    (void)CFW_SetUTI(h, uti, 0);
    // A start the procedure manager refuses gives everything back to the caller.
    if (const UINT32 r = CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: activation of CID %u not started, 0x%x", cid, r);
        (void)CFW_UnRegisterAO(CFW_GPRS_SRV_ID, h);
        (void)CFW_ReleaseCID(cid, sim);
        return r;
    }
    (void)CFW_StopDetachTimer(sim);
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_GprsActEX(UINT8 nState, UINT8 nCid, UINT16 nUTI, CFW_SIM_ID nSimID, BOOL SavedInApp,
                                COS_CALLBACK_FUNC_T func)
{
    if (!ValidCid(nCid) || nState > 1) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    // Passing FALSE leaves an earlier mark alone; CFW_ReleaseCID clears it. CID 3 is bit 0x08.
    if (SavedInApp) { g.GprsCidSavedInApp[nSimID] |= static_cast<UINT8>(1u << nCid); }
    (void)gprs_SetGprsSum(g.upSum[nSimID], g.downSum[nSimID], nSimID);
    // Only an activation needs a nonzero packet service status; a deactivation goes on without it.
    if (nState == 1) {
        CFW_NW_STATUS_INFO status{};
        if (CFW_GprsGetstatus(&status, nSimID) != ERR_SUCCESS || status.nStatus == 0) { return ERR_CME_ALREADY_IN_STATE; }
    }
    GPRS_SM_INFO* info = nullptr;
    if (const HAO h = FindProc(nCid, nSimID, &info); h != 0) {
        // While nActState is still 0, a request for state 0 returns 2 and leaves the procedure as
        // it is.
        if (info->nActState == nState) { return nState == 1 ? kAlreadyActive : kAlreadyInactive; }
        // Being activated, or offered by the network: nothing more to do.
        if (nState == 1) { return ERR_SUCCESS; }
        return Deactivate(h, *info, nUTI);
    }
    // Without a procedure there is nothing to end, so none is created for a deactivation.
    if (nState == 0) { return ERR_SUCCESS; }
    return Activate(nCid, nUTI, nSimID, func);
}

extern "C" UINT32 CFW_GprsAct(UINT8 nState, UINT8 nCid, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    return CFW_GprsActEX(nState, nCid, nUTI, nSimID, FALSE, nullptr);
}

// The network service's requests, in the caller's task: each checks its arguments, sets the
// static record's flags the result depends on, and registers a request procedure.
#include <cstring>

#include "cfw_task.h"
#include "nw_internal.h"
#include "cfw_gprs.h"

using namespace nw;

namespace {

// Any one of these bits in nBand refuses the request: 0x08 passes, 0x0A does not because of 0x02.
constexpr UINT8 kForbiddenBands = 0x01 | 0x02 | 0x10;

}  // namespace

// Success means only that the request procedure was registered; how the stack fares shows later in
// its CS reports.
extern "C" UINT32 CFW_NwStartStack(UINT8 nBand, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    NW_SM_INFO req = RequestFor(API_START_REQ);
    req.nBand = nBand;
    return NewRequest(req, 0, nSimID) ? ERR_SUCCESS : ERR_CME_NO_MEMORY;
}

extern "C" UINT32 CFW_NwStop(BOOL bPowerOff, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    NW_SM_INFO req = RequestFor(API_STOP_REQ);
    req.bPowerOffReq = bPowerOff;
    return NewRequest(req, nUTI, nSimID) ? ERR_SUCCESS : ERR_CME_NO_MEMORY;
}

extern "C" UINT32 CFW_NwDeRegister(UINT16 nUTI, BOOL bPowerOff, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    NW_SM_INFO* st = StaticRecord(nSimID);
    if (st == nullptr) { return 3; }
    // Set before the stop is requested, since CFW_NwStop does not write the cause itself.
    st->nStpCause = kStopDeregister;
    return CFW_NwStop(bPowerOff, nUTI, nSimID);
}

extern "C" UINT32 CFW_NwSetFrequencyBand(UINT8 nBand, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || nBand == 0 || (nBand & kForbiddenBands) != 0) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    // Checked before the record is touched, so a busy UTI leaves the flags of a running request
    // alone.
    if (CFW_IsFreeUTI(nUTI, CFW_NW_SRV_ID) != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    NW_SM_INFO* st = StaticRecord(nSimID);
    if (st == nullptr) { return kNoStaticProc; }
    // With bDetached set, a zero count makes CompleteRequests pass over the first CS report after
    // the restart; bChangeBand makes it answer the next one with the band response.
    st->nCsStatusIndCount = 0;
    st->bChangeBand = TRUE;
    st->nStpCause = kStopBand;
    st->nBand = nBand;
    // A failed store is only traced: the new band is already in the record, from where
    // CompleteRequests takes it for its answer.
    if (const UINT32 r = CFW_CfgNwSetFrequencyBand(nBand, nSimID); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: band 0x%x of SIM %u not stored: 0x%x", nBand, nSimID, r);
    }
    return CFW_NwStop(FALSE, nUTI, nSimID);
}

extern "C" UINT32 CFW_NwSetRegistration(UINT8* nOperatorId, UINT8 nMode, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || (nMode != 0 && nMode != 1 && nMode != 4) ||
        (nMode != 0 && nOperatorId == nullptr)) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    NW_SM_INFO* st = StaticRecord(nSimID);
    if (st == nullptr) { return kNoStaticProc; }
    const UINT32 state = StaticState(nSimID);
    if (state != CFW_NW_STATE_STOPPED && st->sStatusInfo.nStatus == 0) { return ERR_CME_NOT_POSSIBLE; }
    st->nNetMode = nMode;
    // bReselNW and gNWTimerOutFlag go together: without a restart, CompleteRequests answers a
    // selection only with both set, and then clears both.
    st->bReselNW = TRUE;
    gNWTimerOutFlag[nSimID] = TRUE;
    st->nReselUTI = nUTI;
    st->nCsStatusIndCount = 0;
    if (st->bTimerneed) {
        st->bTimerneed = FALSE;
        (void)COS_KillTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_PREF_LIST + nSimID));
    }
    // Mode 0 may come with a null operator and keeps the stored one.
    if (nMode != 0) { std::memcpy(st->nAttOperatorId, nOperatorId, sizeof st->nAttOperatorId); }
    if (state == CFW_NW_STATE_STOPPED) {
        // The selection follows from the CS report after the restart.
        st->bDetached = TRUE;
        // With bDetached set, CompleteRequests takes its restart branch: at status 1 or 2 it calls
        // this function again for modes 1 and 4, and answers mode 0 directly.
        return CFW_NwStartStack(st->nBand, nSimID);
    }
    return NewRequest(RequestFor(nMode == 0 ? API_NW_RESEL_REQ : API_NW_SEL_REQ), nUTI, nSimID) ? ERR_SUCCESS
                                                                                                : ERR_CME_NO_MEMORY;
}

extern "C" UINT32 CFW_NwGetAvailableOperators(UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    NW_SM_INFO* st = StaticRecord(nSimID);
    if (st == nullptr) { return kNoStaticProc; }
    NW_SM_INFO req = RequestFor(API_NW_LIST_REQ);
    if (st->bTimerneed) {
        // The preferred-list re-read would disturb the list; it starts again when the list ends.
        st->bTimerneed = FALSE;
        (void)COS_KillTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_PREF_LIST + nSimID));
        // Carried by the request, as the static record no longer shows that a timer was stopped.
        req.bTimeDeleted = TRUE;
    }
    return NewRequest(req, nUTI, nSimID) ? ERR_SUCCESS : ERR_CME_NO_MEMORY;
}

extern "C" UINT32 CFW_GprsAttEX(UINT8 nState, UINT16 nUTI, CFW_SIM_ID nSimID, COS_CALLBACK_FUNC_T func)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || nState > 1) { return ERR_CFW_INVALID_PARAMETER; }
    NW_SM_INFO* st = StaticRecord(nSimID);
    if (st == nullptr) { return kNoStaticProc; }
    // Compared with the state the packet reports maintain; asking for the state already held
    // registers no procedure.
    if (st->nGprsAttState == nState) { return ERR_CME_ALREADY_IN_STATE; }
    if (nState == 0) { (void)CFW_StopDetachTimer(nSimID); }
    NW_SM_INFO req = RequestFor(nState == 1 ? API_NW_PSATTACH_REQ : API_NW_PSDETACH_REQ);
    req.AttachType = 1;
    req.DetachType = 1;
    // The callback is in place before the procedure is registered, so a prompt report finds it. If
    // registering fails, the earlier one is put back for a request that may still wait on it.
    const COS_CALLBACK_FUNC_T before = st->func;
    st->func = func;
    if (!NewRequest(req, nUTI, nSimID)) {
        st->func = before;
        return ERR_CME_NO_MEMORY;
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GprsAtt(UINT8 nState, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    return CFW_GprsAttEX(nState, nUTI, nSimID, nullptr);
}

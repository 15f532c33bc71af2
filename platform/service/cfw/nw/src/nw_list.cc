// The operator list's result: the stack's list becomes the application's array of operators.
#include <cstring>

#include "cfw_events.h"
#include "nw_internal.h"

using namespace nw;

namespace {

// 1 when the entry's network offers the packet service, 0 otherwise (also for restriction bytes
// that say neither).
UINT8 HasPacketService(UINT8 restr)
{
    // The upper four bits decide: 0x80 to 0x8F give 1, 0x40 to 0x4F a silent 0, and other values 0
    // with a trace.
    if ((restr & 0xF0) == 0x80) { return 1; }
    if ((restr & 0xF0) != 0x40) { sxs_fprintf(kTrace, "CFW_NwListConf stack cann't set plmn ps flag"); }
    return 0;
}

UINT8 StatusOf(UINT8 restr, const UINT8* id, const UINT8* registered)
{
    // The lower four bits decide: 0x80 gives 2 for the registered operator and 1 for another, 0x41
    // gives 3, and 0x02 gives 0.
    switch (restr & 0x0F) {
    case 1: return 3;   // forbidden
    case 0: return std::memcmp(id, registered, 6) == 0 ? 2 : 1;
    default: return 0;
    }
}

}  // namespace

void nw::ListResult(HAO hAo, NW_SM_INFO& req, const UINT8* body, UINT32 bodyLen, CFW_SIM_ID sim)
{
    // Read while the procedure still exists, because the failure paths remove it before they post.
    const UINT32 trans = TransOf(hAo, sim);
    NW_SM_INFO* st = StaticRecord(sim);
    const bool restartTimer = req.bTimeDeleted;
    if (st == nullptr || body == nullptr || bodyLen < sizeof(api_NwListInd_t)) {
        sxs_fprintf(kErrorTrace, "NW: operator list of %u bytes for SIM %u dropped", bodyLen, sim);
        Remove(hAo);
        Post(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, 0, 0, trans, 0xF0);
        return;
    }
    api_NwListInd_t list;
    std::memcpy(&list, body, sizeof list);
    std::memcpy(req.nOperatorId, st->nOperatorId, sizeof req.nOperatorId);
    UINT32 count = list.PlmnNb;
    // The cut count bounds the allocation, the loop and the number reported to the application
    // alike.
    if (count > CFW_NW_LIST_MAX) {
        sxs_fprintf(kErrorTrace, "NW: list of %u operators cut at %u", count, CFW_NW_LIST_MAX);
        count = CFW_NW_LIST_MAX;
    }
    CFW_NW_OPERATOR_INFO* ops = nullptr;
    // An empty list needs no array and is still a success: the event then carries a null address
    // and a count of 0.
    if (count != 0) {
        ops = static_cast<CFW_NW_OPERATOR_INFO*>(CSW_Malloc(count * sizeof(CFW_NW_OPERATOR_INFO)));
        if (ops == nullptr) {
            Remove(hAo);
            Post(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, ERR_CFW_NOT_ENOUGH_MEMORY, 0, trans, 0xF0);
            return;
        }
        std::memset(ops, 0, count * sizeof(CFW_NW_OPERATOR_INFO));
    }
    for (UINT32 i = 0; i < count; ++i) {
        // A PLMN takes three bytes, so entry 2 starts at byte 6. The digits must be unpacked
        // first, since StatusOf compares them with the registered operator's.
        CFW_NW_OPERATOR_INFO& op = ops[i];
        (void)PlmnApi2Array(&list.PlmnL[3 * i], op.nOperatorId);
        op.nHasPSFlag = HasPacketService(list.Restr[i]);
        op.nStatus = StatusOf(list.Restr[i], op.nOperatorId, req.nOperatorId);
    }
    // The array goes up by address and is not freed here, so it belongs to the receiver from now
    // on.
    Post(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(ops)), count, trans, 0);
    if (restartTimer) {
        (void)COS_SetTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_PREF_LIST + sim), 0,
                             CFW_NW_PREF_LIST_TICKS);
        st->bTimerneed = TRUE;
    }
    Remove(hAo);
}

void nw::ListAbort(HAO hAo, const UINT8* body, UINT32 bodyLen, CFW_SIM_ID sim)
{
    const UINT32 trans = TransOf(hAo, sim);
    // A missing body reads as 0xFF and ends in the last branch, as an abort that failed.
    const UINT8 cause = body != nullptr && bodyLen >= 1 ? body[0] : 0xFF;
    Remove(hAo);
    if (cause == 0) {
        Post(EV_CFW_NW_ABORT_LIST_OPERATORS_RSP, 0, 0, trans, 0);
    } else if (cause == 1) {
        // Cause 1 is answered with the list's event, not the abort's, so the application sees a
        // failed list.
        Post(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, 0, 0, trans, 0xF0);
    } else {
        Post(EV_CFW_NW_ABORT_LIST_OPERATORS_RSP, 0, 0, trans, 0xF0);
    }
}

// Which procedure of a service sees a stack message or a framework timer: one rule per service.
#include "cfw_aom_dispatch.h"

#include "cfw_sat.h"
#include "cfw_stack_msgs.h"

using namespace aom;

namespace {

// A SIM message no SIM procedure took: the SIM toolkit looks at it (a fetched proactive command).
void ToSimToolkit(CFW_EV* ev)
{
    sxs_fprintf(kTrace, "CFW: SIM message 0x%x for the SIM toolkit", ev->nEventId);
    (void)CSW_SAT_InitEX(ev);
}

// The live procedure a creator slot makes (or finds) for the event, filed when it is new.
AO_CONTENT* Create(int slot, CFW_EV* ev, UINT32 noCreator, UINT32& result)
{
    if (g_creators[slot] == nullptr) {
        result = noCreator;
        return nullptr;
    }
    AO_CONTENT* ao = Live(g_creators[slot](ev));
    if (ao == nullptr) {
        result = ERR_CFW_INVALID_HANDLE;
        return nullptr;
    }
    FileIfNew(ao);
    return ao;
}

// Offers the event to the active procedures in list order until one claims it.
UINT32 OfferToActive(AO_CB& cb, CFW_EV* ev, UINT32 none)
{
    if (cb.AcitveAO == nullptr) { return none; }
    for (AO_CONTENT* ao = cb.AcitveAO; ao != nullptr;) {
        AO_CONTENT* next = ao->NextAO;
        if (Call(ao, ev)) {
            if ((ao->nProcCode & CFW_AO_PROC_CODE_CONSUMED) != 0) {
                ao->nProcCode &= ~CFW_AO_PROC_CODE_CONSUMED;
                return ERR_SUCCESS;
            }
        }
        // The procedure may have released others: go on only with one still alive.
        ao = next != nullptr ? Live(HandleOf(next)) : nullptr;
    }
    return ERR_SUCCESS;
}

// A procedure the network started joins the active list at once (calls, contexts).
UINT32 ForceActive(AO_CB& cb, AO_CONTENT* ao)
{
    if (InActiveList(cb, ao)) { return ERR_SUCCESS; }
    if (cb.SpecialAO == ao) {
        cb.SpecialAO = nullptr;
    } else {
        if (cb.ReadyNum == 0) { return ERR_CFW_READY_QUEUE_EMPTY; }
        if (!RemoveFromReady(cb, ao)) { return ERR_CFW_NOT_FOUND; }
    }
    AppendActive(cb, ao);
    ao->AO_State = CFW_AO_STATE_FILED;
    return ERR_SUCCESS;
}

// An incoming call or a context the network asks for: its procedure joins the active ones and
// sees the message.
UINT32 CreateActive(AO_CB& cb, int slot, CFW_EV* ev)
{
    UINT32 result = ERR_SUCCESS;
    AO_CONTENT* ao = Create(slot, ev, ERR_CFW_NO_CREATOR, result);
    if (ao == nullptr) { return result; }
    result = ForceActive(cb, ao);
    if (result == ERR_SUCCESS) { (void)Call(ao, ev); }
    return result;
}

// A call connected or a context activated: the procedure set up in the special slot joins the
// active ones, and the next waiting request is set up at once.
void SpecialJoinsActive(AO_CB& cb)
{
    AO_CONTENT* special = cb.SpecialAO;
    if (cb.ActiveNum >= kMaxCallsOrContexts) {
        sxs_fprintf(kErrorTrace, "CFW: %u procedures active, 0x%x stays in the special slot", cb.ActiveNum,
                    HandleOf(special));
        return;
    }
    cb.SpecialAO = nullptr;
    AppendActive(cb, special);
    if (cb.ActiveNum < kMaxCallsOrContexts && cb.ReadyAO != nullptr) {
        AO_CONTENT* next = PopReady(cb);
        cb.SpecialAO = next;
        next->AO_State = CFW_AO_STATE_FILED;
        (void)Call(next, CFW_AO_START);
    }
}

UINT32 DispatchNetwork(AO_CB& cb, CFW_EV* ev)
{
    AO_CONTENT* first = cb.AcitveAO;
    if (first == nullptr) { return ERR_CFW_NO_NW_PROC; }
    if (!Call(first, ev) || (first->nProcCode & CFW_AO_PROC_CODE_NOT_CONSUMED) == 0) { return ERR_SUCCESS; }
    first->nProcCode &= ~CFW_AO_PROC_CODE_NOT_CONSUMED;
    if (first->NextAO == nullptr) { return ERR_CFW_NO_NW_PROC; }
    (void)Call(first->NextAO, ev);
    return ERR_SUCCESS;
}

UINT32 DispatchSim(AO_CB& cb, CFW_EV* ev, const UINT8* body, UINT32 bodyLen)
{
    UINT32 result = ERR_SUCCESS;
    if (ev->nEventId == API_SIM_STATUSERROR_IND) {
        (void)Create(kCreatorSimStatusError, ev, ERR_CFW_NO_SIM_PROC, result);
        return result;
    }
    if (AO_CONTENT* special = cb.SpecialAO) {
        if (Call(special, ev) && (special->nProcCode & CFW_AO_PROC_CODE_NOT_CONSUMED) != 0 && cb.ActiveNum == 1) {
            (void)Call(cb.AcitveAO, ev);
        }
        return ERR_SUCCESS;
    }
    if (cb.ActiveNum == 1) {
        AO_CONTENT* active = cb.AcitveAO;
        if (Call(active, ev) && (active->nProcCode & CFW_AO_PROC_CODE_NOT_CONSUMED) != 0) { ToSimToolkit(ev); }
        return ERR_SUCCESS;
    }
    if (ev->nEventId == API_SIM_FETCH_IND) {
        sxs_Dump(kTrace, "%2x", body, static_cast<u16>(bodyLen < 10 ? bodyLen : 10));
        ToSimToolkit(ev);
        return ERR_SUCCESS;
    }
    return ERR_CFW_NO_SIM_PROC;
}

bool AlwaysToSpecialCall(UINT32 id)
{
    return id == API_CC_TI_IND || id == API_CC_AUDIOON_IND || id == API_CC_0295 || id == API_CC_CHANMODE_IND;
}

bool ToFirstActiveCall(UINT32 id)
{
    return id == API_CC_AUDIOON_IND || id == API_CC_0295 || id == API_CC_CHANMODE_IND;
}

// Body byte 0 of a call message is the call's transaction identifier; the call service keeps it
// in bits 0-7 of the procedure's transaction word.
bool SameCall(const AO_CONTENT* ao, const UINT8* body, UINT32 bodyLen)
{
    return bodyLen > 0 && (ao->UTI & 0xFFu) == body[0];
}

UINT32 DispatchCall(AO_CB& cb, CFW_EV* ev, const UINT8* body, UINT32 bodyLen)
{
    const UINT32 id = ev->nEventId;
    if (id == API_CC_SETUP_IND) { return CreateActive(cb, kCreatorCallSetup, ev); }
    if (AO_CONTENT* special = cb.SpecialAO) {
        if (AlwaysToSpecialCall(id) || SameCall(special, body, bodyLen)) {
            if (Call(special, ev) && id == API_CC_CONNECT_IND && cb.SpecialAO == special) { SpecialJoinsActive(cb); }
            return ERR_SUCCESS;
        }
    }
    if (cb.AcitveAO == nullptr) {
        // The channel's mode is announced on every dedicated connection, a location update's or
        // a message's as well as a call's: with no call, nothing needs it.
        return id == API_CC_CHANMODE_IND ? ERR_SUCCESS : ERR_CFW_NO_PROC_FOR_MSG;
    }
    if (ToFirstActiveCall(id)) {
        (void)Call(cb.AcitveAO, ev);
        return ERR_SUCCESS;
    }
    for (AO_CONTENT* ao = cb.AcitveAO; ao != nullptr; ao = ao->NextAO) {
        if (SameCall(ao, body, bodyLen)) {
            (void)Call(ao, ev);
            return ERR_SUCCESS;
        }
    }
    return ERR_CFW_NO_PROC_FOR_MSG;
}

UINT32 DispatchSs(AO_CB& cb, CFW_EV* ev)
{
    UINT32 result = ERR_SUCCESS;
    if (ev->nEventId == API_SS_ACTION_IND) {
        AO_CONTENT* ao = Create(kCreatorSsAction, ev, ERR_CFW_NO_CREATOR, result);
        if (ao == nullptr) { return result; }
        ao->AO_State = CFW_AO_STATE_FILED;
        (void)Call(ao, ev);
        return ERR_SUCCESS;
    }
    (void)OfferToActive(cb, ev, ERR_SUCCESS);
    return ERR_SUCCESS;
}

// Services with a single active procedure that takes every message.
UINT32 ToTheActiveOne(AO_CB& cb, CFW_EV* ev, UINT32 otherwise)
{
    if (cb.ActiveNum != 1) { return otherwise; }
    (void)Call(cb.AcitveAO, ev);
    return ERR_SUCCESS;
}

UINT32 DispatchSmsReceiving(AO_CB& cb, CFW_EV* ev)
{
    if (cb.ActiveNum != 0) { return ERR_CFW_SMS_MT_BUSY; }   // one incoming message at a time
    UINT32 result = ERR_SUCCESS;
    if (Create(kCreatorSmsReceive, ev, ERR_CFW_SMS_MT_BUSY, result) == nullptr) { return result; }
    return ToTheActiveOne(cb, ev, ERR_CFW_SMS_MT_BUSY);
}

UINT32 DispatchCellBroadcast(CFW_EV* ev)
{
    UINT32 result = ERR_SUCCESS;
    AO_CONTENT* ao = Create(kCreatorCellBroadcast, ev, ERR_CFW_INVALID_HANDLE, result);
    if (ao != nullptr) { (void)Call(ao, ev); }
    return result;
}

UINT32 DispatchPacketData(AO_CB& cb, CFW_EV* ev)
{
    const UINT32 id = ev->nEventId;
    if (id == API_PDP_CTXACTIVATE_IND) { return CreateActive(cb, kCreatorPdpActivate, ev); }
    if (AO_CONTENT* special = cb.SpecialAO) {
        if (id == API_PDP_CTXACTIVATE_CNF) {
            if (Call(special, ev) && cb.SpecialAO == special) { SpecialJoinsActive(cb); }
            return ERR_SUCCESS;
        }
        if (id == API_PDP_CTXSMINDEX_IND || id == API_PDP_CTXACTIVATE_REJ || id == API_PDP_CTXDEACTIVATE_IND) {
            (void)Call(special, ev);
            return ERR_SUCCESS;
        }
    }
    return OfferToActive(cb, ev, ERR_CFW_NO_PROC_FOR_MSG);
}

}  // namespace

UINT32 aom::DispatchStackMessage(UINT32 service, CFW_EV* ev, const UINT8* body, UINT32 bodyLen)
{
    AO_CB& cb = g_cb[service * 2 + ev->nFlag];
    switch (service) {
    case CFW_NW_SRV_ID:     return DispatchNetwork(cb, ev);
    case CFW_SIM_SRV_ID:    return DispatchSim(cb, ev, body, bodyLen);
    case CFW_CC_SRV_ID:     return DispatchCall(cb, ev, body, bodyLen);
    case CFW_SS_SRV_ID:     return DispatchSs(cb, ev);
    case CFW_SMS_MO_SRV_ID: return ToTheActiveOne(cb, ev, ERR_CFW_NO_SINGLE_SMS_MO);
    case CFW_SMS_MT_SRV_ID: return DispatchSmsReceiving(cb, ev);
    case CFW_SMS_CB_ID:     return DispatchCellBroadcast(ev);
    case CFW_GPRS_SRV_ID:   return DispatchPacketData(cb, ev);
    case CFW_EMOD_SRV_ID:   return ToTheActiveOne(cb, ev, ERR_CFW_NOT_FOUND);
    default:
        sxs_fprintf(kTrace, "CFW: message 0x%x has no procedure (service %u)", ev->nEventId, service);
        return ERR_SUCCESS;
    }
}

UINT32 aom::DispatchTimer(CFW_EV* ev)
{
    // The network service's timer procedure serves the timers of every framework service.
    if (g_creators[kCreatorTimer] == nullptr) {
        sxs_fprintf(kTrace, "CFW: timer %u and no timer procedure", *reinterpret_cast<const UINT32*>(ev->nParam1));
        return ERR_CFW_NO_CREATOR;
    }
    (void)g_creators[kCreatorTimer](ev);
    return ERR_SUCCESS;
}

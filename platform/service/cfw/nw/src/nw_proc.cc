// The network service's procedure function: the start of each request procedure, and the stack's
// messages to the static procedure (reports) and to the running request (stop, list).
#include <cstring>

#include "cfw_events.h"
#include "cfw_notify.h"
#include "nw_internal.h"
#include "cfw_gprs.h"

using namespace nw;

namespace {

// Gives a typed view into the event's own memory, not a copy. A body longer than T is accepted; a
// missing or shorter one gives nullptr, which callers must test.
template <typename T>
const T* BodyAs(const CFW_EV& ev, UINT32 bodyLen)
{
    if (ev.nParam1 == 0 || bodyLen < sizeof(T)) { return nullptr; }
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(ev.nParam1));
}

void Consumed(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED); }
void PassOn(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED); }

// The preferred operator list the SIM service read for the network: the first entry drives a
// manual registration whose result nobody waits for.
void PrefListRead(const CFW_EV& ev, CFW_SIM_ID sim)
{
    // With a non-zero type, nParam1 is an error code and must not be used as an address.
    if (ev.nType != 0) {
        sxs_fprintf(kTrace, "NW: preferred list of SIM %u not read: 0x%x", sim, ev.nParam1);
        return;
    }
    if (ev.nParam1 == 0 || ev.nParam2 == 0) { return; }
    UINT8 first[6];
    std::memcpy(first, reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1)), sizeof first);
    UINT8 uti = 0;
    (void)CFW_GetFreeUTI(CFW_NW_SRV_ID, &uti);
    // If no free UTI was found, the registration goes out with UTI 0.
    if (CFW_NwSetRegistration(first, 1, uti, sim) == ERR_SUCCESS) {
        // With the flag cleared, SelectionAborted posts no answer should the stack give up this
        // selection.
        if (NW_SM_INFO* st = StaticRecord(sim)) { st->bReselNW = FALSE; }
    }
}

void StoreList(const CFW_EV& ev, UINT32 bodyLen, CFW_SIM_ID sim)
{
    const auto* list = BodyAs<CFW_StoredPlmnList>(ev, bodyLen);
    if (list == nullptr) {
        sxs_fprintf(kErrorTrace, "NW: carrier list of %u bytes for SIM %u dropped", bodyLen, sim);
        return;
    }
    // The setter takes a non-const pointer, so it gets a local copy and the message body stays
    // untouched.
    CFW_StoredPlmnList copy = *list;
    if (const UINT32 r = CFW_CfgSetStoredPlmnList(&copy, sim); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: carrier list of SIM %u not stored: 0x%x", sim, r);
    }
}

void StartStack(HAO hAo, const NW_SM_INFO& req, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    const UINT32 state = StaticState(sim);
    // In any other state, such as a search already running, nothing is sent and the request just
    // ends.
    if (state == CFW_NW_STATE_STOPPED || state == CFW_NW_STATE_REGISTERED) {
        const api_StartReq_t body{.Band = req.nBand, .Plmn = {0xFF, 0xFF, 0xFF}, .bLockArf = CFW_NwGetLockBCCH()};
        (void)SendRequest(API_START_REQ, &body, sizeof body, sim);
        // Quality reports are requested only on a plain start; a restart with either flag set
        // leaves the request out.
        if (!st.bDetached && !st.bChangeBand) {
            const UINT8 startReport = 1;
            (void)SendRequest(API_QUAL_REPORT_REQ, &startReport, sizeof startReport, sim);
        }
        SetStaticState(sim, CFW_NW_STATE_SEARCHING);
    }
    // A start has no confirmation to wait for: what follows reaches the static procedure as
    // reports.
    Remove(hAo);
}

// The request procedure outlives this call, because RequestMessage needs it to match API_STOP_CNF
// and Stopped answers under its transaction word.
void StopStack(HAO hAo, const NW_SM_INFO& req, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    const api_StopReq_t body{.PowerOff = static_cast<u8>(req.bPowerOffReq ? 1 : 0)};
    (void)SendRequest(API_STOP_REQ, &body, sizeof body, sim);
    // During a band change the record is not marked as detached; only the transaction word is
    // kept, since this procedure will be gone once the stop is confirmed.
    if (st.bChangeBand) {
        st.nBandUTI = TransOf(hAo, sim);
    } else {
        st.bDetached = TRUE;
        st.bNetAvailable = FALSE;
    }
    SetStaticState(sim, CFW_NW_STATE_STOPPED);
    (void)CFW_SetAoState(hAo, CFW_NW_STATE_STOPPED);   // waits for API_STOP_CNF
}

void Select(HAO hAo, const NW_SM_INFO& req, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    const UINT32 state = StaticState(sim);
    // Taken before Remove, since both the refusal and the later result need the word after the
    // procedure has ended.
    const UINT32 trans = TransOf(hAo, sim);
    if (state != CFW_NW_STATE_SEARCHING && state != CFW_NW_STATE_REGISTERED) {
        Remove(hAo);
        Post(EV_CFW_NW_SET_REGISTRATION_RSP, ERR_CME_OPERATION_NOT_ALLOWED, 0, trans, 0xF0);
        return;
    }
    // The stack is told the mode only when it changed, and knows just 0 and 1. Mode 4 after a stop
    // (nNetModeEx 0) sends 1 and stores 4 in nNetModeEx, so the next selection in mode 4 sends no
    // mode.
    if (st.nNetMode != st.nNetModeEx) {
        const UINT8 mode = st.nNetMode != 0 ? 1 : 0;
        (void)SendRequest(API_NW_SELMODE_REQ, &mode, sizeof mode, sim);
        st.nNetModeEx = st.nNetMode;
        (void)CFW_CfgNwSetNetWorkMode(st.nNetMode, sim);
    }
    // The operator is read from the static record when the request starts, not from the request
    // itself.
    if (req.nMsgId == API_NW_SEL_REQ) {
        api_NwSelReq_t body{};
        (void)plmnArray2Api(st.nAttOperatorId, body.PlmnId);
        (void)SendRequest(API_NW_SEL_REQ, &body, sizeof body, sim);
    } else {
        (void)SendRequest(API_NW_RESEL_REQ, nullptr, 0, sim);
    }
    SetStaticState(sim, CFW_NW_STATE_SEARCHING);
    // The request ends here, so the static record keeps the word under which SelectionAborted can
    // answer.
    st.nCOPSUTI = trans;
    Remove(hAo);
}

void Attach(HAO hAo, const NW_SM_INFO& req, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    // The state turns to attached once the message is sent, without waiting for the stack's
    // report.
    if (SendRequest(API_NW_PSATTACH_REQ, &req.AttachType, 1, sim) == ERR_SUCCESS) { st.nGprsAttState = 1; }
    // The packet status report arrives at the static procedure, which passes this word on to
    // CFW_NwPsStatusConf.
    st.nAttachUTI = TransOf(hAo, sim);
    st.nAttach = 1;
    Remove(hAo);
}

void Detach(HAO hAo, const NW_SM_INFO& req, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    // Outside the registered state nothing is sent, and the refusal goes out through the
    // packet-data notification together with the callback in st.func.
    if (StaticState(sim) != CFW_NW_STATE_REGISTERED) {
        const UINT32 trans = TransOf(hAo, sim);
        Remove(hAo);
        (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_ATT_RSP, ERR_CME_OPERATION_NOT_ALLOWED, 0, trans, 0xF0, st.func);
        return;
    }
    if (SendRequest(API_NW_PSDETACH_REQ, &req.DetachType, 1, sim) == ERR_SUCCESS) { st.nGprsAttState = 0; }
    // Recorded even if the send failed, whereas nGprsAttState changes only after a successful
    // send.
    st.nAttach = 0;
    Remove(hAo);
}

void List(HAO hAo, CFW_SIM_ID sim)
{
    // When registered, the procedure stays alive so that RequestMessage can match the list or its
    // abort to it; otherwise it ends at once with a refusal.
    if (StaticState(sim) == CFW_NW_STATE_REGISTERED) {
        (void)SendRequest(API_NW_LIST_REQ, nullptr, 0, sim);
        (void)CFW_SetAoState(hAo, CFW_NW_STATE_REGISTERED);   // waits for the list
        return;
    }
    const UINT32 trans = TransOf(hAo, sim);
    Remove(hAo);
    Post(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, ERR_CME_OPERATION_NOT_ALLOWED, 0, trans, 0xF0);
}

// The stop confirmed: the static record forgets the registration, and the stop's cause decides
// what follows.
void Stopped(HAO hAo, NW_SM_INFO& st, CFW_SIM_ID sim)
{
    st.sStatusInfo.nStatus = 0;
    st.sStatusInfo.nCause = 0;
    st.nAppStatus = 0;
    // Zero differs from the manual modes, so the next Select sends a manual mode to the stack
    // again.
    st.nNetModeEx = 0;
    st.bReselNW = FALSE;
    st.bDetached = FALSE;
    st.bRoaming = FALSE;
    st.bNetAvailable = FALSE;
    st.nCsStatusIndCount = 0;
    st.bTimerneed = FALSE;
    st.bTimeDeleted = FALSE;
    st.sGprsStatusInfo.nCause = 0;
    st.nGprsAttState = 0;
    st.nAttach = kNoPacketRequest;
    std::memset(st.sStatusInfo.nAreaCode, 0, sizeof st.sStatusInfo.nAreaCode);
    std::memset(st.sStatusInfo.nCellId, 0, sizeof st.sStatusInfo.nCellId);
    st.Rssi = kNoMeasure;
    st.Ber = kNoMeasure;
    // Must precede the restart below, because StartStack sends nothing while the state is still
    // searching.
    SetStaticState(sim, CFW_NW_STATE_STOPPED);
    const UINT32 trans = TransOf(hAo, sim);
    Remove(hAo);
    const UINT8 cause = st.nStpCause;
    // Cleared before the cause is acted on, so that a later stop does not inherit it. Without a
    // cause the record is reset and no event is posted.
    st.nStpCause = kStopNone;
    if (cause == kStopBand) {
        (void)CFW_NwStartStack(st.nBand, sim);
    } else if (cause == kStopPowerOff) {
        st.bPowerOff = TRUE;
    } else if (cause == kStopDeregister) {
        // Two answers go out: one to the procedure that asked for the stop, one under the shell's
        // UTI.
        Post(EV_CFW_NW_DEREGISTER_RSP, 0, 0, trans, 0);
        Post(EV_CFW_NW_DEREGISTER_RSP, 0, 0, CFW_TRANS_ID(CFW_SHELL_UTI, sim), 0);
    }
    std::memset(st.nOperatorId, 0, sizeof st.nOperatorId);
}

void SelectionAborted(NW_SM_INFO& st, CFW_SIM_ID sim)
{
    if (StaticState(sim) != CFW_NW_STATE_SEARCHING) { return; }
    // Nobody waits for this selection, so there is no transaction to answer.
    if (!st.bReselNW) {
        sxs_fprintf(kTrace, "ERROR! We can't process this event:API_NW_SEL_ABORT_IND");
        return;
    }
    st.bReselNW = FALSE;
    Post(EV_CFW_NW_SET_REGISTRATION_RSP, ERR_CME_NOT_POSSIBLE, 0, st.nCOPSUTI, 0xF0);
}

}  // namespace

void nw::StartRequest(HAO hAo, NW_SM_INFO& req, CFW_SIM_ID sim)
{
    NW_SM_INFO* st = StaticRecord(sim);
    // Without a static record there is no state to check or update, so the request ends without an
    // event.
    if (st == nullptr) {
        Remove(hAo);
        return;
    }
    switch (req.nMsgId) {
    case API_START_REQ: StartStack(hAo, req, *st, sim); break;
    case API_STOP_REQ: StopStack(hAo, req, *st, sim); break;
    case API_NW_LIST_REQ: List(hAo, sim); break;
    case API_NW_SEL_REQ:
    case API_NW_RESEL_REQ: Select(hAo, req, *st, sim); break;
    case API_NW_PSATTACH_REQ: Attach(hAo, req, *st, sim); break;
    case API_NW_PSDETACH_REQ: Detach(hAo, req, *st, sim); break;
    // An unknown request id is removed, as no message would ever end its procedure.
    default: Remove(hAo); break;
    }
}

void nw::StaticMessage(HAO hAo, NW_SM_INFO& st, const CFW_EV& ev, UINT32 bodyLen, CFW_SIM_ID sim)
{
    // Consumed is the default answer; the end of the function takes it back for events it does not
    // know, except during a search.
    Consumed(hAo);
    switch (ev.nEventId) {
    case API_NW_PSREGSTATUS_IND:
        if (const auto* ps = BodyAs<api_NwPsRegStatusInd_t>(ev, bodyLen)) {
            st.sGprsStatusInfo.nCause = ps->Cause;
            (void)CFW_NwPsStatusConf(ps, &st, st.nAttachUTI, sim);
        }
        return;
    case API_SYS_CTR_IND:
    case API_PS_ULCONGEST_IND: {
        // The flow control takes a non-const event, so it works on a copy.
        CFW_EV copy = ev;
        processFlowControl(hAo, &copy, sim);
        return;
    }
    case API_QUAL_REPORT_CNF:
        if (const auto* q = BodyAs<api_QualReportCnf_t>(ev, bodyLen)) { (void)CFW_NwQualReportConf(q, &st, sim); }
        return;
    case API_NWKINFO_IND:
        if (const auto* info = BodyAs<CFW_NW_NETWORK_INFO>(ev, bodyLen)) { (void)_SendNetWorkInfo2Uplayer(info, sim); }
        return;
    case API_NW_CSREGSTATUS_IND:
        if (const auto* cs = BodyAs<api_NwCsRegStatusInd_t>(ev, bodyLen)) {
            // The handler may change the report, and the state below follows Status as the handler
            // leaves it: 0 gives stopped, any other value registered.
            api_NwCsRegStatusInd_t report = *cs;
            (void)CFW_NwCsStatusConf(&report, &st, sim);
            SetStaticState(sim, report.Status != 0 ? CFW_NW_STATE_REGISTERED : CFW_NW_STATE_STOPPED);
        }
        return;
    case API_NW_SEL_ABORT_IND: SelectionAborted(st, sim); return;
    default: break;
    }
    if (StaticState(sim) != CFW_NW_STATE_SEARCHING) { PassOn(hAo); }
}

void nw::RequestMessage(HAO hAo, NW_SM_INFO& req, const CFW_EV& ev, UINT32 bodyLen, CFW_SIM_ID sim)
{
    if (ev.nEventId == API_STOP_CNF && req.nMsgId == API_STOP_REQ) {
        Consumed(hAo);
        if (NW_SM_INFO* st = StaticRecord(sim)) {
            const auto* detach = BodyAs<api_StopCnf_t>(ev, bodyLen);
            // Stored before Stopped runs, so the detach outcome is already in the record when the
            // deregistration answer is posted. Without a body the outcome is zeroed and marked as
            // not known.
            st->bStopDetachKnown = detach != nullptr;
            st->StopDetach = detach != nullptr ? *detach : api_StopCnf_t{};
            Stopped(hAo, *st, sim);
        }
        return;
    }
    if (req.nMsgId == API_NW_LIST_REQ && ev.nEventId == API_NW_LIST_IND) {
        Consumed(hAo);
        ListResult(hAo, req, reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1)), bodyLen, sim);
        return;
    }
    if (req.nMsgId == API_NW_LIST_REQ && ev.nEventId == API_NW_LISTABORT_IND) {
        Consumed(hAo);
        ListAbort(hAo, reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1)), bodyLen, sim);
        return;
    }
    // A running request takes only the messages that belong to its own kind; the rest is left to
    // other procedures.
    PassOn(hAo);
}

extern "C" UINT32 CFW_NwAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (hAo == 0 || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    CFW_SIM_ID sim = 0;
    auto* me = static_cast<NW_SM_INFO*>(CFW_GetAoUserData(hAo));
    if (me == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    // CFW_AO_START is a marker compared by address, so this test has to come before the event is
    // read.
    if (pEvent == CFW_AO_START) {
        if (me->bStaticAO) {
            // Only a lower state is raised, so a start that comes late does not pull a SIM back
            // from searching or registered.
            if (CFW_GetAoState(hAo) < CFW_NW_STATE_STOPPED) { (void)CFW_SetAoState(hAo, CFW_NW_STATE_STOPPED); }
            Consumed(hAo);
        } else if (CFW_GetAoState(hAo) == CFW_AO_STATE_FILED) {
            // StopStack and List move their waiting procedure to a service state, so a repeated
            // start does not send the request again.
            StartRequest(hAo, *me, sim);
        }
        return ERR_SUCCESS;
    }
    const CFW_EV ev = *pEvent;
    // Stack messages carry their body's length; framework events carry none.
    const UINT32 bodyLen = ev.nParam2;
    // Handled ahead of the stack messages because nParam2 is no body length here.
    if (ev.nEventId == EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP) {
        if (!me->bStaticAO) {
            PassOn(hAo);
            return ERR_SUCCESS;
        }
        Consumed(hAo);
        PrefListRead(ev, sim);
        return ERR_SUCCESS;
    }
    // Any procedure of the service may store the list, as it needs nothing from the record.
    if (ev.nEventId == API_NW_STORELIST_IND) {
        Consumed(hAo);
        StoreList(ev, bodyLen, sim);
        return ERR_SUCCESS;
    }
    // A result of 0 ends the event here, so neither the static procedure nor a request sees it.
    if (CFW_NWDelay(hAo, &ev, bodyLen) == 0) {
        Consumed(hAo);
        return ERR_SUCCESS;
    }
    if (me->bStaticAO) {
        StaticMessage(hAo, *me, ev, bodyLen, sim);
    } else {
        // The handler may have ended the procedure, so hAo and me must not be used after this
        // call.
        RequestMessage(hAo, *me, ev, bodyLen, sim);
    }
    return ERR_SUCCESS;
}

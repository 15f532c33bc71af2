// The "SM" task: the per-SIM records, the descriptors of what it receives, and the routing of
// every message and timer to the state machine of the context it concerns. Whatever comes from
// outside is checked here first: a SIM index, NSAPI, SmIndex or length out of range is refused
// with a trace and never reaches a context.
#include <cstring>

#include "sm_internal.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

// Turns what arrives for the SM task into one event in the state machine of one context.
// sm_ParseMsg points psm_Data at the SIM's record and looks the message id up in kRoutes; the
// route checks the body, sets NSapiIdx and calls sm_Run. sm_ParseSignal gets SIM, timer and
// context from the bits of the timer id. RouteDataInd decodes TI and message type itself, since
// network messages share one message id. Transitions find their context and message through
// psm_Data, so it must be set up before sm_Run; RecMsg and NSapiIdx are cleared afterwards.
// sm_Init must run first.
sm_Data_t sm_Data[SM_NB_SIM];
// Ctx(), CurFsm() and the timer ids go through this pointer, so sm_ParseMsg and sm_ParseSignal set
// it before they touch a context.
sm_Data_t* psm_Data = &sm_Data[0];
// Kept apart from the context records: the machine of an NSAPI exists without a context, so an
// activation request has one to run in.
Fsm_t sm_Fsm[SM_NB_SIM][SM_NB_NSAPI];

// The id is also stringised as the trace name, so SM_T3380 shows by name and the numeric ids below
// as numbers. The extern declarations in sm_internal.h give these const objects external linkage.
#define SM_EVT(name, id) const InEvtDsc_t name{id, 0, nullptr, #id}
SM_EVT(sm_EvtApiActivateReq, SM_PDP_CTXACTIVATE_REQ);
SM_EVT(sm_EvtApiDeactivateReq, SM_PDP_CTXDEACTIVATE_REQ);
SM_EVT(sm_EvtApiModifyReq, SM_PDP_CTXMODIFY_REQ);
SM_EVT(sm_EvtApiModifyAcc, SM_PDP_CTXMODIFY_ACC);
SM_EVT(sm_EvtApiModifyRej, SM_PDP_CTXMODIFY_REJ);
SM_EVT(sm_EvtActivateRsp, SM_ACTIVATE_RSP);
SM_EVT(sm_EvtDeactivateRsp, SM_DEACTIVATE_RSP);
SM_EVT(sm_EvtModifyRsp, SM_MODIFY_RSP);
SM_EVT(sm_EvtStatusReq, SM_STATUS_REQ);
SM_EVT(sm_EvtAbortInd, MMP_ABORT_IND);
SM_EVT(sm_EvtRauAccInd, MMP_RAUACC_PDP_STATUS_IND);
SM_EVT(sm_EvtT3380, SM_T3380);
SM_EVT(sm_EvtT3381, SM_T3381);
SM_EVT(sm_EvtT3390, SM_T3390);
SM_EVT(sm_EvtGuard, SM_TGUARD);
// Network messages arrive under the single id MMP_DATA_IND, so their types get event ids of their
// own here; EventOfType picks among them.
SM_EVT(sm_EvtMmpActivateAcc, 0x000F8001u);
SM_EVT(sm_EvtMmpActivateRej, 0x000F8002u);
SM_EVT(sm_EvtMmpModifyReq, 0x000F8006u);
SM_EVT(sm_EvtMmpModifyAcc, 0x000F8007u);
SM_EVT(sm_EvtMmpModifyRej, 0x000F8008u);
SM_EVT(sm_EvtMmpDeactivateReq, 0x000F8009u);
SM_EVT(sm_EvtMmpDeactivateAcc, 0x000F800Au);
SM_EVT(sm_EvtMmpStatusInd, 0x000F800Bu);
#undef SM_EVT

namespace {

constexpr u8 kCauseInvalidTi = 81;
constexpr u8 kCauseTypeNonExistent = 97;
constexpr u8 kCauseNotCompatible = 98;
constexpr u8 kCauseFeatureNotSupported = 40;
constexpr u8 kRequestPdpContextActivation = 0x44;

// The message is not freed here: sm_ParseMsg does that once the route returns. The void result
// lets a route refuse and leave in one return statement.
void Refuse(const char* what, unsigned value)
{
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: %s %u refused", what, value);
}

// Must pass before a route reads the body. A longer body is accepted, a shorter one traced and
// dropped.
bool BodyHolds(u32 size)
{
    if (sm_BodySize(psm_Data->RecMsg) >= size) { return true; }
    Refuse("short message body of", sm_BodySize(psm_Data->RecMsg));
    return false;
}

// Copies the struct out, so the body needs no particular alignment. The caller must have checked
// sizeof(T) with BodyHolds.
template <typename T>
T RecAs()
{
    T body;
    std::memcpy(&body, sm_RecBody(), sizeof body);
    return body;
}

// Maps NSAPI 5 to index 0 and 15 to index 10. It does not ask whether a context exists, and a
// refusal leaves NSapiIdx as it was.
bool SelectNsapi(u8 nsapi)
{
    if (nsapi < 5 || nsapi > 15) {
        Refuse("NSAPI", nsapi);
        return false;
    }
    psm_Data->NSapiIdx = static_cast<u8>(nsapi - 5);
    return true;
}

// The bound is tested first because NSapiIdx may be 0xFF (nothing selected) or the free mark of
// the TI table, and either would index past PtPdpCtx.
bool HasCtx() { return psm_Data->NSapiIdx < SM_NB_NSAPI && psm_Data->PtPdpCtx[psm_Data->NSapiIdx] != nullptr; }

// The context named by the SmIndex of the first body octet; FALSE when there is none.
bool SelectSmIndex()
{
    psm_Data->NSapiIdx = sm_GetNSapiIdxFromSmIndex(sm_RecBody()[0]);
    return HasCtx();
}

// ---- Routes ----

void RoutePdpCtxActivateReq()
{
    if (!BodyHolds(sizeof(api_PdpCtxActivateReq_t))) { return; }
    const auto& req = *reinterpret_cast<const api_PdpCtxActivateReq_t*>(sm_RecBody());
    // These limits guard the later use of the lengths by the transitions, so they are checked
    // before the event runs.
    if (req.QoSLen < 11 || req.QoSLen > 16) { return Refuse("QoS length", req.QoSLen); }
    if (req.PDPAddLen < 2 || req.PDPAddLen > 18) { return Refuse("PDP address length", req.PDPAddLen); }
    if (req.APNLen > 100) { return Refuse("APN length", req.APNLen); }
    if (req.ProtocolCfgOptionLen > 251) { return Refuse("options length", req.ProtocolCfgOptionLen); }
    // HasCtx is not asked: a first activation has no context yet, and the state of the NSAPI's
    // machine decides what the request means.
    if (!SelectNsapi(req.NSapi)) { return; }
    sm_Run(&sm_EvtApiActivateReq);
}

void RoutePdpCtxModifyReq()
{
    if (!BodyHolds(sizeof(api_PdpCtxModifyReq_t))) { return; }
    const u8 len = RecAs<api_PdpCtxModifyReq_t>().QoSLen;
    // Length 0 is let through, while 1 to 10 and anything above 16 are refused.
    if (len != 0 && (len < 11 || len > 16)) { return Refuse("QoS length", len); }
    if (!SelectSmIndex()) { return Refuse("modification of SmIndex", sm_RecBody()[0]); }
    sm_Run(&sm_EvtApiModifyReq);
}

void RouteBySmIndex(const InEvtDsc_t* evt, u32 size)
{
    if (!BodyHolds(size)) { return; }
    if (!SelectSmIndex()) { return Refuse("answer for SmIndex", sm_RecBody()[0]); }
    sm_Run(evt);
}
void RoutePdpCtxModifyAcc() { RouteBySmIndex(&sm_EvtApiModifyAcc, sizeof(api_PdpCtxModifyAcc_t)); }
void RoutePdpCtxModifyRej() { RouteBySmIndex(&sm_EvtApiModifyRej, sizeof(api_PdpCtxModifyRej_t)); }

void RoutePdpCtxDeactivateReq()
{
    if (!BodyHolds(sizeof(api_PdpCtxDeactivateReq_t))) { return; }
    if (!SelectSmIndex()) {
        // With no context there is nothing to tear down, so the request is confirmed at once with
        // the same SmIndex instead of leaving the API without an answer.
        const api_PdpCtxDeactivateCnf_t cnf{sm_RecBody()[0]};
        sm_Send(SM_PDP_CTXDEACTIVATE_CNF, SM_API_MBX, &cnf, sizeof cnf);
        return;
    }
    sm_Run(&sm_EvtApiDeactivateReq);
}

void RoutePdpCtxActivateRej()
{
    // The two octets are the SmIndex and the cause. The reject goes straight to the network
    // without a context or machine, because RouteDataInd creates none for a network request.
    if (!BodyHolds(2)) { return; }
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_SendAir(out, sm_BuildActivatePdpCtxRejMsg(out, sm_RecBody()[0], sm_RecBody()[1]));
}

void RouteSndcp(const InEvtDsc_t* evt, u32 size)
{
    // SNDCP names the context by NSAPI in the first octet, not by SmIndex, so the TI table is not
    // consulted.
    if (!BodyHolds(size) || !SelectNsapi(sm_RecBody()[0])) { return; }
    if (!HasCtx()) { return Refuse("SNDCP message for the context-less NSAPI", CurNsapi()); }
    sm_Run(evt);
}
void RouteActivateRsp() { RouteSndcp(&sm_EvtActivateRsp, sizeof(sm_ActivateRsp_t)); }
void RouteDeactivateRsp() { RouteSndcp(&sm_EvtDeactivateRsp, sizeof(sm_DeactivateRsp_t)); }
void RouteModifyRsp() { RouteSndcp(&sm_EvtModifyRsp, sizeof(sm_ModifyRsp_t)); }
void RouteStatusReq() { RouteSndcp(&sm_EvtStatusReq, sizeof(sm_StatusReq_t)); }

void RouteEveryContext(const InEvtDsc_t* evt, u32 size)
{
    if (!BodyHolds(size)) { return; }
    for (u8 idx = 0; idx < SM_NB_NSAPI; ++idx) {
        // Set anew for each index, since the transition reads its context through NSapiIdx. The
        // contexts share one RecMsg, which therefore has to outlive the loop.
        psm_Data->NSapiIdx = idx;
        if (HasCtx()) { sm_Run(evt); }
    }
}
void RouteAbortInd() { RouteEveryContext(&sm_EvtAbortInd, sizeof(mmp_AbortInd_t)); }

// GMM could neither keep nor send an SM message. The procedure that sent it goes on as it is:
// GMM let its copy go, so the procedure's timer (T3380, T3390) sends the message again or gives
// up. A message sent outside a procedure (a status, a reject) is lost, as on the air.
void RouteDataErrInd()
{
    if (!BodyHolds(sizeof(mmp_DataErrInd_t))) { return; }
    const auto err = RecAs<mmp_DataErrInd_t>();
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: <MMP_DATA_ERR_IND> SAPI %u PD %u cause %u, left to the procedure's timer",
                err.Sapi, err.Pd, err.Cause);
}
void RouteRauAccPdpStatuInd() { RouteEveryContext(&sm_EvtRauAccInd, sizeof(mmp_RauAccPdpStatusInd_t)); }

// Type 0x44 has no case because RouteDataInd answers it before asking here. A null result means a
// type SM does not handle.
const InEvtDsc_t* EventOfType(u8 type)
{
    switch (type) {
    case 0x42: return &sm_EvtMmpActivateAcc;
    case 0x43: return &sm_EvtMmpActivateRej;
    case 0x46: return &sm_EvtMmpDeactivateReq;
    case 0x47: return &sm_EvtMmpDeactivateAcc;
    case 0x48: return &sm_EvtMmpModifyReq;
    case 0x4B: return &sm_EvtMmpModifyAcc;
    case 0x4C: return &sm_EvtMmpModifyRej;
    case 0x55: return &sm_EvtMmpStatusInd;
    default: return nullptr;
    }
}

// SM STATUS for a TI no context uses: the received TI with the TI flag inverted.
void SendStatusForUnknownTi(u8 ti, u8 flag)
{
    PdpCtx_t peer{};
    peer.TI = ti;
    peer.TxTIFlag = static_cast<u8>(flag ^ 0x80);
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_SendAir(out, sm_BuildStatusMsg(out, &peer, kCauseInvalidTi));
}

void RouteDataInd()
{
    sm_Data_t& d = *psm_Data;
    d.TiExtMechanism = false;
    d.InEvtDsc = nullptr;
    IlBody_t* body = il_Body(d.RecMsg);
    // DataLen counts from the start of Data, not from DataOffset: offset 4 and DataLen 20 leave 16
    // octets of message. The window must also end inside the block.
    if (sm_BodySize(d.RecMsg) < offsetof(IlBody_t, Data) || body->DataOffset > body->DataLen ||
        offsetof(IlBody_t, Data) + body->DataLen > sm_BodySize(d.RecMsg)) {
        return Refuse("air message window of length", body->DataLen);
    }
    const u8* at = body->Data + body->DataOffset;
    const u32 len = body->DataLen - body->DataOffset;
    if (len < 2) { return Refuse("air message of length", len); }
    // Bit 8 of the first octet is the TI flag and bits 7 to 5 are the TI: 0x2A gives TI 2 with
    // flag 0.
    u8 ti = (at[0] >> 4) & 7;
    u8 head = 1;
    if (ti == 7) {
        // TI 7 announces an extension octet with its top bit set and a value of at least 7: 0x8C
        // gives TI 12. Three octets are then needed, as the type moves from at[1] to at[2].
        if (len < 3 || (at[1] & 0x80) == 0 || (at[1] & 0x7F) < 7) { return Refuse("extended TI octet", at[1]); }
        d.TiExtMechanism = true;
        ti = at[1] & 0x7F;
        head = 2;
    }
    const u8 flag = at[0] & 0x80;
    const u8 type = at[head];
    // AirFirst and AirLast are both inclusive. A message that ends with its type octet gives
    // AirLast = AirFirst - 1, an empty range.
    d.AirFirst = at + head + 1;
    d.AirLast = body->Data + body->DataLen - 1;
    if (type == kRequestPdpContextActivation) {
        if (flag != 0) { return Refuse("activation request with TI flag 1, TI", ti); }
        body->DataOffset = static_cast<u8>(body->DataOffset + head + 1);
        u8 out[SM_AIR_MESSAGE_MAX];
        // The SmIndex of a TI the network chose has bit 0x80 set, so TI 2 is rejected as 0x82. No
        // context or TI entry is made.
        sm_SendAir(out, sm_BuildActivatePdpCtxRejMsg(out, static_cast<u8>(0x80 | ti), kCauseFeatureNotSupported));
        return;
    }
    d.NSapiIdx = sm_GetNSapiIdx(ti, flag);
    const InEvtDsc_t* evt = EventOfType(type);
    // A known type for an unused TI is answered with cause 81; an unknown type is dropped
    // silently.
    if (!HasCtx()) {
        if (evt != nullptr) { SendStatusForUnknownTi(ti, flag); }
        return;
    }
    if (evt == nullptr) { return sm_SendStatus(kCauseTypeNonExistent); }
    d.InEvtDsc = evt;
    // The status is built from Ctx(), which still exists here because no transition took the event
    // and so none can have freed it.
    if (!sm_Run(evt)) { sm_SendStatus(kCauseNotCompatible); }
}

struct Route {
    u32 Id;
    void (*Step)();
};
// Adding a message means adding a row: an id without one is traced as unknown and freed.
constexpr Route kRoutes[] = {
    {SM_PDP_CTXACTIVATE_REQ, RoutePdpCtxActivateReq},
    {SM_PDP_CTXDEACTIVATE_REQ, RoutePdpCtxDeactivateReq},
    {SM_PDP_CTXACTIVATE_REJ, RoutePdpCtxActivateRej},
    {SM_PDP_CTXMODIFY_REQ, RoutePdpCtxModifyReq},
    {SM_PDP_CTXMODIFY_ACC, RoutePdpCtxModifyAcc},
    {SM_PDP_CTXMODIFY_REJ, RoutePdpCtxModifyRej},
    {SM_ACTIVATE_RSP, RouteActivateRsp},
    {SM_DEACTIVATE_RSP, RouteDeactivateRsp},
    {SM_MODIFY_RSP, RouteModifyRsp},
    {SM_STATUS_REQ, RouteStatusReq},
    {MMP_DATA_IND, RouteDataInd},
    {MMP_ABORT_IND, RouteAbortInd},
    {MMP_DATA_ERR_IND, RouteDataErrInd},
    {MMP_RAUACC_PDP_STATUS_IND, RouteRauAccPdpStatuInd},
};

// Expects the base with the NSAPI index in the low four bits already cleared.
const InEvtDsc_t* TimerEvent(u32 base)
{
    switch (base) {
    case SM_T3380: return &sm_EvtT3380;
    case SM_T3381: return &sm_EvtT3381;
    case SM_T3390: return &sm_EvtT3390;
    case SM_TGUARD: return &sm_EvtGuard;
    default: return nullptr;
    }
}

}  // namespace

extern "C" void sm_Init(void)
{
    static constexpr const ascii* kNames[SM_NB_SIM][SM_NB_NSAPI] = {
        {"SIM0_sm_FSM_5", "SIM0_sm_FSM_6", "SIM0_sm_FSM_7", "SIM0_sm_FSM_8", "SIM0_sm_FSM_9", "SIM0_sm_FSM_10",
         "SIM0_sm_FSM_11", "SIM0_sm_FSM_12", "SIM0_sm_FSM_13", "SIM0_sm_FSM_14", "SIM0_sm_FSM_15"},
        {"SIM1_sm_FSM_5", "SIM1_sm_FSM_6", "SIM1_sm_FSM_7", "SIM1_sm_FSM_8", "SIM1_sm_FSM_9", "SIM1_sm_FSM_10",
         "SIM1_sm_FSM_11", "SIM1_sm_FSM_12", "SIM1_sm_FSM_13", "SIM1_sm_FSM_14", "SIM1_sm_FSM_15"}};
    // Sets both nibbles of each byte to the free mark, so no TI leads to a context.
    std::memset(sm_TabOrgTI, 0xFF, sizeof sm_TabOrgTI);
    for (u32 sim = 0; sim < SM_NB_SIM; ++sim) {
        // Context pointers are overwritten, not freed, so this belongs to start-up, before a
        // context exists.
        sm_Data[sim] = sm_Data_t{};
        sm_Data[sim].nCurSimId = sim;
        sm_Data[sim].NSapiIdx = 0xFF;
        for (u8 i = 0; i < SM_NB_NSAPI; ++i) {
            sm_Fsm[sim][i] = Fsm_t{.Name = kNames[sim][i], .StateList = sm_FSM, .TrcId = 12,
                                   .CurState = 0x80 | sm_PdpInactive, .StateNb = SM_NB_STATE, .NbSavedEvt = 0,
                                   .SavMbx = SM_SAVE_MBX, .MainMbx = SM_MBX};
        }
    }
    psm_Data = &sm_Data[0];
}

extern "C" void sm_ParseMsg(void* Msg)
{
    const MsgHead_t head = *il_Head(Msg);
    if (head.SimId >= SM_NB_SIM) {
        // Refused, not fatal: a bad SIM index from a neighbour must not stop the system.
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), " ERR SIM ID :  %lx !!!", static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    psm_Data = &sm_Data[head.SimId];
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(2), "SM Msg received SimId = %lu.", static_cast<unsigned long>(head.SimId));
    psm_Data->RecMsg = static_cast<Msg_t*>(Msg);
    psm_Data->KeepMsg = false;
    bool known = false;
    for (const Route& route : kRoutes) {
        if (route.Id == head.Id) {
            known = true;
            route.Step();
            break;
        }
    }
    if (!known) { Refuse("unknown message", static_cast<unsigned>(head.Id)); }
    // KeepMsg means a transition has taken the message over and will free or send it later.
    // Otherwise it ends here, whether it was handled, refused or unknown.
    if (!psm_Data->KeepMsg) { sm_Free(&psm_Data->RecMsg); }
    psm_Data->RecMsg = nullptr;
    psm_Data->NSapiIdx = 0xFF;
}

extern "C" void sm_ParseSignal(u32* Evt)
{
    // The SIM index is split in the timer id: bit 29 is its low bit and bit 31 its high bit, so
    // 0x20000000 gives 1 and 0x80000000 gives 2.
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    const u32 id = Evt[0] & SXS_TIMER_ID_MASK;
    const InEvtDsc_t* evt = TimerEvent(id & ~0xFu);
    if (sim >= SM_NB_SIM || evt == nullptr) {
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "Unkown SM signal received! SimId = %lu.", static_cast<unsigned long>(sim));
        return;
    }
    psm_Data = &sm_Data[sim];
    // The low four bits carry the index sm_StartTimer added to the base: 3 stands for NSAPI 8.
    // Values past the last index are caught by HasCtx.
    psm_Data->NSapiIdx = static_cast<u8>(id & 0xF);
    // A timer brings no message, so its transitions must not read RecMsg unless they set it
    // themselves.
    psm_Data->RecMsg = nullptr;
    psm_Data->KeepMsg = false;
    if (HasCtx()) {
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(2), "<-- <%s> SimId = %lu.", evt->Name, static_cast<unsigned long>(sim));
        sm_Run(evt);
    } else {
        Refuse("timer of the context-less NSAPI index", psm_Data->NSapiIdx);
    }
    // A timer can take up a kept request (a reactivation waiting for SNDCP).
    if (!psm_Data->KeepMsg) { sm_Free(&psm_Data->RecMsg); }
    psm_Data->RecMsg = nullptr;
    psm_Data->NSapiIdx = 0xFF;
}

const sxs_TaskParse_t sm_TaskParse{sm_Init, sm_ParseMsg, sm_ParseSignal, SM_MBX};

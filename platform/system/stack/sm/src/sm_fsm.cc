// The PDP context state machine sm_FSM: activation asked by the mobile, modification and
// deactivation asked by either side, the retransmissions of the procedure timers, and the local
// tear-downs forced by GMM, SNDCP or a routing-area update.
#include <cstring>

#include "sm_internal.h"

namespace {

// Runs one PDP context through its life by handlers that the state tables at the end bind to
// events. A handler reads the received message from psm_Data, updates the current context, sends
// to the network, SNDCP or the framework, and returns the next state, or kStay. Procedures towards
// the network hold their message for retransmission under a timer; steps that wait for SNDCP park
// the framework's confirmation in ApiCnfMsg or the reason for release in CurrentProc, which
// decides how the release ends. Whatever a handler needs from the context must be read before
// sm_FreePdpCtx.
constexpr u8 R = FSM_RETRIEVE;
// 0 is also the index of sm_Gene in sm_FSM, which no handler names as a next state, so it is free
// to mean no change.
constexpr u8 kStay = 0;
constexpr u8 kCauseNetworkFailure = 38;
constexpr u8 kCauseInsufficientResources = 26;
constexpr u8 kRetransmissions = 4;

// Why a context is being released (CurrentProc).
enum Proc : u8 {
    // SNDCP's answer does not tell why the NSAPI was released, so the reason is kept here. Reasons
    // 1, 2, 5, 7 and 9 are acted on in sm_WaitSmDeactivateRsp_SmDeactivateRsp; 2, 3 and 6 in
    // EndDeactivation, where 2 arrives after passing through both.
    kByNetwork = 1,
    kByFramework = 2,
    kSndcpRefusedActivation = 3,
    kGmmAbort = 5,
    kBySndcp = 6,
    kReactivation = 7,
    kRoutingAreaUpdate = 9,
};

template <typename T>
T* BodyAs(Msg_t* msg)
{
    return reinterpret_cast<T*>(sm_BodyOf(msg));
}
// Copies the received body instead of casting, so T needs no alignment inside the message. The
// message must carry at least sizeof(T) octets.
template <typename T>
T Rec()
{
    T body;
    std::memcpy(&body, sm_RecBody(), sizeof body);
    return body;
}

// The framework's message `id`, body T, decoded from the network's message by `decode`; NULL
// when the message is malformed, which is answered with SM STATUS.
template <typename T, typename Decode>
Msg_t* DecodeFor(u32 id, Decode decode)
{
    // Allocated before decoding because the decoder writes straight into the body. The decoders
    // leave SmIndex alone, so the caller fills it in, and the caller owns the returned message.
    Msg_t* msg = sm_NewMsg(id, sizeof(T));
    const u8 cause = decode(BodyAs<T>(msg), psm_Data->AirFirst, psm_Data->AirLast);
    if (cause == 0) { return msg; }
    sm_Free(&msg);
    sm_SendStatus(cause);
    return nullptr;
}

void ToApi(u32 id, u8 second, u16 size) { sm_SendSmIndex(id, second, size); }
void DeactivateIndToApi(u8 cause) { ToApi(SM_PDP_CTXDEACTIVATE_IND, cause, sizeof(api_PdpCtxDeactivateInd_t)); }

// Takes the SmIndex as an argument because some refusals concern a request for which no context
// was created.
void ActivateRejToApi(u8 smIndex, u8 cause)
{
    Msg_t* msg = sm_NewMsg(SM_PDP_CTXACTIVATE_REJ, sizeof(api_PdpCtxActivateRej_t));
    BodyAs<api_PdpCtxActivateRej_t>(msg)->SmIndex = smIndex;
    BodyAs<api_PdpCtxActivateRej_t>(msg)->Cause = cause;
    sm_Post(msg, SM_API_MBX);
}

// Leaves the current context in place: its TI and flag go into the request, and EndDeactivation
// still needs it when the accept or the last T3390 expiry comes.
void StartDeactivation(u8 cause)
{
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_StartProcedure(out, sm_BuildDeactivatePdpCtxReqMsg(out, &Ctx(), cause), SM_T3390);
}

void SendDeactivateAcc()
{
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_SendAir(out, sm_BuildDeactivatePdpCtxAccMsg(out, &Ctx()));
}

// A 3-octet QoS of an earlier release, completed to the 11-octet form.
void Widen(u8* qos, u8& len)
{
    // Other lengths, 0 included, pass unchanged. The buffer must have room for 11 octets though
    // only 3 are in use.
    if (len == 3) {
        sm_ConvertR97R98QoSIntoR99QoS(qos);
        len = 11;
    }
}

// Asks SNDCP to let the NSAPI go; what follows its answer depends on `proc`.
u8 ReleaseNsapi(u8 proc)
{
    Ctx().CurrentProc = proc;
    sm_SendDeactivateInd();
    return sm_WaitSmDeactivateRsp;
}

void SendModifyInd(bool local)
{
    // QoS, flow identifier, SAPI and priority are taken from the context, so a new QoS must be
    // stored there before this is called.
    const PdpCtx_t& ctx = Ctx();
    const sm_ModifyInd_t ind{CurNsapi(), {ctx.CurrentQoS[0], ctx.CurrentQoS[1]}, ctx.Pfi, ctx.Sapi,
                             static_cast<u8>(local ? 1 : 0), ctx.RadioPrio};
    sm_Send(SM_MODIFY_IND, SND_MBX, &ind, sizeof ind);
}

// The retransmission step of a procedure timer; `giveUp` runs at the fifth expiry.
u8 Expiry(u32 timer, u8 (*giveUp)())
{
    // The counter is compared before it is incremented: four expiries see 0 to 3 and send again,
    // the fifth sees 4 and gives up. The timer is restarted each time, and the state stays the
    // same.
    if (Ctx().RetransCounter++ < kRetransmissions) {
        sm_RetransMsg();
        sm_StartTimer(timer);
        return kStay;
    }
    return giveUp();
}

// The end of a deactivation the mobile started, told as its reason asks.
u8 EndDeactivation()
{
    // The index and the reason belong to the context, so both are used before it is freed below.
    // With kBySndcp the framework hears nothing here, since sm_Allstate_SmStatusReq has already
    // sent it the indication.
    const u8 smIndex = CurSmIndex();
    sm_DropHeldMsgs();
    switch (Ctx().CurrentProc) {
    case kByFramework: {
        const api_PdpCtxDeactivateCnf_t cnf{smIndex};
        sm_Send(SM_PDP_CTXDEACTIVATE_CNF, SM_API_MBX, &cnf, sizeof cnf);
        break;
    }
    case kSndcpRefusedActivation: ActivateRejToApi(smIndex, kCauseNetworkFailure); break;
    case kBySndcp: break;
    default: sxs_Raise(SM_TRC, "SM: deactivation of NSAPI %u ends with reason %u", CurNsapi(), Ctx().CurrentProc);
    }
    sm_SendPdpStatus(false);
    sm_FreePdpCtx();
    return sm_PdpInactive | R;
}

}  // namespace

// ---- Common ----

u8 sm_DoNothing() { return kStay; }

u8 sm_SaveMsg()
{
    // The message now belongs to the save queue, and KeepMsg stops it from being released after
    // this handler. It comes back when a later transition carries R, so a state that saves must be
    // left with R for the message to be handled.
    fsm_Save(CurFsm(), true, psm_Data->RecMsg);
    psm_Data->KeepMsg = true;
    return kStay;
}

u8 sm_Allstate_SmStatusInd()
{
    u8 cause = 0;
    (void)sm_ProcessSmStatusMsg(&cause, psm_Data->AirFirst, psm_Data->AirLast);
    // The cause is only traced; a status from the network neither ends the running procedure nor
    // stops its timer.
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: network status cause %u on NSAPI %u", cause, CurNsapi());
    return kStay;
}

// Releases what a procedure holds before a local tear-down.
static void AbandonProcedure()
{
    // A confirmation still waiting for SNDCP must not reach the framework once the context is
    // going down; the deactivation indication takes its place.
    sm_Free(&Ctx().ApiCnfMsg);
    if (sm_HasHeldMsgs()) {
        sm_DropHeldMsgs();
        sm_StopProcedureTimers();
    }
}

u8 sm_Allstate_MmpAbortInd()
{
    AbandonProcedure();
    // The stored request belongs to this context only while its reason is kReactivation. Freeing
    // it empties the single slot, which would otherwise make sm_PdpActive_ApiCtxActivateReq refuse
    // later reactivations.
    if (Ctx().CurrentProc == kReactivation) { sm_Free(&psm_Data->StoredSmPdpCtxActivateReq); }
    DeactivateIndToApi(Rec<mmp_AbortInd_t>().Cause);
    // Nothing goes on air for this reason: once SNDCP has answered, the context is simply freed.
    return ReleaseNsapi(kGmmAbort);
}

u8 sm_Allstate_SmStatusReq()
{
    const u8 cause = Rec<sm_StatusReq_t>().Cause;
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: SNDCP gives up NSAPI %u, cause %u", CurNsapi(), cause);
    AbandonProcedure();
    if (Ctx().CurrentProc == kReactivation) { sm_Free(&psm_Data->StoredSmPdpCtxActivateReq); }
    // SNDCP itself gave the NSAPI up, so it is not asked to release it and the deactivation goes
    // to the network at once.
    Ctx().CurrentProc = kBySndcp;
    DeactivateIndToApi(cause);
    StartDeactivation(cause);
    return sm_WaitMmpCtxDeactivateAcc | R;
}

u8 sm_Allstate_MmpRauAccPdpStateInd()
{
    const auto ind = Rec<mmp_RauAccPdpStatusInd_t>();
    const u8 nsapi = CurNsapi();
    // A nonzero entry means the context is still known. An NSAPI beyond the list is left alone
    // too: with StatusNum 6, NSAPI 5 is judged and NSAPI 6 is kept.
    if (nsapi >= ind.StatusNum || nsapi >= sizeof ind.Status || ind.Status[nsapi] != 0) { return kStay; }
    // The network no longer knows the context: whatever procedure ran for it is over.
    sm_Free(&Ctx().ApiCnfMsg);
    sm_DropHeldMsgs();
    sm_StopProcedureTimers();
    DeactivateIndToApi(kCauseNetworkFailure);
    sm_SendPdpStatus(false);
    return ReleaseNsapi(kRoutingAreaUpdate);
}

// ---- Activation ----

bool sm_QoSCheck(const u8* Qos, u8 QosLen)
{
    // False tells the caller that the network named no QoS, and leaves the context's QoS as it
    // was.
    if (QosLen == 0) { return false; }
    // Whatever the network negotiated is accepted.
    Ctx().CurrentQoSLen = QosLen;
    // Copies the full 16 octets whatever QosLen is, so Qos must point to an array of that size.
    std::memcpy(Ctx().CurrentQoS, Qos, sizeof Ctx().CurrentQoS);
    return true;
}

u8 sm_PdpActive_ApiCtxActivateReq()
{
    // There is one slot for a pending reactivation, so a second request is refused while it is
    // taken. The active context stays up.
    if (psm_Data->StoredSmPdpCtxActivateReq != nullptr) {
        sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: a reactivation is already pending, NSAPI %u refused", CurNsapi());
        ActivateRejToApi(0, kCauseInsufficientResources);
        return kStay;
    }
    psm_Data->StoredSmPdpCtxActivateReq = psm_Data->RecMsg;
    // The slot now owns the message, which must outlive this handler until SNDCP has answered and
    // the activation is run from it.
    psm_Data->KeepMsg = true;
    sm_SendDeactivateInd();
    sm_SendPdpStatus(false);
    Ctx().CurrentProc = kReactivation;
    // No deactivation is sent to the network. The old context ends locally and
    // sm_WaitSmDeactivateRsp_SmDeactivateRsp starts the new activation.
    return sm_WaitSmDeactivateRsp;
}

u8 sm_WaitMmpCtxActivateAcc_MmpCtxActivateAcc()
{
    Msg_t* msg = DecodeFor<api_PdpCtxActivateCnf_t>(SM_PDP_CTXACTIVATE_CNF, [](auto* body, auto first, auto last) {
        return sm_ProcessActivatePdpCtxAccMsg(body, &Ctx(), first, last);
    });
    // A malformed accept leaves T3380 and the held request untouched, so the activation goes on
    // and may still be retransmitted or accepted.
    if (msg == nullptr) { return kStay; }
    auto* cnf = BodyAs<api_PdpCtxActivateCnf_t>(msg);
    PdpCtx_t& ctx = Ctx();
    cnf->SmIndex = CurSmIndex();
    // The confirmation waits here until SNDCP has set up the NSAPI, so the framework does not
    // learn of success before data can flow.
    ctx.ApiCnfMsg = msg;
    sm_DropHeldMsgs();
    sm_StopTimer(SM_T3380);
    // Widening comes before sm_QoSCheck so that the context and the framework both get the
    // 11-octet form of a 3-octet answer.
    Widen(cnf->QoS, cnf->QoSLen);
    (void)sm_QoSCheck(cnf->QoS, cnf->QoSLen);
    const sm_ActivateInd_t ind{CurNsapi(), 0, 0, {ctx.CurrentQoS[0], ctx.CurrentQoS[1]}, ctx.Pfi, ctx.Sapi,
                               ctx.RadioPrio};
    sm_Send(SM_ACTIVATE_IND, SND_MBX, &ind, sizeof ind);
    sm_SendPdpStatus(true);
    return sm_WaitSmActivateRsp;
}

static u8 GiveUpActivation()
{
    ActivateRejToApi(CurSmIndex(), kCauseNetworkFailure);
    sm_FreePdpCtx();
    Msg_t* msg = sm_NewMsg(MMP_SMNONETRSP_IND, 0);
    sm_Post(msg, SM_MM_MBX);
    return sm_PdpInactive | R;
}
u8 sm_WaitMmpCtxActivateAcc_T3380() { return Expiry(SM_T3380, GiveUpActivation); }

u8 sm_WaitMmpCtxActivateAcc_MmpCtxActivateRej()
{
    Msg_t* msg = DecodeFor<api_PdpCtxActivateRej_t>(SM_PDP_CTXACTIVATE_REJ, sm_ProcessActivatePdpCtxRejMsg);
    if (msg == nullptr) { return kStay; }
    // Read now because the context is freed before the message is posted.
    BodyAs<api_PdpCtxActivateRej_t>(msg)->SmIndex = CurSmIndex();
    sm_StopTimer(SM_T3380);
    sm_FreePdpCtx();
    sm_Post(msg, SM_API_MBX);
    return sm_PdpInactive | R;
}

u8 sm_WaitSmActivateRsp_SmActivateRsp()
{
    if (Rec<sm_ActivateRsp_t>().Status == 1) {
        // The receiver owns the message once it is posted, so the pointer is cleared to keep a
        // later tear-down from freeing it again.
        sm_Post(Ctx().ApiCnfMsg, SM_API_MBX);
        Ctx().ApiCnfMsg = nullptr;
        return sm_PdpActive | R;
    }
    // The network already regards the context as active, so it must be deactivated there too. The
    // framework gets its reject only when that ends, in EndDeactivation.
    sm_Free(&Ctx().ApiCnfMsg);
    Ctx().CurrentProc = kSndcpRefusedActivation;
    StartDeactivation(kCauseNetworkFailure);
    return sm_WaitMmpCtxDeactivateAcc | R;
}

// ---- Deactivation ----

u8 sm_PdpInactive_ApiCtxDeactivateReq()
{
    // No context exists in this state, so the index is echoed from the request and the framework
    // still gets the confirmation it waits for.
    const api_PdpCtxDeactivateCnf_t cnf{sm_RecBody()[0]};
    sm_Send(SM_PDP_CTXDEACTIVATE_CNF, SM_API_MBX, &cnf, sizeof cnf);
    return kStay;
}

u8 sm_WaitMmpCtxActivateAcc_ApiCtxDeactivateReq()
{
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: NSAPI %u deactivated while activating", CurNsapi());
    // The activation's timer and held message must go before StartDeactivation holds a message of
    // its own under T3390.
    sm_StopTimer(SM_T3380);
    sm_DropHeldMsgs();
    sm_SendPdpStatus(true);
    Ctx().CurrentProc = kByFramework;
    StartDeactivation(Rec<api_PdpCtxDeactivateReq_t>().Cause);
    return sm_WaitMmpCtxDeactivateAcc | R;
}

// States 4, 6 and 9: SNDCP lets the NSAPI go first, then the request goes to the network.
static u8 ApiCtxDeactivateReq()
{
    // A held message means the mobile's modification is still running in state 4; its request is
    // dropped together with T3381.
    if (sm_HasHeldMsgs()) {
        sm_StopTimer(SM_T3381);
        sm_DropHeldMsgs();
    }
    // Kept in the context because the request that carries it is gone by the time SNDCP answers
    // and the deactivation is built.
    Ctx().PdpCtxDeactivateReqCause = Rec<api_PdpCtxDeactivateReq_t>().Cause;
    return ReleaseNsapi(kByFramework);
}
u8 sm_WaitMmpCtxModifyAcc_ApiCtxDeactivateReq() { return ApiCtxDeactivateReq(); }
u8 sm_PdpActive_ApiCtxDeactivateReq() { return ApiCtxDeactivateReq(); }
u8 sm_WaitApiCtxModifyAcc_ApiCtxDeactivateReqEvt() { return ApiCtxDeactivateReq(); }

static u8 NetworkDeactivationCause()
{
    // Zeroed first because the decoder leaves Cause untouched when the message has no octets; the
    // cause is then 0.
    api_PdpCtxDeactivateInd_t ind{};
    (void)sm_ProcessDeactivatePdpCtxReqMsg(&ind, psm_Data->AirFirst, psm_Data->AirLast);
    return ind.Cause;
}

u8 sm_WaitMmpCtxActivateAcc_MmpCtxDeactivateReq()
{
    DeactivateIndToApi(NetworkDeactivationCause());
    sm_StopTimer(SM_T3380);
    sm_DropHeldMsgs();
    // SNDCP has not been told of this NSAPI yet, so the accept goes out at once, unlike in states
    // 4, 6 and 9, where it waits for SNDCP's answer.
    SendDeactivateAcc();
    sm_FreePdpCtx();
    return sm_PdpInactive | R;
}

// States 4, 6 and 9.
static u8 MmpCtxDeactivateReq()
{
    DeactivateIndToApi(NetworkDeactivationCause());
    if (sm_HasHeldMsgs()) {
        sm_StopTimer(SM_T3381);
        sm_DropHeldMsgs();
    }
    return ReleaseNsapi(kByNetwork);
}
u8 sm_WaitMmpCtxModifyAcc_MmpCtxDeactivateReq() { return MmpCtxDeactivateReq(); }
u8 sm_PdpActive_MmpCtxDeactivateReq() { return MmpCtxDeactivateReq(); }
u8 sm_WaitApiCtxModifyAcc_MmpCtxDeactivateReqEvt() { return MmpCtxDeactivateReq(); }

u8 sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateAcc()
{
    sm_StopTimer(SM_T3390);
    return EndDeactivation();
}
// When the network never answers, the deactivation ends as if it had been accepted, so the
// framework still gets its outcome.
u8 sm_WaitMmpCtxDeactivateAcc_T3390() { return Expiry(SM_T3390, EndDeactivation); }

// Both sides deactivate at once: the network gets its answer, and the framework the outcome it
// waits for (an activation that failed in SNDCP still ends with its reject).
u8 sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateReq()
{
    sm_StopTimer(SM_T3390);
    SendDeactivateAcc();
    return EndDeactivation();
}

u8 sm_WaitSmDeactivateRsp_SmDeactivateRsp()
{
    switch (Ctx().CurrentProc) {
    case kByNetwork:
        SendDeactivateAcc();
        sm_SendPdpStatus(false);
        sm_FreePdpCtx();
        return sm_PdpInactive | R;
    case kByFramework:
        StartDeactivation(Ctx().PdpCtxDeactivateReqCause);
        return sm_WaitMmpCtxDeactivateAcc | R;
    case kGmmAbort:
    case kRoutingAreaUpdate:
        sm_FreePdpCtx();
        return sm_PdpInactive | R;
    case kReactivation: {
        // The old context must be gone before the new activation, which creates its own record and
        // TI for the same NSAPI.
        sm_FreePdpCtx();
        sm_Free(&psm_Data->RecMsg);
        // sm_PdpInactive_ApiCtxActivateReq reads its request through sm_RecBody, so the stored
        // request takes the place of SNDCP's answer. Clearing the slot and KeepMsg hands the
        // message back to the normal release after the handler.
        psm_Data->RecMsg = psm_Data->StoredSmPdpCtxActivateReq;
        psm_Data->StoredSmPdpCtxActivateReq = nullptr;
        psm_Data->KeepMsg = false;
        const u8 next = sm_PdpInactive_ApiCtxActivateReq();
        // A refused activation returns kStay, which is right in sm_PdpInactive but would here
        // leave the machine waiting for SNDCP without a context.
        return next == kStay ? (sm_PdpInactive | R) : next;
    }
    default:
        sxs_Raise(SM_TRC, "SM: SNDCP released NSAPI %u for reason %u", CurNsapi(), Ctx().CurrentProc);
        return kStay;
    }
}

// ---- Modification ----

u8 sm_PdpActive_ApiCtxModifyReq()
{
    PdpCtx_t& ctx = Ctx();
    api_PdpCtxModifyReq_t req = Rec<api_PdpCtxModifyReq_t>();
    if (req.QoSLen == 0) {
        // No new QoS: the request asks to keep the current one, so the requested SAPI and the
        // QoS taken at the accept follow the current QoS, octets and length alike.
        std::memcpy(req.QoS, ctx.CurrentQoS, sizeof req.QoS);
        ctx.ModifyReqQoSLen = ctx.CurrentQoSLen;
        std::memcpy(ctx.ModifyReqQoS, ctx.CurrentQoS, sizeof ctx.ModifyReqQoS);
    } else {
        ctx.ModifyReqQoSLen = req.QoSLen;
        // Clears what a longer earlier request left: after 16 octets, a request of 11 leaves
        // octets 11 to 15 zero.
        std::memset(ctx.ModifyReqQoS, 0, sizeof ctx.ModifyReqQoS);
        std::memcpy(ctx.ModifyReqQoS, req.QoS, req.QoSLen);
    }
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_StartProcedure(out, sm_BuildModifyPdpCtxReqMsg(out, &ctx, &req), SM_T3381);
    return sm_WaitMmpCtxModifyAcc | R;
}

u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyAcc()
{
    Msg_t* msg = DecodeFor<api_PdpCtxModifyCnf_t>(SM_PDP_CTXMODIFY_CNF, [](auto* body, auto first, auto last) {
        return sm_ProcessModifyPdpCtxAccMsg(body, &Ctx(), first, last);
    });
    if (msg == nullptr) { return kStay; }
    auto* cnf = BodyAs<api_PdpCtxModifyCnf_t>(msg);
    PdpCtx_t& ctx = Ctx();
    cnf->SmIndex = CurSmIndex();
    ctx.ApiCnfMsg = msg;
    sm_StopTimer(SM_T3381);
    sm_DropHeldMsgs();
    Widen(cnf->QoS, cnf->QoSLen);
    // With QoSLen 0 sm_QoSCheck fails and the octets saved by sm_PdpActive_ApiCtxModifyReq become
    // current; otherwise it has already stored the negotiated ones.
    if (!sm_QoSCheck(cnf->QoS, cnf->QoSLen) && ctx.ModifyReqQoSLen != 0) {
        // Accepted without a negotiated QoS: the QoS asked for stands.
        ctx.CurrentQoSLen = ctx.ModifyReqQoSLen;
        std::memcpy(ctx.CurrentQoS, ctx.ModifyReqQoS, sizeof ctx.CurrentQoS);
    }
    // Written back so that the framework gets the QoS in force even when the accept named none.
    cnf->QoSLen = ctx.CurrentQoSLen;
    std::memcpy(cnf->QoS, ctx.CurrentQoS, sizeof cnf->QoS);
    SendModifyInd(true);
    return sm_WaitSmModifyRsp;
}

static void ModifyRejToApi(u8 cause) { ToApi(SM_PDP_CTXMODIFY_REJ, cause, sizeof(api_PdpCtxModifyRej_t)); }

u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyRej()
{
    api_PdpCtxModifyRej_t rej{};
    (void)sm_ProcessModifyPdpCtxRejMsg(&rej, psm_Data->AirFirst, psm_Data->AirLast);
    // CurrentQoS was not changed by the request, so the context simply goes on with its old QoS.
    // The same holds when T3381 gives up.
    ModifyRejToApi(rej.Cause);
    sm_StopTimer(SM_T3381);
    sm_DropHeldMsgs();
    return sm_PdpActive | R;
}

static u8 GiveUpModification()
{
    ModifyRejToApi(kCauseNetworkFailure);
    sm_DropHeldMsgs();
    return sm_PdpActive | R;
}
u8 sm_WaitMmpCtxModifyAcc_T3381() { return Expiry(SM_T3381, GiveUpModification); }

u8 sm_WaitSmModifyRsp_SmModifyRsp()
{
    if (Rec<sm_ModifyRsp_t>().Status == 1) {
        sm_Post(Ctx().ApiCnfMsg, SM_API_MBX);
        Ctx().ApiCnfMsg = nullptr;
    } else {
        sm_Free(&Ctx().ApiCnfMsg);
        // The framework gets exactly one answer: the parked confirmation on Status 1, else this
        // reject.
        ModifyRejToApi(kCauseNetworkFailure);
    }
    return sm_PdpActive | R;
}

// States 4 and 6: the network's modification wins over a pending one of the mobile.
static u8 MmpCtxModifyReq()
{
    PdpCtx_t& ctx = Ctx();
    // The decoder writes SAPI, priority and QoS into the context before it reaches the optional
    // elements, and one of those may still prove malformed.
    const PdpCtx_t before = ctx;
    Msg_t* msg = DecodeFor<api_PdpCtxModifyInd_t>(SM_PDP_CTXMODIFY_IND, [](auto* body, auto first, auto last) {
        return sm_ProcessModifyPdpCtxReqMsg(body, &Ctx(), first, last);
    });
    if (msg == nullptr) {
        ctx = before;   // a refused request changes nothing
        return kStay;
    }
    auto* ind = BodyAs<api_PdpCtxModifyInd_t>(msg);
    Widen(ind->QoS, ind->QoSLen);
    // Stored again because the decoder kept the QoS as received: a 3-octet value has become 11
    // octets only in ind.
    ctx.CurrentQoSLen = ind->QoSLen;
    std::memcpy(ctx.CurrentQoS, ind->QoS, sizeof ctx.CurrentQoS);
    if (sm_HasHeldMsgs()) {
        sm_StopTimer(SM_T3381);
        sm_DropHeldMsgs();
    }
    ind->SmIndex = CurSmIndex();
    sm_Post(msg, SM_API_MBX);
    return sm_WaitApiModifyAcc | R;
}
u8 sm_WaitMmpCtxModifyAcc_MmpCtxModifyReq() { return MmpCtxModifyReq(); }
u8 sm_PdpActive_MmpCtxModifyReq() { return MmpCtxModifyReq(); }

u8 sm_WaitApiCtxModifyAcc_ApiCtxModifyAcc()
{
    // SNDCP is told first, but its answer is not awaited: the state goes straight to sm_PdpActive,
    // whose table ignores the SM_MODIFY_RSP that may follow.
    SendModifyInd(false);
    u8 out[SM_AIR_MESSAGE_MAX];
    sm_SendAir(out, sm_BuildModifyPdpCtxAccMsg(out, &Ctx()));
    return sm_PdpActive | R;
}

u8 sm_WaitApiCtxModifyAcc_ApiCtxModifyRej()
{
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: the framework refuses the network's modification of NSAPI %u",
                CurNsapi());
    // A refusal is not sent to the network as such: the whole context is deactivated with the
    // framework's cause, and the framework gets a deactivation confirmation at the end.
    Ctx().PdpCtxDeactivateReqCause = Rec<api_PdpCtxModifyRej_t>().Cause;
    return ReleaseNsapi(kByFramework);
}

namespace {

// ---- Lost answers of SNDCP or the framework ----

u8 Guard()
{
    sxs_fprintf(SM_TRC | SXS_TRC_LEVEL(1), "SM: NSAPI %u got no answer in state %u", CurNsapi(),
                CurFsm()->CurState & FSM_STATE_MASK);
    switch (CurFsm()->CurState & FSM_STATE_MASK) {
    case sm_WaitSmActivateRsp:
        // SNDCP may hold the NSAPI half set up: let it go, and end as if it had refused.
        sm_SendDeactivateInd();
        sm_Free(&Ctx().ApiCnfMsg);
        Ctx().CurrentProc = kSndcpRefusedActivation;
        StartDeactivation(kCauseNetworkFailure);
        return sm_WaitMmpCtxDeactivateAcc | R;
    case sm_WaitSmModifyRsp:
        sm_Free(&Ctx().ApiCnfMsg);
        // The context stays active, as when SNDCP refuses the modification.
        ModifyRejToApi(kCauseNetworkFailure);
        return sm_PdpActive | R;
    case sm_WaitSmDeactivateRsp: {
        // Goes on as though SNDCP had answered, so each reason for release ends in its usual way.
        // Only an unexpected reason returns kStay, and the context is then freed here so that it
        // cannot wait for ever.
        const u8 next = sm_WaitSmDeactivateRsp_SmDeactivateRsp();
        if (next != kStay) { return next; }
        sm_FreePdpCtx();
        return sm_PdpInactive | R;
    }
    default:   // sm_WaitApiModifyAcc: no answer counts as a refusal
        Ctx().PdpCtxDeactivateReqCause = kCauseNetworkFailure;
        return ReleaseNsapi(kByFramework);
    }
}

// ---- The state list ----

const FsmEvtFunc_t kGene[] = {
    {&sm_EvtMmpStatusInd, sm_Allstate_SmStatusInd},
    {&sm_EvtAbortInd, sm_Allstate_MmpAbortInd},
    {&sm_EvtStatusReq, sm_Allstate_SmStatusReq},
    {&sm_EvtRauAccInd, sm_DoNothing},
};
const FsmEvtFunc_t kPdpInactive[] = {
    {&sm_EvtApiActivateReq, sm_PdpInactive_ApiCtxActivateReq},
    {&sm_EvtApiDeactivateReq, sm_PdpInactive_ApiCtxDeactivateReq},
};
const FsmEvtFunc_t kWaitMmpCtxActivateAcc[] = {
    {&sm_EvtMmpActivateAcc, sm_WaitMmpCtxActivateAcc_MmpCtxActivateAcc},
    {&sm_EvtT3380, sm_WaitMmpCtxActivateAcc_T3380},
    {&sm_EvtMmpActivateRej, sm_WaitMmpCtxActivateAcc_MmpCtxActivateRej},
    {&sm_EvtApiDeactivateReq, sm_WaitMmpCtxActivateAcc_ApiCtxDeactivateReq},
    {&sm_EvtMmpDeactivateReq, sm_WaitMmpCtxActivateAcc_MmpCtxDeactivateReq},
};
// A deactivation from either side is saved, not run, while SNDCP is setting up the NSAPI. It is
// handled in the state that follows the answer.
const FsmEvtFunc_t kWaitSmActivateRsp[] = {
    {&sm_EvtActivateRsp, sm_WaitSmActivateRsp_SmActivateRsp},
    {&sm_EvtApiDeactivateReq, sm_SaveMsg},
    {&sm_EvtMmpDeactivateReq, sm_SaveMsg},
    {&sm_EvtGuard, Guard},
};
const FsmEvtFunc_t kWaitMmpCtxModifyAcc[] = {
    {&sm_EvtMmpModifyAcc, sm_WaitMmpCtxModifyAcc_MmpCtxModifyAcc},
    {&sm_EvtMmpModifyRej, sm_WaitMmpCtxModifyAcc_MmpCtxModifyRej},
    {&sm_EvtT3381, sm_WaitMmpCtxModifyAcc_T3381},
    {&sm_EvtApiDeactivateReq, sm_WaitMmpCtxModifyAcc_ApiCtxDeactivateReq},
    {&sm_EvtMmpDeactivateReq, sm_WaitMmpCtxModifyAcc_MmpCtxDeactivateReq},
    {&sm_EvtMmpModifyReq, sm_WaitMmpCtxModifyAcc_MmpCtxModifyReq},
    {&sm_EvtRauAccInd, sm_Allstate_MmpRauAccPdpStateInd},
};
const FsmEvtFunc_t kWaitSmModifyRsp[] = {
    {&sm_EvtModifyRsp, sm_WaitSmModifyRsp_SmModifyRsp},
    {&sm_EvtApiDeactivateReq, sm_SaveMsg},
    {&sm_EvtMmpDeactivateReq, sm_SaveMsg},
    {&sm_EvtGuard, Guard},
};
// The activation request here is a reactivation of an NSAPI in use.
const FsmEvtFunc_t kPdpActive[] = {
    {&sm_EvtApiModifyReq, sm_PdpActive_ApiCtxModifyReq},
    {&sm_EvtMmpModifyReq, sm_PdpActive_MmpCtxModifyReq},
    {&sm_EvtApiDeactivateReq, sm_PdpActive_ApiCtxDeactivateReq},
    {&sm_EvtMmpDeactivateReq, sm_PdpActive_MmpCtxDeactivateReq},
    {&sm_EvtApiActivateReq, sm_PdpActive_ApiCtxActivateReq},
    {&sm_EvtModifyRsp, sm_DoNothing},
    {&sm_EvtRauAccInd, sm_Allstate_MmpRauAccPdpStateInd},
};
// The activation accept is ignored because it may cross a deactivation sent while the activation
// was still unanswered.
const FsmEvtFunc_t kWaitMmpCtxDeactivateAcc[] = {
    {&sm_EvtMmpDeactivateAcc, sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateAcc},
    {&sm_EvtT3390, sm_WaitMmpCtxDeactivateAcc_T3390},
    {&sm_EvtMmpDeactivateReq, sm_WaitMmpCtxDeactivateAcc_MmpCtxDeactivateReq},
    {&sm_EvtMmpActivateAcc, sm_DoNothing},
    {&sm_EvtRauAccInd, sm_Allstate_MmpRauAccPdpStateInd},
};
// The network's request is saved until SNDCP answers; if the mobile's own deactivation follows, it
// is then handled as a collision.
const FsmEvtFunc_t kWaitSmDeactivateRsp[] = {
    {&sm_EvtDeactivateRsp, sm_WaitSmDeactivateRsp_SmDeactivateRsp},
    {&sm_EvtMmpDeactivateReq, sm_SaveMsg},
    {&sm_EvtGuard, Guard},
};
const FsmEvtFunc_t kWaitApiModifyAcc[] = {
    {&sm_EvtApiModifyAcc, sm_WaitApiCtxModifyAcc_ApiCtxModifyAcc},
    {&sm_EvtApiModifyRej, sm_WaitApiCtxModifyAcc_ApiCtxModifyRej},
    {&sm_EvtApiDeactivateReq, sm_WaitApiCtxModifyAcc_ApiCtxDeactivateReqEvt},
    {&sm_EvtMmpDeactivateReq, sm_WaitApiCtxModifyAcc_MmpCtxDeactivateReqEvt},
    {&sm_EvtRauAccInd, sm_Allstate_MmpRauAccPdpStateInd},
    {&sm_EvtGuard, Guard},
};

}  // namespace

u8 sm_PdpInactive_ApiCtxActivateReq(void)
{
    const auto& req = *reinterpret_cast<const api_PdpCtxActivateReq_t*>(sm_RecBody());
    const u8 idx = psm_Data->NSapiIdx;
    u8 ti;
    u8 flag;
    // A nonzero index answers a network request and names its TI: 0x83 gives TI 3 and flag 0x80.
    // That TI must still be free; 0xFF, outside 0 to 127, marks failure on both paths.
    if (req.SmIndex == 0) {
        ti = sm_AllocTi(idx);
        flag = 0;
    } else {
        ti = req.SmIndex & 0x7F;
        flag = 0x80;
        if (sm_Nibble(static_cast<u8>(0x80 | ti)) != SM_TI_FREE) { ti = 0xFF; }
    }
    if (ti == 0xFF) {
        // No TI to give the context: refused, nothing created.
        ActivateRejToApi(req.SmIndex, kCauseInsufficientResources);
        return kStay;
    }
    if (flag != 0) { sm_StoreNetworkOriginatedTI(ti, idx); }
    PdpCtx_t& ctx = *sm_NewPdpCtx();
    ctx.TI = ti;
    ctx.TxTIFlag = flag;
    if (flag == 0) {
        // Tells the framework early which index stands for its NSAPI, so it can name the context,
        // for instance to deactivate it, before the network has answered.
        const api_PdpCtxSmIndexInd_t ind{CurSmIndex(), req.NSapi};
        sm_Send(SM_PDP_CTXSMINDEX_IND, SM_API_MBX, &ind, sizeof ind);
    }
    // Set before the build, which puts this SAPI into the request. The accept later replaces it,
    // and the requested QoS, with what the network grants.
    ctx.Sapi = sm_SelectSapi(req.QoS[0]);
    ctx.CurrentQoSLen = req.QoSLen;
    std::memcpy(ctx.CurrentQoS, req.QoS, sizeof ctx.CurrentQoS);
    u8 out[SM_AIR_MESSAGE_MAX];
    const u16 len = sm_BuildActivatePdpCtxReqMsg(out, &ctx, &req);
    // The builder refused a length, so nothing was sent; the index is read for the reject before
    // the context goes.
    if (len == 0) {
        ActivateRejToApi(CurSmIndex(), kCauseInsufficientResources);
        sm_FreePdpCtx();
        return kStay;
    }
    sm_StartProcedure(out, len, SM_T3380);
    return sm_WaitMmpCtxActivateAcc | R;
}

// The position of an entry is its state number, so the order must follow the state constants:
// sm_WaitMmpCtxModifyAcc is 4, sm_PdpActive 6, sm_WaitApiModifyAcc 9. States with a Guard row list
// the other states Guard can return, even those their own case does not reach, because one
// function serves all four. A new return value in a handler belongs in the list of each state that
// uses it.
constexpr FsmState_t sm_FSM[SM_NB_STATE] = {
    fsm_State("sm_Gene", kGene, fsm_Next(sm_WaitMmpCtxDeactivateAcc, sm_WaitSmDeactivateRsp)),
    fsm_State("sm_PdpInactive", kPdpInactive, fsm_Next(sm_WaitMmpCtxActivateAcc)),
    fsm_State("sm_WaitMmpCtxActivateAcc", kWaitMmpCtxActivateAcc,
        fsm_Next(sm_PdpInactive, sm_WaitSmActivateRsp, sm_WaitMmpCtxDeactivateAcc)),
    fsm_State("sm_WaitSmActivateRsp", kWaitSmActivateRsp,
        fsm_Next(sm_PdpInactive, sm_WaitMmpCtxActivateAcc, sm_PdpActive, sm_WaitMmpCtxDeactivateAcc,
                 sm_WaitSmDeactivateRsp)),
    fsm_State("sm_WaitMmpCtxModifyAcc", kWaitMmpCtxModifyAcc,
        fsm_Next(sm_WaitSmModifyRsp, sm_PdpActive, sm_WaitSmDeactivateRsp, sm_WaitApiModifyAcc)),
    fsm_State("sm_WaitSmModifyRsp", kWaitSmModifyRsp,
        fsm_Next(sm_PdpInactive, sm_WaitMmpCtxActivateAcc, sm_PdpActive, sm_WaitMmpCtxDeactivateAcc,
                 sm_WaitSmDeactivateRsp)),
    fsm_State("sm_PdpActive", kPdpActive,
        fsm_Next(sm_WaitMmpCtxModifyAcc, sm_WaitSmDeactivateRsp, sm_WaitApiModifyAcc)),
    fsm_State("sm_WaitMmpCtxDeactivateAcc", kWaitMmpCtxDeactivateAcc,
        fsm_Next(sm_PdpInactive, sm_WaitSmDeactivateRsp)),
    fsm_State("sm_WaitSmDeactivateRsp", kWaitSmDeactivateRsp,
        fsm_Next(sm_PdpInactive, sm_WaitMmpCtxActivateAcc, sm_PdpActive, sm_WaitMmpCtxDeactivateAcc)),
    fsm_State("sm_WaitApiModifyAcc", kWaitApiModifyAcc,
        fsm_Next(sm_PdpInactive, sm_WaitMmpCtxActivateAcc, sm_PdpActive, sm_WaitMmpCtxDeactivateAcc,
                 sm_WaitSmDeactivateRsp)),
};
static_assert(fsm_NextWithin(sm_FSM));

// The NSAPI state machine snd_FSM: activation and deactivation, the LLC link's establishment,
// release and reset, the inter-SGSN routing-area update, and the data events by state.
#include <algorithm>
#include <cstring>

#include "snd_internal.h"
#include "sxr_queu.h"

namespace {

u8* RecBody() { return snd_BodyOf(pSndCtx->RecMsg); }

// The link came up for this NSAPI: answer the procedure that waited for it.
u8 LinkUp()
{
    snd_NSAPI_t& ctx = Ctx();
    // The new link starts with no segment collection open and with unacknowledged reception
    // expecting N-PDU 0.
    ctx.AckReassembAuto = 0;
    ctx.UnackFirstSegRxNPDUNb = 0;
    snd_ResumeUnackTransmission();
    if (!snd_IsModification(ctx.ProcType)) {
        snd_SendToSm(SM_ACTIVATE_RSP, 1);
    } else {
        snd_SendToSm(SM_MODIFY_RSP, 1);
        // A modified NSAPI may hold N-PDUs sent over its former link. They go out again, and
        // RecoveryState lets repeats from the peer be dropped.
        if (snd_ResendsOnLinkUp(ctx.ProcType)) {
            ctx.RecoveryState = true;
            snd_RetransmitBufNPDU();
        }
    }
    return snd_Connected;
}

// Deactivation of an NSAPI that uses the acknowledged link.
u8 DeactivateLinked(u8 linkState)
{
    const u8 sapi = Ctx().SapiIdx;
    // The link is shared by the NSAPIs of the SAPI: while another is using or awaiting it, only
    // this context goes and the link stays.
    if (snd_OtherNotIdleOnSapi(sapi)) {
        snd_ReleaseNSapiCtx();
        snd_SendDeactivateRsp();
        return snd_Idle;
    }
    pSndCtx->SAPI[sapi].State = linkState;
    // No other NSAPI needs the link. The context stays until the release is confirmed, since the
    // handlers of snd_WaitReleaseCnf still read it.
    snd_SendReleaseReq(sapi, true);
    return snd_WaitReleaseCnf;
}

u8 ResumeAfterRau(u8 nb)
{
    snd_NSAPI_t& ctx = Ctx();
    // Cleared first, or snd_SendUnitDataReq would put the held N-PDUs straight back on their
    // queue.
    ctx.RAUInter = 0;
    snd_RAUInterRetransmission(nb);
    snd_ResumeUnackTransmission();
    return snd_Connected;
}

// ---- Handlers ----

u8 GeneUnitDataReq()
{
    snd_KeepRecMsg();
    snd_SendUnitDataReq(pSndCtx->RecMsg);
    return 0;
}
u8 GeneUnitDataInd()
{
    snd_UnackReceive();
    return 0;
}
// Returning 0 leaves the state as it is, here and in the other handlers.
u8 Stay() { return 0; }
u8 ResetUnackNumber()
{
    Ctx().UnackTxNPDUNb = 0;
    return 0;
}
u8 AckSend()
{
    snd_AckSend(pSndCtx->RecMsg);
    return 0;
}

u8 IdleActivateInd()
{
    sm_ActivateInd_t ind;
    std::memcpy(&ind, RecBody(), sizeof ind);
    snd_NSAPI_t& ctx = *snd_NewNSapiCtx(pSndCtx->NSapiIdx);
    ctx.ProcType = SND_PROC_ACTIVATE;
    snd_TakeParameters(ind.QoS, ind.Pfi, ind.Sapi, ind.RadioPrio);
    // Unacknowledged mode needs no link: the NSAPI is active at once yet stays in snd_Idle, the
    // state it then works in.
    if (!snd_IsAck(ctx.Reliability)) {
        ctx.RecoveryState = false;
        snd_SendToSm(SM_ACTIVATE_RSP, 1);
        return snd_Idle;
    }
    ctx.AckTxNPDUNb = 0;
    snd_SAPI_t& link = CurSapi();
    // When SM is answered depends on the shared link. If it is up the answer goes at once; if it
    // is already being established, this NSAPI just waits; if it is being released,
    // WaitReleaseCnfReleaseCnf establishes it again afterwards.
    switch (link.State) {
    case SND_LINK_RELEASED:
        link.State = SND_LINK_ESTABLISHING;
        snd_SendEstabReq(ctx.SapiIdx);
        return snd_WaitEstabCnf;
    case SND_LINK_ESTABLISHED:
        snd_SendToSm(SM_ACTIVATE_RSP, 1);
        return snd_Connected;
    case SND_LINK_ESTABLISHING:
        return snd_WaitEstabCnf;
    default:
        return snd_WaitReleaseCnf;
    }
}

u8 IdleDeactivateInd()
{
    snd_ReleaseNSapiCtx();
    snd_SendDeactivateRsp();
    return 0;
}

u8 IdleEstab()
{
    Ctx().UnackFirstSegRxNPDUNb = 0;
    Ctx().AckReassembAuto = 0;
    return 0;
}
u8 IdleEstabCnf()
{
    IdleEstab();
    // Unacknowledged N-PDUs are held even for an idle NSAPI while its SAPI's link is being
    // established, so they are sent now.
    snd_ResumeUnackTransmission();
    return 0;
}

u8 WaitEstabCnfReleaseInd()
{
    snd_ReleaseNSapiCtx();
    // 0 where LinkUp sends 1: the link did not come up. The NSAPI number does not depend on the
    // context just released.
    snd_SendToSm(SM_ACTIVATE_RSP, 0);
    return snd_Idle;
}

u8 WaitEstabCnfDeactivateInd() { return DeactivateLinked(SND_LINK_RELEASING); }

u8 ConnectedDeactivateInd()
{
    Ctx().RecoveryState = false;
    return DeactivateLinked(SND_LINK_RELEASED);
}

u8 ConnectedDataInd()
{
    snd_AckReceive();
    return 0;
}
u8 ConnectedDataCnf()
{
    snd_DataCnf();
    return 0;
}
u8 ConnectedReestablished()
{
    // Both ends may repeat N-PDUs after a re-establishment. Incoming ones are checked against the
    // expected number, and the 0 below ends the discarding that snd_ReestabReq began.
    Ctx().RecoveryState = true;
    Ctx().AckReassembAuto = 0;
    snd_RetransmitBufNPDU();
    return 0;
}
u8 ConnectedReleaseInd()
{
    // The link is lost but the context stays: unacknowledged transfer can go on in snd_Idle, while
    // the N-PDUs waiting for confirmation are freed.
    snd_SendToSm(SM_STATUS_REQ, 0);
    snd_DropAckSegments();
    snd_FreeBufferedNPdus();
    Ctx().RecoveryState = false;
    return snd_Idle;
}
u8 ConnectedResetInd()
{
    snd_NSAPI_t& ctx = Ctx();
    ctx.UnackTxNPDUNb = 0;
    ctx.RecoveryState = true;
    ctx.RAUInter = 1;
    // Resuming needs both the sequence indication and the establishment, in either order. Each
    // handler checks the other's flag, so both start false.
    ctx.RAUInterRxSequenceInd = ctx.RAUInterRxEstabInd = false;
    return snd_RoutingAreaUpdInter;
}

u8 WaitReleaseCnfReleaseCnf()
{
    snd_NSAPI_t& ctx = Ctx();
    // Set first, because a branch below may release the context through which CurSapi() finds the
    // link.
    CurSapi().State = SND_LINK_RELEASED;
    if (ctx.ProcType == SND_PROC_DEACTIVATE) {
        snd_ReleaseNSapiCtx();
        snd_SendDeactivateRsp();
        return snd_Idle;
    }
    // An activation, or a modification to acknowledged mode, that found the link being released
    // establishes it anew.
    if (ctx.ProcType == SND_PROC_ACTIVATE || (snd_IsModification(ctx.ProcType) && snd_IsAck(ctx.Reliability))) {
        CurSapi().State = SND_LINK_ESTABLISHING;
        snd_SendEstabReq(ctx.SapiIdx);
        return snd_WaitEstabCnf;
    }
    if (snd_IsModification(ctx.ProcType)) {
        // A modification to unacknowledged mode: no link is needed, so it is complete.
        snd_SendToSm(SM_MODIFY_RSP, 1);
        return snd_Idle;
    }
    sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: release confirmed for procedure %u", ctx.ProcType);
    return 0;
}
u8 WaitReleaseCnfReleaseInd()
{
    // The network releasing the link first ends a modification's wait as the confirmation would:
    // the NSAPI stays, SM hears of its modification.
    if (snd_IsModification(Ctx().ProcType)) { return WaitReleaseCnfReleaseCnf(); }
    CurSapi().State = SND_LINK_RELEASED;
    snd_ReleaseNSapiCtx();
    snd_SendDeactivateRsp();
    return snd_Idle;
}

u8 WaitEstabIndEstabInd()
{
    snd_NSAPI_t& ctx = Ctx();
    const llc_ChangeLlcParReq_t req{snd_TabSapiIdxToSapi[ctx.SapiIdx], ctx.RadioPrio, ctx.Throughput, ctx.Reliability,
                                    ctx.Pfi};
    // LLC is sent the modified parameters before SM is told that the change is done.
    snd_SendShort(LLC_CHANGELLCPAR_REQ, SND_LLC_MBX, &req, sizeof req);
    snd_SendToSm(SM_MODIFY_RSP, 1);
    if (snd_ResendsOnLinkUp(ctx.ProcType)) {
        ctx.RecoveryState = true;
        snd_RetransmitBufNPDU();
    }
    return snd_Connected;
}
u8 WaitEstabIndDeactivateInd()
{
    (void)IdleDeactivateInd();
    // IdleDeactivateInd returns 0, which would leave the machine in this state.
    return snd_Idle;
}

u8 RauSequenceInd()
{
    snd_NSAPI_t& ctx = Ctx();
    mmp_SequenceInd_t ind{};
    // Copies no more than the message holds; what a short one lacks stays zero from the
    // initialiser.
    std::memcpy(&ind, RecBody(), std::min<u32>(sizeof ind, snd_BodySize(pSndCtx->RecMsg)));
    u8 nb = 0;
    // Looks at no more than 11 entries, whatever count the message gives. If the NSAPI is not
    // listed, nb stays 0.
    for (u8 i = 0; i < ind.NbItems && i < 11; ++i) {
        if (ind.NpduList[i].Nsapi == CurNsapi()) { nb = ind.NpduList[i].NpduNum; }
    }
    // The link must be up again too. If it is not yet, the number is kept for RauEstabInd to use.
    if (ctx.RAUInterRxEstabInd) { return ResumeAfterRau(nb); }
    ctx.RAUInterRxSequenceInd = true;
    ctx.RAUSequenceIndNDPUNb = nb;
    return 0;
}
u8 RauEstabInd()
{
    snd_NSAPI_t& ctx = Ctx();
    if (ctx.RAUInterRxSequenceInd) { return ResumeAfterRau(ctx.RAUSequenceIndNDPUNb); }
    ctx.RAUInterRxEstabInd = true;
    return 0;
}
u8 RauDeactivateInd()
{
    sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: deactivation during a routing-area update");
    return ConnectedDeactivateInd();
}
u8 RauDataReq()
{
    // In this state snd_AckSend only queues the N-PDU, so it gets its number after the older ones
    // have been sent again.
    snd_AckSend(pSndCtx->RecMsg);
    return 0;
}

const FsmEvtFunc_t kGene[] = {
    {&snd_EvtUnitDataReq, GeneUnitDataReq},
    {&snd_EvtUnitDataInd, GeneUnitDataInd},
    {&snd_EvtQueueCreateInd, Stay},
};
const FsmEvtFunc_t kIdle[] = {
    {&snd_EvtActivateInd, IdleActivateInd},   {&snd_EvtDeactivateInd, IdleDeactivateInd},
    {&snd_EvtReleaseInd, Stay},               {&snd_EvtEstabInd, IdleEstab},
    {&snd_EvtEstabCnf, IdleEstabCnf},         {&snd_EvtResetInd, ResetUnackNumber},
    {&snd_EvtModifyInd, snd_IdleModifyInd},
};
const FsmEvtFunc_t kWaitEstabCnf[] = {
    {&snd_EvtEstabCnf, LinkUp},           {&snd_EvtEstabInd, LinkUp},
    {&snd_EvtDataReq, AckSend},           {&snd_EvtReleaseInd, WaitEstabCnfReleaseInd},
    {&snd_EvtDeactivateInd, WaitEstabCnfDeactivateInd}, {&snd_EvtResetInd, ResetUnackNumber},
    {&snd_EvtModifyInd, snd_IdleModifyInd},
};
const FsmEvtFunc_t kConnected[] = {
    {&snd_EvtDataInd, ConnectedDataInd},        {&snd_EvtDataReq, AckSend},
    {&snd_EvtDataCnf, ConnectedDataCnf},        {&snd_EvtDeactivateInd, ConnectedDeactivateInd},
    {&snd_EvtEstabInd, ConnectedReestablished}, {&snd_EvtEstabCnf, ConnectedReestablished},
    {&snd_EvtReleaseInd, ConnectedReleaseInd},  {&snd_EvtResetInd, ConnectedResetInd},
    {&snd_EvtModifyInd, snd_ConnectedModifyInd},
};
const FsmEvtFunc_t kWaitReleaseCnf[] = {
    {&snd_EvtReleaseCnf, WaitReleaseCnfReleaseCnf}, {&snd_EvtReleaseInd, WaitReleaseCnfReleaseInd},
    {&snd_EvtModifyInd, Stay},                      {&snd_EvtResetInd, ResetUnackNumber},
};
const FsmEvtFunc_t kWaitEstabInd[] = {
    {&snd_EvtDataReq, AckSend},
    {&snd_EvtEstabInd, WaitEstabIndEstabInd},
    {&snd_EvtDeactivateInd, WaitEstabIndDeactivateInd},
    {&snd_EvtResetInd, ResetUnackNumber},
};
const FsmEvtFunc_t kRau[] = {
    {&snd_EvtDataReq, RauDataReq},
    {&snd_EvtSequenceInd, RauSequenceInd},
    {&snd_EvtEstabInd, RauEstabInd},
    {&snd_EvtDeactivateInd, RauDeactivateInd},
};

}  // namespace

// Each row names the states its handlers may move to, so a handler given a new target needs it
// added here. Staying in the same state is not listed.
extern constexpr FsmState_t snd_FSM[SND_NB_STATE] = {
    fsm_State("snd_Gene", kGene, fsm_Next()),
    fsm_State("snd_Idle", kIdle, fsm_Next(snd_WaitEstabCnf, snd_Connected, snd_WaitReleaseCnf, snd_WaitEstabInd)),
    fsm_State("snd_WaitEstabCnf", kWaitEstabCnf,
        fsm_Next(snd_Idle, snd_Connected, snd_WaitReleaseCnf, snd_WaitEstabInd)),
    fsm_State("snd_Connected", kConnected,
        fsm_Next(snd_Idle, snd_WaitEstabCnf, snd_WaitReleaseCnf, snd_WaitEstabInd, snd_RoutingAreaUpdInter)),
    fsm_State("snd_WaitReleaseCnf", kWaitReleaseCnf, fsm_Next(snd_Idle, snd_WaitEstabCnf)),
    fsm_State("snd_WaitEstabInd", kWaitEstabInd, fsm_Next(snd_Idle, snd_Connected)),
    fsm_State("snd_RoutingAreaUpdInter", kRau, fsm_Next(snd_Idle, snd_Connected, snd_WaitReleaseCnf)),
};
static_assert(fsm_NextWithin(snd_FSM));

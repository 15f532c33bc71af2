// SM's modification of an NSAPI's parameters: the new reliability class may move the NSAPI
// between acknowledged and unacknowledged mode and the new SAPI onto another LLC link. SNDCP
// establishes, releases or keeps the links and answers SM_MODIFY_RSP once the NSAPI can run
// with the new parameters; it never refuses a modification.
#include <cstring>

#include "snd_internal.h"

void snd_TakeParameters(const u8 QoS[2], u8 Pfi, u8 Sapi, u8 RadioPrio)
{
    snd_NSAPI_t& ctx = Ctx();
    ctx.RadioPrio = RadioPrio;
    ctx.Throughput = QoS[1] >> 4;
    ctx.Reliability = QoS[0] & 7;
    ctx.Pfi = Pfi;
    const u8 idx = snd_SapiIdxOf(Sapi);
    ctx.SapiIdx = idx == SND_NB_SAPI ? 0 : idx;
}

namespace {

sm_ModifyInd_t TakeModification()
{
    sm_ModifyInd_t ind;
    std::memcpy(&ind, snd_BodyOf(pSndCtx->RecMsg), sizeof ind);
    snd_TakeParameters(ind.QoS, ind.Pfi, ind.Sapi, ind.RadioPrio);
    const snd_NSAPI_t& ctx = Ctx();
    sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(2), "SNDCP: NSAPI %u modified: SAPI %u, reliability %u, local %u", CurNsapi(),
                snd_TabSapiIdxToSapi[ctx.SapiIdx], ctx.Reliability, ind.Local);
    return ind;
}

u8 Answered(u8 next)
{
    snd_SendToSm(SM_MODIFY_RSP, 1);
    return next;
}

// Establishes the NSAPI's (new) link from our side; SM hears when LLC confirms it.
u8 EstablishLink()
{
    CurSapi().State = SND_LINK_ESTABLISHING;
    snd_SendEstabReq(Ctx().SapiIdx);
    return snd_WaitEstabCnf;
}

// The link of SapiIdx let go at once (LLC releases it locally), unless `keepWhenShared` and
// another connected NSAPI still uses it.
void LeaveLink(u8 SapiIdx, bool keepWhenShared)
{
    if (keepWhenShared && snd_OtherConnectedOnSapi(SapiIdx)) { return; }
    pSndCtx->SAPI[SapiIdx].State = SND_LINK_RELEASED;
    snd_SendReleaseReq(SapiIdx, true);
}

// Leaving acknowledged mode: the acknowledged N-PDUs no longer go anywhere.
void DropAckTraffic()
{
    snd_DropAckSegments();
    snd_FreeBufferedNPdus();
    Ctx().RecoveryState = false;
}

}  // namespace

u8 snd_IdleModifyInd(void)
{
    if (pSndCtx->NSAPI[pSndCtx->NSapiIdx] == nullptr) { (void)snd_NewNSapiCtx(pSndCtx->NSapiIdx); }
    const sm_ModifyInd_t ind = TakeModification();
    snd_NSAPI_t& ctx = Ctx();
    if (!snd_IsAck(ctx.Reliability)) { return Answered(snd_Idle); }
    ctx.ProcType = SND_PROC_MODIFY;
    ctx.RecoveryState = false;
    ctx.AckTxNPDUNb = 0;
    switch (CurSapi().State) {
    case SND_LINK_ESTABLISHED:
        return Answered(snd_Connected);
    case SND_LINK_RELEASING:
        // The link is on its way down: never used half released, it is established anew once
        // LLC confirms the release (or by the network).
        return ind.Local != 0 ? u8{snd_WaitReleaseCnf} : u8{snd_WaitEstabInd};
    case SND_LINK_RELEASED:
        return ind.Local != 0 ? EstablishLink() : u8{snd_WaitEstabInd};
    default:   // establishing
        return ind.Local != 0 ? u8{snd_WaitEstabCnf} : u8{snd_WaitEstabInd};
    }
}

u8 snd_ConnectedModifyInd(void)
{
    const u8 oldSapi = Ctx().SapiIdx;
    const sm_ModifyInd_t ind = TakeModification();
    snd_NSAPI_t& ctx = Ctx();
    const u8 newSapi = ctx.SapiIdx;
    const bool local = ind.Local != 0;
    if (!snd_IsAck(ctx.Reliability)) {
        DropAckTraffic();
        if (oldSapi != newSapi) {
            // The mobile's move also lets go of the old link when no other NSAPI is on it.
            if (local && !snd_OtherNotIdleOnSapi(oldSapi)) { LeaveLink(oldSapi, false); }
            return Answered(snd_Idle);
        }
        if (snd_OtherConnectedOnSapi(oldSapi)) { return Answered(snd_Idle); }
        if (!local) {
            LeaveLink(oldSapi, false);
            return Answered(snd_Idle);
        }
        // The mobile's own change releases the link and answers once LLC confirms.
        ctx.ProcType = SND_PROC_MODIFY;
        CurSapi().State = SND_LINK_RELEASING;
        snd_SendReleaseReq(oldSapi, true);
        return snd_WaitReleaseCnf;
    }
    ctx.RecoveryState = true;
    if (oldSapi != newSapi && snd_OtherConnectedOnSapi(newSapi)) {
        ctx.ProcType = SND_PROC_MODIFY_MOVE;
        snd_SendToSm(SM_MODIFY_RSP, 1);
        snd_RetransmitBufNPDU();
        return 0;
    }
    ctx.ProcType = SND_PROC_MODIFY_REESTAB;
    if (oldSapi != newSapi) { LeaveLink(oldSapi, local); }
    if (local) { return EstablishLink(); }
    CurSapi().State = SND_LINK_ESTABLISHING;
    return snd_WaitEstabInd;
}

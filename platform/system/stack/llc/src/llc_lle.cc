// The entities' life: initialisation, clearing and reset, transfer parameters, saved SNDCP
// requests, release, and the transitions of NULL, ADM and the common state.
#include <cstring>

#include "llc_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

// Manages an entity from its default parameters through clearing, reset and release, and supplies
// the handlers for NULL, ADM and the common state. The functions work on the current entity and
// SAPI in pLLCCtx, with the triggering message in RecMsg, so these must be set before a call. When
// T200 runs out of retries, the layers above are told first, then the context is cleared, and last
// a saved request is replayed through RecMsg. Requests that cannot be served go through
// llc_DropRequest, which may still owe MM a report.
void PurgeQueue(u8 queue)
{
    while (void* msg = sxr_QueueRmvFirst(queue)) { llc_DropRequest(static_cast<Msg_t*>(msg)); }
}

u8* RecBody() { return llc_BodyOf(pLLCCtx->RecMsg); }

}  // namespace

// Leaves the request queues and SavMsg alone. XidRcv is merely set to null here; llc_ResetLLE
// therefore calls llc_ClearCtx first, which runs llc_FreeXid.
void llc_InitLle(void)
{
    llc_LleCtx_t& lle = Lle();
    const llc_LleDefPar_t& def = llc_LleDefParam[llc_SapiIdx(pLLCCtx->CurSapi)];
    llc_SigLlePar_t& sig = lle.Sig;
    sig.T200 = def.T200;
    sig.N200 = def.N200;
    sig.N201_U = def.N201_U;
    sig.Vu = sig.Vur = 0;
    sig.RcvUIFrm = 0;
    sig.OcUIDwn = sig.OcUIUp = 0;
    sig.RadioPrio = 1;
    sig.Throughput = 1;
    sig.RlcMode = 0;
    sig.Pfi = 128;
    sig.PM = false;
    sig.XidRcv = nullptr;
    sig.EstabXidRspWaited = false;
    // The stored command must be freed before the structure is overwritten, or its block would be
    // lost.
    llc_Free(sig.UCmd.UCmdPtr);
    sig.UCmd = llc_UCmd_t{};
    llc_UsrLlePar_t& usr = lle.Usr;
    usr.Iov_I = def.Iov_I;
    usr.N201_I = def.N201_I;
    // mU counts units of 16 octets, while MU holds octets: an mU of 95 gives 1520.
    usr.MU = u32{def.mU} * 16;
    usr.kD = def.kD;
    usr.kU = def.kU;
}

// Option is a mask of what to keep: bit 0 keeps the XID state, bit 1 the outstanding U command.
// Type 0 also empties the queues and discards the saved request. So (1, 0) drops XID and command
// but leaves waiting requests in place, and (0, 0) drops those too. The transfer parameters return
// to their defaults in either case.
void llc_ClearCtx(u8 Type, u8 Option)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if ((Option & 1) == 0) {
        sig.EstabXidRspWaited = false;
        llc_FreeXid();
    }
    if ((Option & 2) == 0) { llc_ReleaseUCmd(); }
    sig.RadioPrio = 1;
    sig.Throughput = 1;
    sig.RlcMode = 0;
    sig.Pfi = 128;
    if (llc_IsUserSapi(pLLCCtx->CurSapi)) { llc_ClearUsrVar(); }
    if (Type == 0) {
        PurgeQueue(sig.DataQWithL3);
        PurgeQueue(sig.UnitDataReqQ);
        llc_Free(sig.SavMsg);
        // Must become null, since llcGene_TrsT200Exp takes a non-null SavMsg as a request to
        // replay.
        sig.SavMsg = nullptr;
    }
}

// Type 1 spares both queues, so UnitDataReqQ is emptied separately; requests in DataQWithL3 and
// SavMsg outlive the reset.
void llc_ResetLLE(void)
{
    llc_ClearCtx(1, 0);
    llc_InitLle();
    PurgeQueue(Lle().Sig.UnitDataReqQ);
}

// Out-of-range values are replaced, not refused: priority 0 or 5 becomes 4, throughput 10 becomes
// 1, reliability 0 or 6 becomes 3. Reliability then sets two flags: 3 gives RlcMode 0 with PM on,
// 4 gives RlcMode 1 with PM on, 5 gives RlcMode 1 with PM off.
void llc_SaveLlcParam(const llc_EstabReq_t* Par)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    const u8 prio = Par->RadioPrio < 1 || Par->RadioPrio > 4 ? 4 : Par->RadioPrio;
    const u8 throughput = Par->Throughput > 9 ? 1 : Par->Throughput;
    const u8 reliability = Par->Reliability == 0 || Par->Reliability > 5 ? 3 : Par->Reliability;
    sig.RadioPrio = prio;
    sig.Throughput = throughput;
    sig.RlcMode = reliability >= 4 ? 1 : 0;
    sig.PM = reliability < 5;
    sig.Pfi = Par->Pfi;
}

// There is one slot, so a newer request replaces and frees an older one. Ownership moves from
// RecMsg to SavMsg, which is why the message must also be marked as kept.
void llc_SaveMsg(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    llc_Free(sig.SavMsg);
    sig.SavMsg = pLLCCtx->RecMsg;
    llc_KeepRecMsg();
    Lle().Usr.Reestab = false;
}

// Replays SavMsg as if it had just been received, then restores the outer RecMsg and KeepMsg.
// SavMsg must not be null, as its Id is read at once. It is detached first so that the replayed
// handler can clear or refill the slot without freeing the message in use.
u8 llc_ProcessSavedMsg(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    Msg_t* saved = sig.SavMsg;
    sig.SavMsg = nullptr;
    Msg_t* const rec = pLLCCtx->RecMsg;
    const bool keep = pLLCCtx->KeepMsg;
    pLLCCtx->RecMsg = saved;
    pLLCCtx->KeepMsg = false;
    u8 next;
    if (il_Head(saved)->Id == LLC_RELEASE_REQ) {
        next = llc_ProcessRelease(false, 1);
    } else {
        next = llcAdmAbm_TrsEstabReq();
    }
    // Tests RecMsg rather than the local pointer, because llc_Reframe may have replaced the block
    // meanwhile.
    if (!pLLCCtx->KeepMsg && pLLCCtx->RecMsg != nullptr) { llc_Free(pLLCCtx->RecMsg); }
    pLLCCtx->RecMsg = rec;
    pLLCCtx->KeepMsg = keep;
    return next;
}

// A local release clears the context and confirms at once, with no frame sent. Otherwise DISC goes
// out and the entity waits in LOC_REL; bit 0 of Option then keeps the XID state.
u8 llc_ProcessRelease(bool Local, u8 Option)
{
    if (Local) {
        llc_ClearCtx(1, 0);
        llc_SendReleaseCnf();
        return LLE_ADM;
    }
    if ((Option & 1) == 0) {
        llc_FreeXid();
        Lle().Sig.EstabXidRspWaited = false;
    }
    llc_BuildAndSndDISC();
    return LLE_LOC_REL;
}

// ---- NULL, ADM and the common state ----

u8 llc_TrsDoNothing(void) { return 0; }

u8 llcNull_TrsInitLleCtx(void)
{
    llc_InitLle();
    return LLE_ADM;
}

u8 llcAdm_TrsRelReq(void)
{
    llc_SendReleaseCnf();
    return 0;
}

u8 llc_TrsRxUnsolicitedUA(void)
{
    llc_SendStatusInd(LLC_STATUS_UNSOLICITED);
    return 0;
}

u8 llcAdm_TrsRxDISC(void)
{
    if (Lle().Sig.EstabXidRspWaited) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: DISC while SNDCP answers, ignored");
        return 0;
    }
    llc_BuildAndSndRspFrm(LLC_U_DM, 1);
    return 0;
}

// The frame carries no information: the data window is empty, and the head and tail room take the
// address, control octet and FCS.
u8 llcAdm_TrsNullFrame(void)
{
    Msg_t* msg = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 0);
    llc_BuildUFrm(msg, LLC_U_NULL, 0, 0);
    llc_SndUFrm(msg, LLC_U_NULL);
    return 0;
}

// Sends an empty unit-data request down the normal path, with the first octet of the trigger's
// body as its first field.
u8 llcAdm_TrsTriggerReq(void)
{
    Msg_t* msg = llc_NewDataMsg(LLC_UNITDATA_REQ, 7, 0);
    const llc_UnitDataReq_t req{RecBody()[0], 1, 9, 1, 3, 3, 0};
    std::memcpy(il_Body(msg)->Hdr.Raw, &req, sizeof req);
    if (!llc_ProcessUnitDataReq(msg)) { llc_DropRequest(msg); }
    return 0;
}

u8 llcAdm_TrsSndDM_0(void)
{
    llc_BuildAndSndRspFrm(LLC_U_DM, 0);
    return 0;
}

u8 llcGene_TrsQueueDataReq(void)
{
    const u8 queue = Lle().Sig.DataQWithL3;
    const bool abm = llc_StateOf(llc_SapiIdx(pLLCCtx->CurSapi)) == LLE_ABM;
    while (Msg_t* msg = static_cast<Msg_t*>(sxr_QueueRmvFirst(queue))) {
        const IlBody_t* body = il_Body(msg);
        // The block size is tested first, since the offsets can be read only if the header fits.
        // An offset beyond DataLen would wrap the 16-bit length: 10 - 12 would become 65534
        // octets.
        const bool sound = sxr_GetMemSize(msg) >= IL_MSG_DATA_START && body->DataOffset <= body->DataLen &&
                           IL_MSG_DATA_START + body->DataLen <= sxr_GetMemSize(msg);
        bool kept = false;
        if (!sound) {
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: queued request with a window outside its block");
        } else if (il_Head(msg)->Id == LLC_UNITDATA_REQ) {
            kept = llc_ProcessUnitDataReq(msg);
        } else if (il_Head(msg)->Id == LLC_DATA_REQ && abm && llc_IsUserSapi(pLLCCtx->CurSapi)) {
            kept = llc_ProcessDataReq(msg);
        } else {
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: queued 0x%lx not taken here",
                        static_cast<unsigned long>(il_Head(msg)->Id));
        }
        if (!kept) { llc_DropRequest(msg); }
    }
    return 0;
}

u8 llcGene_TrsRxUIFrame(void)
{
    llc_RxUIFrame();
    return 0;
}

u8 llcGene_TrsT200Exp(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (sig.UCmd.UCmdPtr == nullptr) { return 0; }
    // The old count is compared: with N200 = 3 and a count from 0, three expiries resend and the
    // fourth gives up.
    if (sig.UCmd.NbRetrans++ < sig.N200) {
        llc_ResendUCmd();
        return 0;
    }
    const u8 state = llc_StateOf(llc_SapiIdx(pLLCCtx->CurSapi));
    switch (sig.UCmd.OnGoing & 0x3F) {
    case LLC_U_SABM:
        llc_SendStatusInd(LLC_STATUS_NO_ANSWER);
        llc_SendReleaseInd(LLC_REL_NO_ANSWER);
        break;
    case LLC_U_XID:
        llc_SendStatusInd(LLC_STATUS_XID_NO_ANSWER);
        if (state == LLE_ABM) {
            llc_SendReleaseInd(LLC_REL_NO_ANSWER);
        } else {
            llc_SendStatusInd(LLC_STATUS_XID_NO_ANSWER, LLC_SNDCP_MBX);
        }
        break;
    default:
        llc_SendStatusInd(LLC_STATUS_NO_ANSWER);
        llc_SendReleaseCnf();
        break;
    }
    // Type 1 keeps SavMsg, which is examined next. A saved release needs no DISC, as the entity
    // ends in ADM anyway.
    llc_ClearCtx(1, 0);
    if (sig.SavMsg == nullptr) { return LLE_ADM; }
    if (il_Head(sig.SavMsg)->Id == LLC_RELEASE_REQ) {
        llc_Free(sig.SavMsg);
        sig.SavMsg = nullptr;
        return LLE_ADM;
    }
    const u8 next = llc_ProcessSavedMsg();
    // A 0 from the replay would mean staying in the state just given up, so anything but LOC_EST
    // becomes ADM.
    return next == LLE_LOC_EST ? next : u8{LLE_ADM};
}

u8 llcGene_TrsT201Exp(void)
{
    Lle().Usr.T201AssPar = 0;
    return 0;
}

u8 llcGene_TrsXidReq(void)
{
    sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: XID request in this state, dropped");
    return 0;
}

u8 llcGene_TrsClearLleCtx(void)
{
    const u8 state = llc_StateOf(llc_SapiIdx(pLLCCtx->CurSapi));
    if (state == LLE_REM_EST || state == LLE_LOC_EST || state == LLE_ABM) {
        llc_SendReleaseInd(LLC_REL_DISC_OR_UNASSIGNED);
    }
    llc_ClearCtx(0, 0);
    // The flow-control state belongs to the SIM record, not the entity, so the first unassignment
    // that finds it set lifts it and later ones send nothing.
    if (pLLCCtx->LLC_FlowCtrl_State != 0) {
        const rlu_UlCongestInd_t ind{0};
        llc_SendShort(RLU_ULCONGEST_IND, API_MBX, &ind, sizeof ind);
        pLLCCtx->LLC_FlowCtrl_State = 0;
    }
    return LLE_NULL;
}

u8 llcGene_TrsRxUUndefFrame(void)
{
    if (llc_IsUserSapi(pLLCCtx->CurSapi)) { llc_BuildAndSndFRMR(1, 4, false); }
    return 0;
}

u8 llcGene_TrsReset(void)
{
    llc_ResetLLE();
    return LLE_ADM;
}

u8 llcGene_TrsResumeReq(void)
{
    llc_ProcessSavedUnitDataReq();
    return 0;
}

// The GPRS machine's entry functions, its transitions valid in every state, and PEND: while the
// CS side holds a dedicated channel GPRS is suspended; the state left is kept in BackState and
// its handlers run again once RR indicates a cell without GPRS pending.
#include <cstring>

#include "api_msg.h"
#include "itf_llc.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"
#include "mmp_relay.h"
#include "sxr_queu.h"

namespace {

constexpr u8 kCauseDetached = 36;   // MMP_ABORT_IND: the PDP contexts are gone
constexpr u8 kFirstPdpNsapi = 5;

Fsm_t& Fsm() { return mmp_Fsm[pMMCtx->SimId]; }
u8 State() { return Fsm().CurState & FSM_STATE_MASK; }

// A GMM exchange still counted as outstanding ends: MM may go back to the CS side's saved events.
void EndPendingExchange()
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if ((ctx.mmActif & MM_ACTIF_MMP_SIG) == 0) { return; }
    ctx.mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    mmp_BackInactif();
}

void SendSimCloseCnfIfOwed()
{
    mmp_Ctxt_t& p = P();
    if (!p.bStkSimCloseCnfToSend) { return; }
    p.bStkSimCloseCnfToSend = false;
    if (mmp_PrepMsg(&mmp_OStkSimCloseCnf, 0)) {
        *reinterpret_cast<stk_SimCloseCnf_t*>(mm_OutBody()) = {1, API_STOP_MM_PS};
        mm_SendMsg(MM_API_MBX);
    }
}

// The handler BackState has for the event in hand, else GENE's; NULL when neither has one.
FsmFunc_t BackHandler()
{
    const u32 id = pMMCtx->IEvtDsc->Id;
    for (const u8 state : {P().BackState, static_cast<u8>(MMP_GENE)}) {
        const s16 idx = fsm_FindEvt(&mmp_FsmDec[state], id);
        if (idx >= 0) { return mmp_FsmDec[state].EvtFuncList[idx].Func; }
    }
    return nullptr;
}

}  // namespace

// ---- Entry functions ----

extern "C" u8 mmp_InitNull(void)
{
    mmp_Ctxt_t& p = P();
    SendSimCloseCnfIfOwed();
    p.CurProc = MMP_CUR_PROC_NONE;
    mmp_SndRrMmpProcInd(false);
    p.FlagsProc &= MMP_PROC_GPRS_WANTED;
    p.FlagsProc |= MMP_PROC_COMBINED;
    if ((p.FlagsProc & MMP_PROC_GPRS_WANTED) == 0) { mmp_SndRrGprsReq(false); }
    p.Flags &= MMP_FLAG_KCGPRS | MMP_FLAG_LOCIGPRS | MMP_FLAG_STOPPED;
    p.SynchRef = 0;
    p.T3302Val = MMP_T3302_DEFAULT;
    p.AttAtmptCnt = 0;
    p.RauAtmptCnt = 0;
    mmp_ClearReady();
    mmp_StopAllTimers();
    mmp_DropWaitingL3Data(MMP_DATA_ERR_DETACHED);
    if (p.Tlli != 0) { mmp_DeriveTlli(p.Tlli, MMP_TLLI_NONE); }
    p.FlagsSusp &= static_cast<u16>(~MMP_SUSP_LLC_OWN);
    mmp_ResumeOthSimLlc();
    mmp_BackInactif();
    return 0;
}

extern "C" u8 mmp_InitDreg(void)
{
    mmp_Ctxt_t& p = P();
    SendSimCloseCnfIfOwed();
    if ((p.Flags & MMP_FLAG_FROM_PEND) != 0) {
        p.Flags &= static_cast<u8>(~MMP_FLAG_FROM_PEND);
        return 0;
    }
    p.FlagsProc &= MMP_PROC_GPRS_WANTED | MMP_PROC_LOWER_FAIL | MMP_PROC_ABORTED_FOR_CS | MMP_PROC_CS_WAITS_COMBINED;
    p.Flags &= MMP_FLAG_KCGPRS | MMP_FLAG_LOCIGPRS;
    p.CurProc = MMP_CUR_PROC_NONE;
    mmp_SndRrMmpProcInd(false);
    p.SynchRef = 0;
    mmp_ClearReady();
    mmp_StopTimer(MMP_T3312_IDX);
    mmp_BackInactif();
    return 0;
}

extern "C" u8 mmp_InitPIP(void)
{
    mmp_Ctxt_t& p = P();
    if ((p.Flags & MMP_FLAG_FROM_PEND) == 0) { pMMCtx->mmActif |= MM_ACTIF_MMP; }
    p.Flags &= static_cast<u8>(~MMP_FLAG_FROM_PEND);
    return 0;
}

extern "C" u8 mmp_InitNdet(void) { return mmp_InitPIP(); }

extern "C" u8 mmp_InitReg(void)
{
    mmp_Ctxt_t& p = P();
    if ((p.Flags & MMP_FLAG_FROM_PEND) != 0) {
        p.Flags &= static_cast<u8>(~MMP_FLAG_FROM_PEND);
        return 0;
    }
    mmp_ResumeOthSimLlc();
    mmp_BackInactif();
    mmp_SndWaitingL3Data();
    return 0;
}

// ---- GENE ----

extern "C" u8 mmp_RrSuspendReq_Gene(void)
{
    P().FlagsSusp |= MMP_SUSP_RR;
    mmp_SuspendLlc();
    if (State() == MMP_REG) { mmp_SuspendOthSimLlc(); }
    return 0;
}

extern "C" u8 mmp_GprsPending_Gene(void)
{
    P().BackState = State();
    return MMP_PEND;
}

extern "C" u8 mmp_LlcNewTlliInd_Gene(void)
{
    const llc_NewTlliInd_t ind = mmp_In<llc_NewTlliInd_t>();
    if (mmp_PTmsiValid() && ind.Tlli == mmp_ComputeTlli(MMP_TLLI_LOCAL)) {
        std::memset(P().OldPTmsi, 0xFF, sizeof P().OldPTmsi);
    }
    return 0;
}

extern "C" u8 mmp_LlcQueueCreateInd_Gene(void)
{
    const llc_QueueCreateInd_t ind = mmp_In<llc_QueueCreateInd_t>();
    if (ind.Sapi == MMP_SAPI_GMM) {
        P().LlcQueueMmp = ind.QueueId;
        mmp_SendHeldGmmMsgs();
    } else if (ind.Sapi == MMP_SAPI_SMS) {
        P().LlcQueueSms = ind.QueueId;
    } else {
        sxs_fprintf(MM_TRC_ERR, "MM: LLC queue of SAPI %u not used", ind.Sapi);
    }
    if (State() == MMP_REG) { mmp_SndWaitingL3Data(); }
    return 0;
}

extern "C" u8 mmp_T3311T3302_Gene(void)
{
    P().TimFlag &= static_cast<u8>(~(1u << (pMMCtx->IEvtDsc->Id - MMP_TIMER_BASE)));
    return 0;
}

extern "C" u8 mmp_T3310T3330_Gene(void)
{
    const u8 idx = static_cast<u8>(pMMCtx->IEvtDsc->Id - MMP_TIMER_BASE);
    if (mmp_TimerRunning(idx)) {
        sxs_fprintf(MM_TRC_ERR, "MM: %s expired outside its procedure", pMMCtx->IEvtDsc->Name);
        mmp_SndRrMmpProcInd(false);
    }
    P().TimFlag &= static_cast<u8>(~(1u << idx));
    return 0;
}

extern "C" u8 mmp_PdpCtxStatusInd_Gene(void)
{
    const mmp_PdpCtxStatusInd_t ind = mmp_In<mmp_PdpCtxStatusInd_t>();
    if (ind.Nsapi < kFirstPdpNsapi || ind.Nsapi >= MMP_NSAPI_NB) { return 0; }
    u8& octet = P().PdpCtxStatus[ind.Nsapi / 8];
    const u8 bit = static_cast<u8>(1u << (ind.Nsapi % 8));
    octet = ind.Status != 0 ? static_cast<u8>(octet | bit) : static_cast<u8>(octet & ~bit);
    return 0;
}

extern "C" u8 mmp_Nothing(void) { return 0; }

extern "C" u8 mmp_Detach_Gene(void)
{
    mmp_SndAbortInd(kCauseDetached);
    (void)mmp_RecordDetachOrigin();
    mmp_EndOfDetach(false);
    return MMP_NULL;
}

extern "C" u8 mmp_RrPReleaseInd_Gene(void)
{
    if ((P().SynchRef & MMP_SYNCH_KIND_MASK) != 0) {
        sxs_fprintf(MM_TRC_MMP, "MM: RR released while a GMM message waits for its report");
        return 0;
    }
    EndPendingExchange();
    return 0;
}

extern "C" u8 mmp_RluSynchInd_Gene(void)
{
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    // The report of a message whose procedure has ended (an attach that failed on the lower
    // layers before it went out): nothing of GMM is outstanding any more, and the CS side's
    // saved events (a T3211 expiry, a page) would otherwise wait until the next procedure.
    EndPendingExchange();
    return 0;
}

extern "C" u8 mmp_AbortProc_Gene(void)
{
    sxs_fprintf(MM_TRC_ERR, "MM: GMM asked to give way in state %u", State());
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    mmp_BackInactif();
    return 0;
}

extern "C" u8 mmp_DelSaveDataReq_Gene(void)
{
    const mmp_DelSavaDataReq_t req = mmp_In<mmp_DelSavaDataReq_t>();
    const u8 queue = P().DataReqQ;
    // Only a request that waits here is released; any other pointer is left alone.
    void* item = sxr_QueueRmv(req.pMsg, queue);
    if (item != nullptr) { _sxr_HFree(&item); }
    return 0;
}

// ---- PEND ----

extern "C" u8 mmp_RrCellInd_Pend(void)
{
    mmp_Ctxt_t& p = P();
    const FsmFunc_t handler = BackHandler();
    u8 next = p.BackState;
    if (handler != nullptr) {
        const u8 result = handler() & FSM_STATE_MASK;
        if (result != 0 && result != MMP_GENE) { next = result; }
    }
    // Back in the state it left, the machine takes up where it was: no entry actions.
    if (next == p.BackState) { p.Flags |= MMP_FLAG_FROM_PEND; }
    return static_cast<u8>(next | FSM_RETRIEVE);
}

extern "C" u8 mmp_DeferTimer_Pend(void)
{
    u32 evt[4] = {mm_TimerIdForSim(pMMCtx->IEvtDsc->Id, pMMCtx->SimId), 0, 0, 0};
    fsm_Save(&Fsm(), false, evt);
    return 0;
}

extern "C" u8 mmp_RunBack_Pend(void)
{
    mmp_Ctxt_t& p = P();
    const FsmFunc_t handler = BackHandler();
    if (handler == nullptr) { return 0; }
    const u8 result = handler() & FSM_STATE_MASK;
    if (result != 0 && result != MMP_GENE && result != p.BackState) {
        if (mmp_FsmDec[result].InitFunc != nullptr) { (void)mmp_FsmDec[result].InitFunc(); }
        p.BackState = result;
    }
    return 0;
}

extern "C" u8 mmp_Defer(void)
{
    if (pMMCtx->IMsg == nullptr) { return 0; }
    fsm_Save(&Fsm(), true, pMMCtx->IMsg);
    pMMCtx->Flags |= MM_FLAG_KEEP_MSG;
    return 0;
}

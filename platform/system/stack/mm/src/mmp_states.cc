// The GPRS machine's states. Each state's transitions follow in its own table; GENE holds those
// valid in every state. The handlers are in mmp_fsm_gene.cc (GENE, PEND), mmp_fsm_idle.cc (NULL,
// DREG, NDET), mmp_fsm_pip.cc (PIP) and mmp_fsm_reg.cc (REG); the procedures they run in the
// mmp_*.cc files named after them.
#include "mm_fsm.h"

#include <iterator>

#include "mm_evt.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"
#include "mmp_common.h"
#include "mmp_relay.h"

namespace {

// Declares the GPRS machine as constant data: one table per state pairs event descriptors with
// handlers, and mmp_FsmDec joins each table with its entry function and the states it may lead to.
// An event found both in GENE and in a state's own table is served by the state's entry. That is
// how MMP_DATA_REQ is refused by default, kept in PIP, deferred in PEND and forwarded in REG. An
// entry with mmp_Nothing therefore matters: it keeps GENE's handler from running.
#define MMP_TIMER(idx) &mmp_TimerEvt[idx]

// The defaults. NULL, DREG and NDET have no entry for MMP_DATA_REQ, so requests there are refused
// back to their sender by this table. Changing a line here changes each state that does not list
// the event itself.
constexpr FsmEvtFunc_t kGene[] = {
    {&mm_RrSuspendReqEvt, mmp_RrSuspendReq_Gene},
    {&mmp_GprsPendingEvt, mmp_GprsPending_Gene},
    {&mmp_LlcNewTlliIndEvt, mmp_LlcNewTlliInd_Gene},
    {&mmp_LlcQueueCreateIndEvt, mmp_LlcQueueCreateInd_Gene},
    {MMP_TIMER(MMP_T3311_IDX), mmp_T3311T3302_Gene},
    {MMP_TIMER(MMP_T3302_IDX), mmp_T3311T3302_Gene},
    {MMP_TIMER(MMP_T3310_IDX), mmp_T3310T3330_Gene},
    {MMP_TIMER(MMP_T3330_IDX), mmp_T3310T3330_Gene},
    {&mmp_PdpCtxStatusIndEvt, mmp_PdpCtxStatusInd_Gene},
    {&mmp_DetachReqEvt, mmp_Detach_Gene},
    {&mm_StkStopReqEvt, mmp_Detach_Gene},
    {&mm_StkSimClosedIndEvt, mmp_Detach_Gene},
    {&mm_RrPReleaseIndEvt, mmp_RrPReleaseInd_Gene},
    {&mmp_RluSynchIndEvt, mmp_RluSynchInd_Gene},
    {&mmp_GmmStatusEvt, mmp_Nothing},
    {&mmp_SelfPagingEvt, mmp_Nothing},
    {&mmp_RestartProcEvt, mmp_Nothing},
    {&mmp_LlcStatusIndEvt, mmp_Nothing},
    {&mm_StkStartReqEvt, mmp_Nothing},
    {&mmp_SmNoNetRspIndEvt, mmp_Nothing},
    {&mmp_AbortProcEvt, mmp_AbortProc_Gene},
    {&mmp_DelSaveDataReqEvt, mmp_DelSaveDataReq_Gene},
    {&mmp_DataReqEvt, mmp_DataReq_Refuse},
    {&mmp_TestModeCmdEvt, mmp_TestModeCmd},
};

// The mmp_GprsPendingEvt entry shields NULL from GENE's handler. Detach, stack stop and SIM
// closure are not listed, so mmp_Detach_Gene takes them.
constexpr FsmEvtFunc_t kNull[] = {
    {&mm_RrCellIndEvt, mmp_RrCellInd_Null},
    {&mmp_AttachReqEvt, mmp_AttachReq_Null},
    {&mm_StkSimOpenIndEvt, mmp_SimOpen_Null},
    {&mm_StkStartReqEvt, mmp_StkStart_Null},
    {&mmp_GprsPendingEvt, mmp_Nothing},
    {&mm_RrPReleaseIndEvt, mmp_RrPReleaseInd_Null},
};

// T3311 and T3302 have separate handlers here, while GENE and REG serve both with one.
constexpr FsmEvtFunc_t kDreg[] = {
    {&mm_RrCellIndEvt, mmp_RrCellInd_Dreg},
    {&mmp_AttachReqEvt, mmp_AttachReq_Dreg},
    {MMP_TIMER(MMP_T3311_IDX), mmp_T3311_Dreg},
    {MMP_TIMER(MMP_T3302_IDX), mmp_T3302_Dreg},
    {&mmp_RestartProcEvt, mmp_RestartProc_Dreg},
};

// Attach and routing area rejects are accepted in this state alone; no other table, GENE included,
// lists them. Data requests are kept, not refused, because the procedure may end in REG, where
// they can be sent.
constexpr FsmEvtFunc_t kPip[] = {
    {&mmp_AttAccEvt, mmp_AttAcc},
    {&mmp_AttRejEvt, mmp_AttRej},
    {&mmp_RauAccEvt, mmp_RauAcc},
    {&mmp_RauRejEvt, mmp_RauRej},
    {&mmp_DetachMtReqEvt, mmp_DetachMtReq_Pip},
    {&mmp_DetachAccEvt, mmp_DetachAcc_Pip},
    {&mm_RrCellIndEvt, mmp_RrCellInd_Pip},
    {&mm_RrSuspendReqEvt, mmp_RrSuspendReq_Pip},
    {&mm_RrPReleaseIndEvt, mmp_RrPReleaseInd_Pip},
    {&mmp_SelfPagingEvt, mmp_SelfPaging_Pip},
    {MMP_TIMER(MMP_T3310_IDX), mmp_T3310_Pip},
    {MMP_TIMER(MMP_T3330_IDX), mmp_T3330_Pip},
    {MMP_TIMER(MMP_T3321_IDX), mmp_T3321_Pip},
    {MMP_TIMER(MMP_T3312_IDX), mmp_T3312_Pip},
    {&mmp_RluTReadyIndEvt, mmp_RluTReadyInd},
    {&mmp_RluSynchIndEvt, mmp_RluSynchInd_Pip},
    {&mmp_AbortProcEvt, mmp_AbortProc_Pip},
    {&mmp_DetachReqEvt, mmp_Detach_Pip},
    {&mm_StkStopReqEvt, mmp_Detach_Pip},
    {&mm_StkSimClosedIndEvt, mmp_Detach_Pip},
    {&mmp_AttachReqEvt, mmp_AttachReq_Pip},
    {&mmp_SmNoNetRspIndEvt, mmp_Nothing},
    {&mmp_DataReqEvt, mmp_DataReq_Keep},
    {&mmp_HdlOtherPdEvt, mmp_HdlOtherPd},
    {&mmp_AuthCiphReqEvt, mmp_AuthCiphReq},
    {&mmp_AuthCiphRejEvt, mmp_AuthCiphRej},
    {&mmp_IdReqEvt, mmp_IdReq},
    {&mmp_TmsiReallocCmdEvt, mmp_Nothing},   // the procedure in hand gives the identities
    {&mmp_GmmInfoEvt, mmp_GmmInfo},
};

// A routing area accept runs the same handler as in PIP, but an attach accept arriving here has
// one of its own. RLU's transmission report shares the handler of RR's release. T3310 and T3330
// are not listed and fall to GENE.
constexpr FsmEvtFunc_t kReg[] = {
    {&mm_RrPReleaseIndEvt, mmp_RrPReleaseInd_Reg},
    {&mmp_RluSynchIndEvt, mmp_RrPReleaseInd_Reg},
    {&mm_RrCellIndEvt, mmp_RrCellInd_Reg},
    {&mmp_SelfPagingEvt, mmp_SelfPaging_Reg},
    {&mmp_DetachMtReqEvt, mmp_DetachMtReq_Reg},
    {MMP_TIMER(MMP_T3311_IDX), mmp_T3311T3302_Reg},
    {MMP_TIMER(MMP_T3302_IDX), mmp_T3311T3302_Reg},
    {MMP_TIMER(MMP_T3312_IDX), mmp_T3312_Reg},
    {&mmp_RauAccEvt, mmp_RauAcc},
    {&mmp_AttAccEvt, mmp_LateAttAcc_Reg},
    {&mmp_RluTReadyIndEvt, mmp_RluTReadyInd},
    {&mmp_AbortProcEvt, mmp_AbortProc_Reg},
    {&mmp_RestartProcEvt, mmp_RestartProc_Reg},
    {&mmp_DetachReqEvt, mmp_Detach_Reg},
    {&mm_StkStopReqEvt, mmp_Detach_Reg},
    {&mm_StkSimClosedIndEvt, mmp_Detach_Reg},
    {&mmp_AttachReqEvt, mmp_AttachReq_Reg},
    {&mmp_SmNoNetRspIndEvt, mmp_Nothing},
    {&mmp_DataReqEvt, mmp_DataReq_Reg},
    {&mmp_HdlOtherPdEvt, mmp_HdlOtherPd},
    {&mmp_AuthCiphReqEvt, mmp_AuthCiphReq},
    {&mmp_AuthCiphRejEvt, mmp_AuthCiphRej},
    {&mmp_IdReqEvt, mmp_IdReq},
    {&mmp_TmsiReallocCmdEvt, mmp_TmsiReallocCmd},
    {&mmp_GmmInfoEvt, mmp_GmmInfo},
};

// A cell indication and an abort both end this state through mmp_EndNdet. T3321 has no entry here
// or in GENE, only in PIP and PEND.
constexpr FsmEvtFunc_t kNdet[] = {
    {&mm_RrCellIndEvt, mmp_EndNdet},
    {&mmp_AbortProcEvt, mmp_EndNdet},
    {&mm_RrSuspendReqEvt, mmp_RrSuspendReq_Ndet},
    {&mmp_AttachReqEvt, mmp_AttachReq_Ndet},
    {&mmp_RluSynchIndEvt, mmp_RluSynchInd_Ndet},
    {&mmp_DetachReqEvt, mmp_Detach_Ndet},
    {&mm_StkStopReqEvt, mmp_Detach_Ndet},
    {&mm_StkSimClosedIndEvt, mmp_Detach_Ndet},
};

// All six timers are deferred: without these lines GENE would act on T3311, T3302, T3310 and T3330
// at once. Data and attach requests are deferred too, since PEND may go back to REG and GENE would
// refuse the data. Detach, stack stop and SIM closure are not deferred; GENE takes them.
constexpr FsmEvtFunc_t kPend[] = {
    {&mm_RrCellIndEvt, mmp_RrCellInd_Pend},
    {MMP_TIMER(MMP_T3311_IDX), mmp_DeferTimer_Pend},
    {MMP_TIMER(MMP_T3302_IDX), mmp_DeferTimer_Pend},
    {MMP_TIMER(MMP_T3312_IDX), mmp_DeferTimer_Pend},
    {MMP_TIMER(MMP_T3310_IDX), mmp_DeferTimer_Pend},
    {MMP_TIMER(MMP_T3330_IDX), mmp_DeferTimer_Pend},
    {MMP_TIMER(MMP_T3321_IDX), mmp_DeferTimer_Pend},
    {&mmp_AbortProcEvt, mmp_RunBack_Pend},
    {&mmp_RluSynchIndEvt, mmp_RunBack_Pend},
    {&mmp_RestartProcEvt, mmp_Defer},
    {&mmp_DataReqEvt, mmp_Defer},
    {&mmp_AttachReqEvt, mmp_Defer},
    {&mmp_RluTReadyIndEvt, mmp_RluTReadyInd},
    {&mm_RrPReleaseIndEvt, mmp_Nothing},
    {&mmp_SelfPagingEvt, mmp_Nothing},
    {&mmp_GprsPendingEvt, mmp_Nothing},
    {&mm_RrSuspendReqEvt, mmp_Nothing},
};

}  // namespace

// The last column lists the states each row may lead to. PEND appears only in GENE's list, and
// PEND itself may go to any of the other five real states. REG is reached from PIP or from PEND,
// so NULL and DREG register only by way of a procedure. GENE and PEND have no entry function. A
// new transition needs its target added to the row's list.
extern "C" constexpr FsmState_t mmp_FsmDec[MMP_STATE_NB] = {
    {"GENE", std::size(kGene), kGene, nullptr, fsm_Next(MMP_NULL, MMP_PEND)},
    {"NULL", std::size(kNull), kNull, mmp_InitNull, fsm_Next(MMP_DREG, MMP_PIP)},
    {"DREG", std::size(kDreg), kDreg, mmp_InitDreg, fsm_Next(MMP_NULL, MMP_PIP)},
    {"PIP", std::size(kPip), kPip, mmp_InitPIP, fsm_Next(MMP_NULL, MMP_DREG, MMP_REG, MMP_NDET)},
    {"REG", std::size(kReg), kReg, mmp_InitReg, fsm_Next(MMP_NULL, MMP_PIP, MMP_NDET)},
    {"NDET", std::size(kNdet), kNdet, mmp_InitNdet, fsm_Next(MMP_NULL, MMP_PIP)},
    {"PEND", std::size(kPend), kPend, nullptr, fsm_Next(MMP_NULL, MMP_DREG, MMP_PIP, MMP_REG, MMP_NDET)},
};
// Evaluated while compiling, so a list of next states that fsm_NextWithin rejects stops the build
// instead of surfacing at run time. It also requires the tables to stay constexpr.
static_assert(fsm_NextWithin(mmp_FsmDec));
static_assert(std::size(mmp_FsmDec) == MMP_STATE_NB);

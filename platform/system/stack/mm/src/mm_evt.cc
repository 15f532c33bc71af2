// The descriptors of what MM receives: identifier, the machines that take it (MM_IN_ flags),
// the pre-handler that runs first where there is one, and the name traces show; and the lookup
// from an identifier to its descriptor.
#include <iterator>

#include "api_msg.h"
#include "itf_llc.h"
#include "mm_evt.h"
#include "mm_trace.h"
#include "rr_evt.h"
#include "sim_task.h"

// An incoming identifier becomes a constant descriptor here, and the descriptor then steers the
// event. mm_GiveDsc searches mm_InEvtList, or asks a function of the machine concerned for the two
// data indications, and the replay loops store the result in IEvtDsc of the current SIM's context.
// A pre-handler, where set, runs first, and mm_HandleEvt follows only while IEvtDsc is still set.
// There RunOn compares the flags with the machine's own bit. A new event needs both a descriptor
// and a place in the list, or the lookup does not find it.
const InEvtDsc_t mm_EstabReqEvt{MM_ESTAB_REQ, 0x1, nullptr, "MM_ESTAB_REQ"};
const InEvtDsc_t mm_EstabIndEvt{MM_ESTAB_IND, 0x1, nullptr, "MM_ESTAB_IND"};
const InEvtDsc_t mm_AbortReqEvt{MM_ABORT_REQ, 0x1, nullptr, "MM_ABORT_REQ"};
const InEvtDsc_t mm_ReleaseReqEvt{MM_RELEASE_REQ, 0x1, nullptr, "MM_RELEASE_REQ"};
const InEvtDsc_t mm_ReestabReqEvt{MM_REESTAB_REQ, 0x1, nullptr, "MM_REESTAB_REQ"};
const InEvtDsc_t mm_DataReqEvt{MM_DATA_REQ, 0x1, nullptr, "MM_DATA_REQ"};
const InEvtDsc_t mmp_AttachReqEvt{MMP_ATTACH_REQ, 0x2, nullptr, "MMP_ATTACH_REQ"};
const InEvtDsc_t mmp_DetachReqEvt{MMP_DETACH_REQ, 0x2, nullptr, "MMP_DETACH_REQ"};
const InEvtDsc_t mmp_DataReqEvt{MMP_DATA_REQ, 0x2, nullptr, "MMP_DATA_REQ"};
const InEvtDsc_t mmp_PdpCtxStatusIndEvt{MMP_PDPCTXSTATUS_IND, 0x2, nullptr, "MMP_PDPCTXSTATUS_IND"};
const InEvtDsc_t mmp_SmNoNetRspIndEvt{MMP_SMNONETRSP_IND, 0x2, nullptr, "MMP_SMNONETRSP_IND"};
const InEvtDsc_t mmp_DelSaveDataReqEvt{MMP_DEL_SAVE_DATA_REQ, 0x2, nullptr, "MMP_DEL_SAVE_DATA_REQ"};
// An air message that no transition takes is not just ignored: RunOn sees MM_IN_AIR in the flags
// and has mmc_SendMmStatus answer with cause 98. The requests and timers with plain 0x1 get no
// such answer.
const InEvtDsc_t mmc_IdReqEvt{MMC_ID_REQ, 0xd, nullptr, "MMC_ID_REQ"};
const InEvtDsc_t mmc_LocUpAccEvt{MMC_LOCUP_ACC, 0xd, nullptr, "MMC_LOCUP_ACC"};
const InEvtDsc_t mmc_LocUpRejEvt{MMC_LOCUP_REJ, 0xd, nullptr, "MMC_LOCUP_REJ"};
const InEvtDsc_t mmc_AuthReqEvt{MMC_AUTH_REQ, 0xd, nullptr, "MMC_AUTH_REQ"};
const InEvtDsc_t mmc_AuthRejEvt{MMC_AUTH_REJ, 0xd, nullptr, "MMC_AUTH_REJ"};
const InEvtDsc_t mmc_CmServAccEvt{MMC_CMSERV_ACC, 0xd, nullptr, "MMC_CMSERV_ACC"};
const InEvtDsc_t mmc_CmServRejEvt{MMC_CMSERV_REJ, 0xd, nullptr, "MMC_CMSERV_REJ"};
const InEvtDsc_t mmc_TmsiRealCmdEvt{MMC_TMSIREAL_CMD, 0xd, nullptr, "MMC_TMSIREAL_CMD"};
const InEvtDsc_t mmc_AbortEvt{MMC_ABORT, 0xd, nullptr, "MMC_ABORT"};
const InEvtDsc_t mmc_HdlOtherPdEvt{MMC_HDL_OTHER_PD, 0xd, nullptr, "MMC_HDL_OTHER_PD"};
const InEvtDsc_t mmc_MmInfoEvt{MMC_MM_INFO, 0xd, nullptr, "MMC_MM_INFO"};
const InEvtDsc_t mmc_SelfLocupEvt{MMC_SELF_LOCUP, 0x1, nullptr, "MMC_SELF_LOCUP"};
// mm_SaveIEvt treats this event like a connection request: outside the switch-off it goes ahead of
// the saved events and makes the GPRS procedure give way.
const InEvtDsc_t mmc_SelfPagingEvt{MMC_SELF_PAGING, 0x1, nullptr, "MMC_SELF_PAGING"};
// The GPRS counterpart of the 0xd group: bit 0x2 stands in place of 0x1, and an unexpected message
// is answered through mmp_SendGmmStatus.
const InEvtDsc_t mmp_AttAccEvt{MMP_ATT_ACC, 0xe, nullptr, "MMP_ATT_ACC"};
const InEvtDsc_t mmp_AttRejEvt{MMP_ATT_REJ, 0xe, nullptr, "MMP_ATT_REJ"};
const InEvtDsc_t mmp_IdReqEvt{MMP_ID_REQ, 0xe, nullptr, "MMP_ID_REQ"};
const InEvtDsc_t mmp_DetachMtReqEvt{MMP_DETACHMT_REQ, 0xe, nullptr, "MMP_DETACHMT_REQ"};
const InEvtDsc_t mmp_AuthCiphReqEvt{MMP_AUTHCIPH_REQ, 0xe, nullptr, "MMP_AUTHCIPH_REQ"};
const InEvtDsc_t mmp_AuthCiphRejEvt{MMP_AUTHCIPH_REJ, 0xe, nullptr, "MMP_AUTHCIPH_REJ"};
const InEvtDsc_t mmp_RauAccEvt{MMP_RAU_ACC, 0xe, nullptr, "MMP_RAU_ACC"};
const InEvtDsc_t mmp_RauRejEvt{MMP_RAU_REJ, 0xe, nullptr, "MMP_RAU_REJ"};
const InEvtDsc_t mmp_TmsiReallocCmdEvt{MMP_TMSIREALLOC_CMD, 0xe, nullptr, "MMP_TMSIREALLOC_CMD"};
const InEvtDsc_t mmp_DetachAccEvt{MMP_DETACH_ACC, 0xe, nullptr, "MMP_DETACH_ACC"};
const InEvtDsc_t mmp_GmmInfoEvt{MMP_GMM_INFO, 0xe, nullptr, "MMP_GMM_INFO"};
const InEvtDsc_t mmp_GmmStatusEvt{MMP_GMM_STATUS, 0xe, nullptr, "MMP_GMM_STATUS"};
const InEvtDsc_t mmp_HdlOtherPdEvt{MMP_HDL_OTHER_PD, 0xe, nullptr, "MMP_HDL_OTHER_PD"};
const InEvtDsc_t mmp_TestModeCmdEvt{MMP_TESTMODE_CMD, 0xe, nullptr, "MMP_TESTMODE_CMD"};
const InEvtDsc_t mmp_SelfPagingEvt{MMP_SELF_PAGING, 0x2, nullptr, "MMP_SELF_PAGING"};
// mm_SaveIEvt runs this descriptor directly on the GPRS machine, without a message or a lookup, at
// most twice and only until the CS machine is marked active.
const InEvtDsc_t mmp_AbortProcEvt{MMP_ABORT_PROC, 0x2, nullptr, "MMP_ABORT_PROC"};
const InEvtDsc_t mmp_RestartProcEvt{MMP_RESTART_PROC, 0x2, nullptr, "MMP_RESTART_PROC"};
const InEvtDsc_t mmp_GprsPendingEvt{MMP_GPRS_PENDING, 0x2, nullptr, "MMP_GPRS_PENDING"};
const InEvtDsc_t mm_RrConnectCnfEvt{RR_CONNECT_CNF, 0x1, nullptr, "RR_CONNECT_CNF"};
const InEvtDsc_t mm_RrReleaseIndEvt{RR_RELEASE_IND, 0x1, nullptr, "RR_RELEASE_IND"};
// The pre-handler sees the new cell before either machine does. With 0x3 both machines may then
// take the event, in the order mm_HandleEvt chooses from the cell's NMO.
const InEvtDsc_t mm_RrCellIndEvt{RR_CELL_IND, 0x3, mm_CellInd, "RR_CELL_IND"};
// With flags 0 RunOn returns at once for both machines, so the pre-handler does all the work on
// the paging itself.
const InEvtDsc_t mm_RrPagingIndEvt{RR_PAGING_IND, 0x0, mm_PagingInd, "RR_PAGING_IND"};
const InEvtDsc_t mm_RrCiphIndEvt{RR_CIPH_IND, 0x1, nullptr, "RR_CIPH_IND"};
const InEvtDsc_t mm_RrCmkIndEvt{RR_CMK_IND, 0x0, mm_CmkInd, "RR_CMK_IND"};
const InEvtDsc_t mm_RrEndCongestIndEvt{RR_ENDCONGEST_IND, 0x1, nullptr, "RR_ENDCONGEST_IND"};
const InEvtDsc_t mm_RrPPagingIndEvt{RR_PPAGING_IND, 0x0, mm_PagingInd, "RR_PPAGING_IND"};
const InEvtDsc_t mm_RrPReleaseIndEvt{RR_PRELEASE_IND, 0x2, nullptr, "RR_PRELEASE_IND"};
const InEvtDsc_t mm_RrSuspendReqEvt{RR_SUSPEND_REQ, 0x2, nullptr, "RR_SUSPEND_REQ"};
const InEvtDsc_t mm_StkSimOpenIndEvt{STK_SIM_OPEN_IND, 0x3, mm_SimOpenInd, "STK_SIM_OPEN_IND"};
const InEvtDsc_t mm_StkSimClosedIndEvt{STK_SIM_CLOSED_IND, 0x3, mm_SimClosedInd, "STK_SIM_CLOSED_IND"};
const InEvtDsc_t mm_StkStartReqEvt{STK_START_REQ, 0x3, mm_StkStartReq, "STK_START_REQ"};
const InEvtDsc_t mm_StkStopReqEvt{STK_STOP_REQ, 0x3, mm_StkStopReq, "STK_STOP_REQ"};
const InEvtDsc_t mm_SimUpdBinCnfEvt{SIM_UPDATE_BINARY_CNF, 0x0, mm_SimUpdBinCnf, "SIM_UPDATE_BINARY_CNF"};
const InEvtDsc_t mmp_RluTReadyIndEvt{RLU_TREADY_IND, 0x2, nullptr, "RLU_TREADY_IND"};
const InEvtDsc_t mmp_RluSynchIndEvt{RLU_SYNCH_IND, 0x2, mmp_RluSynchInd, "RLU_SYNCH_IND"};
const InEvtDsc_t mmp_LlcStatusIndEvt{LLC_STATUS_IND, 0x2, nullptr, "LLC_STATUS_IND"};
const InEvtDsc_t mmp_LlcNewTlliIndEvt{LLC_NEW_TLLI_IND, 0x2, nullptr, "LLC_NEW_TLLI_IND"};
const InEvtDsc_t mmp_LlcQueueCreateIndEvt{LLC_QUEUECREATE_IND, 0x2, nullptr, "LLC_QUEUECREATE_IND"};
// An expiry carries no message, so IMsg is null while it is handled. Identifiers here have no SIM
// bits; a timer identifier that carries them must be masked before the lookup, as mm_BackInact
// does.
const InEvtDsc_t mmc_T3210Evt{MMC_T3210_EXP, 0x1, nullptr, "MMC_T3210_EXP"};
const InEvtDsc_t mmc_T3211Evt{MMC_T3211_EXP, 0x1, nullptr, "MMC_T3211_EXP"};
const InEvtDsc_t mmc_T3212Evt{MMC_T3212_EXP, 0x1, nullptr, "MMC_T3212_EXP"};
const InEvtDsc_t mmc_T3213Evt{MMC_T3213_EXP, 0x1, nullptr, "MMC_T3213_EXP"};
const InEvtDsc_t mmc_T3230Evt{MMC_T3230_EXP, 0x1, nullptr, "MMC_T3230_EXP"};
const InEvtDsc_t mmc_TWnkcEvt{MMC_TWNKC_EXP, 0x1, nullptr, "MMC_TWNKC_EXP"};
const InEvtDsc_t mmc_DetachEvt{MMC_DETACH_EXP, 0x1, nullptr, "MMC_DETACH_EXP"};
// The index is the offset from MMP_TIMER_BASE, not the timer's number: T3314 is entry 4 and T3330
// entry 6. With MMP_TIMER_NB below 7 this does not compile; a larger value leaves zeroed entries
// at the end, which the list below does not name.
const InEvtDsc_t mmp_TimerEvt[MMP_TIMER_NB] = {
    {MMP_TIMER_BASE + 0, MM_IN_MMP, nullptr, "T3302"}, {MMP_TIMER_BASE + 1, MM_IN_MMP, nullptr, "T3310"},
    {MMP_TIMER_BASE + 2, MM_IN_MMP, nullptr, "T3311"}, {MMP_TIMER_BASE + 3, MM_IN_MMP, nullptr, "T3312"},
    {MMP_TIMER_BASE + 4, MM_IN_MMP, nullptr, "T3314"}, {MMP_TIMER_BASE + 5, MM_IN_MMP, nullptr, "T3321"},
    {MMP_TIMER_BASE + 6, MM_IN_MMP, nullptr, "T3330"},
};

// The list holds pointers, so a descriptor found by identifier is the same object that code can
// also name directly, as with mmp_AbortProcEvt. The GPRS timers are entered one by one; a longer
// mmp_TimerEvt does not extend the list by itself.
extern "C" const InEvtDsc_t* const mm_InEvtList[] = {
    &mm_EstabReqEvt,
    &mm_EstabIndEvt,
    &mm_AbortReqEvt,
    &mm_ReleaseReqEvt,
    &mm_ReestabReqEvt,
    &mm_DataReqEvt,
    &mmp_AttachReqEvt,
    &mmp_DetachReqEvt,
    &mmp_DataReqEvt,
    &mmp_PdpCtxStatusIndEvt,
    &mmp_SmNoNetRspIndEvt,
    &mmp_DelSaveDataReqEvt,
    &mmc_IdReqEvt,
    &mmc_LocUpAccEvt,
    &mmc_LocUpRejEvt,
    &mmc_AuthReqEvt,
    &mmc_AuthRejEvt,
    &mmc_CmServAccEvt,
    &mmc_CmServRejEvt,
    &mmc_TmsiRealCmdEvt,
    &mmc_AbortEvt,
    &mmc_HdlOtherPdEvt,
    &mmc_MmInfoEvt,
    &mmc_SelfLocupEvt,
    &mmc_SelfPagingEvt,
    &mmp_AttAccEvt,
    &mmp_AttRejEvt,
    &mmp_IdReqEvt,
    &mmp_DetachMtReqEvt,
    &mmp_AuthCiphReqEvt,
    &mmp_AuthCiphRejEvt,
    &mmp_RauAccEvt,
    &mmp_RauRejEvt,
    &mmp_TmsiReallocCmdEvt,
    &mmp_DetachAccEvt,
    &mmp_GmmInfoEvt,
    &mmp_GmmStatusEvt,
    &mmp_HdlOtherPdEvt,
    &mmp_TestModeCmdEvt,
    &mmp_SelfPagingEvt,
    &mmp_AbortProcEvt,
    &mmp_RestartProcEvt,
    &mmp_GprsPendingEvt,
    &mm_RrConnectCnfEvt,
    &mm_RrReleaseIndEvt,
    &mm_RrCellIndEvt,
    &mm_RrPagingIndEvt,
    &mm_RrCiphIndEvt,
    &mm_RrCmkIndEvt,
    &mm_RrEndCongestIndEvt,
    &mm_RrPPagingIndEvt,
    &mm_RrPReleaseIndEvt,
    &mm_RrSuspendReqEvt,
    &mm_StkSimOpenIndEvt,
    &mm_StkSimClosedIndEvt,
    &mm_StkStartReqEvt,
    &mm_StkStopReqEvt,
    &mm_SimUpdBinCnfEvt,
    &mmp_RluTReadyIndEvt,
    &mmp_RluSynchIndEvt,
    &mmp_LlcStatusIndEvt,
    &mmp_LlcNewTlliIndEvt,
    &mmp_LlcQueueCreateIndEvt,
    &mmc_T3210Evt,
    &mmc_T3211Evt,
    &mmc_T3212Evt,
    &mmc_T3213Evt,
    &mmc_T3230Evt,
    &mmc_TWnkcEvt,
    &mmc_DetachEvt,
    &mmp_TimerEvt[0], &mmp_TimerEvt[1], &mmp_TimerEvt[2], &mmp_TimerEvt[3],
    &mmp_TimerEvt[4], &mmp_TimerEvt[5], &mmp_TimerEvt[6],
};
// Counted from the array, 70 single descriptors and 7 GPRS timers giving 77, so the bound of the
// search follows when an entry is added or removed.
extern "C" const u16 mm_InEvtNb = static_cast<u16>(std::size(mm_InEvtList));

// Returns null for an unknown identifier. Both replay loops check for that, then run no machine
// and just release the item.
extern "C" const InEvtDsc_t* mm_GiveDsc(u32 Id)
{
    // One identifier covers many air messages, so it cannot select a descriptor by itself, and it
    // has no entry in the list. The function called gets no argument, which is why the replay
    // loops set pMMCtx and IMsg before they look up the descriptor.
    if (Id == RR_DATA_IND) { return mmc_GiveDataIndDsc(); }
    if (Id == LLC_UNITDATA_IND) { return mmp_GiveDataIndDsc(); }
    // The result must stay signed: a negative index means not found and would turn into a large
    // position in an unsigned type.
    const s16 idx = fsm_IdxEvt(mm_InEvtList, Id, mm_InEvtNb);
    return idx < 0 ? nullptr : mm_InEvtList[idx];
}

// The GPRS machine's handlers and entry functions, as mmp_states.cc lists them. Attach, update,
// detach, the READY timer and the machine's own bookkeeping are in the mmp_fsm_*.cc files; the
// network's common procedures (authentication and ciphering, identification, P-TMSI
// reallocation, GMM INFORMATION, the test mode) and the data relay are in the relay's files.
#pragma once

#include "cs_types.h"
#include "mm_ctx.h"
#include "mmp_common.h"
#include "mmp_relay.h"

extern "C" {

// Entry functions.
u8 mmp_InitNull(void);
u8 mmp_InitDreg(void);
u8 mmp_InitPIP(void);
u8 mmp_InitReg(void);
u8 mmp_InitNdet(void);

// GENE
u8 mmp_RrSuspendReq_Gene(void);
u8 mmp_GprsPending_Gene(void);
u8 mmp_LlcNewTlliInd_Gene(void);
u8 mmp_LlcQueueCreateInd_Gene(void);
u8 mmp_T3311T3302_Gene(void);
u8 mmp_T3310T3330_Gene(void);
u8 mmp_PdpCtxStatusInd_Gene(void);
u8 mmp_Detach_Gene(void);           // MMP_DETACH_REQ, STK_STOP_REQ, STK_SIM_CLOSED_IND
u8 mmp_RrPReleaseInd_Gene(void);
u8 mmp_RluSynchInd_Gene(void);
u8 mmp_Nothing(void);
u8 mmp_AbortProc_Gene(void);
u8 mmp_DelSaveDataReq_Gene(void);
// NULL
u8 mmp_RrCellInd_Null(void);
u8 mmp_AttachReq_Null(void);
u8 mmp_SimOpen_Null(void);
u8 mmp_StkStart_Null(void);
u8 mmp_RrPReleaseInd_Null(void);
// DREG
u8 mmp_RrCellInd_Dreg(void);
u8 mmp_AttachReq_Dreg(void);
u8 mmp_T3311_Dreg(void);
u8 mmp_T3302_Dreg(void);
u8 mmp_RestartProc_Dreg(void);
// PIP (the accepts and rejects also serve REG's late accepts)
u8 mmp_AttAcc(void);
u8 mmp_AttRej(void);
u8 mmp_RauAcc(void);
u8 mmp_RauRej(void);
u8 mmp_DetachMtReq_Pip(void);
u8 mmp_DetachAcc_Pip(void);
u8 mmp_RrCellInd_Pip(void);
u8 mmp_RrSuspendReq_Pip(void);
u8 mmp_RrPReleaseInd_Pip(void);
u8 mmp_SelfPaging_Pip(void);
u8 mmp_T3310_Pip(void);
u8 mmp_T3330_Pip(void);
u8 mmp_T3321_Pip(void);
u8 mmp_T3312_Pip(void);
u8 mmp_RluTReadyInd(void);          // also REG and PEND
u8 mmp_RluSynchInd_Pip(void);
u8 mmp_AbortProc_Pip(void);
u8 mmp_Detach_Pip(void);
u8 mmp_AttachReq_Pip(void);
// REG
u8 mmp_RrPReleaseInd_Reg(void);     // also RLU_SYNCH_IND
u8 mmp_RrCellInd_Reg(void);
u8 mmp_SelfPaging_Reg(void);
u8 mmp_DetachMtReq_Reg(void);
u8 mmp_T3311T3302_Reg(void);
u8 mmp_T3312_Reg(void);
u8 mmp_LateAttAcc_Reg(void);
u8 mmp_AbortProc_Reg(void);
u8 mmp_RestartProc_Reg(void);
u8 mmp_Detach_Reg(void);
u8 mmp_AttachReq_Reg(void);
// NDET
u8 mmp_EndNdet(void);               // RR_CELL_IND, MMP_ABORT_PROC
u8 mmp_RrSuspendReq_Ndet(void);
u8 mmp_AttachReq_Ndet(void);
u8 mmp_RluSynchInd_Ndet(void);
u8 mmp_Detach_Ndet(void);
// PEND
u8 mmp_RrCellInd_Pend(void);
u8 mmp_DeferTimer_Pend(void);
u8 mmp_RunBack_Pend(void);          // MMP_ABORT_PROC, RLU_SYNCH_IND
u8 mmp_Defer(void);                 // a message kept for after PEND

// The relay's and the common procedures' handlers beside those of mmp_common.h and mmp_relay.h
// (their rows join the tables with them).
u8 mmp_TestModeCmd_Gene(void);
u8 mmp_DataReq_Pip(void);
}

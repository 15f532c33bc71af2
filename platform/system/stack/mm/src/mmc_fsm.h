// The circuit-switched machine's handlers and entry functions, as mmc_states.cc lists them, and
// the helpers they share.
#pragma once

#include "cs_types.h"
#include "itf_il.h"
#include "fsm.h"
#include "mm_ctx.h"
#include "rr_rrd.h"

extern "C" {
extern const OutEvtDsc_t mm_OServReqAck;

// Entry functions.
u8 mmc_InitNull(void);
u8 mmc_InitIdle(void);
u8 mmc_InitWRrCx(void);
u8 mmc_InitWNkRsp(void);
u8 mmc_InitWNkCmd(void);
// During a switch-off, a running Timer is cut to the CS side's time left when it would end
// later: what the machine waits for may not outlast the stop. A timer not running (never
// started, or its expiry already on its way) is left alone, and none is lengthened.
void mmc_BoundBySwitchOff(u32 Timer);
// The CM request being connected turned back into MM_ESTAB_REQ and deferred, so that the machine
// takes it again once back in IDLE; false when no message could be made.
bool mmc_RequeueCmRequest(void);

// GENE
u8 mmc_DataReq_Gene(void);
u8 mmc_EstabReq_Gene(void);
u8 mmc_Abort_Gene(void);
u8 mmc_Defer(void);
u8 mmc_SimClosed_Gene(void);
u8 mmc_MmInfo_Gene(void);
u8 mmc_RrReleaseInd_Gene(void);
// NULL
u8 mmc_RrCellInd_Null(void);
u8 mmc_EstabReq_Null(void);
u8 mmc_SimOpen_Null(void);
u8 mmc_SimClosed_Null(void);
u8 mmc_StkStart_Null(void);
u8 mmc_StkStop_Null(void);
u8 mmc_T3212_Null(void);
// IDLE
u8 mmc_RrCellInd_Idle(void);
u8 mmc_EstabReq_Idle(void);
u8 mmc_SelfLocUp_Idle(void);
u8 mmc_SelfPaging_Idle(void);
u8 mmc_T3211_Idle(void);
u8 mmc_T3212_Idle(void);
u8 mmc_StkStop_Idle(void);
u8 mmc_SimOpen_Idle(void);
u8 mmc_SimClosed_Idle(void);
u8 mmc_ReestabReq_Idle(void);
u8 mmc_EndCongest_Idle(void);
// WRRCX
u8 mmc_RrConnectCnf_WRrC(void);
u8 mmc_RrReleaseInd_WRrC(void);
u8 mmc_RrCellInd_WRrC(void);
u8 mmc_SelfPaging_WRrC(void);
u8 mmc_StkStop_WRrC(void);
u8 mmc_AbortReq_WRrC(void);
u8 mmc_ReleaseReq_WRrC(void);
u8 mmc_T3212_WRrC(void);
u8 mmc_Detach_WRrC(void);
u8 mmc_SimClosed_WRrC(void);
// WNKRSP
u8 mmc_EstabInd_Count(void);
u8 mmc_RrReleaseInd_WNkRsp(void);
u8 mmc_CiphInd_WNkRsp(void);
u8 mmc_AbortReq_WNkRsp(void);
u8 mmc_EstabReq_WNkRsp(void);
u8 mmc_ReleaseReq_WNkRsp(void);
u8 mmc_StkStop_WNkRsp(void);
u8 mmc_CmServAcc_WNkRsp(void);
u8 mmc_CmServRej_WNkRsp(void);
u8 mmc_OtherPd_WithCx(void);
u8 mmc_T3210_WNkRsp(void);
u8 mmc_T3230_WNkRsp(void);
u8 mmc_T3212_WNkRsp(void);
// CNTD
u8 mmc_EstabReq_Cntd(void);
u8 mmc_ReleaseReq_Cntd(void);
u8 mmc_RrReleaseInd_Cntd(void);
u8 mmc_StkStop_Cntd(void);
u8 mmc_EstabInd_Cntd(void);
u8 mmc_AbortReq_Cntd(void);
u8 mmc_OtherPd_Cntd(void);
u8 mmc_OtherPd_WNkCmd(void);
// WNKCMD
u8 mmc_RrReleaseInd_WNkCmd(void);
u8 mmc_EstabInd_WNkCmd(void);
u8 mmc_SimClosed_WNkCmd(void);
u8 mmc_StkStop_WNkCmd(void);
u8 mmc_TWnkc_WNkCmd(void);
u8 mmc_T3212_WNkCmd(void);
}

// Shared by the handlers.
inline mm_Ctxt_t& MmCtx() { return *pMMCtx; }
inline mmc_Ctxt_t& MmcCtx() { return pMMCtx->mmcCtx; }
inline mm_sim_t& MmSim() { return pMMCtx->mmsimIf; }
inline bool mmc_SimValid() { return (pMMCtx->mmsimIf.SimStatus & MM_SIM_VALID_CS) != 0; }
inline u8 mmc_Service() { return pMMCtx->CellInd.AvailableServ & 3; }
// The body of the message in hand (a zeroed record when there is none).
template <typename T>
T mmc_In()
{
    T body{};
    if (pMMCtx->IMsg != nullptr) { body = *reinterpret_cast<const T*>(il_Head(pMMCtx->IMsg) + 1); }
    return body;
}
// RR's release says whether GPRS, suspended during the connection, waits to be resumed: then
// GMM updates its routing area at its next cell indication, which resumes it at the network.
inline void mmc_TakeGprsResume()
{
    const u8 resume = mmc_In<rr_ReleaseInd_t>().GprsResume;
    if (resume != 0) { pMMCtx->mmpCtx.ResumeToDo = resume == 1; }
}
// RR's release says a message MM gave while the network was releasing the channel never went out.
inline bool mmc_ReleaseLostUplink() { return mmc_In<rr_ReleaseInd_t>().UplinkLost != 0; }
// Re-posts what the machine deferred and stays in the state.
u8 mmc_RepostAndStay();
// The stack's stop: T3212 stopped, no updating due, the confirmation pending.
void mmc_StopForStack();
// Starts a location updating of Type: WRRCX when it was sent, else stay.
u8 mmc_StartLocUp(u8 Type);

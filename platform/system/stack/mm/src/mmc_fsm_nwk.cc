// The circuit-switched machine on an RR connection: waiting for the network's answer (WNKRSP),
// with MM connections (CNTD), and waiting for the network to release (WNKCMD).
#include <cstring>

#include "cod_mm_ul_msgs.h"
#include "api_stop.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_fsm.h"
#include "mmc_proc.h"
#include "rr_nas.h"
#include "rr_rrd.h"

namespace {

u8 ReleaseCause() { return mmc_In<rr_ReleaseInd_t>().Cause == RRD_REL_BAD_ASSIGNMENT ? MM_REL_RR_CAUSE_4 : MM_REL_RELEASED; }
u8 CntdOrRelease() { return MmcCtx().CxNb != 0 ? static_cast<u8>(MMC_CNTD | FSM_RETRIEVE) : static_cast<u8>(MMC_WNKCMD); }


// The requester's connection is counted and then released with every other.
void CountAndRelease(u8 cause)
{
    mmc_AddCxNb(MmcCtx().CurPDTI);
    mmc_ReleaseCM(cause);
}

void T3212DuringConnection(u16 flagsOutsideUpdating)
{
    mmc_Ctxt_t& c = MmcCtx();
    if (mmc_GprsHandlesPeriodic()) {
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        return;
    }
    c.LUAttemptCter = 0;
    if (c.CurProc != MMC_PROC_LOCUP && c.CurProc != MMC_PROC_DETACH) { c.Flags |= flagsOutsideUpdating; }
}

}  // namespace

// ---- WNKRSP ----

extern "C" u8 mmc_EstabInd_Count(void)
{
    mmc_AddCxNb(mmc_In<mm_PDTIInd_t>().PDTI);
    return 0;
}

extern "C" u8 mmc_RrReleaseInd_WNkRsp(void)
{
    mmc_TakeGprsResume();
    mmc_Ctxt_t& c = MmcCtx();
    switch (c.CurProc) {
    case MMC_PROC_LOCUP:
        if (c.CurLocUp == MMC_LU_ATTACH) { c.Flags |= MMC_FLAG_ATTACHED; }
        mmc_LocUpFailure(false);
        break;
    case MMC_PROC_DETACH: {
        const u8 next = mmc_SendApiCnf();
        if (next != 0) { return next; }
        break;
    }
    case MMC_PROC_REESTAB:
        (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
        mmc_SendReestabErr();
        break;
    case MMC_PROC_CMSERV:
    case MMC_PROC_CMSERV_EMG:
        // The request went on the connection the network was already releasing and never left:
        // the network refused nothing, so it is asked again on a connection of its own.
        (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
        if (mmc_ReleaseLostUplink() && mmc_RequeueCmRequest()) {
            mmc_ReleaseCM(ReleaseCause());
        } else {
            CountAndRelease(ReleaseCause());
        }
        break;
    default:
        if ((c.CurProc & MMC_PROC_CM) != 0) {
            (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
            CountAndRelease(ReleaseCause());
        }
        break;
    }
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_CiphInd_WNkRsp(void)
{
    mmc_ClearUsimChallenge();
    if ((MmcCtx().CurProc & MMC_PROC_CM) == 0 || MmcCtx().CurProc == MMC_PROC_PAGING) { return 0; }
    mmc_ActivateCnx();
    return MMC_CNTD | FSM_RETRIEVE;
}

extern "C" u8 mmc_AbortReq_WNkRsp(void)
{
    if (MmcCtx().CurProc == MMC_PROC_LOCUP) {
        if ((MmcCtx().Flags & MMC_FLAG_FOLLOW_ON) != 0) {
            MmcCtx().Flags &= ~MMC_FLAG_FOLLOW_ON;
            mmc_DropOneDeferred();
        }
        return 0;
    }
    (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    mmc_HandleCMAbort();
    return MMC_WNKCMD;
}

extern "C" u8 mmc_EstabReq_WNkRsp(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    if ((c.Flags & MMC_FLAG_FOP_GRANTED) == 0) { return mmc_Defer(); }
    // Follow-on proceed: the request goes on the updating's connection.
    const mm_EstabReq_t req = mmc_In<mm_EstabReq_t>();
    c.Flags &= ~MMC_FLAG_FOP_GRANTED;
    c.CurPDTI = req.PDTI;
    c.CurProc = req.CallType == MM_CALL_EMERGENCY ? MMC_PROC_CMSERV_EMG : MMC_PROC_CMSERV;
    if (mmc_PrepareCmServReq(req.CallType, false)) { mm_StartTimer(MMC_T3230_PERIOD, MMC_T3230_EXP, nullptr, FALSE); }
    return 0;
}

extern "C" u8 mmc_ReleaseReq_WNkRsp(void)
{
    const u8 pdti = mmc_In<mm_PDTIInd_t>().PDTI;
    if (pdti != MmcCtx().CurPDTI) {
        mmc_ReduceCxNb(pdti);
        return 0;
    }
    (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    mmc_HandleCMAbort();
    return CntdOrRelease();
}

extern "C" u8 mmc_StkStop_WNkRsp(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    mmc_StopForStack();
    if (c.CurProc == MMC_PROC_LOCUP) {
        // The updating ends first; the stop comes back when the machine is idle. A switch-off
        // gives it its own time, then the updating fails as at T3210 and the stop goes on.
        c.bStkStopCnfTosend = 0;
        mmc_BoundBySwitchOff(MMC_T3210_EXP);
        return mmc_Defer();
    }
    (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    if (c.CurProc == MMC_PROC_REESTAB) {
        mmc_SendReestabErr();
    } else {
        CountAndRelease(MM_REL_RELEASED);
    }
    mmc_ImsiDetach(false);
    return MMC_WNKCMD;
}

extern "C" u8 mmc_CmServAcc_WNkRsp(void)
{
    mmc_ActivateCnx();
    mmc_ClearUsimChallenge();
    return MMC_CNTD | FSM_RETRIEVE;
}

extern "C" u8 mmc_CmServRej_WNkRsp(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    const u8 cause = MmCtx().IRadioMsg->Data.fld_c_CM_SERVICE_REJECT.RejectCause;
    (void)mm_StopTimer(MMC_T3230_EXP, nullptr);
    mmc_ClearUsimChallenge();
    if (cause == 4) {
        // The network lost the registration: updated again at the next idle entry.
        mmc_ResetLocUpParam(MM_LOCUP_NOT_UPDATED, false);
        mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
        CountAndRelease(MM_REL_RELEASED);
        c.Flags |= MMC_FLAG_ATTACH_LATER;
        return MMC_WNKCMD;
    }
    if (cause == 6) {
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
        mmc_SdLRStatus(MMC_STA_SIM_INVALID, 0, 0, nullptr);
        CountAndRelease(MM_REL_RELEASED);
        return MMC_WNKCMD;
    }
    mmc_SendReleaseInd(c.CurPDTI, MM_REL_RELEASED);
    return CntdOrRelease();
}

extern "C" u8 mmc_OtherPd_WithCx(void)
{
    if (MmcCtx().CxNb != 0) { mmc_HandleOtherPD(); }
    return 0;
}

extern "C" u8 mmc_T3210_WNkRsp(void)
{
    mmc_AbortRr();
    mmc_LocUpFailure(false);
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_T3230_WNkRsp(void)
{
    if (MmcCtx().CurProc == MMC_PROC_REESTAB) {
        mmc_SendReestabErr();
        return MMC_WNKCMD;
    }
    mmc_SendMMEstabErr(MmcCtx().CurPDTI, MM_ESTAB_ERR_FAILED);
    return CntdOrRelease();
}

extern "C" u8 mmc_T3212_WNkRsp(void)
{
    T3212DuringConnection(MMC_FLAG_T3212_FULL | MMC_FLAG_LU_PENDING);
    return 0;
}

// ---- CNTD ----

extern "C" u8 mmc_EstabReq_Cntd(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    const mm_EstabReq_t req = mmc_In<mm_EstabReq_t>();
    if (req.CallType == MM_CALL_MO && (!mmc_SimValid() || MmSim().LocUpStatus != MM_LOCUP_UPDATED ||
                                       mmc_Service() != RR_SERV_NORMAL)) {
        return 0;
    }
    c.CurPDTI = req.PDTI;
    c.CurProc = req.CallType == MM_CALL_EMERGENCY ? MMC_PROC_CMSERV_EMG : MMC_PROC_CMSERV;
    if (!mmc_PrepareCmServReq(req.CallType, false)) { return 0; }
    if (mmc_PrepMsg(&mm_OServReqAck, false, 0)) {
        mm_OutBody()[0] = req.PDTI;
        mm_SendMsg(mmc_MbxOfPdTi(req.PDTI));
    }
    return MMC_WNKRSP;
}

extern "C" u8 mmc_ReleaseReq_Cntd(void)
{
    mmc_ReduceCxNb(mmc_In<mm_PDTIInd_t>().PDTI);
    return MmcCtx().CxNb != 0 ? mmc_RepostAndStay() : static_cast<u8>(MMC_WNKCMD);
}

extern "C" u8 mmc_RrReleaseInd_Cntd(void)
{
    mmc_TakeGprsResume();
    mmc_ReleaseCM(ReleaseCause());
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_StkStop_Cntd(void)
{
    mmc_StopForStack();
    mmc_ReleaseCM(MM_REL_RELEASED);
    if (MmCtx().CellInd.AttFlag != 0) {
        mmc_ImsiDetach(false);
    } else {
        mmc_AbortRr();
    }
    return MMC_WNKCMD;
}

extern "C" u8 mmc_EstabInd_Cntd(void)
{
    (void)mmc_EstabInd_Count();
    return mmc_RepostAndStay();
}

extern "C" u8 mmc_AbortReq_Cntd(void)
{
    mmc_AbortRr();
    return MMC_WNKCMD;
}

extern "C" u8 mmc_OtherPd_Cntd(void)
{
    mmc_HandleOtherPD();
    return mmc_RepostAndStay();
}

// ---- WNKCMD ----

// The first message of a transaction the network opens on the connection (after a paging
// response: a short message's CP-DATA, a call's SETUP) goes to its CM entity, which takes the
// connection with MM_ESTAB_IND.
extern "C" u8 mmc_OtherPd_WNkCmd(void)
{
    mmc_HandleOtherPD();
    return 0;
}

extern "C" u8 mmc_RrReleaseInd_WNkCmd(void)
{
    mmc_TakeGprsResume();
    mmc_Ctxt_t& c = MmcCtx();
    (void)mm_StopTimer(MMC_TWNKC_EXP, nullptr);
    if (c.CurProc == MMC_PROC_DETACH && mmc_ReleaseLostUplink()) {
        // The IMSI detach went on the connection the network was already releasing and never
        // left: it goes again on a connection of its own while the switch-off's time allows.
        if (MmCtx().CellInd.AttFlag != 0 && mmc_Service() == RR_SERV_NORMAL && !mm_SwitchOffOverCs()) {
            mmc_ImsiDetach(true);
            return MMC_WRRCX;
        }
        c.StopDetach = API_DETACH_NOT_SENT;
    }
    if (c.CurProc == MMC_PROC_DETACH) {
        const u8 next = mmc_SendApiCnf();
        if (next != 0) { return next; }
    }
    if ((c.Flags & MMC_FLAG_T3211_AT_REL) != 0) {
        c.Flags &= ~MMC_FLAG_T3211_AT_REL;
        mm_StartTimer(MMC_T3211_PERIOD, MMC_T3211_EXP, nullptr, FALSE);
    }
    if (c.CurProc == MMC_PROC_PAGING) { mmc_ReleaseCM(ReleaseCause()); }
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_EstabInd_WNkCmd(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    (void)mm_StopTimer(MMC_TWNKC_EXP, nullptr);
    (void)mmc_EstabInd_Count();
    c.CurProc = MMC_PROC_CMSERV;
    c.Flags |= MMC_FLAG_T3212_FULL;
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    return MMC_CNTD | FSM_RETRIEVE;
}

extern "C" u8 mmc_SimClosed_WNkCmd(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    if (c.CurProc == MMC_PROC_DETACH) {
        c.bStkSimCloseCnfToSend = 1;
    } else {
        (void)mmc_Defer();
    }
    MmSim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
    mmc_StopLocUp();
    mmc_AbortRr();
    return 0;
}

extern "C" u8 mmc_StkStop_WNkCmd(void)
{
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    MmcCtx().Flags |= MMC_FLAG_NO_LU_DUE;
    // A switch-off waits for the network's release no longer than its own time.
    mmc_BoundBySwitchOff(MMC_TWNKC_EXP);
    return mmc_Defer();
}

extern "C" u8 mmc_TWnkc_WNkCmd(void)
{
    mmc_AbortRr();
    return 0;
}

extern "C" u8 mmc_T3212_WNkCmd(void)
{
    T3212DuringConnection(MMC_FLAG_T3212_FULL | MMC_FLAG_LU_PENDING);
    return 0;
}

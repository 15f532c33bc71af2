// The circuit-switched machine while it waits for its RR connection (WRRCX): the connection
// confirmed or refused, cell changes meanwhile, and what the CM entities and the stack ask.
#include <cstring>

#include "api_stop.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_fsm.h"
#include "mmc_proc.h"
#include "rr_nas.h"
#include "rr_rrd.h"

extern "C" const OutEvtDsc_t mm_OServReqAck{MM_SERVREQ_ACK, 0, sizeof(mm_PDTIInd_t), "MM_SERVREQ_ACK"};

namespace {

// The request being connected is given up: its requester hears why.
void RefuseRequest()
{
    mmc_Ctxt_t& c = MmcCtx();
    if (c.CurProc == MMC_PROC_REESTAB) {
        mmc_SendReestabErr();
    } else if ((c.Flags & MMC_FLAG_FOLLOW_ON) != 0) {
        mmc_AbandonFOR();
    } else if ((c.CurProc & MMC_PROC_CM) != 0 && c.CurProc != MMC_PROC_PAGING) {
        mmc_SendMMEstabErr(c.CurPDTI, MM_ESTAB_ERR_FAILED);
    }
}

u8 DetachEnds()
{
    (void)mm_StopTimer(MMC_DETACH_EXP, nullptr);
    const u8 next = mmc_SendApiCnf();
    return next != 0 ? next : MMC_IDLE | FSM_RETRIEVE;
}

// A stop that waited for the connection being set up has it, or no longer waits: the stop,
// deferred, comes back in the state the machine goes to. True when one waited.
bool StopWaitEnds()
{
    mmc_Ctxt_t& c = MmcCtx();
    if ((c.Flags & MMC_FLAG_STOP_WAITS) == 0) { return false; }
    c.Flags &= ~MMC_FLAG_STOP_WAITS;
    (void)mm_StopTimer(MMC_DETACH_EXP, nullptr);
    return true;
}

// The CM request deferred behind the updating a new area needs.
u8 UpdateFirst()
{
    if (mmc_RequeueCmRequest()) { MmcCtx().Flags |= MMC_FLAG_FOLLOW_ON; }
    if (mmc_LocUp(MMC_LU_NORMAL)) { return 0; }
    RefuseRequest();
    mmc_AbortRr();
    return 0;
}

}  // namespace

extern "C" bool mmc_RequeueCmRequest(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    static const OutEvtDsc_t kEstabReq{MM_ESTAB_REQ, 0, sizeof(mm_EstabReq_t), "MM_ESTAB_REQ"};
    u8 type = MM_CALL_MO;
    switch (c.CurPDTI & 0x0F) {
    case MM_PD_SMS: type = MM_CALL_SMS; break;
    case MM_PD_SS: type = MM_CALL_SS; break;
    default: break;
    }
    if (c.CurProc == MMC_PROC_CMSERV_EMG) { type = MM_CALL_EMERGENCY; }
    mmc_FreeInitialMsg();
    if (!mmc_PrepMsg(&kEstabReq, false, 0)) { return false; }
    *reinterpret_cast<mm_EstabReq_t*>(mm_OutBody()) = {c.CurPDTI, type};
    fsm_Save(&mmc_Fsm[MmCtx().SimId], true, MmCtx().OMsg);
    MmCtx().OMsg = nullptr;
    return true;
}

extern "C" u8 mmc_RrConnectCnf_WRrC(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    // A stop that waited goes on this connection: the IMSI detach in place of the CM request, or
    // after the updating.
    const u8 retrieve = StopWaitEnds() ? FSM_RETRIEVE : 0;
    switch (c.CurProc) {
    case MMC_PROC_DETACH:
        // The IMSI DETACH INDICATION went in the establishment the network confirmed.
        (void)mm_StopTimer(MMC_DETACH_EXP, nullptr);
        c.StopDetach = API_DETACH_SENT;
        return MMC_WNKCMD;
    case MMC_PROC_PAGING: return MMC_WNKCMD | retrieve;
    case MMC_PROC_CMSERV:
    case MMC_PROC_CMSERV_EMG:
        if (mmc_PrepMsg(&mm_OServReqAck, false, 0)) {
            mm_OutBody()[0] = c.CurPDTI;
            mm_SendMsg(mmc_MbxOfPdTi(c.CurPDTI));
        }
        return MMC_WNKRSP | retrieve;
    default: return MMC_WNKRSP | retrieve;
    }
}

extern "C" u8 mmc_RrReleaseInd_WRrC(void)
{
    mmc_TakeGprsResume();
    mmc_Ctxt_t& c = MmcCtx();
    ++c.uRRreleaseCount;
    if ((c.Flags & MMC_FLAG_PAGING_TAKES) != 0) {
        // The release of the request a paging replaced.
        c.Flags &= ~MMC_FLAG_PAGING_TAKES;
        return 0;
    }
    const u8 cause = mmc_In<rr_ReleaseInd_t>().Cause;
    // A stop waiting for this connection tries no other cell: it comes back in IDLE.
    const bool stopWaited = StopWaitEnds();
    const bool first = c.uRRreleaseCount <= 1 && !stopWaited;
    switch (c.CurProc) {
    case MMC_PROC_LOCUP:
        if (cause == RRD_REL_BARRED || cause == RRD_REL_REJECTED) {
            mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
            c.Flags |= MMC_FLAG_SKIP_LU | MMC_FLAG_NO_LU_DUE;
        } else if (stopWaited) {
            // The stop ends the updating: nothing is tried again.
        } else if (cause == RRD_REL_NO_ANSWER && c.LURandAccFailure == 0) {
            ++c.LURandAccFailure;
            mm_StartTimer(MMC_T3213_PERIOD, MMC_T3213_EXP, nullptr, FALSE);
            c.Flags |= MMC_FLAG_NO_LU_DUE;
        } else if (cause == RRD_REL_NO_CELL || cause == RRD_REL_BUSY) {
            c.Flags |= MMC_FLAG_RETRY_CELL;
            return 0;
        } else {
            mmc_LocUpFailure(false);
        }
        mmc_ReleaseSavedEstabReq();
        break;
    case MMC_PROC_DETACH: mmc_FreeInitialMsg(); return DetachEnds();
    case MMC_PROC_CMSERV:
    case MMC_PROC_CMSERV_EMG:
        if (first && (cause == RRD_REL_NO_ANSWER || cause == RRD_REL_NO_CELL)) {
            c.Flags |= MMC_FLAG_RETRY_CELL;
            return 0;
        }
        mmc_SendMMEstabErr(c.CurPDTI, MM_ESTAB_ERR_FAILED);
        break;
    case MMC_PROC_REESTAB: mmc_SendReestabErr(); break;
    case MMC_PROC_PAGING: {
        const bool testSim = mm_CheckTestSim(MmCtx().SimId);
        if (first && (testSim ? cause != RRD_REL_NO_CELL : (cause >= RRD_REL_NO_ANSWER && cause <= RRD_REL_NO_CELL))) {
            c.Flags |= MMC_FLAG_RETRY_CELL;
            return 0;
        }
        break;
    }
    default: break;
    }
    mmc_FreeInitialMsg();
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_RrCellInd_WRrC(void)
{
    mm_Ctxt_t& ctx = MmCtx();
    mmc_Ctxt_t& c = MmcCtx();
    if ((ctx.mmActif & MM_ACTIF_MMC) == 0) {
        sxs_fprintf(MM_TRC_ERR, "wrrc Actif 0x%x", ctx.mmActif);
        ctx.mmActif |= MM_ACTIF_MMC;
    }
    const bool retry = (c.Flags & MMC_FLAG_RETRY_CELL) != 0;
    c.Flags &= ~MMC_FLAG_RETRY_CELL;
    const u8 change = mm_MmcCellChanged();
    const bool followOn = (c.Flags & MMC_FLAG_FOLLOW_ON) != 0;
    switch (ctx.CellInd.AvailableServ & 3) {
    case RR_SERV_NONE:
        if (c.CurProc == MMC_PROC_DETACH) { return DetachEnds(); }
        if ((c.CurProc & MMC_PROC_CM) != 0 || (c.CurProc == MMC_PROC_LOCUP && followOn)) {
            RefuseRequest();
            mmc_AbortRr();
        }
        return 0;
    case RR_SERV_LIMITED:
        if (c.CurProc == MMC_PROC_DETACH) {
            (void)mm_StopTimer(MMC_DETACH_EXP, nullptr);
            return 0;
        }
        if (c.CurProc == MMC_PROC_CMSERV_EMG && change == 0 && !retry) { return 0; }
        if (c.CurProc == MMC_PROC_LOCUP && !followOn) {
            mmc_AbortRr();
            return 0;
        }
        if (!followOn) { mmc_AbortRr(); }
        RefuseRequest();
        return 0;
    default: break;
    }
    if (change == 0 && c.CurProc != MMC_PROC_REESTAB && !retry) { return 0; }
    switch (c.CurProc) {
    case MMC_PROC_LOCUP:
        if (change != 3 && std::memcmp(MmSim().Lai, ctx.CellInd.Lai, 5) == 0 && MmSim().LocUpStatus == MM_LOCUP_UPDATED &&
            ((c.Flags & MMC_FLAG_ATTACHED) != 0 || ctx.CellInd.AttFlag == 0) && !retry) {
            mmc_SdLRStatus(MMC_STA_UPDATED, 0, 0, nullptr);
            mmc_AbortRr();
            mmc_FreeInitialMsg();
            return MMC_IDLE | FSM_RETRIEVE;
        }
        mmc_ResendInitialMsg();
        return 0;
    case MMC_PROC_CMSERV:
    case MMC_PROC_CMSERV_EMG:
        if (change == 3 && c.CurProc == MMC_PROC_CMSERV) { return UpdateFirst(); }
        mmc_ResendInitialMsg();
        return 0;
    case MMC_PROC_REESTAB:
        RefuseRequest();
        mmc_AbortRr();
        return 0;
    case MMC_PROC_PAGING:
        if (change == 3) {
            mmc_FreeInitialMsg();
            if (mmc_LocUp(MMC_LU_NORMAL)) { return 0; }
            mmc_AbortRr();
            return 0;
        }
        if (retry) { mmc_ResendInitialMsg(); }
        return 0;
    case MMC_PROC_DETACH: return DetachEnds();
    default: return 0;
    }
}

extern "C" u8 mmc_SelfPaging_WRrC(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    if (MmSim().LocUpStatus != MM_LOCUP_UPDATED || std::memcmp(MmSim().Lai, MmCtx().CellInd.Lai, 5) != 0) { return 0; }
    if (c.CurProc == MMC_PROC_LOCUP || c.CurProc == MMC_PROC_DETACH || c.CurProc == MMC_PROC_PAGING) { return 0; }
    // The network's call wins over the connection being asked for: the CM request is released.
    c.Flags |= MMC_FLAG_PAGING_TAKES;
    mmc_HandlePaging(true);
    return 0;
}

extern "C" u8 mmc_StkStop_WRrC(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    c.Flags |= MMC_FLAG_NO_LU_DUE;
    if (c.CurProc == MMC_PROC_LOCUP && (c.Flags & MMC_FLAG_FOLLOW_ON) != 0) { mmc_AbandonFOR(); }
    if (c.CurProc != MMC_PROC_DETACH && (c.Flags & MMC_FLAG_STOP_WAITS) == 0) {
        // The first message may already have reached the network, which then holds the
        // connection: it is finished and the stop goes on it, for a second connection beside it
        // would be taken for the same subscriber's and dropped. It gets the circuit-switched
        // share of a switch-off's time and no more.
        c.Flags |= MMC_FLAG_STOP_WAITS;
        mm_StartTimer(mm_SwitchOffBoundCs(MMC_DETACH_PERIOD), MMC_DETACH_EXP, nullptr, FALSE);
    }
    return mmc_Defer();
}

namespace {
// The follow-on request of a running updating is dropped; the updating goes on.
void DropFollowOn()
{
    if ((MmcCtx().Flags & MMC_FLAG_FOLLOW_ON) == 0) { return; }
    MmcCtx().Flags &= ~MMC_FLAG_FOLLOW_ON;
    mmc_DropOneDeferred();
}
}  // namespace

extern "C" u8 mmc_AbortReq_WRrC(void)
{
    if (MmcCtx().CurProc == MMC_PROC_LOCUP) {
        DropFollowOn();
        return 0;
    }
    mmc_AbortRr();
    mmc_FreeInitialMsg();
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_ReleaseReq_WRrC(void)
{
    if (MmcCtx().CurProc == MMC_PROC_LOCUP) {
        DropFollowOn();
        return 0;
    }
    mmc_AbortRr();
    return MMC_WNKCMD;
}

extern "C" u8 mmc_T3212_WRrC(void)
{
    if (!mmc_GprsHandlesPeriodic()) {
        MmcCtx().LUAttemptCter = 0;
        if (MmcCtx().CurProc != MMC_PROC_DETACH) { MmcCtx().Flags |= MMC_FLAG_LU_PENDING; }
    }
    return 0;
}

extern "C" u8 mmc_Detach_WRrC(void)
{
    if (StopWaitEnds()) {
        // The connection did not come in the stop's time: given up, and the stop, back in IDLE,
        // finds no time left for an IMSI detach of its own.
        RefuseRequest();
        mmc_AbortRr();
        mmc_FreeInitialMsg();
        return MMC_IDLE | FSM_RETRIEVE;
    }
    if (MmcCtx().CurProc != MMC_PROC_DETACH) { return 0; }
    mmc_AbortRr();
    return DetachEnds();
}

extern "C" u8 mmc_SimClosed_WRrC(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    c.bStkSimCloseCnfToSend = 1;
    if ((c.Flags & MMC_FLAG_FOLLOW_ON) != 0) { mmc_AbandonFOR(); }
    if (c.CurProc != MMC_PROC_DETACH) { (void)mmc_Defer(); }
    MmSim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
    mmc_StopLocUp();
    if ((c.CurProc & MMC_PROC_CM) != 0 && c.CurProc != MMC_PROC_CMSERV_EMG) {
        mmc_AbortRr();
        mmc_SendMMEstabErr(c.CurPDTI, MM_ESTAB_ERR_FAILED);
        return MMC_WNKCMD;
    }
    return 0;
}

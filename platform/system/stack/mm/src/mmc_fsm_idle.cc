// The circuit-switched machine without an RR connection: NULL (no service or stopped) and IDLE,
// their entry functions, and the transitions every state shares.
#include <cstring>
#include <utility>

#include "api_msg.h"
#include "cod_mm_ul_msgs.h"
#include "cod_sets.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_fsm.h"
#include "mmc_proc.h"
#include "mm_coord.h"
#include "mmp_relay.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "rr_rrd.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// Decides, while no RR connection exists, whether an event leads to a location updating, an IMSI
// detach, a service request or nothing. Handlers give the next state as their result; 0 from
// mmc_StartLocUp means that no request left, so a caller can go on to its next check. Flags in
// MmcCtx() carry decisions between events: an expiry that cannot be served sets
// MMC_FLAG_LU_PENDING, and a later cell or idle entry acts on it. The entry functions first clear
// what the last connection left, then may queue the next updating. The limit of four is defined
// again in mmc_locup.cc, and both must agree.
constexpr u8 kMaxAttempts = 4;

// mm_ExistTimer gives the time left, with all ones for a timer that is not running, so a timer
// with 0 left still counts as running.
bool TimerRunning(u32 id) { return mm_ExistTimer(id) != 0xFFFFFFFFu; }
// All five octets count, PLMN and area code, so the same area code in another PLMN is a different
// area.
bool SameLaAsStored() { return std::memcmp(MmSim().Lai, MmCtx().CellInd.Lai, 5) == 0; }
// The list is filled by mmc_LocUpRej when the network refuses an area with cause 12.
bool Forbidden() { return mm_GiveFLaiPtr(MmCtx().CellInd.Lai) != nullptr; }
// The flag also gets set when an attach updating fails, which keeps the next cell indication from
// asking for the same attach again.
bool AttachDue()
{
    return MmCtx().CellInd.AttFlag != 0 && (MmcCtx().Flags & MMC_FLAG_ATTACHED) == 0;
}

void FreeDecoded()
{
    TmmDl_Data* decoded = MmCtx().IRadioMsg;
    if (decoded == nullptr) { return; }
    // The contents go first, since they are reached through the block that is freed next. Clearing
    // the pointer at the end makes a second call, from the next entry function, do nothing.
    FREE_TmmDl_Data(decoded);
    void* block = decoded;
    _sxr_HFree(&block);
    MmCtx().IRadioMsg = nullptr;
}

void ClearConnectionState()
{
    mmc_Ctxt_t& c = MmcCtx();
    c.CurProc = MMC_PROC_NONE;
    mmc_CleanCxNb();
    mmc_ClearUsimChallenge();
}

// The stack (or a test) stopped updating on a test SIM: the timer only comes back later.
bool StoppedOnTestSim(u32 timer)
{
    // bStopLu is written by the stack interface task through mmc_StopLuReq, so it can change
    // between two expiries.
    if (!MmcCtx().bStopLu || !mm_CheckTestSim(MmCtx().SimId)) { return false; }
    // The same timer id is used again, so the check repeats each period and the first expiry after
    // mmc_StartLuReq goes through to the updating.
    mm_StartTimer(MMC_STOPPED_LU_PERIOD, timer, nullptr, FALSE);
    return true;
}

// A cell indication waiting right behind this expiry is handled first, and the expiry again
// after it, so that the updating goes to the cell RR has just chosen.
bool CellIndWaiting(u32 timer)
{
    sxr_SbxInfo_t info;
    sxr_GetSbxInfo(MM_MBX, &info);
    // Only the head of the mailbox is looked at; a cell indication further back does not hold up
    // the expiry.
    if (info.NbAvailMsg == 0 || info.FirstMsg != RR_CELL_IND) { return false; }
    u32 evt[4];
    void* cell = sxr_Wait(evt, MM_MBX);
    u32 expiry[4] = {mm_TimerIdForSim(timer, MmCtx().SimId), 0, 0, 0};
    // Both go to the head of the queue, so the one sent last is handled first. With [cell, X]
    // waiting, the steps give [X], [expiry, X] and [cell, expiry, X]. Sending the cell first would
    // turn the order round.
    sxr_Send(expiry, MM_MBX, SXR_QUEUE_FIRST | SXR_SEND_EVT);
    if (cell != nullptr) {
        sxr_Send(cell, MM_MBX, SXR_QUEUE_FIRST);
    } else {
        // A null result from sxr_Wait means the entry was a bare event held in evt, so it goes
        // back as an event.
        sxr_Send(evt, MM_MBX, SXR_QUEUE_FIRST | SXR_SEND_EVT);
    }
    return true;
}

}  // namespace

// Gives deferred messages another try without leaving the state. Handlers that do change state ask
// for the same with FSM_RETRIEVE in their result.
u8 mmc_RepostAndStay()
{
    (void)fsm_Retrieve(&mmc_Fsm[MmCtx().SimId]);
    return 0;
}

void mmc_StopForStack()
{
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    // Without this flag the next idle entry would start T3212 again.
    MmcCtx().Flags |= MMC_FLAG_NO_LU_DUE;
    // Only notes that a confirmation is owed. The caller sends it at once, lets a detach go first,
    // or takes the note back when it defers the stop, as mmc_StkStop_WNkRsp does.
    MmcCtx().bStkStopCnfTosend = 1;
}

// MMC_LU_NONE becomes a normal updating because callers repeat CurLocUp, which mmc_InitNull sets
// to that value. The result is 0 when the SIM is not valid or the request could not be prepared.
u8 mmc_StartLocUp(u8 Type)
{
    return mmc_LocUp(Type == MMC_LU_NONE ? MMC_LU_NORMAL : Type) ? MMC_WRRCX : 0;
}

// ---- Entry functions ----

extern "C" u8 mmc_InitNull(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    ClearConnectionState();
    // With no type, no failures counted and the retry timers stopped, the next cell starts afresh.
    // T3212 is left running on purpose of the state: its expiry here is remembered by
    // mmc_T3212_Null.
    c.CurLocUp = MMC_LU_NONE;
    c.LUAttemptCter = 0;
    c.LURandAccFailure = 0;
    (void)mm_StopTimer(MMC_T3211_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3213_EXP, nullptr);
    FreeDecoded();
    mmc_FreeInitialMsg();
    (void)mmc_SendApiCnf();
    mm_BackInact(MM_ACTIF_MMC);
    return 0;
}

// After the clean-up at most one path is taken: skip once, a normal updating, or the periodic
// timer with any pending updating. An updating is not started from here but queued with
// mmc_SdSelfLocUp, and mmc_SelfLocUp_Idle starts it once the state is entered.
extern "C" u8 mmc_InitIdle(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    ClearConnectionState();
    c.uRRreleaseCount = 0;
    c.Flags &= ~MMC_FLAG_STOP_T3212;
    FreeDecoded();
    mmc_FreeInitialMsg();
    // MMC gives up its activity before the GPRS side is asked below; the common call near the end
    // would come after that question.
    if ((c.Flags & MMC_FLAG_ATTACH_LATER) != 0) { mm_BackInact(MM_ACTIF_MMC); }
    // After a CM SERVICE REJECT with cause 4 the GPRS side may register the IMSI for both.
    const bool byGprs = (c.Flags & MMC_FLAG_ATTACH_LATER) != 0 && mmp_mmcCombImsiAtt();
    // When the GPRS side takes the registration, nothing is queued here, or the IMSI would be
    // registered twice.
    if (!byGprs && mmc_SimValid() && mmc_Service() == RR_SERV_NORMAL) {
        if ((c.Flags & MMC_FLAG_SKIP_LU) != 0) {
            // The flag works for one idle entry only, and that entry leaves T3212 alone as well.
            c.Flags &= ~MMC_FLAG_SKIP_LU;
        } else if (MmSim().LocUpStatus == MM_LOCUP_NOT_UPDATED && !TimerRunning(MMC_T3211_EXP) &&
                   !TimerRunning(MMC_T3213_EXP) && c.LUAttemptCter < kMaxAttempts) {
            // Reached with, say, two failures counted and no retry timer running. While T3211 or
            // T3213 runs, the retry belongs to its expiry; after four failures the branch below
            // lets T3212 take over.
            mmc_SdSelfLocUp(MMC_LU_NORMAL);
        } else {
            // mmc_LocUpFailure sets MMC_FLAG_NO_LU_DUE while T3211 is to bring the retry and
            // clears it at the fourth failure, which is what lets T3212 start here.
            if ((c.Flags & MMC_FLAG_NO_LU_DUE) == 0 && !TimerRunning(MMC_T3212_EXP)) { mmc_HandleT3212(); }
            if ((c.Flags & MMC_FLAG_LU_PENDING) != 0) {
                mmc_SdSelfLocUp((c.Flags & MMC_FLAG_ATTEMPTS_OUT) != 0 ? MMC_LU_PERIODIC : MMC_LU_NORMAL);
                c.Flags &= ~MMC_FLAG_ATTEMPTS_OUT;
            }
        }
    }
    // Cleared only now because the tests above still read it; it must not reach the next idle
    // entry.
    c.Flags &= ~MMC_FLAG_ATTACH_LATER;
    mm_BackInact(MM_ACTIF_MMC);
    mmp_mmcLeaveDedicated();
    mmp_ResumeOthSimLlc();   // the radio is free for the other SIM's packet data again
    return 0;
}

extern "C" u8 mmc_InitWRrCx(void)
{
    MmcCtx().Flags &= ~MMC_FLAG_RETRY_CELL;
    // The mark stays through the whole connection, until the next NULL or IDLE entry calls
    // mm_BackInact.
    MmCtx().mmActif |= MM_ACTIF_MMC;
    MmcCtx().uRRreleaseCount = 0;
    mmp_mmcEnterDedicated();   // a dedicated connection takes the radio from packet data
    return 0;
}

extern "C" u8 mmc_InitWNkRsp(void)
{
    mmc_FreeInitialMsg();
    // Updating is guarded by T3210, every other procedure by T3230. This runs on entering the
    // state, so mmc_EstabReq_WNkRsp, which sends a request without leaving it, has to start T3230
    // itself.
    if (MmcCtx().CurProc == MMC_PROC_LOCUP) {
        mm_StartTimer(MMC_T3210_PERIOD, MMC_T3210_EXP, nullptr, FALSE);
    } else {
        mm_StartTimer(MMC_T3230_PERIOD, MMC_T3230_EXP, nullptr, FALSE);
    }
    return 0;
}

extern "C" u8 mmc_InitWNkCmd(void)
{
    const mmc_Ctxt_t& c = MmcCtx();
    mmc_FreeInitialMsg();
    // TWNKC limits the wait for the network's release; at expiry mmc_TWnkc_WNkCmd aborts the
    // connection. A detach and an attach updating have periods of their own, but an attach on a
    // test SIM keeps the default.
    u32 period = MMC_TWNKC_PERIOD;
    if (c.CurProc == MMC_PROC_DETACH) {
        period = MMC_TWNKC_DETACH_PERIOD;
    } else if (c.CurProc == MMC_PROC_LOCUP && c.CurLocUp == MMC_LU_ATTACH && !mm_CheckTestSim(MmCtx().SimId)) {
        period = MMC_TWNKC_ATTACH_PERIOD;
    }
    mm_StartTimer(mm_SwitchOffBoundCs(period), MMC_TWNKC_EXP, nullptr, FALSE);
    return 0;
}

// Can only shorten a running timer, never start or lengthen one. With 5000 left and a bounded
// value of 2000 it restarts at 2000; with a bounded value of 5000 it runs on untouched.
extern "C" void mmc_BoundBySwitchOff(u32 Timer)
{
    if (!MmCtx().SwitchingOff) { return; }
    const u32 left = mm_ExistTimer(Timer);
    if (left == 0xFFFFFFFFu) { return; }
    const u32 bounded = mm_SwitchOffBoundCs(left);
    if (bounded >= left) { return; }
    (void)mm_StopTimer(Timer, nullptr);
    mm_StartTimer(bounded, Timer, nullptr, FALSE);
}

// ---- Every state ----

extern "C" u8 mmc_DataReq_Gene(void)
{
    // The CM entity's message goes on as it is.
    il_Head(MmCtx().IMsg)->Id = RR_DATA_REQ;
    // The message belongs to RR once it is sent, so it must not be released when this handler
    // returns.
    MmCtx().Flags |= MM_FLAG_KEEP_MSG;
    sxr_Send(MmCtx().IMsg, MM_RR_MBX, 0);
    return 0;
}

// Parks the current message until a retrieve brings it back, and returns 0 so that handlers can
// end with it. A bare event has no message and is dropped, so timer expiries cannot be deferred
// this way.
extern "C" u8 mmc_Defer(void)
{
    if (MmCtx().IMsg == nullptr) { return 0; }
    fsm_Save(&mmc_Fsm[MmCtx().SimId], true, MmCtx().IMsg);
    MmCtx().Flags |= MM_FLAG_KEEP_MSG;
    return 0;
}

extern "C" u8 mmc_EstabReq_Gene(void)
{
    // After a detach there is no registration to wait for, so the requester is answered now. In
    // any other procedure the request waits.
    if (MmcCtx().CurProc == MMC_PROC_DETACH) {
        mmc_SendReleaseInd(mmc_In<mm_EstabReq_t>().PDTI, MM_REL_RELEASED);
        return 0;
    }
    return mmc_Defer();
}

extern "C" u8 mmc_Abort_Gene(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    // Any of the three guards may be the one running, as this handler serves several states.
    for (const u32 timer : {MMC_T3210_EXP, MMC_T3230_EXP, MMC_TWNKC_EXP}) { (void)mm_StopTimer(timer, nullptr); }
    // Cause 6 is "illegal ME": the registration data is erased and the SIM loses its
    // circuit-switched validity.
    if (MmCtx().IRadioMsg->Data.fld_c_ABORT.RejectCause == 6) {
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
        mmc_SdLRStatus(MMC_STA_SIM_INVALID, 0, 0, nullptr);
    }
    // The connection still being asked for is not yet counted. It is added before mmc_ReleaseCM so
    // that its owner hears of the release too.
    if ((c.CurProc & MMC_PROC_CM) != 0) { mmc_AddCxNb(c.CurPDTI); }
    mmc_ReleaseCM(MM_REL_RELEASED);
    return MMC_WNKCMD;
}

// Two outcomes: with an ordinary CM connection everything is released now, otherwise the close
// waits for the procedure to end. An emergency call falls in the second group, as it needs no SIM.
extern "C" u8 mmc_SimClosed_Gene(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    MmSim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
    mmc_StopLocUp();
    c.bStkSimCloseCnfToSend = 1;
    if ((c.CurProc & MMC_PROC_CM) == 0 || c.CurProc == MMC_PROC_CMSERV_EMG) {
        // The deferred message sets the flag again when it is handled later; left set, a
        // confirmation could go out before that.
        c.bStkSimCloseCnfToSend = 0;
        return mmc_Defer();
    }
    // A detach is sent only where the cell asks for attach and detach; elsewhere the connection is
    // simply aborted.
    if (MmCtx().CellInd.AttFlag != 0) {
        mmc_ImsiDetach(false);
    } else {
        mmc_AbortRr();
    }
    mmc_AddCxNb(c.CurPDTI);
    mmc_ReleaseCM(MM_REL_RELEASED);
    return MMC_WNKCMD;
}

extern "C" u8 mmc_MmInfo_Gene(void)
{
    mm_HdleInformation();
    return 0;
}

extern "C" u8 mmc_RrReleaseInd_Gene(void)
{
    // Lets mmc_EstabReq_Idle accept requests again, which it defers while this flag is set.
    MmcCtx().Flags &= ~MMC_FLAG_PAGING_TAKES;
    return 0;
}

// ---- NULL ----

extern "C" u8 mmc_RrCellInd_Null(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    // Cells are ignored until mmc_StkStart_Null clears the whole flag word.
    if ((c.Flags & MMC_FLAG_STOPPED) != 0) { return 0; }
    c.LURandAccFailure = 0;
    // The mask keeps the two service bits and drops the GPRS bit. Of the four possible values
    // three are named; the fourth goes to idle without an updating.
    switch (MmCtx().CellInd.AvailableServ & 3) {
    case RR_SERV_NONE: return 0;
    case RR_SERV_LIMITED:
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        return MMC_IDLE | FSM_RETRIEVE;
    case RR_SERV_NORMAL: break;
    default: return MMC_IDLE | FSM_RETRIEVE;
    }
    if (!mmc_SimValid()) {
        mmc_SdLRStatus(MMC_STA_SIM_INVALID, 0, 0, nullptr);
        return MMC_IDLE | FSM_RETRIEVE;
    }
    if (Forbidden()) {
        mmc_SdLRStatus(MMC_STA_LA_NA, 0, 0, nullptr);
        return MMC_IDLE | FSM_RETRIEVE;
    }
    // A change of area or a registration that is not valid calls for a normal updating. If it
    // cannot start, the machine still goes to idle, where the entry function looks at it again.
    if (!SameLaAsStored() || MmSim().LocUpStatus != MM_LOCUP_UPDATED) {
        if (c.LUAttemptCter < kMaxAttempts) {
            const u8 next = mmc_StartLocUp(MMC_LU_NORMAL);
            if (next != 0) { return next; }
        } else {
            mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
        }
        return MMC_IDLE | FSM_RETRIEVE;
    }
    // The area is unchanged and the registration valid, so what T3212 left pending is made up with
    // a periodic updating.
    if ((c.Flags & MMC_FLAG_LU_PENDING) != 0) { return mmc_StartLocUp(MMC_LU_PERIODIC) != 0 ? MMC_WRRCX : MMC_IDLE; }
    if (AttachDue()) { return mmc_StartLocUp(MMC_LU_ATTACH) != 0 ? MMC_WRRCX : MMC_IDLE; }
    // Same area, valid status and no attach owed: the stored registration is taken over without
    // any signalling.
    c.Flags |= MMC_FLAG_ATTACHED;
    mmc_SdLRStatus(MMC_STA_UPDATED, 0, 0, nullptr);
    return MMC_IDLE | FSM_RETRIEVE;
}

extern "C" u8 mmc_EstabReq_Null(void)
{
    // Refused at once rather than deferred, since nothing tells when service will come.
    mmc_SendReleaseInd(mmc_In<mm_EstabReq_t>().PDTI, MM_REL_RELEASED);
    return 0;
}

extern "C" u8 mmc_SimOpen_Null(void)
{
    // Failures counted with the SIM before must not use up the attempts of this one.
    MmcCtx().LUAttemptCter = 0;
    return 0;
}

extern "C" u8 mmc_SimClosed_Null(void)
{
    MmSim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
    mmc_StopLocUp();
    // Set before mmc_SendApiCnf, which sends what is marked as owed. There is no connection here,
    // so no detach has to go first.
    MmcCtx().bStkSimCloseCnfToSend = 1;
    (void)mmc_SendApiCnf();
    return 0;
}

extern "C" u8 mmc_StkStart_Null(void)
{
    // Clears everything, including the stopped and attached marks, so a cell that asks for attach
    // will get an attach updating.
    MmcCtx().Flags = 0;
    MmcCtx().LUAttemptCter = 0;
    return 0;
}

extern "C" u8 mmc_StkStop_Null(void)
{
    mmc_StopForStack();
    (void)mmc_SdStopCnf();
    return 0;
}

extern "C" u8 mmc_T3212_Null(void)
{
    if (!mmc_GprsHandlesPeriodic()) {
        // No updating can go out without a cell. It is kept as pending with a fresh set of
        // attempts, and T3212 will next run a full period. When the GPRS side does the periodic
        // updating nothing is kept.
        MmcCtx().LUAttemptCter = 0;
        MmcCtx().Flags |= MMC_FLAG_T3212_FULL | MMC_FLAG_LU_PENDING;
    }
    return 0;
}

// ---- IDLE ----

extern "C" u8 mmc_RrCellInd_Idle(void)
{
    mm_Ctxt_t& ctx = MmCtx();
    mmc_Ctxt_t& c = MmcCtx();
    // 0 means no change, and 3 is the value that alone calls for a normal updating below. The
    // retry timers are stopped only when something changed.
    const u8 change = mm_MmcCellChanged();
    bool t3211Stopped = false;
    bool t3213Stopped = false;
    if (change != 0) {
        t3211Stopped = mm_StopTimer(MMC_T3211_EXP, nullptr);
        t3213Stopped = mm_StopTimer(MMC_T3213_EXP, nullptr);
    }
    // In network mode 0 with GPRS on the cell, the packet side registers for both domains. While
    // that is awaited, an updating from here would compete with it.
    if ((ctx.mmpCtx.FlagsProc & MMP_PROC_CS_WAITS_COMBINED) != 0 && (ctx.CellInd.AvailableServ & RR_SERV_GPRS) != 0 &&
        ctx.CellInd.NMO == 0) {
        return 0;
    }
    c.LURandAccFailure = 0;
    switch (ctx.CellInd.AvailableServ & 3) {
    case RR_SERV_NONE: return MMC_NULL;
    case RR_SERV_LIMITED:
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        return mmc_RepostAndStay();
    case RR_SERV_NORMAL: break;
    default: return mmc_RepostAndStay();
    }
    if (!mmc_SimValid()) { return mmc_RepostAndStay(); }
    if (Forbidden()) {
        mmc_SdLRStatus(MMC_STA_LA_NA, 0, 0, nullptr);
        // Being in a forbidden area, the mobile must not update, so the periodic timer is held
        // back as well.
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        return mmc_RepostAndStay();
    }
    const bool timerRunning =
        t3211Stopped || t3213Stopped || TimerRunning(MMC_T3211_EXP) || TimerRunning(MMC_T3213_EXP);
    // As long as a retry is awaited the flag stays and T3212 does not start.
    if (!timerRunning) { c.Flags &= ~MMC_FLAG_NO_LU_DUE; }
    if ((change == 3 || MmSim().LocUpStatus != MM_LOCUP_UPDATED) && !timerRunning && c.LUAttemptCter < kMaxAttempts) {
        if (const u8 next = mmc_StartLocUp(MMC_LU_NORMAL)) { return next; }
    }
    if ((c.Flags & MMC_FLAG_LU_PENDING) != 0) {
        if (const u8 next = mmc_StartLocUp(MMC_LU_PERIODIC)) { return next; }
    }
    // Only for an unchanged area with a valid registration; in the other cases a normal updating
    // does the attach as well.
    if (change != 3 && MmSim().LocUpStatus == MM_LOCUP_UPDATED && !timerRunning && AttachDue()) {
        if (const u8 next = mmc_StartLocUp(MMC_LU_ATTACH)) { return next; }
    }
    // A change of network mode changes who registers, the packet side for both or each side for
    // itself. Going from mode 0 to mode 1, for example, needs an updating even in the same area.
    if ((ctx.OldCellInd.AvailableServ & RR_SERV_GPRS) != 0 && ctx.OldCellInd.NMO != ctx.CellInd.NMO) {
        if (const u8 next = mmc_StartLocUp(MMC_LU_NORMAL)) { return next; }
    }
    if (timerRunning) {
        mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
        return mmc_RepostAndStay();
    }
    if (c.LUAttemptCter < kMaxAttempts) { c.Flags |= MMC_FLAG_ATTACHED; }
    mmc_SdLRStatus(MmSim().LocUpStatus == MM_LOCUP_UPDATED ? MMC_STA_UPDATED : MMC_STA_NOT_UPDATED, 0, 0, nullptr);
    if (!mm_CheckTestSim(ctx.SimId)) {
        // A timer stopped by the cell change has lost its reason to wait: it expires now.
        for (const auto& [stopped, timer] : {std::pair{t3211Stopped, MMC_T3211_EXP}, std::pair{t3213Stopped, MMC_T3213_EXP}}) {
            if (!stopped) { continue; }
            u32 evt[4] = {mm_TimerIdForSim(timer, ctx.SimId), 0, 0, 0};
            sxr_Send(evt, MM_MBX, SXR_QUEUE_FIRST | SXR_SEND_EVT);
        }
    }
    // A running T3212 is left alone when the cell has the same period as the last one. A different
    // period, or a request for a full one, has it worked out again.
    if (ctx.OldCellInd.T3212Duration != ctx.CellInd.T3212Duration || (c.Flags & MMC_FLAG_T3212_FULL) != 0) {
        mmc_HandleT3212();
    }
    return mmc_RepostAndStay();
}

extern "C" u8 mmc_EstabReq_Idle(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    const mm_EstabReq_t req = mmc_In<mm_EstabReq_t>();
    if (MmCtx().SwitchingOff) {
        // A connection asked for once the switch-off began (or waiting since before it) would
        // take the radio from its detaches, which have the switch-off's few seconds.
        mmc_SendMMEstabErr(req.PDTI, MM_ESTAB_ERR_FAILED);
        return 0;
    }
    // The request waits until the release indication clears the flag.
    if ((c.Flags & MMC_FLAG_PAGING_TAKES) != 0) { return mmc_Defer(); }
    sxr_SbxInfo_t info;
    sxr_GetSbxInfo(MM_MBX, &info);
    if (info.NbAvailMsg != 0 && info.FirstMsg == MMC_SELF_PAGING) {
        // The paging waiting behind goes first; the request comes back after it.
        MmCtx().Flags |= MM_FLAG_KEEP_MSG;
        sxr_Send(MmCtx().IMsg, MM_MBX, 0);
        return 0;
    }
    const bool emergency = req.CallType == MM_CALL_EMERGENCY;
    const bool normal = mmc_SimValid() && mmc_Service() == RR_SERV_NORMAL;
    // An emergency call passes whatever the SIM, service or registration; any other request needs
    // all three in order.
    if (emergency || (normal && MmSim().LocUpStatus == MM_LOCUP_UPDATED)) {
        (void)mm_StopTimer(MMC_T3211_EXP, nullptr);
        c.CurPDTI = req.PDTI;
        c.Flags = static_cast<u16>((c.Flags | MMC_FLAG_STOP_T3212) & ~MMC_FLAG_FOLLOW_ON);
        c.CurProc = emergency ? MMC_PROC_CMSERV_EMG : MMC_PROC_CMSERV;
        // The second argument is true because a connection has to be set up first; the handlers on
        // an existing connection pass false.
        return mmc_PrepareCmServReq(req.CallType, true) ? MMC_WRRCX : 0;
    }
    if (normal && MmSim().LocUpStatus == MM_LOCUP_NOT_UPDATED) {
        // Updated first, with the follow-on bit; the request waits for the accept.
        c.CurPDTI = req.PDTI;
        (void)mmc_Defer();
        // The retry at T3211 will carry the follow-on bit, so this request can wait for it with no
        // new attempt.
        if (TimerRunning(MMC_T3211_EXP) && (c.Flags & MMC_FLAG_FOLLOW_ON) != 0) { return 0; }
        // A user's request gets a new set of attempts, even after four failures have ended the
        // automatic ones.
        c.LUAttemptCter = 0;
        c.Flags |= MMC_FLAG_FOLLOW_ON;
        if (const u8 next = mmc_StartLocUp(MMC_LU_NORMAL)) { return next; }
        // Nothing was started, so the request just deferred is answered with an error and removed.
        // CurPDTI had to be set before this, as the error goes to it.
        mmc_AbandonFOR();
        return 0;
    }
    // With a valid SIM the cause is the service or a refused area, hence "failed"; without one
    // there is no service to wait for.
    mmc_SendMMEstabErr(req.PDTI, (emergency || mmc_SimValid()) ? MM_ESTAB_ERR_FAILED : MM_ESTAB_ERR_NO_SERVICE);
    return 0;
}

extern "C" u8 mmc_SelfLocUp_Idle(void) { return mmc_StartLocUp(mmc_In<mmc_SelfLocup_t>().LocUpType); }

extern "C" u8 mmc_SelfPaging_Idle(void)
{
    // The paging waited in the queue and the cell may have changed since; it is answered only
    // while registered in the present area.
    if (MmSim().LocUpStatus != MM_LOCUP_UPDATED || !SameLaAsStored()) { return 0; }
    mmc_HandlePaging(false);
    return MmcCtx().InitialMsg != nullptr ? MMC_WRRCX : 0;
}

// T3211 and T3213: the updating is tried again.
extern "C" u8 mmc_T3211_Idle(void)
{
    // Serves both timers, and the id is needed to restart or requeue the one that really expired.
    const u32 timer = MmCtx().IEvtDsc != nullptr ? MmCtx().IEvtDsc->Id : MMC_T3211_EXP;
    if (StoppedOnTestSim(timer) || CellIndWaiting(timer)) { return 0; }
    if (mmc_SimValid() && (MmCtx().CellInd.NMO != 0 || !mmc_GprsHandlesPeriodic())) {
        // Repeats the type that failed, so an attach stays an attach.
        if (const u8 next = mmc_StartLocUp(MmcCtx().CurLocUp)) { return next; }
    }
    MmcCtx().Flags |= MMC_FLAG_NO_LU_DUE;
    mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
    return 0;
}

extern "C" u8 mmc_T3212_Idle(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    if (StoppedOnTestSim(MMC_T3212_EXP) || CellIndWaiting(MMC_T3212_EXP)) { return 0; }
    const bool gprs = mmc_GprsHandlesPeriodic();
    if (!gprs) {
        // A periodic expiry opens a new round of four attempts.
        c.LUAttemptCter = 0;
        c.Flags |= MMC_FLAG_T3212_FULL;
    }
    if (!mmc_SimValid() || gprs) {
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
        return 0;
    }
    if (mmc_Service() == RR_SERV_NORMAL) {
        // After four failures mmc_LocUpFailure has erased the registration, so there is nothing to
        // confirm periodically and a normal updating is needed.
        const u8 type = (c.Flags & MMC_FLAG_ATTEMPTS_OUT) != 0 ? MMC_LU_NORMAL : MMC_LU_PERIODIC;
        c.Flags &= ~MMC_FLAG_ATTEMPTS_OUT;
        return mmc_StartLocUp(type);
    }
    // Without normal service the updating is kept until a suitable cell or idle entry takes it up.
    c.Flags |= MMC_FLAG_LU_PENDING;
    return 0;
}

extern "C" u8 mmc_StkStop_Idle(void)
{
    mmc_StopForStack();
    // A switch-off whose time the GPRS detach took confirms without an IMSI detach: the network
    // finds the mobile gone by its own means (implicit detach).
    if ((MmcCtx().Flags & MMC_FLAG_ATTACHED) != 0 && mmc_SimValid() && MmCtx().CellInd.AttFlag != 0 &&
        mmc_Service() == RR_SERV_NORMAL && !mm_SwitchOffOverCs()) {
        // True asks for a connection of its own, hence WRRCX; handlers already on a connection
        // pass false and go to WNKCMD. The stop is confirmed after the detach.
        mmc_ImsiDetach(true);
        return MMC_WRRCX;
    }
    return mmc_SdStopCnf();
}

extern "C" u8 mmc_SimOpen_Idle(void)
{
    MmcCtx().LUAttemptCter = 0;
    if (mmc_Service() != RR_SERV_NORMAL) { return 0; }
    // The network already knows this SIM here, so only an attach can be owed.
    if (SameLaAsStored() && MmSim().LocUpStatus == MM_LOCUP_UPDATED) {
        if (!AttachDue()) { return 0; }
        MmcCtx().Flags |= MMC_FLAG_ATTACHED;
        return mmc_StartLocUp(MMC_LU_ATTACH);
    }
    return mmc_StartLocUp(MMC_LU_NORMAL);
}

extern "C" u8 mmc_SimClosed_Idle(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    mmc_StopLocUp();
    // Read before the next line clears the bit, or the detach condition below could never hold.
    const bool wasValid = mmc_SimValid();
    MmSim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
    c.bStkSimCloseCnfToSend = 1;
    if (wasValid && (c.Flags & MMC_FLAG_ATTACHED) != 0 && MmCtx().CellInd.AttFlag != 0 &&
        MmSim().LocUpStatus == MM_LOCUP_UPDATED && mmc_Service() == RR_SERV_NORMAL) {
        mmc_ImsiDetach(true);
        return MMC_WRRCX;
    }
    return mmc_SendApiCnf();
}

extern "C" u8 mmc_ReestabReq_Idle(void)
{
    mmc_Ctxt_t& c = MmcCtx();
    (void)mm_StopTimer(MMC_TWNKC_EXP, nullptr);
    // No single requester owns this procedure, so no connection may match CurPDTI.
    c.CurPDTI = 0xFF;
    c_CM_REESTABLISHMENT_REQUEST req{};
    req.CKSN = MmSim().CKSN;
    std::memcpy(req.MsClassmark2, MmCtx().CellInd.Classmark2, sizeof req.MsClassmark2);
    req.MobileId.usedBits = mmc_FillUpMobId(req.MobileId.value);
    // 0xF4 marks a TMSI, and 40 bits are that octet plus four of TMSI. A TMSI means something only
    // within its area, so the stored area goes along; an IMSI needs none.
    if (req.MobileId.value[0] == 0xF4 && req.MobileId.usedBits == 40) {
        req.LAI_Present = 1;
        std::memcpy(req.LAI, MmSim().Lai, sizeof req.LAI);
    }
    c.CurProc = MMC_PROC_REESTAB;
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    if (!mmc_CheckEncode(ENCODE_c_CM_REESTABLISHMENT_REQUEST(encoded, 0, &req), encoded, MMC_SEND_CONNECT, MMC_EST_REEST)) {
        // No connection was asked for, so the procedure must not look as if it were running.
        c.CurProc = MMC_PROC_NONE;
        return 0;
    }
    // The call being re-established belongs to call control and is counted now, before the network
    // has answered.
    mmc_AddCxNb(MM_PD_CC);
    return MMC_WRRCX;
}

// mmc_StartLocUp turns an empty CurLocUp into a normal updating.
extern "C" u8 mmc_EndCongest_Idle(void) { return mmc_StartLocUp(MmcCtx().CurLocUp); }

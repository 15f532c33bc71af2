// The GPRS machine while an attach, an update or a detach runs (PIP): cell changes, RR's
// suspension and release, paging, and the CS side's request for the radio.
#include <cstddef>
#include <cstring>

#include "itf_llc.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"
#include "rr_rrd.h"

namespace {

constexpr u8 kCauseDetached = 36;
// RR_PRELEASE_IND causes.
constexpr u8 kRelAbort = 1;
constexpr u8 kRelResend = 2;
constexpr u8 kRelFailure = 3;
constexpr u8 kRelFailureProc = 5;
constexpr u8 kRelFailureNoTimer = 12;
constexpr u8 kRelRepeat = 13;
constexpr u8 kMaxDetachRepeats = 5;

u8 Origin() { return P().DetachStuff & 0x0F; }
bool DetachWaits() { return (P().FlagsProc & MMP_PROC_DETACH_WAITS) != 0; }

// The timer of the running procedure.
u8 ProcTimer()
{
    // With no procedure running the result is T3321 as well, so a caller that starts the timer has
    // to test CurProc itself.
    switch (P().CurProc) {
    case MMP_CUR_PROC_ATTACH: return MMP_T3310_IDX;
    case MMP_CUR_PROC_RAU: return MMP_T3330_IDX;
    default: return MMP_T3321_IDX;
    }
}

// Ends a detach that was waiting or running: NULL.
u8 EndDetach()
{
    mmp_EndOfDetach(false);
    return MMP_NULL;
}

// The running procedure stops; a detach, running or waiting, ends with it.
u8 AbortRunning(bool restartAttach)
{
    // Returns the next state. A stopped update leaves the MS registered, hence REG, unless a
    // detach was waiting: that detach ends without being sent and the machine goes to NULL.
    switch (P().CurProc) {
    case MMP_CUR_PROC_ATTACH:
        mmp_AbortAttach();
        return restartAttach ? mmp_StartAttachReq(true) : static_cast<u8>(MMP_NULL);
    case MMP_CUR_PROC_RAU:
        mmp_AbortRau(true);
        return DetachWaits() ? EndDetach() : static_cast<u8>(MMP_REG);
    case MMP_CUR_PROC_DETACH:
        mmp_AbortDetach();
        return EndDetach();
    default: return DetachWaits() ? EndDetach() : static_cast<u8>(MMP_REG);
    }
}

// After RR's suspension the procedure's timer goes on: an expiry noted meanwhile is handled
// now, otherwise the timer restarts when it is not running.
u8 ResumeProcTimer(u16 suspended)
{
    // The argument is FlagsSusp as it was before the cell indication cleared the RR bit.
    const u8 idx = ProcTimer();
    const u16 noted = idx == MMP_T3310_IDX ? MMP_SUSP_T3310_EXP
                      : idx == MMP_T3330_IDX ? MMP_SUSP_T3330_EXP : MMP_SUSP_T3321_EXP;
    // All three notes are dropped at once; the test below reads the caller's copy.
    P().FlagsSusp &= static_cast<u16>(~(MMP_SUSP_T3310_EXP | MMP_SUSP_T3321_EXP | MMP_SUSP_T3330_EXP));
    if ((suspended & noted) != 0) {
        // The timer is marked as running again so that the handler called below meets the same
        // conditions as at a normal expiry. For an attach with MMP_SUSP_T3310_EXP noted, the
        // result of mmp_T3310_Pip becomes the next state.
        P().TimFlag |= static_cast<u8>(1u << idx);
        switch (idx) {
        case MMP_T3310_IDX: return mmp_T3310_Pip();
        case MMP_T3330_IDX: return mmp_T3330_Pip();
        default: return mmp_T3321_Pip();
        }
    }
    if (P().CurProc != MMP_CUR_PROC_NONE && !mmp_TimerRunning(idx)) { mmp_StartTimer(idx, MMP_T3310_PERIOD); }
    return 0;
}

}  // namespace

extern "C" u8 mmp_RrCellInd_Pip(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    // Copied before the RR bit is cleared, because the end of the handler must know whether this
    // cell ends a suspension.
    const u16 suspended = p.FlagsSusp;
    p.FlagsSusp &= static_cast<u16>(~MMP_SUSP_RR);
    // A power-off detach runs on whatever the new cell offers.
    if (p.CurProc == MMP_CUR_PROC_DETACH && Origin() == MMP_DET_POWER_OFF) { return 0; }
    if (mmp_PlmnForbiddenGprs()) {
        // A detach needs no abort indication or status report: its own end decides the state. For
        // an attach or update the result is ignored below, since REG would be wrong in a forbidden
        // PLMN.
        if (p.CurProc == MMP_CUR_PROC_DETACH || DetachWaits()) { return AbortRunning(false); }
        (void)AbortRunning(false);
        mmp_SndAbortInd(kCauseDetached);
        p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
        mmp_WriteRAUpStatus(MM_RAUP_RA_NA);
        mmp_SndRauStatus(MMP_STA_PLMN_NA_GPRS, 1, 0, nullptr);
        return MMP_NULL;
    }
    if (!mmp_CellHasGprs() || mmp_LaForbidden()) {
        // The report of the abandoned message is no longer awaited; while these bits are set,
        // mmp_RrPReleaseInd_Gene would not end the exchange.
        p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
        return AbortRunning(false);
    }
    const u8 changed = mm_CellChanged();
    // From 2 upwards the running procedure cannot go on: an attach starts again, a detach counts
    // as done, and an update is replaced by a new one or postponed.
    if (changed >= 2) {
        p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
        switch (p.CurProc) {
        case MMP_CUR_PROC_ATTACH:
            mmp_AbortAttach();
            return mmp_StartAttachReq(true);
        case MMP_CUR_PROC_DETACH:
            mmp_AbortDetach();
            return EndDetach();
        case MMP_CUR_PROC_RAU:
            mmp_AbortRau(false);
            mmp_WriteRAUpStatus(MM_RAUP_NOT_UPDATED);
            mmp_SndRauStatus(MMP_STA_NOT_UPDATED, 1, 0, nullptr);
            break;
        default: break;
        }
        if (ctx.CellInd.NMO != p.LastRegNmo && !mmp_NetworkModeI()) {
            mmp_SndRrMmpProcInd(false);
            // The update is postponed, not lost: REG's cell handler counts this flag as an
            // unfinished update and starts it at the next cell indication.
            p.FlagsProc |= MMP_PROC_T3311_SUSP;
            return MMP_REG;
        }
        return mmp_StartRAUReq(mmp_RauTypeForCell(), true);
    }
    // After a change of 1 the procedure carries on and LLC is only triggered for a cell update.
    if (changed == 1) {
        mmp_SndLlcTriggerReq(LLC_CAUSE_CELL_UPDATE, (p.Flags & MMP_FLAG_NWK_FEATURE) != 0);
        if (mm_CheckTestSim(ctx.SimId) && mmp_TimerRunning(MMP_T3330_IDX)) {
            mmp_StartTimer(MMP_T3330_IDX, MMP_T3330_PERIOD);
        }
    }
    // Skipped unless RR had suspended GPRS; otherwise the procedure's timer needs no attention.
    if ((suspended & MMP_SUSP_RR) != 0) { return ResumeProcTimer(suspended); }
    return 0;
}

extern "C" u8 mmp_RrSuspendReq_Pip(void)
{
    mmp_Ctxt_t& p = P();
    p.FlagsSusp |= MMP_SUSP_RR;
    mmp_SuspendLlc();
    p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    if (p.CurProc == MMP_CUR_PROC_NONE) { return DetachWaits() ? EndDetach() : static_cast<u8>(MMP_REG); }
    // These two detaches do not wait for RR to come back; they end at once. Other procedures stay
    // in PIP and are taken up by ResumeProcTimer at the next cell.
    if (p.CurProc == MMP_CUR_PROC_DETACH && (Origin() == MMP_DET_POWER_OFF || Origin() == MMP_DET_SIM_CLOSED)) {
        mmp_AbortDetach();
        return EndDetach();
    }
    return 0;
}

extern "C" u8 mmp_RrPReleaseInd_Pip(void)
{
    mmp_Ctxt_t& p = P();
    // The packet release shares the circuit release's record but not its last octet (a message
    // lost in a channel release): its two octets are all it carries.
    const rr_ReleaseInd_t rel = mmp_In<rr_ReleaseInd_t>(rr_ReleaseInd_t{}, offsetof(rr_ReleaseInd_t, UplinkLost));
    // Read once, before a branch below can start or stop the timer.
    const bool timerRuns = mmp_TimerRunning(ProcTimer());
    switch (rel.Cause) {
    case kRelAbort:
        // Goes to DREG, where the attach can be tried again, while AbortRunning(false) would lead
        // to NULL.
        if (p.CurProc == MMP_CUR_PROC_ATTACH) {
            mmp_AbortAttach();
            return MMP_DREG;
        }
        return AbortRunning(false);
    case kRelResend:
        // The timer follows the message that was waiting for its report, not CurProc.
        switch (p.SynchRef & MMP_SYNCH_KIND_MASK) {
        case MMP_SYNCH_ATTACH: mmp_StartTimer(MMP_T3310_IDX, MMP_T3310_PERIOD); break;
        case MMP_SYNCH_RAU: mmp_StartTimer(MMP_T3330_IDX, MMP_T3330_PERIOD); break;
        case MMP_SYNCH_DETACH: mmp_StartTimer(MMP_T3321_IDX, MMP_T3321_PERIOD); break;
        default: break;
        }
        return 0;
    case kRelFailureProc: mmp_SndRrMmpProcInd(false); [[fallthrough]];
    case kRelFailure:
    case kRelFailureNoTimer:
        // With cause 12 a running timer keeps control of the procedure: while T3310 runs nothing
        // fails here, but once it has stopped the attach counts as failed, as with cause 3.
        if (rel.Cause == kRelFailureNoTimer && timerRuns) { break; }
        if (p.CurProc == MMP_CUR_PROC_ATTACH) {
            // Lets DREG retry after a cell change of only 1.
            p.FlagsProc |= MMP_PROC_LOWER_FAIL;
            return mmp_AttFailure();
        }
        if (p.CurProc == MMP_CUR_PROC_RAU) { return mmp_RauFailure(); }
        break;
    case kRelRepeat:
        if (timerRuns) { break; }
        if (p.CurProc == MMP_CUR_PROC_ATTACH) { return mmp_AttFailure(); }
        if (p.CurProc == MMP_CUR_PROC_RAU) { return mmp_RauFailure(); }
        if (p.CurProc == MMP_CUR_PROC_DETACH) {
            // Releases one to four send the detach again; the fifth ends it as if it had been
            // accepted.
            if (++p.DetTimExpCnt >= kMaxDetachRepeats) { return EndDetach(); }
            return mmp_StartDetach(false);
        }
        break;
    default: break;
    }
    // Causes that decided nothing above still end the outstanding exchange, unless a message waits
    // for its report.
    return mmp_RrPReleaseInd_Gene();
}

extern "C" u8 mmp_SelfPaging_Pip(void) { return mmp_HdlePagingInd(); }

extern "C" u8 mmp_T3312_Pip(void)
{
    mmp_Ctxt_t& p = P();
    if (!mmp_TimerRunning(MMP_T3312_IDX)) { return 0; }
    p.TimFlag &= static_cast<u8>(~(1u << MMP_T3312_IDX));
    // The expiry is dropped during an attach or a detach; a running update is started again with
    // its last type.
    if (p.CurProc != MMP_CUR_PROC_RAU) { return 0; }
    return mmp_StartRAUReq(p.LastRauType, true);
}

extern "C" u8 mmp_AbortProc_Pip(void)
{
    mmp_Ctxt_t& p = P();
    // Cleared first, so that the later mmp_BackInactif can hand the turn to the CS side.
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    u8 next = MMP_REG;
    switch (p.CurProc) {
    case MMP_CUR_PROC_ATTACH:
        mmp_AbortAttach();
        // mmp_RestartProc_Dreg tests this flag and takes the attach up again; for an update
        // mmp_RestartProc_Reg does the same.
        p.FlagsProc |= MMP_PROC_ABORTED_FOR_CS;
        next = MMP_DREG;
        break;
    case MMP_CUR_PROC_RAU:
        mmp_AbortRau(true);
        p.FlagsProc |= MMP_PROC_ABORTED_FOR_CS;
        break;
    case MMP_CUR_PROC_DETACH:
        mmp_AbortDetach();
        next = EndDetach();
        break;
    default: break;
    }
    mmp_SndRrMmpProcInd(false);
    if (next == MMP_REG) { mmp_BackInactif(); }
    return next;
}

extern "C" u8 mmp_AttachReq_Pip(void)
{
    P().mmPsAttachReq = mmp_In<mm_PsAttachReq_t>();
    // A request that meets a detach is saved and handled after it. During an attach or update,
    // storing the octet is enough and the procedure goes on.
    if (P().CurProc == MMP_CUR_PROC_DETACH || (DetachWaits() && P().CurProc == MMP_CUR_PROC_NONE)) {
        return mmp_Defer();
    }
    return 0;
}

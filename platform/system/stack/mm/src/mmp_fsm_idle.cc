// The GPRS machine outside a registration: NULL (no GPRS wanted, or no usable SIM or cell),
// DREG (GPRS wanted, not attached: attach attempts with T3311 and T3302) and NDET (after a
// network detach, until the next cell or an attach request).
#include <cstring>

#include "api_msg.h"
#include "itf_rlu.h"
#include "itf_stack_cfg.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

bool Stopped() { return (P().Flags & MMP_FLAG_STOPPED) != 0; }
bool RrSuspended() { return (P().FlagsSusp & MMP_SUSP_RR) != 0; }
bool Wanted() { return (P().FlagsProc & MMP_PROC_GPRS_WANTED) != 0; }
bool AutoAttach() { return sap_StackCfg[pMMCtx->SimId & 1].AutoGprsAttach != FALSE; }

// The request is stored before the handlers test anything, so it is kept even when the attach
// itself has to wait.
void KeepAttachOctet() { P().mmPsAttachReq = mmp_In<mm_PsAttachReq_t>(); }

void WantGprs()
{
    // The entry functions of NULL and DREG mask FlagsProc but keep this bit, so a wish that cannot
    // be served now is still there when a later cell indication tests Wanted().
    P().FlagsProc |= MMP_PROC_GPRS_WANTED;
    mmp_SndRrGprsReq(true);
}

// The RR-suspend flag ends with a cell indication: RR is back in idle mode.
void CellSeen() { P().FlagsSusp &= static_cast<u16>(~MMP_SUSP_RR); }

}  // namespace

// ---- NULL ----

extern "C" u8 mmp_RrCellInd_Null(void)
{
    CellSeen();
    if (!Stopped() && mmp_CellUsable() && mmp_SimValidForGprs() && Wanted()) { return mmp_StartAttachReq(true); }
    return 0;
}

extern "C" u8 mmp_AttachReq_Null(void)
{
    KeepAttachOctet();
    mmp_Ctxt_t& p = P();
    // The low four bits hold the detach origin. Only MMP_DET_OTHER is erased here; another origin
    // and the high four bits stay.
    if ((p.DetachStuff & 0x0F) == MMP_DET_OTHER) { p.DetachStuff &= 0xF0; }
    WantGprs();
    // While RR has suspended GPRS, or nothing allows an attach, the wish is all that is kept.
    if (!Stopped() && mmp_CellHasGprs() && mmp_SimValidForGprs() && !mmp_LaForbidden() && !mmp_PlmnForbiddenGprs() &&
        !RrSuspended()) {
        return mmp_StartAttachReq(true);
    }
    return 0;
}

extern "C" u8 mmp_SimOpen_Null(void)
{
    if (!mmp_SimValidForGprs()) { return 0; }
    // With a TLLI of 0, mmp_InitNull skips its TLLI derivation.
    P().Tlli = 0;
    if (Stopped()) { return 0; }
    if (AutoAttach()) { WantGprs(); }
    if (mmp_CellHasGprs() && !mmp_LaForbidden() && !RrSuspended()) {
        // Without a wish for GPRS the machine still moves to DREG on a suitable cell, and an
        // attach request starts the attach from there.
        return Wanted() ? mmp_StartAttachReq(true) : static_cast<u8>(MMP_DREG);
    }
    return 0;
}

extern "C" u8 mmp_StkStart_Null(void)
{
    P().Flags &= static_cast<u8>(~MMP_FLAG_STOPPED);
    if (AutoAttach()) { WantGprs(); }
    (void)fsm_Retrieve(&mmp_Fsm[pMMCtx->SimId]);
    return 0;
}

extern "C" u8 mmp_RrPReleaseInd_Null(void)
{
    // The bit must go first: mmp_BackInactif does nothing while it is set.
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    mmp_BackInactif();
    return 0;
}

// ---- DREG ----

extern "C" u8 mmp_RrCellInd_Dreg(void)
{
    mmp_Ctxt_t& p = P();
    // The next line wipes the reasons for a retry, so the decision below works on this copy.
    const u16 before = p.FlagsProc;
    p.FlagsProc &= MMP_PROC_GPRS_WANTED;
    CellSeen();
    if (!mmp_CellHasGprs() || mmp_LaForbidden() || mmp_PlmnForbiddenGprs() || pMMCtx->CellInd.PrioAccThr < 3) {
        return MMP_NULL;
    }
    const u8 changed = mm_CellChanged();
    // A change of 2 or more needs the wish for GPRS; a change of 1 is enough only after a lower
    // layer failure; an expiry noted during suspension, or an attach given up for the CS side,
    // retries even with a change of 0.
    const bool retry = (changed >= 2 && Wanted()) || ((before & MMP_PROC_LOWER_FAIL) != 0 && changed != 0) ||
                       (before & (MMP_PROC_T3311_SUSP | MMP_PROC_T3302_SUSP | MMP_PROC_ABORTED_FOR_CS)) != 0;
    if (!retry) { return 0; }
    mmp_StopTimer(MMP_T3302_IDX);
    mmp_StopTimer(MMP_T3311_IDX);
    return mmp_StartAttachReq(true);
}

extern "C" u8 mmp_AttachReq_Dreg(void)
{
    KeepAttachOctet();
    P().FlagsProc |= MMP_PROC_GPRS_WANTED;
    if (RrSuspended()) { return 0; }
    mmp_StopTimer(MMP_T3302_IDX);
    P().AttAtmptCnt = 0;
    mmp_SndRrGprsReq(true);
    return mmp_StartAttachReq(true);
}

extern "C" u8 mmp_T3311_Dreg(void)
{
    // An expiry that was already queued when its timer was stopped is dropped here.
    if (!mmp_TimerRunning(MMP_T3311_IDX)) { return 0; }
    if (mmp_LaForbidden() || mmp_PlmnForbiddenGprs()) {
        mmp_StartTimer(MMP_T3311_IDX, MMP_T3311_PERIOD);
        return 0;
    }
    P().TimFlag &= static_cast<u8>(~(1u << MMP_T3311_IDX));
    if (RrSuspended()) {
        // RR_CELL_IND in DREG takes this flag as a reason to attach, even in an unchanged cell.
        P().FlagsProc |= MMP_PROC_T3311_SUSP;
        return 0;
    }
    return mmp_StartAttachReq(true);
}

extern "C" u8 mmp_T3302_Dreg(void)
{
    if (!mmp_TimerRunning(MMP_T3302_IDX)) { return 0; }
    // Cleared before the suspension test, so a postponed attach also starts a new series of
    // attempts.
    P().AttAtmptCnt = 0;
    P().TimFlag &= static_cast<u8>(~(1u << MMP_T3302_IDX));
    if (RrSuspended()) {
        P().FlagsProc |= MMP_PROC_T3302_SUSP;
        return 0;
    }
    return mmp_StartAttachReq(true);
}

extern "C" u8 mmp_RestartProc_Dreg(void)
{
    // mmp_AbortProc_Pip sets the flag. During a suspension it stays set, and the next cell
    // indication restarts the attach instead.
    if ((P().FlagsProc & MMP_PROC_ABORTED_FOR_CS) == 0 || RrSuspended()) { return 0; }
    return mmp_StartAttachReq(true);
}

// ---- NDET ----

extern "C" u8 mmp_EndNdet(void)
{
    if ((P().DetachStuff & 0x0F) == MMP_DET_OTHER) {
        mmp_SndRrGprsReq(false);
    } else {
        mmp_EndOfDetach(false);
    }
    // Cleared before NULL is entered, since the mmp_BackInactif call in mmp_InitNull has no effect
    // while an exchange counts as outstanding.
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    return MMP_NULL;
}

extern "C" u8 mmp_RrSuspendReq_Ndet(void)
{
    P().FlagsSusp |= MMP_SUSP_RR;
    return mmp_EndNdet();
}

extern "C" u8 mmp_AttachReq_Ndet(void)
{
    KeepAttachOctet();
    // Must precede mmp_InitNull, which would otherwise tell RR that GPRS is no longer wanted.
    P().FlagsProc |= MMP_PROC_GPRS_WANTED;
    (void)mmp_InitNull();
    P().FlagsSusp &= static_cast<u16>(~MMP_SUSP_RR);
    const u8 next = mmp_StartAttachReq(true);
    // A result of 0 would leave the machine in NDET although NULL's entry actions have run, so it
    // becomes NULL.
    return next != 0 ? next : static_cast<u8>(MMP_NULL);
}

extern "C" u8 mmp_RluSynchInd_Ndet(void)
{
    const rlu_SynchInd_t ind = mmp_SynchReport();
    // Only the report of the message sent last counts, and only if its reference lies in the range
    // that starts at MMP_SYNCH_DETACH_POWER_OFF.
    if (ind.Ref != P().SynchRef || P().SynchRef < MMP_SYNCH_DETACH_POWER_OFF) { return 0; }
    return mmp_EndNdet();
}

extern "C" u8 mmp_Detach_Ndet(void)
{
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    return mmp_Detach_Gene();
}

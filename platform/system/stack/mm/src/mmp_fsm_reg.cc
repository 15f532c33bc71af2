// The GPRS machine while registered (REG): cell changes that need a routing area update,
// periodic updating with T3312, the retries of T3311 and T3302, paging, and what gives the CS
// side its turn.
#include <cstring>

#include "itf_llc.h"
#include "itf_rlu.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmc_proc.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

constexpr u8 kCauseDetached = 36;
constexpr u8 kPagingByPTmsi = 4;
constexpr u8 kAttachImsi = 2;
constexpr u8 kAttachCombined = 3;
// One of these bits is enough to make the next cell indication in REG start an update, even when
// the cell has not changed.
constexpr u16 kUnfinishedUpdate = MMP_PROC_RAU_NEEDED | MMP_PROC_T3311_SUSP | MMP_PROC_T3302_SUSP |
                                  MMP_PROC_T3312_DUE | MMP_PROC_ABORTED_FOR_CS;

bool RrSuspended() { return (P().FlagsSusp & MMP_SUSP_RR) != 0; }
bool ImsiAttached() { return (pMMCtx->mmcCtx.Flags & MMC_FLAG_ATTACHED) != 0; }

void ReleasePendingExchange()
{
    // Both marks go before mmp_BackInactif, which returns without effect while MM_ACTIF_MMP_SIG is
    // set.
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    pMMCtx->mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    mmp_BackInactif();
}

// The update a registered MS starts, or the detach that waited for a chance to be sent.
u8 UpdateOrDetach(u8 type)
{
    // A waiting detach takes the place of the update, whatever its type.
    if ((P().FlagsProc & MMP_PROC_DETACH_WAITS) != 0) { return mmp_StartDetach(true); }
    return mmp_StartRAUReq(type, true);
}

}  // namespace

extern "C" void mmp_BackInactif(void)
{
    // The GPRS side gives up its turn only when no exchange is outstanding. Callers that want to
    // force this clear MM_ACTIF_MMP_SIG beforehand.
    if ((pMMCtx->mmActif & MM_ACTIF_MMP_SIG) == 0) { mm_BackInact(MM_ACTIF_MMP); }
}

extern "C" void mmp_SetActive(void) { pMMCtx->mmActif |= MM_ACTIF_MMP; }

extern "C" u8 mmp_HdlePagingInd(void)
{
    mmp_Ctxt_t& p = P();
    // Paging by P-TMSI needs only an answer through LLC; the state and a running procedure are
    // left alone.
    if (mmp_In<mmp_SelfPaging_t>().IdType == kPagingByPTmsi) {
        mmp_SndLlcTriggerReq(LLC_CAUSE_PAGE_RESPONSE, false);
        return 0;
    }
    // Paged by IMSI: the network lost the registration; a detach in progress is left to end.
    switch (p.CurProc) {
    case MMP_CUR_PROC_DETACH: return 0;
    case MMP_CUR_PROC_ATTACH: mmp_AbortAttach(); break;
    case MMP_CUR_PROC_RAU: mmp_AbortRau(false); break;
    default: break;
    }
    mmp_SndAbortInd(kCauseDetached);
    mmp_ResetGprsLociPar(MM_RAUP_NOT_UPDATED, true);
    mmp_SndRauStatus(MMP_STA_NOT_UPDATED, 1, 0, nullptr);
    p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
    (void)mmp_InitDreg();
    // DREG's entry actions were called directly because the machine never stops in DREG: it goes
    // straight to the state the new attach returns. They keep the wish for GPRS.
    mmp_DeriveTlli(p.Tlli, MMP_TLLI_NONE);
    return mmp_StartAttachReq(true);
}

extern "C" u8 mmp_RrPReleaseInd_Reg(void)
{
    // One handler serves RR's release and RLU's report. A report with another reference belongs to
    // an earlier message and must not end the present exchange.
    if (pMMCtx->IEvtDsc->Id == RLU_SYNCH_IND && mmp_SynchReport().Ref != P().SynchRef) { return 0; }
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    if ((pMMCtx->mmActif & MM_ACTIF_MMP_SIG) != 0) { ReleasePendingExchange(); }
    return 0;
}

extern "C" u8 mmp_RrCellInd_Reg(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    // The noted expiries belong to procedures that run in PIP, so they mean nothing in REG.
    p.FlagsSusp &= static_cast<u16>(~(MMP_SUSP_RR | MMP_SUSP_T3310_EXP | MMP_SUSP_T3321_EXP | MMP_SUSP_T3330_EXP));
    if (mmp_PlmnForbiddenGprs()) {
        p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
        mmp_WriteRAUpStatus(MM_RAUP_RA_NA);
        mmp_SndRauStatus(MMP_STA_PLMN_NA_GPRS, 1, 0, nullptr);
        return MMP_NULL;
    }
    // A threshold of 2 ends here, still registered and with the update flags untouched; 3 goes on.
    if (ctx.CellInd.PrioAccThr <= 2) { return 0; }
    if (!mmp_CellHasGprs() || mmp_LaForbidden()) {
        // The registration is kept, but the CS side must not wait for an exchange that cannot
        // finish here.
        ReleasePendingExchange();
        return 0;
    }
    const u8 changed = mm_CellChanged();
    const bool nmoChanged = ctx.CellInd.NMO != p.LastRegNmo;
    if (changed >= 2 || (p.FlagsProc & kUnfinishedUpdate) != 0 || p.ResumeToDo || nmoChanged ||
        mm_CellAccessClassChanged()) {
        // Periodic only if T3312 is the sole unfinished item. With MMP_PROC_T3312_DUE alone, a
        // change of 1 and the same NMO it is periodic; if MMP_PROC_RAU_NEEDED is set too, the cell
        // decides the type.
        const bool onlyPeriodic = changed < 2 && !nmoChanged && (p.FlagsProc & kUnfinishedUpdate) == MMP_PROC_T3312_DUE;
        return UpdateOrDetach(onlyPeriodic ? MMP_RAU_PERIODIC : mmp_RauTypeForCell());
    }
    if (changed == 1 && (p.Flags & MMP_FLAG_READY) != 0) {
        mmp_SndLlcTriggerReq(LLC_CAUSE_CELL_UPDATE, (p.Flags & MMP_FLAG_NWK_FEATURE) != 0);
    }
    // With nothing to update, the registration is confirmed and the LLC suspension that RR's
    // request caused on both SIMs is lifted.
    mmp_SndRauStatus(MMP_STA_UPDATED, 1, 0, nullptr);
    mmp_ResumeLlc();
    mmp_ResumeOthSimLlc();
    return 0;
}

extern "C" u8 mmp_SelfPaging_Reg(void) { return RrSuspended() ? 0 : mmp_HdlePagingInd(); }

extern "C" u8 mmp_T3311T3302_Reg(void)
{
    mmp_Ctxt_t& p = P();
    const u8 idx = static_cast<u8>(pMMCtx->IEvtDsc->Id - MMP_TIMER_BASE);
    if (!mmp_TimerRunning(idx)) { return 0; }
    // Only T3311 is started again in a forbidden area; an expiry of T3302 goes on to clear the
    // counters.
    if (idx == MMP_T3311_IDX && (mmp_LaForbidden() || mmp_PlmnForbiddenGprs())) {
        mmp_StartTimer(MMP_T3311_IDX, MMP_T3311_PERIOD);
        return 0;
    }
    p.TimFlag &= static_cast<u8>(~(1u << idx));
    if (idx == MMP_T3302_IDX) {
        p.RauAtmptCnt = 0;
        p.AttAtmptCnt = 0;
    }
    if (RrSuspended()) {
        // Both flags are part of kUnfinishedUpdate, so the next cell indication makes up for the
        // retry.
        p.FlagsProc |= idx == MMP_T3311_IDX ? MMP_PROC_T3311_SUSP : MMP_PROC_T3302_SUSP;
        return 0;
    }
    // With neither flag set there is no update to repeat.
    if ((p.FlagsProc & (MMP_PROC_RAU_NEEDED | MMP_PROC_GPRS_ONLY)) == 0) { return 0; }
    return UpdateOrDetach(p.LastRauType);
}

extern "C" u8 mmp_T3312_Reg(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    if (!mmp_TimerRunning(MMP_T3312_IDX)) { return 0; }
    p.TimFlag &= static_cast<u8>(~(1u << MMP_T3312_IDX));
    // While RR has suspended GPRS, or without a cell for it, the update waits for the next cell.
    if (mmp_CellHasGprs() && !mmp_LaForbidden() && !RrSuspended()) { return UpdateOrDetach(MMP_RAU_PERIODIC); }
    // Remembered for RR_CELL_IND, which then starts the periodic update.
    p.FlagsProc |= MMP_PROC_T3312_DUE;
    if (mmp_CellHasGprs() && !mmp_LaForbidden()) { return 0; }
    if (mmp_NetworkModeI() && ImsiAttached()) {
        // The second flag means T3312 is no longer the only reason, so the next cell picks the
        // type through mmp_RauTypeForCell. AvailableServ 1 sets it; 2 does so only in a forbidden
        // area.
        if ((ctx.CellInd.AvailableServ & 3) != 2 || mmp_LaForbidden()) { p.FlagsProc |= MMP_PROC_T3302_SUSP; }
    } else {
        // Otherwise the CS side makes a location update of its own.
        mmc_SdSelfLocUp(MMC_LU_NORMAL);
    }
    return 0;
}

extern "C" u8 mmp_AbortProc_Reg(void)
{
    ReleasePendingExchange();
    return 0;
}

extern "C" u8 mmp_RestartProc_Reg(void)
{
    // While RR suspends GPRS the flag stays set, and the next cell indication starts the update.
    if ((P().FlagsProc & MMP_PROC_ABORTED_FOR_CS) == 0 || RrSuspended()) { return 0; }
    return mmp_StartRAUReq(P().LastRauType, true);
}

extern "C" u8 mmp_AttachReq_Reg(void)
{
    mmp_Ctxt_t& p = P();
    p.mmPsAttachReq = mmp_In<mm_PsAttachReq_t>();
    if (RrSuspended() && p.CurProc != MMP_CUR_PROC_DETACH) {
        // An attach request during a suspension cancels a detach that has not been sent yet.
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_DETACH_WAITS);
    }
    // Only the low three bits give the type: 0x0B yields 3 and starts the combined update, while 1
    // just gets the present registration confirmed.
    const u8 type = p.mmPsAttachReq.Type & 0x07;
    if (type != kAttachImsi && type != kAttachCombined) {
        mmp_SndRauStatus(MMP_STA_UPDATED, 1, 0, nullptr);
        return 0;
    }
    return mmp_StartRAUReq(MMP_RAU_COMBINED_IMSI_ATTACH, true);
}

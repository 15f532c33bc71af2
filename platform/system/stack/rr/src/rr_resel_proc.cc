// The start of a reselection: the target for the cause, and the leave the connection machine
// must give before the radio changes cell (asked at once, or once a PBCCH target's packet
// system information is read); then, once granted, the reselection itself.
#include <cstdint>

#include "rr_ba.h"
#include "rr_cell_fsm_internal.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_l1_cfg.h"
#include "rr_pbcch.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

constexpr const char* kCauseLabel[] = {"NORESEL", "BTERNEIGH", "RLFAIL",    "C1BCRIT",   "RACHFAIL", "NORMREL",
                                       "ABNORMREL", "RESTBLSHT", "NETWORDER", "RETMAIN", "BADZONE"};
constexpr u8 kHasPbcch = 0x01;
constexpr u32 kFreshSiTicks = 30u * 16384u;
constexpr u8 kAllL1Chans = 63;

const char* CauseLabel(u8 cause) { return cause < std::size(kCauseLabel) ? kCauseLabel[cause] : "?"; }

void* ArfcnData(u16 arfcn) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(arfcn)); }

// The old serving cell may not be taken back before its no-return time; a cell that looks like
// a false base station is kept out for six hours when such cells are watched for.
void StartNoReturn(rr_Cell_t& old)
{
    if (old.ReselP == nullptr) { return; }
    old.ReselP->NoRetActiv = TRUE;
    const bool suspicious = pRRCtx->Rri.bDetectMBS && rri_IsSuspiciousCell(&old);
    const u32 ticks = suspicious ? RRI_MBS_NORET_TICKS : static_cast<u32>(old.ReselP->TResel) * 16384u;
    rr_StartTimer(ticks, RR_NORET_RSL_EXP, ArfcnData(old.Arfcn), TRUE, RR_TASK_MBX);
}

// Camps at once when the serving cell's required information is all in, else reads its BCCH
// whole first.
u8 ListenOnServing()
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* main = ctx.MainCell;
    if ((main->ReqInfo & main->RecInfo) == main->ReqInfo) {
        rri_GoIdle(main, 0, FALSE);
        rri_SndPlmnFound();
        (void)rr_StopTimer(RR_GUARD_RSL_EXP, nullptr, RR_TASK_MBX);
        ctx.Rri.ReselCause = RRI_RESEL_NONE;
        return rri_CTo(RRI_CCAMPED);
    }
    rri_GoIdle(main, 4, TRUE);
    return RRI_CRVERIF;
}

// A target without serving parameters gets them; false when memory is short.
bool GiveServP(rr_Cell_t& cell)
{
    if (cell.ServP != nullptr) { return true; }
    cell.ServP = rr_Alloc<rr_ServPar_t>(sizeof(rr_ServPar_t));
    if (cell.ServP == nullptr) { return false; }
    rri_ServParInit(cell.ServP);
    return true;
}

// The serving cell judged on its level now, not on the C1 of the last look.
bool ServingStillUsable(rr_Cell_t* main)
{
    if (main == nullptr || main->ReselP == nullptr || main->ServP == nullptr) { return false; }
    rri_C1Eval(main);
    return rri_C1BCrit(main) && rri_CheckZones(main) && main->RecInfo != 0;
}

u8 GrantAsked(u8 cause)
{
    rri_ReqReselGrant(cause);
    return RRI_CRESEL;
}

}  // namespace

extern "C" u8 rri_PreResel(u8 ReselCause)
{
    rr_Data_t& ctx = *pRRCtx;
    sxs_fprintf(RR_TRC_IDLE, "RR: reselection %s", CauseLabel(ReselCause));
    rr_Cell_t* target = rri_GiveReselCell(ReselCause);
    if (target == nullptr) { return GrantAsked(ReselCause); }
    if (!GiveServP(*target)) { return GrantAsked(ReselCause); }
    if ((target->Status & RR_CELL_SYNCHRONISED) == 0) { return RRI_CRESEL; }
    if (target == ctx.MainCell) { return GrantAsked(ReselCause); }
    if (ctx.GprsWanted && target->ReselP != nullptr && (target->ReselP->PbcchStatus & kHasPbcch) != 0) {
        rr_StopL1Chans(RR_L1_CH_PBCCH);
        const u16 serving = ctx.MainCell != nullptr ? ctx.MainCell->Arfcn : 0;
        rr_StartTimer(kFreshSiTicks, RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<std::uintptr_t>(serving)), TRUE, RR_TASK_MBX);
        rri_StartPBcch(target);
        ctx.Rri.PbcchTargetCell = target;
        return 0;
    }
    return GrantAsked(ReselCause);
}

extern "C" u8 rri_Reselection(u8 Cause)
{
    rr_Data_t& ctx = *pRRCtx;
    sxs_fprintf(RR_TRC_IDLE, "RR: reselection granted, %s", CauseLabel(Cause));
    rr_Cell_t* old = ctx.MainCell;
    rr_Cell_t* target = rri_GiveReselCell(Cause);
    if (target == nullptr) {
        if (rri_NeighPending()) {
            // A neighbour may still turn up: listen on the serving cell meanwhile.
            if (old != nullptr) { rri_GoIdle(old, 0, FALSE); }
            return RRI_CRESEL;
        }
        if (!ServingStillUsable(old)) {
            rri_c::SendPlmnLost();
            return rri_TrsnReinit();
        }
        old->ServP->MmAcked = FALSE;
        return ListenOnServing();
    }
    if (target == old) { return ListenOnServing(); }
    if (!GiveServP(*target)) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for the new serving cell, reselection waits");
        return RRI_CRESEL;
    }
    rri_Neigh2Serv(target);
    ctx.MainCell = target;
    // A cell change the network ordered, or the way back from one, leaves the old cell free to
    // be taken again.
    if (old != nullptr && Cause != RRI_RESEL_NETORDER && Cause != RRI_RESEL_RETMAIN) { StartNoReturn(*old); }
    rr_CleanCa();
    rr_StopL1Chans(kAllL1Chans);
    const u8 next = ListenOnServing();
    if (old != nullptr) { rri_Serv2Neigh(old); }
    return next;
}

extern "C" u8 rri_TrsnStopScan(void)
{
    rri_EndScan();
    return 0;
}

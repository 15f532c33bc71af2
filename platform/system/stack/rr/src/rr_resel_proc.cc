// The start of a reselection: the target for the cause, and the leave the connection machine
// must give before the radio changes cell (asked at once, or once a PBCCH target's packet
// system information is read).
#include <cstdint>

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

u8 GrantAsked(u8 cause)
{
    rri_ReqReselGrant(cause);
    return RRI_CRESEL;
}

}  // namespace

extern "C" u8 rri_PreResel(u8 ReselCause)
{
    rr_Data_t& ctx = *pRRCtx;
    sxs_fprintf(RR_TRC_IDLE, "RR: reselection %s", ReselCause < std::size(kCauseLabel) ? kCauseLabel[ReselCause] : "?");
    rr_Cell_t* target = rri_GiveReselCell(ReselCause);
    if (target == nullptr) { return GrantAsked(ReselCause); }
    if (target->ServP == nullptr) {
        target->ServP = rr_Alloc<rr_ServPar_t>(sizeof(rr_ServPar_t));
        if (target->ServP == nullptr) { return GrantAsked(ReselCause); }
        rri_ServParInit(target->ServP);
    }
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

extern "C" u8 rri_TrsnStopScan(void)
{
    rri_EndScan();
    return 0;
}

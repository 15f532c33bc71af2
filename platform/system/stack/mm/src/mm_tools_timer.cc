// MM's timers: stack timers whose identifiers carry the SIM served (bits 29 and 31), so that
// one MM task runs both SIMs' timers and the dispatch finds the SIM again on expiry.
#include "mm_tools.h"
#include "mm_trace.h"
#include "sxr_tim.h"

namespace {

struct TimerName { u32 Id; const char* Name; };
constexpr TimerName kCsTimers[] = {
    {MMC_T3210_EXP, "T3210"}, {MMC_T3211_EXP, "T3211"}, {MMC_T3212_EXP, "T3212"}, {MMC_T3213_EXP, "T3213"},
    {MMC_T3230_EXP, "T3230"}, {MMC_TWNKC_EXP, "TWNKC"}, {MMC_DETACH_EXP, "DETACH"},
};
constexpr const char* kGprsTimers[MMP_TIMER_NB] = {"T3302", "T3310", "T3311", "T3312", "T3314", "T3321", "T3330"};

const char* NameOf(u32 id)
{
    for (const TimerName& t : kCsTimers) {
        if (t.Id == id) { return t.Name; }
    }
    if (id >= MMP_TIMER_BASE && id < MMP_TIMER_BASE + MMP_TIMER_NB) { return kGprsTimers[id - MMP_TIMER_BASE]; }
    return "?";
}

u32 ForSim(u32 id) { return mm_TimerIdForSim(id, pMMCtx->SimId); }

}  // namespace

extern "C" void mm_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart)
{
    sxs_fprintf(MM_TRC_MMC, "MM: SIM%u start %s for %u ticks", static_cast<unsigned>(pMMCtx->SimId), NameOf(Id),
                static_cast<unsigned>(Period));
    sxs_StartTimer(Period, ForSim(Id), Data, ReStart, MM_MBX);
}

extern "C" BOOL mm_StopTimer(u32 Id, void* pdata) { return sxs_StopTimer(ForSim(Id), pdata, MM_MBX); }

extern "C" u32 mm_ExistTimer(u32 Id) { return sxs_ExistTimer(ForSim(Id)); }

extern "C" u32 mmp_HdleGPRSTimer(u8 Unit, u8 Value)
{
    switch (Unit) {
    case 0: return Value * 0x8000u;        // 2 s
    case 2: return Value * MMC_T3212_UNIT; // 6 minutes
    case 7: return 0;                      // deactivated
    default: return Value * 0xF0000u;      // 1 minute, also for the units TS 24.008 leaves open
    }
}

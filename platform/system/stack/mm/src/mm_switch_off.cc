// The time a switch-off gives the detaches of a SIM: the CS machine's IMSI detach and the GPRS
// machine's power-off detach run one after the other (each waits while the other one's
// procedure runs), and each has timers of its own longer than the device waits for the stop.
// Both take their bounds from one end tick, so that the stop is confirmed in time whatever the
// radio does. The IMSI detach goes first; while the GPRS machine is still attached it keeps half
// of the time for the power-off detach, so that a CS side that gets no channel does not leave the
// network holding the GPRS context (and its PDP contexts) of a module that is gone.
#include "hal_timers.h"
#include "mm_tools.h"
#include "mm_trace.h"

namespace {
// Ticks to the end; 0 once it has passed. Up-time wraps: the difference is read signed.
u32 Left()
{
    const auto left = static_cast<s32>(pMMCtx->SwitchOffEnd - hal_TimGetUpTime());
    return left > 0 ? static_cast<u32>(left) : 0;
}

constexpr u32 kGprsShare = MM_SWITCH_OFF_PERIOD / 2;

// The CS side's ticks to its end: the GPRS share is kept while that machine still has to detach.
u32 CsLeft()
{
    const u32 left = Left();
    const u32 kept = (pMMCtx->mmpCtx.Flags & MMP_FLAG_ATTACHED) != 0 ? kGprsShare : 0;
    return left > kept ? left - kept : 0;
}

u32 Bounded(u32 left, u32 Period)
{
    if (left == 0) { return 1; }
    return left < Period ? left : Period;
}
}  // namespace

extern "C" void mm_SwitchOffBegin(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.SwitchingOff) { return; }
    ctx.SwitchingOff = true;
    ctx.SwitchOffEnd = hal_TimGetUpTime() + MM_SWITCH_OFF_PERIOD;
    sxs_fprintf(MM_TRC_MMC, "MM: SIM%u switching off, detaches end within %u ticks",
                static_cast<unsigned>(ctx.SimId), static_cast<unsigned>(MM_SWITCH_OFF_PERIOD));
}

extern "C" void mm_SwitchOffClear(void) { pMMCtx->SwitchingOff = false; }

extern "C" u32 mm_SwitchOffBound(u32 Period)
{
    return pMMCtx->SwitchingOff ? Bounded(Left(), Period) : Period;
}

extern "C" bool mm_SwitchOffOver(void) { return pMMCtx->SwitchingOff && Left() == 0; }

extern "C" u32 mm_SwitchOffBoundCs(u32 Period)
{
    return pMMCtx->SwitchingOff ? Bounded(CsLeft(), Period) : Period;
}

extern "C" bool mm_SwitchOffOverCs(void) { return pMMCtx->SwitchingOff && CsLeft() == 0; }

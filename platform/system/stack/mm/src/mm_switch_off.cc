// The time a switch-off gives the detaches of a SIM: the CS machine's IMSI detach and the GPRS
// machine's power-off detach run one after the other (each waits while the other one's
// procedure runs), and each has timers of its own longer than the device waits for the stop.
// Both take their bounds from one end tick, so that the stop is confirmed in time whatever the
// radio does.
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
    if (!pMMCtx->SwitchingOff) { return Period; }
    const u32 left = Left();
    if (left == 0) { return 1; }
    return left < Period ? left : Period;
}

extern "C" bool mm_SwitchOffOver(void) { return pMMCtx->SwitchingOff && Left() == 0; }

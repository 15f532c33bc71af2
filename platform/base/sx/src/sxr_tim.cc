// The timer lists: insertion by due time into a delta list, and the advance of a time base that
// delivers what expired. Base 0's deltas count from the moment the OS timer was armed for the
// head (hal_TimGetElapsedTime); each re-arm moves that moment forward by the elapsed time.
#include <algorithm>
#include <iterator>

#include "hal_critical_section.h"
#include "hal_timers.h"
#include "sx_kernel.h"
#include "sxr_sbx.h"
#include "sxr_tim_internal.h"

sxr_TEnv_t sxr_TEnv;
TimerCtx_t sxr_TCtx[SXR_NB_TIME_BASE];

namespace sx {
namespace {

void Deliver(const Timer_t& timer, const TimerCtx_t& base)
{
    u32 ctx[SXR_TIMER_CTX_SIZE];
    std::copy(std::begin(timer.Ctx), std::end(timer.Ctx), ctx);
    if ((timer.Id & SXR_MBX_TIMER) != 0) {
        u32 event[SXR_EVT_MBX_SIZE] = {ctx[0], ctx[1], ctx[2], 0};
        sxr_Send(event, static_cast<u8>(timer.Id & 0xFF), SXR_SEND_EVT);
    } else if ((timer.Id & SXR_FUNCTION_TIMER) != 0) {
        auto* function = reinterpret_cast<void (*)(void*)>(static_cast<uintptr_t>(ctx[1]));
        function(reinterpret_cast<void*>(static_cast<uintptr_t>(ctx[0])));
    } else {
        base.TimerDelivery(ctx);
    }
}

// Delivers the expired run that starts at `first`, in list order, leaving the critical section
// (`saved`) around each delivery so that it may start and stop timers. Returns the state to
// restore.
u32 DeliverExpired(TimerCtx_t& base, u16 first, u32 saved)
{
    base.IdxExpired = first;
    while (base.IdxExpired != SXR_NO_TIMER) {
        const u16 index = base.IdxExpired;
        const Timer_t timer = TimerAt(index);
        hal_SysExitCriticalSection(saved);
        if (timer.Ctx[0] != SXR_CANCELLED_TIMER) { Deliver(timer, base); }
        saved = hal_SysEnterCriticalSection();
        base.IdxExpired = TimerAt(index).IdxNext;
        ReleaseTimer(base, index);
    }
    return saved;
}

}  // namespace

void CheckTimeBase(u32 i2d)
{
    if (i2d >= SXR_NB_TIME_BASE) { SX_FATAL("Bad time base %u", i2d); }
}

u32 ElapsedSinceArmed(u8 i2d)
{
    return i2d == SXR_REGULAR_TIMER ? hal_TimGetElapsedTime() : 0;
}

void ReleaseTimer(TimerCtx_t& base, u16 index)
{
    TimerAt(index).IdxNext = sxr_TEnv.IdxFree;
    sxr_TEnv.IdxFree = index;
    --base.NbTimer;
}

}  // namespace sx

using namespace sx;

namespace {
// The OS timer's expiry: the regular time base's due timers.
void OsTick() { sxr_Tampax(0, 0); }
}

extern "C" void sxr_InitTimer(void (*TimerDelivery)(u32*), void (*SetCntValue)(u32), u32 (*GetCntValue)(void), u8 I2d)
{
    CheckTimeBase(I2d);
    if (TimerDelivery == nullptr) { SX_FATAL("Time base %u without a delivery function", I2d); }
    CriticalSection cs;
    const bool firstCall = std::none_of(std::begin(sxr_TCtx), std::end(sxr_TCtx),
                                        [](const TimerCtx_t& b) { return b.TimerDelivery != nullptr; });
    if (firstCall) {
        for (u16 i = 0; i < SXR_NB_MAX_TIMER_ENVELOPPE; ++i) {
            TimerAt(i) = Timer_t{};
            TimerAt(i).IdxNext = i + 1 == SXR_NB_MAX_TIMER_ENVELOPPE ? SXR_NO_TIMER : static_cast<u16>(i + 1);
        }
        sxr_TEnv.IdxFree = 0;
    }
    sxr_TCtx[I2d] = TimerCtx_t{.TimerDelivery = TimerDelivery, .SetCntValue = SetCntValue,
                               .GetCntValue = GetCntValue, .IdxFirst = SXR_NO_TIMER,
                               .IdxExpired = SXR_NO_TIMER, .NbTimer = 0};
    if (I2d == SXR_REGULAR_TIMER) { hal_TimSetOsTickHandler(OsTick); }
}

extern "C" void sxr_SetTimer(u32 PeriodParam, u32* Ctx, u16 Id, u8 I2d)
{
    CheckTimeBase(I2d);
    if (PeriodParam < 1) { SX_FATAL("Timer 0x%x with a period of 0", Id); }
    TimerCtx_t& base = sxr_TCtx[I2d];
    if (!IsCreated(base)) { SX_FATAL("Timer 0x%x on time base %u, which is not created", Id, I2d); }
    CriticalSection cs;
    if (sxr_TEnv.IdxFree == SXR_NO_TIMER) {
        sxr_CheckTimer();
        SX_FATAL("No timer left");
    }
    const u16 index = sxr_TEnv.IdxFree;
    Timer_t& timer = TimerAt(index);
    sxr_TEnv.IdxFree = timer.IdxNext;
    std::copy(Ctx, Ctx + SXR_TIMER_CTX_SIZE, timer.Ctx);
    timer.Id = Id;
    ++base.NbTimer;
    if (base.IdxFirst == SXR_NO_TIMER) {
        timer.PeriodToNext = PeriodParam;
        timer.IdxNext = SXR_NO_TIMER;
        base.IdxFirst = index;
        if (I2d == SXR_REGULAR_TIMER) { hal_TimSetExpirationTime(PeriodParam); }
        return;
    }
    // In front of the first timer due at the same time or later: of two timers due together,
    // the one started later is delivered first.
    const u32 due = PeriodParam + ElapsedSinceArmed(I2d);
    u16* link = &base.IdxFirst;
    u32 before = 0;
    while (*link != SXR_NO_TIMER && before + TimerAt(*link).PeriodToNext < due) {
        before += TimerAt(*link).PeriodToNext;
        link = &TimerAt(*link).IdxNext;
    }
    timer.PeriodToNext = due - before;
    timer.IdxNext = *link;
    if (*link != SXR_NO_TIMER) { TimerAt(*link).PeriodToNext -= timer.PeriodToNext; }
    const bool newHead = link == &base.IdxFirst;
    *link = index;
    if (newHead && I2d == SXR_REGULAR_TIMER) { hal_TimChangeExpirationTime(0, PeriodParam); }
}

extern "C" void sxr_Tampax(u32 Period, u32 I2d)
{
    CheckTimeBase(I2d);
    u32 saved = hal_SysEnterCriticalSection();
    TimerCtx_t& base = sxr_TCtx[I2d];
    if (!IsCreated(base) || base.IdxFirst == SXR_NO_TIMER) {
        hal_SysExitCriticalSection(saved);
        return;
    }
    const bool ticks = I2d == SXR_REGULAR_TIMER;
    const u32 elapsed = ticks ? hal_TimGetElapsedTime() : Period;
    Timer_t& head = TimerAt(base.IdxFirst);
    if (elapsed < head.PeriodToNext) {
        head.PeriodToNext -= elapsed;
        if (ticks) { hal_TimChangeExpirationTime(elapsed, head.PeriodToNext); }
        hal_SysExitCriticalSection(saved);
        return;
    }
    const u16 firstExpired = base.IdxFirst;
    u16 lastExpired = SXR_NO_TIMER;
    u32 dueAt = 0;
    for (u16 i = firstExpired; i != SXR_NO_TIMER && dueAt + TimerAt(i).PeriodToNext <= elapsed; i = TimerAt(i).IdxNext) {
        dueAt += TimerAt(i).PeriodToNext;
        if (!ticks && dueAt < elapsed) { SX_ERROR("Frame timer 0x%x delivered %u frames late", TimerAt(i).Id, elapsed - dueAt); }
        lastExpired = i;
    }
    const u16 firstPending = TimerAt(lastExpired).IdxNext;
    TimerAt(lastExpired).IdxNext = SXR_NO_TIMER;
    base.IdxFirst = firstPending;
    if (firstPending != SXR_NO_TIMER) {
        TimerAt(firstPending).PeriodToNext -= elapsed - dueAt;
        if (ticks) { hal_TimChangeExpirationTime(elapsed, TimerAt(firstPending).PeriodToNext); }
    }
    saved = DeliverExpired(base, firstExpired, saved);
    hal_SysExitCriticalSection(saved);
}

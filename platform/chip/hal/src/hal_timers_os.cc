// The up-time counter, busy waits and the OS timer that the kernel arms one-shot for its next
// expiry.
#include "hal_timers.h"

#include <algorithm>

#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_neighbours.h"
#include "hal_sys.h"
#include "sys_irq.h"
#include "timer.h"

namespace {
HAL_TIM_TICK_IRQ_HANDLER_T g_halTickRegistry = nullptr;
HAL_TIM_TICK_IRQ_HANDLER_T g_halOsTickHandler = nullptr;   // the kernel's
UINT32 g_halTickStartTick = 0;   // up-time at which the current one-shot was loaded
constexpr UINT16 kTickOpenProfileCode = 262;
}

extern "C" UINT32 hal_TimGetUpTime(void)
{
    return hwp_timer->upTime;
}

// Unsigned difference: the 32-bit wrap of the up-time (about every 72 hours) is harmless.
extern "C" void hal_TimDelay(UINT32 delay)
{
    const UINT32 start = hwp_timer->upTime;
    while (static_cast<UINT32>(hwp_timer->upTime - start) < delay) {}
}

extern "C" void hal_SysWaitMicrosecond(UINT32 us)
{
    const UINT32 rounds = static_cast<UINT32>(static_cast<UINT64>(us) * (g_halSysSystemFreq / 1000000) / 5);
    for (UINT32 i = 0; i < rounds; ++i) { __asm__ volatile(""); }   // a round the compiler keeps
}

extern "C" void hal_TimTickOpen(void)
{
    hal_DbgPxtsProfileFunctionEnter(HAL_DBG_PXTS_HAL, kTickOpenProfileCode);
    g_halTickRegistry = hal_TickIrqHandler;
    g_halTickStartTick = 0;
    hwp_timer->irqMaskSet = TIMER_IRQ_OS;
    // The expiry reaches the processor only through the timers' line of the interrupt controller.
    hwp_sysIrq->maskSet = 1u << SYS_IRQ_LINE_OS_TIMER;
    hal_DbgPxtsProfileFunctionExit(HAL_DBG_PXTS_HAL, kTickOpenProfileCode);
}

extern "C" void hal_TimTickStart(UINT32 ticks)
{
    hwp_timer->osTimerCtrl = OS_TIMER_START | (ticks & OS_TIMER_MAX_COUNT);
}

// The countdown holds 24 bits (about 1024 s), so longer periods are clamped; the kernel re-arms
// from the elapsed time when the early expiry comes.
extern "C" void hal_TimSetExpirationTime(UINT32 nextPeriod)
{
    CriticalSection cs;   // start tick and countdown change together, as the tick IRQ sees them
    g_halTickStartTick = hwp_timer->upTime;
    hwp_timer->osTimerCtrl = OS_TIMER_START | std::min(nextPeriod, OS_TIMER_MAX_COUNT);
}

extern "C" void hal_TimChangeExpirationTime(UINT32 delta, UINT32 nextPeriod)
{
    CriticalSection cs;
    g_halTickStartTick += delta;
    hwp_timer->osTimerCtrl = OS_TIMER_START | std::min(nextPeriod, OS_TIMER_MAX_COUNT);
}

extern "C" UINT32 hal_TimGetElapsedTime(void)
{
    CriticalSection cs;
    return hwp_timer->upTime - g_halTickStartTick;
}

extern "C" UINT32 hal_TimTickGetVal(void)
{
    return hwp_timer->osTimerValue;
}

extern "C" void hal_TimTickIrqSetMask(BOOL enable)
{
    if (enable) { hwp_timer->irqMaskSet = TIMER_IRQ_OS; }
    else { hwp_timer->irqMaskClr = TIMER_IRQ_OS; }
}

extern "C" void hal_TimTickIrqHandler(UINT8)
{
    hwp_timer->irqClr = TIMER_IRQ_OS;
    if (g_halTickRegistry != nullptr) { g_halTickRegistry(); }
}

extern "C" void hal_TickIrqHandler(void)
{
    hwp_timer->osTimerCtrl = 0;
    if (g_halOsTickHandler != nullptr) { g_halOsTickHandler(); }
}

extern "C" void hal_TimSetOsTickHandler(HAL_TIM_TICK_IRQ_HANDLER_T handler)
{
    g_halOsTickHandler = handler;
}

extern "C" void hal_TimTimersIrqHandler(UINT8)
{
    hwp_timer->irqClr = hwp_timer->irqCause & TIMER_IRQ_OTHERS;
}

// The processor's sleep from the idle task: deep sleep, where the fast clocks, the transceiver and
// the power die's regulators go down while the LPS keeps the frame count, or a halt until the next
// interrupt (light sleep) when the LPS cannot take over or a fast clock is in use.
#include <initializer_list>

#include "hal_ana_gpadc.h"
#include "hal_aud.h"
#include "hal_clk.h"
#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_lps.h"
#include "hal_os_port.h"
#include "hal_rfspi.h"
#include "hal_sim.h"
#include "hal_timers.h"
#include "sys_irq.h"
#include "tcu.h"
#include "timer.h"

namespace {
const HAL_LPS_SLEEP_HOOKS_T* g_sleepHooks = nullptr;
constexpr UINT8 kXcvDeepSleep = 2;
constexpr UINT32 kPuPowerDown = 0xF00;
constexpr UINT32 kPuPowerDownAndWake = 0xF01;
constexpr UINT16 kDeepSleepWindow = 0x3702;
constexpr UINT16 kLightSleepWindow = 0x3703;
constexpr UINT16 kXcvWakeUpWindow = 0x3704;
constexpr UINT32 kLpsLine = 1u << SYS_IRQ_LINE_LPS;
constexpr UINT32 kDebugUartLine = 1u << SYS_IRQ_LINE_DEBUG_UART;
constexpr UINT32 kSleepOsTimerBound = 0x8000;   // 2 s
bool g_osTimerMaskedForSleep = false;

// With no frames to end it, a deep sleep lasts until the OS timer expires: at most 2 s from now,
// sooner when the kernel's next timer is due sooner.
void BoundOsTimer()
{
    const UINT32 left = hal_TimTickGetVal();
    if (left == 0 || left > kSleepOsTimerBound) { hal_TimTickStart(kSleepOsTimerBound); }
}

void OsTimerBeforeSleep()
{
    if (g_halLpsCtx.lpsOsCallback != nullptr) { g_halLpsCtx.lpsOsCallback(0); }
    else { BoundOsTimer(); }
}

void OsTimerAfterSleep()
{
    if (g_halLpsCtx.lpsOsCallback != nullptr) { g_halLpsCtx.lpsOsCallback(1); }
    else { hal_TickIrqHandler(); }
}

// A fast clock in use forbids the deep sleep.
bool FastClockInUse()
{
    for (UINT32 name : {HAL_FourCC("APLL"), HAL_FourCC("XTAL")}) {
        struct clk* c = hal_ClkGet(name);
        if (c != nullptr && hal_ClkIsEnabled(c)) { return true; }
    }
    return false;
}

void Halt()
{
    hwp_sysIrq->cpuSleep = 1;
    (void)hwp_sysIrq->cpuSleep;
}

// Halts with only the LPS line as a wake source until one of `causes` is set.
void HaltUntilCause(UINT32 causes)
{
    hwp_sysIrq->wakeupMask = kLpsLine;
    while (!(hwp_tcu->lpsCause & causes)) { Halt(); }
}

void hal_lpsPuFsmRun(BOOL die)
{
    const UINT32 puCtrl = g_halLpsCtx.lpsPuCtrl;
    hwp_tcu->lpsCause = LPS_CAUSE_ALL;
    const UINT32 savedState = hwp_tcu->lpsPuState;
    hwp_tcu->lpsPuState = LPS_PU_STATE_SLEEP;
    const UINT32 savedWakeMask = hwp_sysIrq->wakeupMask;
    const UINT32 wakeMask = die ? 0u : hwp_sysIrq->maskSet | kDebugUartLine | kLpsLine;
    // The simulated chip keeps its system clock and PLL: no switch to the 32 kHz source here.
    hwp_tcu->lpsPuCtrl = puCtrl | (die ? kPuPowerDown : kPuPowerDownAndWake);
    hwp_sysIrq->wakeupMask = wakeMask;
    Halt();
    // Woken: the LPS runs the power-up; only its line may end the halts until it is done.
    do { hwp_tcu->lpsPuState = LPS_PU_STATE_WAKE; } while (hwp_tcu->lpsPuState != LPS_PU_STATE_WAKE);
    HaltUntilCause(LPS_CAUSE_PU_STARTED);
    hwp_tcu->lpsPuState = LPS_PU_STATE_RUN;
    hwp_tcu->lpsPuCtrl = puCtrl | kPuPowerDownAndWake;
    hwp_tcu->lpsCause = LPS_CAUSE_PU_STARTED;
    hwp_tcu->lpsPuCtrl = puCtrl | LPS_PU_RUN | kPuPowerDownAndWake;
    HaltUntilCause(LPS_CAUSE_PU_DONE);
    hwp_tcu->lpsCause = LPS_CAUSE_PU_DONE;
    if (!(savedState & (1u << 4))) { hwp_tcu->lpsCause = 1u << 4; }
    hwp_tcu->lpsPuState = savedState;
    hwp_tcu->lpsPuCtrl = puCtrl;
    hwp_sysIrq->wakeupMask = savedWakeMask;
}

void DeepSleep()
{
    OsTimerBeforeSleep();
    hal_AnaGpadcSleep();
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kDeepSleepWindow);
    hal_OsSchedLock();
    (void)hal_LpsDeepSleep(FALSE);
    hal_OsSchedUnlock();
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kDeepSleepWindow);
    hal_AnaGpadcWakeUp();
}

}  // namespace

extern "C" void hal_RegisterLpsSleepHooks(const HAL_LPS_SLEEP_HOOKS_T* hooks) { g_sleepHooks = hooks; }

extern "C" UINT32 hal_LpsDeepSleep(BOOL die)
{
    const HAL_LPS_SLEEP_HOOKS_T& h = *g_sleepHooks;
    hal_AudDeepPowerDown();
    hal_RfspiFlushFifo();
    h.xcvSleep(kXcvDeepSleep);
    h.enterDeepSleepStep1();
    h.enterDeepSleepStep2();
    hal_lpsPuFsmRun(die);
    h.exitDeepSleepStep1();
    h.exitDeepSleepStep2();
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kXcvWakeUpWindow);
    h.xcvWakeUp();
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kXcvWakeUpWindow);
    return hwp_tcu->lpsCause;
}

extern "C" void hal_LpsLightSleep(void)
{
    hwp_sysIrq->wakeupMask = hwp_sysIrq->maskSet | kDebugUartLine;
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, kLightSleepWindow);
    Halt();
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, kLightSleepWindow);
}

extern "C" void hal_LpsSleep(void)
{
    g_halLpsSleptBefore = TRUE;
    if (g_halLpsForceNoSleep != 0) { return; }
    bool slept = false;
    {
        CriticalSection cs;
        hal_SimCheckClockStatus();
        // Without the drivers that power the radio down the deep sleep is never taken.
        if (g_sleepHooks != nullptr && !FastClockInUse() && hal_LpsReady()) {
            DeepSleep();
            slept = true;
        } else {
            hal_LpsLightSleep();
        }
    }
    if (!slept) { return; }
    if (g_halLpsCtx.lpsCallback != nullptr) { g_halLpsCtx.lpsCallback(); }
    OsTimerAfterSleep();
}

// While the LPS counts the frames, the kernel's timers that fall due in the sleep wait for its
// wake-up rather than waking the processor on their own: the OS timer's interrupt is masked over
// the sleep, and a timer that expired meanwhile is served at the wake-up.
extern "C" void hal_LpsTickIrqHandler(UINT8 afterSleep)
{
    const bool lpsDrivesFrame = (hwp_tcu->ctrl & TCU_CTRL_LPS_DRIVES) != 0;
    if (afterSleep == 0) {
        if (lpsDrivesFrame) {
            hal_TimTickIrqSetMask(FALSE);
            g_osTimerMaskedForSleep = true;
        } else {
            BoundOsTimer();
        }
        return;
    }
    if (!g_osTimerMaskedForSleep) {
        hal_TickIrqHandler();
        return;
    }
    CriticalSection cs;   // as the timer's own interrupt would run it
    g_osTimerMaskedForSleep = false;
    const bool expired = hal_TimTickGetVal() == 0;
    if (expired) { hwp_timer->irqClr = TIMER_IRQ_OS; }   // served here, not once more by the line
    hal_TimTickIrqSetMask(TRUE);
    if (expired) { hal_TickIrqHandler(); }
}

extern "C" void hal_LpsForceOsTimAlignEnable(BOOL enable)
{
    hal_LpsTickIrqSetHandler(enable ? hal_LpsTickIrqHandler : nullptr);
}

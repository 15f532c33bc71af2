// The OS timer and up-time counter (16384 Hz ticks), the watchdog, and short busy waits.
#pragma once

#include "cs_types.h"
#include "hx41_map.h"

#ifdef __cplusplus
extern "C" {
#endif

// Ticks of 1/16384 s per second; the kernel's timer unit.
#define HAL_TICK1S 16384

typedef void (*HAL_TIM_TICK_IRQ_HANDLER_T)(void);

// The processor's registers as the boot ROM saves them when the watchdog fires (order zero, at,
// v0, v1, a0-a3, t0-t7, s0-s7, t8, t9, k0, k1, gp, sp, fp, ra, sr, lo, hi, bad, cause, pc).
typedef struct { UINT32 regs[38]; } HAL_DBG_ERROR_CTX_T;
#define HAL_DBG_ERROR_CTX_SP 29
#define HAL_DBG_ERROR_CTX_PC 37
typedef struct {
    UINT32 validityMarker;    // HAL_WATCHDOG_CTX_VALID or HAL_WATCHDOG_CTX_INVALID
    HAL_DBG_ERROR_CTX_T errorContext;
} HAL_DBG_WATCHDOG_CTX_T;
#define HAL_WATCHDOG_CTX_VALID   0xC001C001u
#define HAL_WATCHDOG_CTX_INVALID 0xDEADBEEFu
// In the PSRAM backup region, which a watchdog reset keeps.
#define g_halWatchdogCtx (*reinterpret_cast<HAL_DBG_WATCHDOG_CTX_T*>(static_cast<uintptr_t>(HX_HAL_WATCHDOG_CTX_ADDR)))

// Time base; usable before the HAL is open.
UINT32 hal_TimGetUpTime(void);
void hal_TimDelay(UINT32 delay);            // busy wait of `delay` ticks; safe across the wrap
void hal_SysWaitMicrosecond(UINT32 us);

// OS timer: one one-shot countdown, armed for the kernel's next expiry.
void hal_TimTickOpen(void);
void hal_TimTickStart(UINT32 ticks);
void hal_TimSetExpirationTime(UINT32 nextPeriod);
void hal_TimChangeExpirationTime(UINT32 delta, UINT32 nextPeriod);
UINT32 hal_TimGetElapsedTime(void);
UINT32 hal_TimTickGetVal(void);
void hal_TimTickIrqSetMask(BOOL enable);
void hal_TimTickIrqHandler(UINT8 interruptId);
void hal_TickIrqHandler(void);
// The operating system's handler of the OS timer's expiry, which the kernel registers.
void hal_TimSetOsTickHandler(HAL_TIM_TICK_IRQ_HANDLER_T handler);
void hal_TimTimersIrqHandler(UINT8 interruptId);

// Watchdog; delays are in 16384 Hz ticks.
void hal_TimWatchDogOpen(UINT32 delay);
void hal_TimWatchDogSetPeriod(UINT32 delay);
UINT32 hal_TimWatchDogKeepAlive(void);      // 0 when the watchdog was not running
void hal_TimWatchDogClose(void);
void hal_TimeWdRecover(void);

#ifdef __cplusplus
}
#endif

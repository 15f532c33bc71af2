// System control: restart and shutdown, reset cause, chip identity, BCPU start, the VoC and
// baseband clocks, clock outputs, the memory-clock switch, idle work, cache and overlays.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_SYS_RESET_CAUSE_NORMAL = 0,
    HAL_SYS_RESET_CAUSE_WATCHDOG = 1,
    HAL_SYS_RESET_CAUSE_RESTART = 2,
    HAL_SYS_RESET_CAUSE_HOST_DEBUG = 3,
    HAL_SYS_RESET_CAUSE_ALARM = 4,
} HAL_SYS_RESET_CAUSE_T;

typedef enum {
    HAL_SYS_CHIP_PROD_ID,
    HAL_SYS_CHIP_BOND_ID,
    HAL_SYS_CHIP_METAL_ID,
    HAL_SYS_CHIP_SUB_ID,
    HAL_SYS_CHIP_ID_WHOLE,
} HAL_SYS_CHIP_ID_T;

// Clock rates in Hz: the 14 rates of the PLL divider (index 0 = 26 MHz ... 13 = 312 MHz).
typedef UINT32 HAL_SYS_FREQ_T;
typedef HAL_SYS_FREQ_T HAL_SYS_VOC_FREQ_T;
#define HAL_SYS_FREQ_32K   32768
#define HAL_SYS_FREQ_26M   26000000
#define HAL_SYS_FREQ_39M   39000000
#define HAL_SYS_FREQ_52M   52000000
#define HAL_SYS_FREQ_78M   78000000
#define HAL_SYS_FREQ_89M   89142857
#define HAL_SYS_FREQ_104M  104000000
#define HAL_SYS_FREQ_113M  113454545
#define HAL_SYS_FREQ_125M  124800000
#define HAL_SYS_FREQ_139M  138666667
#define HAL_SYS_FREQ_156M  156000000
#define HAL_SYS_FREQ_178M  178285714
#define HAL_SYS_FREQ_208M  208000000
#define HAL_SYS_FREQ_250M  249600000
#define HAL_SYS_FREQ_312M  312000000

typedef struct {
    BOOL ddrIsHighFreq;       // memory clock at 156 MHz (the big trace buffer may live in PSRAM)
    UINT8 activeSimCount;     // reported by the modem framework
    UINT32 tcuWrapValue;      // reported by the physical layer each frame
} HAL_SYS_CONDITION_T;

extern HAL_SYS_CONDITION_T g_halSysCondition;
extern BOOL g_halSysBootFromShutdown;
extern void (*g_halBootBeforeMonCallback)(void);
// The USB port a restart holds in reset (hal_UsbReset), set by the USB driver while it is open:
// with none open there is nothing for a PC to see.
extern void (*g_halSysUsbReset)(BOOL reset);
extern BOOL g_halUsbHostEnable;
extern UINT32 g_halSysSystemFreq;

#define HAL_SYS_SHUTDOWN_FLAG_VALUE 0xA1B2C3FEu

// Reset, restart and shutdown.
void hal_SysSoftReset(void) __attribute__((noreturn));
void hal_SysSoftResetNoFlash(void) __attribute__((noreturn));
void hal_SysRestart(void) __attribute__((noreturn));
void hal_BootEnterMonitor(void) __attribute__((noreturn));
void hal_SysShutdown(void) __attribute__((noreturn));
void hal_SysShutdownBottom(void) __attribute__((noreturn));
HAL_SYS_RESET_CAUSE_T hal_SysGetResetCause(void);

// Identity.
UINT32 hal_SysGetMetalId(void);
UINT32 hal_SysGetChipId(HAL_SYS_CHIP_ID_T part);
UINT8 hal_SysGetThermal_cal(void);

// BCPU start.
void hal_SysStartBcpu(VOID* bcpuMain, VOID* stackStartAddr);

// Clocks.
void hal_SysSetupSystemClock(UINT32 freq);
HAL_SYS_FREQ_T hal_SysGetFreq(void);
void hal_SysClkInit(void);
HAL_SYS_VOC_FREQ_T hal_SysSetVocClock(HAL_SYS_VOC_FREQ_T freq);
void hal_SysSetBBClock(UINT32 freq);
void hal_Sys32kClkOut(BOOL enable);
void hal_SysAuxClkOut(BOOL enable);
BOOL hal_SysDdrIsHighFreq(void);
BOOL hal_SysRequestDdrHighFreq(BOOL high);
void hal_SysSetActiveSimCount(UINT8 count);
void hal_SysSetTcuWrapValue(UINT32 value);

// Idle and host.
BOOL hal_SysProcessIdle(void);
void hal_SysProcessHostMonitor(void);
void hal_SysUsbHostEnable(BOOL enable);
// The USB host monitor off and not running, as at each start; hal_Open calls it. A restart the
// monitor itself ordered (a tool's restart command) never came back from its run, and a restart
// of the host build keeps the previous start's globals.
void hal_SysHostMonitorReset(void);
// Forgets that the previous start came up from a shutdown, as at each start; hal_Open calls it
// (the flag in memory that survives the reset tells this start's own).
void hal_SysResetState(void);
void hal_SysInvalidateCache(VOID* addr, UINT32 len);

// Data cache.
void hal_DcacheFlushAll(BOOL invalid);
void hal_DcacheFlushAddrRange(UINT32 start, UINT32 end, BOOL invalid);
void _hal_DcacheFlushLine(UINT32 index, BOOL invalid);
void hal_GdbFlushCache(void);
void hal_GdbFlushCacheData(void);
void hal_GdbInvalidICache(void);
void hal_GdbInvalidCacheData(void);
UINT32 hal_GdbDisableDebugIrq(void);

#ifdef __cplusplus
}
#endif

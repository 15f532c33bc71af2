// Debug aids: the fatal path's soft abort, stopping the BCPU, the page spy's watch windows, a
// trace with string-argument flags, and the physical layer's ring of debug lines.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The kernel's soft-abort hook: marks the fatal state for the profiler and a logic analyser.
void hal_SoftAbort(void);
// Stops the BCPU in its debug handler.
void hal_DbgTriggerBcpuDebugIrq(void);
// Debug signals: nothing to set up on this chip.
void hal_DbgSignalSpyCfg(void);
// A kernel trace whose arguments marked in `tsmap` (bit 0 = argument 1 ... bit 5 = argument 6)
// are strings sent inline.
void hal_DbgTrace(UINT32 level, UINT32 tsmap, const CHAR* fmt, ...);

typedef enum {
    HAL_DBG_PAGE_UD0 = 0, HAL_DBG_PAGE_IRQ_STACKWATCH = 1, HAL_DBG_PAGE_CODEWATCH = 2,
    HAL_DBG_PAGE_INT_CODEWATCH = 3, HAL_DBG_PAGE_QTY = 16,
} HAL_DBG_PAGE_NUM_T;
typedef enum {
    HAL_DBG_PAGE_NO_TRIGGER = 0, HAL_DBG_PAGE_READ_TRIGGER = 1, HAL_DBG_PAGE_WRITE_TRIGGER = 2,
    HAL_DBG_PAGE_READWRITE_TRIGGER = 3,
} HAL_DBG_PAGE_SPY_MODE_T;
// Sets page `pageNum`'s window [startAddr, endAddr] and the kind of access it traps.
void hal_DbgPageProtectSetup(UINT32 pageNum, HAL_DBG_PAGE_SPY_MODE_T mode, UINT32 startAddr, UINT32 endAddr);
// Arms the page; a page number of 16 or more asserts.
void hal_DbgPageProtectEnable(UINT32 pageNum);

#define HAL_DBGPALTRC_LINE_QTY 64
typedef struct {
    UINT32 id;
    UINT32 arg0, arg1, arg2, arg3, arg4, arg5;
} HAL_DBGPALTRC_LINE_T;
typedef struct {
    HAL_DBGPALTRC_LINE_T Line[HAL_DBGPALTRC_LINE_QTY];
    UINT8 wrPtr;            // next line to write
} HAL_PALDBGTRC_T;
extern HAL_PALDBGTRC_T g_halDbgPalTrc;

// Writes one line of the ring, the oldest once it is full.
void hal_DbgPalFillTrace(UINT32 trcId, UINT32 arg0, UINT32 arg1, UINT32 arg2, UINT32 arg3, UINT32 arg4, UINT32 arg5);
// The ring stays in memory for the host tools to read: this only records that a flush was asked.
void hal_DbgPalFlushTrace(void);
BOOL hal_DbgPalTraceFlushed(void);

#ifdef __cplusplus
}
#endif

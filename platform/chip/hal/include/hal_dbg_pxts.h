// Profiling trace (PXTS): 32-bit time-stamped codes written into a RAM ring that the host tools
// read. Word: (up-time & 0xFFFF) << 16 | code.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_DBG_PXTS_BOOT = 1, HAL_DBG_PXTS_HAL = 2, HAL_DBG_PXTS_SX = 3, HAL_DBG_PXTS_PAL = 4,
    HAL_DBG_PXTS_EDRV = 5, HAL_DBG_PXTS_SVC = 6, HAL_DBG_PXTS_STACK = 7, HAL_DBG_PXTS_CSW = 8,
    HAL_DBG_PXTS_MMI = 9, HAL_DBG_PXTS_BB_IRQ = 12, HAL_DBG_PXTS_SPAL = 13,
    HAL_DBG_PXTS_SPP = 14, HAL_DBG_PXTS_SPC = 15,
} HAL_DBG_PXTS_LEVEL_T;

typedef struct {
    UINT32 config;             // 0 recording, non-zero stopped
    UINT32* startAddr;
    UINT32 size;               // bytes
    UINT32* writePointer;
    UINT32* readPointer;
    UINT32 remainingSize;      // bytes written so far
    UINT32 status;
    void* mallocRamBuffer;
    void* freeRamBuffer;
} HAL_PROFILE_CONTROL_T;

#define HAL_DBG_PXTS_BUFFER_SIZE 0xC000u


void hal_DbgPxtsOpen(void);
void hal_DbgPxtsSetEnabled(BOOL enabled);
void hal_DbgPxtsSendCode(HAL_DBG_PXTS_LEVEL_T level, UINT16 code);
void hal_DbgPxtsProfileFunctionEnter(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfileFunctionExit(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfilePulse(HAL_DBG_PXTS_LEVEL_T level, UINT16 code);
void hal_DbgPxtsProfileTask(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfileJobEnter(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsProfileJobExit(HAL_DBG_PXTS_LEVEL_T level, UINT16 id);
void hal_DbgPxtsSendTrigger(HAL_DBG_PXTS_LEVEL_T level);
// Records a complete word (the interrupt dispatcher stamps its own).
void hal_DbgPxtsRecordWord(UINT32 word);
BOOL hal_DbgPxtsIsRecording(void);

#ifdef __cplusplus
}

// The profiling control is a member of the HAL's map record (hal_map_access.h), where the host
// tools find it; this names that one copy.
extern HAL_PROFILE_CONTROL_T& g_halProfileControl;
#endif

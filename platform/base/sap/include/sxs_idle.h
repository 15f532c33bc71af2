// The idle task's hooks: one file-system hook and up to five debug hooks, which the idle task
// runs on every pass.
#pragma once

#include "cs_types.h"

#define SXS_NB_DEBUG_IDLE_HOOK 5

extern "C" {

typedef struct {
    void (*func)(void);   // NULL: a free slot
    BOOL enable;          // runs on every pass; otherwise only while g_sxsDebugIdleHookEnable is set
} SXS_DEBUG_IDLE_HOOK_ELEM;

extern SXS_DEBUG_IDLE_HOOK_ELEM g_sxsDebugIdleHookElem[SXS_NB_DEBUG_IDLE_HOOK];
extern BOOL g_sxsDebugIdleHookEnable;
extern void (*g_sxsFsIdleHookFuncPtr)(void);
// Set when the application feeds the watchdog itself (the SDK's WatchDog_Open): the idle task
// stops feeding it.
extern BOOL watchdogDoNotFeedInIdle;

// Takes the first free slot; FALSE when all five are taken (or func is NULL).
BOOL sxs_RegisterDebugIdleHookElem(void (*func)(void), BOOL enable);
BOOL sxs_RegisterDebugIdleHookFunc(void (*func)(void));
void sxs_DebugIdleHook(void);
void sxs_FsIdleHook(void);
// The physical layer's sleep, which the image hands the idle task (pal_Sleep). Without one the
// idle task only halts the processor until the next interrupt. NULL forgets it.
void sxs_RegisterIdleSleep(void (*sleep)(void));

}

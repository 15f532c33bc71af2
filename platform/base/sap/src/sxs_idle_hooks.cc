// The idle task's hooks.
#include "hal_critical_section.h"
#include "sxs_idle.h"

// Holds the hooks in globals that other code fills and the idle task reads on its passes. Debug
// hooks share a fixed table whose slots no function here frees again; the file-system hook is a
// single pointer.
SXS_DEBUG_IDLE_HOOK_ELEM g_sxsDebugIdleHookElem[SXS_NB_DEBUG_IDLE_HOOK];
BOOL g_sxsDebugIdleHookEnable;
void (*g_sxsFsIdleHookFuncPtr)(void);
BOOL watchdogDoNotFeedInIdle;

extern "C" BOOL sxs_RegisterDebugIdleHookElem(void (*func)(void), BOOL enable)
{
    if (func == nullptr) { return FALSE; }
    CriticalSection cs;   // drivers register from their own tasks
    for (SXS_DEBUG_IDLE_HOOK_ELEM& hook : g_sxsDebugIdleHookElem) {
        // Duplicates are not looked for: a function registered twice takes two slots and runs
        // twice in a pass.
        if (hook.func == nullptr) {
            hook = SXS_DEBUG_IDLE_HOOK_ELEM{.func = func, .enable = enable};
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*func)(void))
{
    // With FALSE the hook stays silent until g_sxsDebugIdleHookEnable, zero at start, is set.
    return sxs_RegisterDebugIdleHookElem(func, FALSE);
}

extern "C" void sxs_DebugIdleHook(void)
{
    for (const SXS_DEBUG_IDLE_HOOK_ELEM& hook : g_sxsDebugIdleHookElem) {
        if (hook.func != nullptr && (hook.enable || g_sxsDebugIdleHookEnable)) { hook.func(); }
    }
}

extern "C" void sxs_FsIdleHook(void)
{
    if (g_sxsFsIdleHookFuncPtr != nullptr) { g_sxsFsIdleHookFuncPtr(); }
}

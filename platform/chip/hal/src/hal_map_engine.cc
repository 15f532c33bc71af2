// The map engine: every module's version record and access pointer, in a table at a fixed
// place in internal SRAM whose address the host tools read from a fixed word.
#include <cstring>

#include "hal_assert.h"
#include "hal_map_access.h"
#include "hal_host_trace.h"
#include "hal_lps.h"
#include "hal_map_engine.h"
#include "hal_sys.h"

namespace {
constexpr HAL_MAP_VERSION_T kHalVersion {0xFFFFFFFFu, 13, 20181218, "HAL for Hx41_chip in debug Branch: none"};

bool ValidId(HAL_MAP_ID_T id) { return static_cast<UINT32>(id) < HAL_MAP_ID_COUNT; }
}

extern "C" void hal_MapEngineOpen(void)
{
    std::memset(&g_halMapTable, 0, sizeof g_halMapTable);
    HX_FIXED_WORD(HX_HAL_FIXED_POINTER_ADDR) = HX_HAL_MAP_TABLE_ADDR;
}

extern "C" HAL_ERR_T hal_MapEngineRegisterModule(HAL_MAP_ID_T id, const HAL_MAP_VERSION_T* version, VOID* access)
{
    if (!ValidId(id)) { return HAL_ERR_BAD_PARAMETER; }
    g_halMapTable.modules[id].version = version;
    g_halMapTable.modules[id].access = access;
    return HAL_ERR_NO;
}

// The host tools print the versions from the table; the target only checks the id.
extern "C" void hal_MapEnginePrintModuleVersion(HAL_MAP_ID_T id)
{
    if (!ValidId(id)) { hal_DbgAssert("Bad Hal Engine Module Number"); }
}

extern "C" void hal_MapEnginePrintAllModulesVersion(void)
{
    for (UINT32 id = 0; id < HAL_MAP_ID_COUNT; ++id) { hal_MapEnginePrintModuleVersion(static_cast<HAL_MAP_ID_T>(id)); }
}

// What this HAL has to show. Still NULL: the GDB stub's words, which this build has no stub for;
// keypadPulseHandler waits for hal_KeyOpen.
constinit HAL_MAP_ACCESS_T g_halMapAccess {
    .sys = {.halSysSystemFreq = &g_halSysSystemFreq, .halSysLpsLock = &g_halSysLpsLock, .halSysFreqScalRegistry = nullptr},
    .lpsCtx = &g_halLpsCtx,
    .lpsForceNoSleepPtr = const_cast<UINT32*>(&g_halLpsForceNoSleep),   // the host writes it
    .halSpeechFifo = nullptr,   // shown by the speech FIFO at its first reset
    .profileControl = {},
    .keypadPulseHandler = nullptr,
    .gdbSwitchCtxPtr = nullptr,
    .gdbEnabledPtr = nullptr,
    .traceSwitchPtr = &g_halHostTracePort,
};

extern "C" void hal_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_HAL, &kHalVersion, &g_halMapAccess);
}

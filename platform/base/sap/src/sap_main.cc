// The firmware's start after boot.
#include "sap_main.h"

#include "hal_debug.h"
#include "hal_map_engine.h"
#include "sap_map.h"
#include "sxs_idle.h"
#include "sxs_rmt.h"

#include "sap_memory_map.h"
#include "sxr_mem.h"
#include "sxr_power_on.h"
#include "sxr_tksd.h"
#include "sxs_task.h"

namespace {

// Brings the firmware from boot to scheduling: main prepares the kernel's data, the heaps, the
// tasks and the cluster pools in that order, then hands the processor to the scheduler. The module
// records are separate from that path: three register functions pass them to the map engine, two
// with an access record that points into live data.
struct ClusterPool {
    u16 size;    // bytes a block serves
    u8 count;    // region size in blocks; each block's overhead leaves room for fewer
};
// Size times count gives regions of 6400, 12800, 12800, 25600 and 40960 bytes, 98560 in all.
constexpr ClusterPool kClusterPools[] = {{32, 200}, {64, 200}, {128, 100}, {512, 50}, {4096, 10}};

void* At(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace

extern "C" int main(void)
{
    sxr_PowerOnData();
    // Both heaps come before sxs_StartAll, because the stacks of the tasks it creates are taken
    // from heap 0.
    _sxr_NewHeap(At(SAP_HEAP0_BASE), SAP_HEAP0_SIZE, 0);
    _sxr_NewHeap(At(SAP_HEAP1_BASE), SAP_HEAP1_SIZE, 1);
    sxs_StartAll();
    for (const ClusterPool& pool : kClusterPools) { sxr_NewCluster(pool.size, pool.count); }
    sap_InitUsr();
    sxr_CheckTask();
    sxr_StartScheduling();
    return 0;
}

extern "C" void sap_InitUsr(void)
{
    sxs_RmcCtxInit();
    hal_DbgSignalSpyCfg();
    hal_MapEnginePrintAllModulesVersion();
}

// The module records live with main, so that every program running the firmware has them.

namespace {
constexpr HAL_MAP_VERSION_T g_sxMapVersion {0xFFFFFFFFu, 0, 20181218, "Hello, I'm SX! Branch: none"};
constexpr HAL_MAP_VERSION_T g_stdMapVersion {0xFFFFFFFFu, 0, 20181218, "Hello, I'm STD! Branch: none"};
constexpr HAL_MAP_VERSION_T g_stackMapVersion {0x9DB8C008u, 0, 20180703, "stack ps1.01.20 Branch: 1"};

SX_MAP_ACCESS_T g_sxMapAccess {nullptr, &g_sxsDebugIdleHookEnable, &sxr_Task, &sxr_Sbx,
                               &sxr_Mutex, sxr_Heap, sxr_Cluster, sxr_UsrCluster};
}

namespace {
// Filled by a function call during static initialisation, so the auto-call pointer is null until
// that has run.
STACK_MAP_ACCESS_T g_stackMapAccess {stack_GetAutoCallStruct(), {nullptr, nullptr, 0}};
}

extern "C" void sx_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_SX, &g_sxMapVersion, &g_sxMapAccess);
}

extern "C" void std_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_STD, &g_stdMapVersion, nullptr);
}

extern "C" void stack_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_STACK, &g_stackMapVersion, &g_stackMapAccess);
}

// The start of the firmware's data: every component's registered function, the kernel's own
// tables among them. This file registers those tables, so a program that runs the registrations
// always has their section, and the linker always gives its bounds.
#include "sxr_power_on.h"

#include <cstring>

#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

extern "C" {
extern SXR_POWER_ON_FUNC_T const __start_sxr_power_on[];
extern SXR_POWER_ON_FUNC_T const __stop_sxr_power_on[];
}

namespace {

// The kernel's tables that no kernel call initialises: heaps, clusters, timers, semaphores.
void ClearZiTables()
{
    std::memset(sxr_Heap, 0, sizeof sxr_Heap);
    std::memset(sxr_Cluster, 0, sizeof sxr_Cluster);
    sxr_NbCluster = 0;
    std::memset(sxr_UsrCluster, 0, sizeof sxr_UsrCluster);
    sxr_NbUsrCluster = 0;
    sxr_MemoryAlert = {};
    std::memset(&sxr_MemTracker, 0, sizeof sxr_MemTracker);
    std::memset(sxr_TCtx, 0, sizeof sxr_TCtx);
    std::memset(&sxr_TEnv, 0, sizeof sxr_TEnv);
    std::memset(sxr_SemaInfo, 0, sizeof sxr_SemaInfo);
}
SXR_POWER_ON(ClearZiTables);

}  // namespace

extern "C" void sxr_PowerOnData(void)
{
    for (const SXR_POWER_ON_FUNC_T* fn = __start_sxr_power_on; fn != __stop_sxr_power_on; ++fn) { (*fn)(); }
}

// The kernel's tables that no kernel call initialises. On the chip the boot loader clears them
// with the rest of the zero-initialised data; the simulated chip's restart keeps the host's
// data, so the start clears them here before it builds anything.
#include <cstring>

#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

extern "C" void sxr_ClearZiTables(void)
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

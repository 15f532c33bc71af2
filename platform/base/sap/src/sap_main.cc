// The firmware's start after boot.
#include "sap_main.h"

#include "sap_memory_map.h"
#include "sxr_mem.h"
#include "sxr_tksd.h"
#include "sxs_task.h"

namespace {

struct ClusterPool {
    u16 size;    // bytes a block serves
    u8 count;    // region size in blocks; each block's overhead leaves room for fewer
};
constexpr ClusterPool kClusterPools[] = {{32, 200}, {64, 200}, {128, 100}, {512, 50}, {4096, 10}};

void* At(uint32_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace

extern "C" int main(void)
{
    _sxr_NewHeap(At(SAP_HEAP0_BASE), SAP_HEAP0_SIZE, 0);
    _sxr_NewHeap(At(SAP_HEAP1_BASE), SAP_HEAP1_SIZE, 1);
    // The host link's frame-number stamp is set here once the host link is built.
    sxs_StartAll();
    for (const ClusterPool& pool : kClusterPools) { sxr_NewCluster(pool.size, pool.count); }
    sap_InitUsr();
    sxr_CheckTask();
    sxr_StartScheduling();
    return 0;
}

extern "C" void sap_InitUsr(void)
{
    // The remote-control context, the HAL's debug signals and the trace of the modules' version
    // records come here with the host link and the HAL's map engine.
}

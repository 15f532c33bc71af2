// The framework heap and the OS-layer heap with its user clusters, carved from heap 0 at
// bring-up with the sizes the SDK gives.
#include "cos_internal.h"
#include "cos_wait_queue.h"
#include "sxr_mem.h"

UINT8* g_CswBaseAdd;
UINT32 g_CswHeapSize;
UINT8* g_CosBaseAdd;
UINT32 g_CosHeapSize;

namespace {

struct UsrClusterClass {
    u16 size;    // bytes a block serves
    u16 count;   // 0: the 528-byte class, whose count follows the heap sizes
};
// Smallest first: an allocation takes the first class that fits and has a free block.
constexpr UsrClusterClass kUsrClusters[] = {
    {10, 250}, {24, 250}, {28, 250}, {32, 250}, {52, 250}, {100, 200},
    {156, 200}, {200, 20}, {528, 0}, {700, 50}, {1024, 50},
};
// A cluster's region must stay below 64 KB: 100 blocks of 528 bytes and their headers do.
constexpr u16 kMaxBlocksPerCluster = 100;

constexpr u32 kSmallSystem = 1433601;      // bytes of both heaps
constexpr u32 kLargeExcess = 1126400;

constexpr u16 Blocks528(u32 heapBytes)
{
    if (heapBytes < kSmallSystem) { return 150; }
    return heapBytes - kSmallSystem < kLargeExcess ? 200 : 400;
}
static_assert(Blocks528(kSmallSystem - 1) == 150 && Blocks528(kSmallSystem + kLargeExcess - 1) == 200);
static_assert(Blocks528(kSmallSystem + kLargeExcess) == 400);

void CreateUsrClusters(u16 blocks528)
{
    for (const UsrClusterClass& c : kUsrClusters) {
        if (c.count != 0) {
            sxr_NewUsrCluster(c.size, c.count, COS_HEAP_COS);
            continue;
        }
        for (u16 left = blocks528; left > 0;) {
            const u16 now = left < kMaxBlocksPerCluster ? left : kMaxBlocksPerCluster;
            sxr_NewUsrCluster(c.size, now, COS_HEAP_COS);
            left = static_cast<u16>(left - now);
        }
    }
}

COS_HeapSizeSource_t g_heapSizeSource;   // set once, before bring-up runs

}  // namespace

extern "C" void COS_SetHeapSizeSource(COS_HeapSizeSource_t source)
{
    g_heapSizeSource = source;
}

extern "C" void COS_Start(void) { oslayer::ForgetQueues(); }

extern "C" BOOL csw_MemIint(void)
{
    COS_Start();
    if (g_heapSizeSource == nullptr) {
        sxs_fprintf(oslayer::kTrace, "No heap sizes handed to the OS layer: no heap made");
        return FALSE;
    }
    CSW_CONFIG_T sizes{};
    g_heapSizeSource(&sizes);
    void* csw = _sxr_HMalloc(sizes.cswHeapSize, 0);
    void* cosHeap = csw == nullptr ? nullptr : _sxr_HMalloc(sizes.cosHeapSize, 0);
    if (cosHeap == nullptr) {
        sxs_fprintf(oslayer::kTrace, "No room in heap 0 for heaps of %u and %u bytes", sizes.cswHeapSize, sizes.cosHeapSize);
        if (csw != nullptr) { _sxr_HFree(&csw); }
        return FALSE;
    }
    _sxr_NewHeap(csw, sizes.cswHeapSize, COS_HEAP_CSW);
    _sxr_NewHeap(cosHeap, sizes.cosHeapSize, COS_HEAP_COS);
    g_CswBaseAdd = static_cast<UINT8*>(csw);
    g_CswHeapSize = sizes.cswHeapSize;
    g_CosBaseAdd = static_cast<UINT8*>(cosHeap);
    g_CosHeapSize = sizes.cosHeapSize;
    g_CswMallocNum = 0;   // the new heaps hold no block
    g_CosMallocNum = 0;
    sxs_fprintf(oslayer::kTrace, "Framework heap %u bytes, OS-layer heap %u bytes", g_CswHeapSize, g_CosHeapSize);
    CreateUsrClusters(Blocks528(sizes.cswHeapSize + sizes.cosHeapSize));
    return TRUE;
}

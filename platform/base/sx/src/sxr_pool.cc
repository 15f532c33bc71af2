// Cluster pools: size classes for messages and other short-lived blocks, each a small heap of
// its own (heaps 7 to 13). A request goes to the smallest pool that fits; a full pool overflows
// into the next one and the last into heap 0, raising the memory alert on the way.
#include <algorithm>
#include <cstring>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_mem_block.h"

sxr_ClusterCtx_t sxr_Cluster[SXR_NB_MAX_POOL];
u8 sxr_NbCluster;
sxr_MemoryAlert_t sxr_MemoryAlert;
sxr_MemTrackerCtx_t sxr_MemTracker;

namespace sx {
namespace {

constexpr u32 kMaxPoolRegion = 65536;
// A pool whose free part is back to this percentage clears the memory alert.
constexpr u32 kAlertClearPercent = 11;

u8 PoolOfHeap(u8 heap) { return static_cast<u8>(heap - kFirstPoolHeap); }
u8 HeapOfPool(u8 pool) { return static_cast<u8>(kFirstPoolHeap + pool); }

// The first pool, in creation order, whose Size is at least the request; SXR_NB_MAX_POOL when
// the request is for heap 0 (at least the last pool's Size).
u8 SelectPool(u32 size)
{
    if (sxr_NbCluster == 0) { SX_FATAL("No cluster pool for a request of %u bytes", size); }
    if (size >= sxr_Cluster[sxr_NbCluster - 1].Size) { return SXR_NB_MAX_POOL; }
    u8 pool = 0;
    while (sxr_Cluster[pool].Size < size) { ++pool; }
    return pool;
}

// Request sizes within a pool, in ten buckets from the previous pool's Size to this one's.
void CountRequest(u8 pool, u32 size)
{
    const u32 below = pool == 0 ? 0 : sxr_Cluster[pool - 1].Size;
    const u32 bucket = (size - below) * 9 / (sxr_Cluster[pool].Size - below);
    u16& count = sxr_Cluster[pool].LoadHist[bucket];
    if (count != 0xFFFF) { ++count; }
}

void RaiseAlert(u8 heap)
{
    if (sxr_MemoryAlert.ExtraAllocationCnt != 0 || sxr_MemoryAlert.CallBack == nullptr) { return; }
    sxr_MemoryAlert.ExtraAllocationCnt = heap;
    sxr_MemoryAlert.CallBack(1);
}

u8 HeapForQuery(u32 size, u8 idx)
{
    if (idx == SXR_POOL_IDX) { return PoolHeapFor(size); }
    CheckHeapNumber(idx);
    return idx;
}

}  // namespace

u8 PoolHeapFor(u32 size)
{
    const u8 pool = SelectPool(size);
    if (pool == SXR_NB_MAX_POOL) { SX_FATAL("No cluster pool serves a request of %u bytes", size); }
    return HeapOfPool(pool);
}

void* PoolAlloc(u32 size, u32 caller)
{
    u8 pool = SelectPool(size);
    if (pool == SXR_NB_MAX_POOL) { return HeapAlloc(size, 0, caller); }
    CriticalSection cs;   // the alert callback runs in here, with interrupts masked
    CountRequest(pool, size);
    ++sxr_Cluster[pool].NbAllocation;
    for (;;) {
        const u8 heap = HeapOfPool(pool);
        if (void* data = HeapAllocLocked(size, heap, static_cast<u8>(SXR_PIDX_HEAP | heap), caller)) {
            return data;
        }
        RaiseAlert(heap);
        SX_TRACE("Cluster pool %u (%u bytes) full, %u bytes go to the next", pool, sxr_Cluster[pool].Size, size);
        // The allocation is counted by the pool that serves it.
        --sxr_Cluster[pool].NbAllocation;
        if (++pool == sxr_NbCluster) { break; }
        ++sxr_Cluster[pool].NbAllocation;
    }
    if (void* data = HeapAllocLocked(size, 0, SXR_PIDX_POOL_IN_HEAP0, caller)) { return data; }
    sxr_CheckCluster();
    SX_FATAL("Out of cluster memory: %u bytes requested by 0x%08x", size, caller);
}

void CheckAlertCleared()
{
    const u8 heap = sxr_MemoryAlert.ExtraAllocationCnt;
    if (heap == 0 || sxr_MemoryAlert.CallBack == nullptr) { return; }
    if (sxr_GetRelativeRemainingSize(0, heap) < kAlertClearPercent) { return; }
    sxr_MemoryAlert.ExtraAllocationCnt = 0;
    sxr_MemoryAlert.CallBack(0);
}

void NotePoolFree(sxr_HMemHead_t* header, u8 heap, u32 caller)
{
    --sxr_Cluster[PoolOfHeap(heap)].NbAllocation;
    header->H.CallerAdd = caller;
    sxr_MemTrackFree(header);
}

}  // namespace sx

using namespace sx;

extern "C" void sxr_NewCluster(u16 Size, u8 NbCluster)
{
    if (sxr_NbCluster == SXR_NB_MAX_POOL) { SX_FATAL("No room for cluster pool %u", sxr_NbCluster); }
    const u16 alignSize = static_cast<u16>((Size + 3u) & ~3u);
    const u32 regionSize = u32{alignSize} * NbCluster;
    if (regionSize >= kMaxPoolRegion) { SX_FATAL("Cluster pool of %u x %u bytes is too large", alignSize, NbCluster); }
    auto* region = static_cast<u8*>(HeapAlloc(regionSize, 0, SX_CALLER()));
    if (region == nullptr) { SX_FATAL("No memory in heap 0 for a cluster pool of %u bytes", regionSize); }
    std::memset(region, 0, regionSize);
    const u8 pool = sxr_NbCluster;
    _sxr_NewHeap(region, regionSize, HeapOfPool(pool));
    CriticalSection cs;
    sxr_Cluster[pool] = sxr_ClusterCtx_t{.Add = region, .Size = Size, .AlignSize = alignSize,
                                         .NbCluster = NbCluster, .FirstCluster = 0,
                                         .NbAllocation = 0, .LoadHist = {}};
    ++sxr_NbCluster;
}

extern "C" u32 sxr_GetRelativeRemainingSize(u32 Size, u8 Idx)
{
    const sxr_HeapCtx_t& heap = sxr_Heap[HeapForQuery(Size, Idx)];
    const u32 total = static_cast<u32>(heap.End - heap.Start);
    if (total == 0) { return 0; }   // a heap never created has nothing free
    return static_cast<u32>(u64{heap.CurSize} * 100 / total);
}

extern "C" u32 sxr_GetAbsoluteRemainingSize(u32 Size, u8 Idx)
{
    return sxr_Heap[HeapForQuery(Size, Idx)].CurSize;
}

extern "C" void sxr_MemoryAlertDispatchRegistration(void (*CallBack)(u32))
{
    sxr_MemoryAlert.CallBack = CallBack;
}

static void Track(sxr_MemTracker_t* ring, u16& position, sxr_HMemHead_t* header)
{
    CriticalSection cs;
    ring[position % SXR_MEM_TRACK_RING] = sxr_MemTracker_t{
        .Add = DataOf(header), .CallerAdd = header->H.CallerAdd, .Stamp = sxr_MemTracker.Stamp++};
    ++position;
}

extern "C" void sxr_MemTrackAlloc(sxr_HMemHead_t* Header)
{
    Track(sxr_MemTracker.MemHeld, sxr_MemTracker.HeldIdx, Header);
}

extern "C" void sxr_MemTrackFree(sxr_HMemHead_t* Header)
{
    Track(sxr_MemTracker.MemFree, sxr_MemTracker.FreeIdx, Header);
}

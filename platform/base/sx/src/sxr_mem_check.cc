// Heap and pool checks for the trace: what is allocated, by whom, and whether the blocks are
// intact. Findings are error traces; the system goes on.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_mem_block.h"

namespace {
// Walks a heap from Start to Top by the length in each block header, with interrupts masked so
// that the chain holds still, and reports damaged blocks. sxr_CheckCluster repeats that walk for
// the heap behind each pool and adds the pool's request statistics.
constexpr u32 kMaxBlockWords = 0xFFFFF;
}

extern "C" void sxr_ChkHp(u8 Idx)
{
    sx::CheckHeapNumber(Idx);
    CriticalSection cs;
    const sxr_HeapCtx_t& heap = sxr_Heap[Idx];
    SX_TRACE("Heap %u: %u bytes, %u free, lowest %u", Idx, static_cast<u32>(heap.End - heap.Start),
             heap.CurSize, heap.LowestSize);
    u32 number = 0;
    u8* p = heap.Start;
    while (p < heap.Top) {
        auto* block = reinterpret_cast<sxr_HMemHead_t*>(p);
        // The length locates both the back pointer and the next block, so it is tested first and a
        // bad one ends the walk; zero would keep p on this block forever.
        if (block->Size == 0 || block->Size > kMaxBlockWords) {
            SX_ERROR("Heap %u: block 0x%08x has a bad length of %u words", Idx, AddressWord(block), block->Size);
            return;
        }
        if (*sx::BackPointerOf(block) != block) {
            SX_ERROR("Heap %u: bad back pointer in block 0x%08x", Idx, AddressWord(block));
        }
        if (block->H.Index == SXR_MEM_ALLOCATED) {
            SX_TRACE("%u: 0x%08x %u bytes from 0x%08x", number++, AddressWord(sx::DataOf(block)),
                     sx::RequestedSize(block), block->H.CallerAdd);
            if (!sx::IsSealed(block->H)) { SX_ERROR("Heap %u: bad checksum in block 0x%08x", Idx, AddressWord(block)); }
            // The guard byte directly follows the requested bytes, so an overrun by a single byte
            // shows here.
            if (*sx::GuardOf(block) != SXR_MEM_GUARD) {
                SX_ERROR("Heap %u: guard byte overwritten in block 0x%08x", Idx, AddressWord(block));
            }
        }
        p += block->Size * 4;
    }
    if (p != heap.Top) { SX_ERROR("Heap %u: the last block passes the top 0x%08x", Idx, AddressWord(heap.Top)); }
}

extern "C" void sxr_CheckCluster(void)
{
    for (u8 pool = 0; pool < sxr_NbCluster; ++pool) {
        const sxr_ClusterCtx_t& cluster = sxr_Cluster[pool];
        SX_TRACE("Cluster pool %u: %u bytes x %u, %u allocated", pool, cluster.Size, cluster.NbCluster,
                 cluster.NbAllocation);
        sxr_ChkHp(static_cast<u8>(SXR_POOL_HEAP(pool)));
        for (u32 bucket = 0; bucket < SXR_CLUSTER_LOAD_HIST; ++bucket) {
            if (cluster.LoadHist[bucket] != 0) {
                // The percentage is of the span between the previous pool's Size and this one's:
                // with pools of 32 and 64 bytes, a request of 48 gives 16 * 9 / 32 = 4, shown as
                // up to 50 %.
                SX_TRACE("  up to %u %%: %u requests", (bucket + 1) * 10, cluster.LoadHist[bucket]);
            }
        }
    }
}

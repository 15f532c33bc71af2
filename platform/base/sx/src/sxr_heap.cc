// Heaps: variable-size blocks carved from a region by a bump pointer, freed blocks reused first
// fit and merged with their free neighbours.
#include <algorithm>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_mem_block.h"

// Blocks lie end to end from Start to Top, and the space from Top to End is free to carve. Each
// block has its header in front and, at its end, a pointer back to that header, so a release can
// reach both neighbours. Allocation takes space, then fills in and seals the header; freeing
// checks header and guard, drops one reference and returns the space with the last one. CurSize
// follows the free bytes and LowestSize their minimum. _sxr_NewHeap must set up a heap before its
// first allocation.
sxr_HeapCtx_t sxr_Heap[SXR_NB_HEAP];

namespace sx {
namespace {

// Takes a block of at least `words` words: from the never-used tail, else the first free block
// that is large enough, split when enough would remain. nullptr when none fits.
sxr_HMemHead_t* TakeBlock(sxr_HeapCtx_t& heap, u32 words)
{
    if (heap.Start == nullptr) { hal_DbgAssert("Out of memory\n"); }
    const u32 bytes = words * 4;
    if (static_cast<u32>(heap.End - heap.Top) >= bytes) {
        auto* block = reinterpret_cast<sxr_HMemHead_t*>(heap.Top);
        heap.Top += bytes;
        block->Size = words;
        return block;
    }
    // Size leads from one header to the next, so a zero Size would keep the walk on the same block
    // for ever.
    for (u8* p = heap.Start; p < heap.Top;) {
        auto* block = reinterpret_cast<sxr_HMemHead_t*>(p);
        if (block->Size == 0) { SX_FATAL("Heap damaged: empty block at 0x%08x", AddressWord(p)); }
        if (block->H.Index != SXR_MEM_ALLOCATED && block->Size >= words) {
            // A remainder below kMinSplitWords stays with the block, which is then longer than
            // requested. Otherwise it becomes a free block: taking 10 words from a free block of
            // 30 leaves 20, with their header 40 bytes further on, if 20 reaches the minimum.
            if (block->Size - words >= kMinSplitWords) {
                auto* rest = reinterpret_cast<sxr_HMemHead_t*>(p + bytes);
                rest->Size = block->Size - words;
                rest->H.Index = kFreeTag;
                *BackPointerOf(rest) = rest;
                block->Size = words;
            }
            return block;
        }
        p += block->Size * 4;
    }
    return nullptr;
}

// Returns a block to its heap, merging it with a free block before and after it; a block that
// ends at the bump pointer gives its space back to the tail.
void ReleaseBlock(sxr_HeapCtx_t& heap, sxr_HMemHead_t* block)
{
    block->H.Index = kFreeTag;
    // Counted before any merge, while Size covers this block alone; free neighbours are already in
    // CurSize.
    heap.CurSize += block->Size * 4;
    if (reinterpret_cast<u8*>(block) > heap.Start) {
        sxr_HMemHead_t* before = *reinterpret_cast<sxr_HMemHead_t**>(reinterpret_cast<u8*>(block) - 4);
        if (reinterpret_cast<u8*>(before) < heap.Start || before >= block) {
            SX_FATAL("Heap damaged: bad back pointer before block 0x%08x", AddressWord(block));
        }
        if (before->H.Index != SXR_MEM_ALLOCATED) {
            before->Size += block->Size;
            block = before;
        }
    }
    // Lowering Top here keeps any free block from ending at Top, so past this test another header
    // is sure to follow the block.
    if (BlockEnd(block) == heap.Top) {
        heap.Top = reinterpret_cast<u8*>(block);
        return;
    }
    auto* after = reinterpret_cast<sxr_HMemHead_t*>(BlockEnd(block));
    if (after->H.Index != SXR_MEM_ALLOCATED) { block->Size += after->Size; }
    *BackPointerOf(block) = block;
}

}  // namespace

void CheckHeapNumber(u8 heap)
{
    if (heap >= SXR_NB_HEAP) { SX_FATAL("No heap %u", heap); }
}

// The caller holds the critical section and has checked the heap number. The heap bits of pidx
// must name the same heap, because HeapFree finds the heap from them alone. When nothing fits, the
// result is null and the counters stay unchanged.
void* HeapAllocLocked(u32 size, u8 heap, u8 pidx, u32 caller)
{
    sxr_HeapCtx_t& ctx = sxr_Heap[heap];
    // Larger than the heap it cannot fit; refused before the block length wraps around.
    if (ctx.Start != nullptr && size > static_cast<u32>(ctx.End - ctx.Start)) { return nullptr; }
    sxr_HMemHead_t* block = TakeBlock(ctx, BlockWords(size));
    if (block == nullptr) { return nullptr; }
    ctx.CurSize -= block->Size * 4;
    ctx.LowestSize = std::min(ctx.LowestSize, ctx.CurSize);
    block->H = sxr_MemHead_t{.CallerAdd = caller, .CheckSum = 0,
                             .DSize = static_cast<u16>(block->Size * 4 - size), .Link = 1,
                             .PIdx = pidx, .Next = 0, .Index = SXR_MEM_ALLOCATED};
    Seal(block->H);
    *BackPointerOf(block) = block;
    *GuardOf(block) = SXR_MEM_GUARD;
    if (IsPoolHeap(heap)) { sxr_MemTrackAlloc(block); }
    return DataOf(block);
}

void* HeapAlloc(u32 size, u8 heap, u32 caller)
{
    CheckHeapNumber(heap);
    CriticalSection cs;
    return HeapAllocLocked(size, heap, static_cast<u8>(SXR_PIDX_HEAP | heap), caller);
}

void HeapFree(void** ref, u32 caller)
{
    if (ref == nullptr || *ref == nullptr) { SX_FATAL("Free of a NULL pointer, caller 0x%08x", caller); }
    sxr_HMemHead_t* block = HeaderOf(*ref);
    const u32 address = AddressWord(*ref);
    CriticalSection cs;
    // The allocation tag is tested before the checksum so that a second free gets its own message,
    // and the checksum before PIdx is used to choose the heap.
    if (block->H.Index != SXR_MEM_ALLOCATED) {
        SX_FATAL("Free of block 0x%08x that is not allocated (freed twice?), caller 0x%08x", address, caller);
    }
    if (!IsSealed(block->H)) { SX_FATAL("Bad checksum in block 0x%08x, caller 0x%08x", address, caller); }
    if (*GuardOf(block) != SXR_MEM_GUARD) {
        SX_FATAL("Guard byte overwritten in block 0x%08x allocated by 0x%08x", address, block->H.CallerAdd);
    }
    CheckAlertCleared();
    const u8 heap = block->H.PIdx & kHeapMask;
    CheckHeapNumber(heap);
    sxr_HeapCtx_t& ctx = sxr_Heap[heap];
    if (reinterpret_cast<u8*>(block) < ctx.Start || reinterpret_cast<u8*>(block) >= ctx.End) {
        SX_FATAL("Block 0x%08x is outside heap %u", address, heap);
    }
    // Other references remain, so the block stays allocated and the caller's pointer is left as it
    // was; only the last free nulls it.
    if (block->H.Link >= 2) {
        --block->H.Link;
        Seal(block->H);
        return;
    }
    if (IsPoolHeap(heap)) { NotePoolFree(block, heap, caller); }
    if (BlockEnd(block) > ctx.End || *BackPointerOf(block) != block) {
        SX_FATAL("Bad back pointer in block 0x%08x allocated by 0x%08x", address, block->H.CallerAdd);
    }
    ReleaseBlock(ctx, block);
    *ref = nullptr;
}

}  // namespace sx

using namespace sx;

extern "C" void _sxr_NewHeap(void* HeapStart, u32 Size, u8 Idx)
{
    CheckHeapNumber(Idx);
    auto start = reinterpret_cast<uintptr_t>(HeapStart);
    // Rounding the start up costs a whole word of size: 0x1002 with 0x100 bytes becomes 0x1004
    // with 0xFC, ending at 0x1100 instead of 0x1102.
    if ((start & 3u) != 0) {
        start = (start + 3u) & ~uintptr_t{3};
        Size -= 4;
    }
    Size &= ~3u;
    CriticalSection cs;
    sxr_HeapCtx_t& heap = sxr_Heap[Idx];
    heap.Start = reinterpret_cast<u8*>(start);
    heap.Top = heap.Start;
    heap.End = heap.Start + Size;
    heap.CurSize = Size;
    heap.LowestSize = Size;
}

extern "C" void* _sxr_HMalloc(u32 Size, u8 Idx)
{
    if (Idx == SXR_POOL_IDX) { return PoolAlloc(Size, SX_CALLER()); }
    return HeapAlloc(Size, Idx, SX_CALLER());
}

extern "C" void _sxr_HFree(void** Ptr)
{
    HeapFree(Ptr, SX_CALLER());
}

// Each link calls for one more _sxr_HFree before the block is released. The header is sealed again
// because the next link or free verifies it.
extern "C" void sxr_Link(void* Ptr)
{
    sxr_HMemHead_t* block = HeaderOf(Ptr);
    CriticalSection cs;   // an interrupt handler may free its own reference meanwhile
    if (!IsSealed(block->H)) {
        SX_FATAL("Bad checksum in block 0x%08x at sxr_Link", AddressWord(Ptr));
    }
    ++block->H.Link;
    Seal(block->H);
}

extern "C" u8 sxr_GetLink(void* Ptr)
{
    return HeaderOf(Ptr)->H.Link;
}

extern "C" u16 sxr_GetMemSize(void* Ptr)
{
    return static_cast<u16>(RequestedSize(HeaderOf(Ptr)));
}

extern "C" void _sxr_UpMemCallerAdd(void* Ptr, u32 CallerAdd)
{
    if (Ptr == nullptr) { return; }
    CriticalSection cs;
    HeaderOf(Ptr)->H.CallerAdd = CallerAdd;
}

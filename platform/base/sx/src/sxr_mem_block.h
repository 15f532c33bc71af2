// The block format shared by heaps, cluster pools and user clusters, and the allocation steps
// the memory files share.
#pragma once

#include <cstdint>

#include "sxr_mem.h"

namespace sx {

constexpr u32 kHeaderBytes = sizeof(sxr_HMemHead_t);
constexpr u8 kFreeTag = 0;
constexpr u8 kNoBlock = 0xFF;          // end of a user cluster's free list
constexpr u8 kHeapMask = 0x3F;         // PIdx & kHeapMask: the heap of a heap block
constexpr u32 kFirstPoolHeap = 7;
// A free block is handed out whole when fewer words than this would remain after the request.
constexpr u32 kMinSplitWords = 21;

// Words of a heap block serving `size` bytes: header, data, guard byte and back pointer, rounded
// up to whole words.
constexpr u32 BlockWords(u32 size) { return (size + 24) / 4; }
static_assert(BlockWords(32) == 14 && BlockWords(4095) == 1029);

inline sxr_HMemHead_t* HeaderOf(void* data)
{
    return reinterpret_cast<sxr_HMemHead_t*>(static_cast<u8*>(data) - kHeaderBytes);
}
inline void* DataOf(sxr_HMemHead_t* header) { return reinterpret_cast<u8*>(header) + kHeaderBytes; }
inline u8* BlockEnd(sxr_HMemHead_t* header) { return reinterpret_cast<u8*>(header) + header->Size * 4; }

inline u16 CheckSum(const sxr_MemHead_t& h)
{
    return static_cast<u16>(h.DSize ^ (h.Link + h.PIdx * 256) ^ (h.Next + h.Index * 256));
}
inline void Seal(sxr_MemHead_t& h) { h.CheckSum = CheckSum(h); }
inline bool IsSealed(const sxr_MemHead_t& h) { return h.CheckSum == CheckSum(h); }

inline u32 RequestedSize(const sxr_HMemHead_t* header) { return header->Size * 4 - header->H.DSize; }
inline u8* GuardOf(sxr_HMemHead_t* header) { return static_cast<u8*>(DataOf(header)) + RequestedSize(header); }

// The last word of a heap block holds the address of its header, so that a free can find the
// block before it.
inline sxr_HMemHead_t** BackPointerOf(sxr_HMemHead_t* header)
{
    return reinterpret_cast<sxr_HMemHead_t**>(BlockEnd(header) - 4);
}

inline bool IsPoolHeap(u8 heap) { return heap >= kFirstPoolHeap && heap < kFirstPoolHeap + SXR_NB_MAX_POOL; }

// A heap number out of range is fatal.
void CheckHeapNumber(u8 heap);
// Allocates `size` bytes from heap `heap` with owner `pidx`, the header naming `caller`;
// nullptr when the heap has no room. The caller holds the critical section.
void* HeapAllocLocked(u32 size, u8 heap, u8 pidx, u32 caller);
// The same, taking the critical section itself; a heap number out of range is fatal.
void* HeapAlloc(u32 size, u8 heap, u32 caller);
void HeapFree(void** ref, u32 caller);
// Pool request (_sxr_HMalloc with SXR_POOL_IDX).
void* PoolAlloc(u32 size, u32 caller);
// The pool heap a request of `size` bytes selects; fatal when no pool serves it.
u8 PoolHeapFor(u32 size);
// Clears a pending memory alert when its pool has room again; called on every heap free.
void CheckAlertCleared();
// Counts the release of a pool block and records it in the freed ring.
void NotePoolFree(sxr_HMemHead_t* header, u8 heap, u32 caller);

}  // namespace sx

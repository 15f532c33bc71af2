// Kernel memory: heaps, cluster pools and user clusters, all with one block format.
//
// Every block starts with a header (caller, checksum, size, reference count, owner, tag), ends
// its data with the guard byte 0xFD and, in heaps, ends with a back pointer to its own header,
// so that corruption, double frees and overruns are caught when the block is freed. Messages
// are such blocks: the sender allocates, the receiver frees or forwards, and a holder that keeps
// a block while forwarding it adds a reference with sxr_Link.
#pragma once

#include "cs_types.h"
#include "sx_attr.h"

#define SXR_NB_HEAP           14     // slots 7 to 13 are the cluster pools
#define SXR_NB_MAX_POOL       7
#define SXR_POOL_HEAP(c)      (7u + (c))
#define SXR_NB_MAX_USR_CLUSTER 32
#define SXR_CLUSTER_LOAD_HIST 10
#define SXR_MEM_TRACK_RING    64
#define SXR_POOL_IDX          255    // _sxr_HMalloc: pick the cluster pool that fits

#define SXR_MEM_ALLOCATED     0xABu  // Index of an allocated heap block
#define SXR_MEM_GUARD         0xFDu  // the byte after the requested bytes
#define SXR_PIDX_HEAP         0x80u  // PIdx of a heap block: 0x80 | heap
#define SXR_PIDX_POOL_IN_HEAP0 0xC0u // PIdx of a pool request that ended in heap 0
#define SXR_USR_FREE_CALLER   0xFFFFFFFFu

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u32 CallerAdd;   // allocating caller (freeing caller of a freed pool block)
    u16 CheckSum;    // DSize ^ (Link + PIdx * 256) ^ (Next + Index * 256)
    u16 DSize;       // block length in bytes minus the requested size
    u8 Link;         // reference count
    u8 PIdx;         // 0x80 | heap, 0xC0, or the user cluster 0..31
    u8 Next;         // user clusters: next free block, 255 = end
    u8 Index;        // heaps: 0xAB allocated, 0 free; user clusters: the block's number
} sxr_MemHead_t;

typedef struct {
    sxr_MemHead_t H;
    u32 Size;        // block length in 32-bit words, header, guard and back pointer included
} sxr_HMemHead_t;

typedef struct {
    u8* Top;         // first byte of the never-used tail (the bump pointer)
    u8* End;         // end of the region
    u8* Start;       // first block
    u32 CurSize;     // free bytes
    u32 LowestSize;  // lowest CurSize ever reached
} sxr_HeapCtx_t;

typedef struct {
    u8* Add;             // region, a block of heap 0
    u16 Size;            // largest request served
    u16 AlignSize;       // Size rounded up to whole words
    u8 NbCluster;
    u8 FirstCluster;
    u16 NbAllocation;    // blocks allocated through this pool now
    u16 LoadHist[SXR_CLUSTER_LOAD_HIST];   // request sizes within the pool, 10 % buckets
} sxr_ClusterCtx_t;

typedef struct {
    u8* Add;
    u16 Size;            // largest request
    u16 AlignSize;       // block length: (Size + 24) rounded down to whole words
    u8 NbCluster;
    u8 FirstCluster;     // head of the free list, 255 = empty
    u16 NbAllocation;
} sxr_UsrClusterCtx_t;

typedef struct {
    u8 ExtraAllocationCnt;      // 0: no alert; else the heap of the pool that overflowed
    void (*CallBack)(u32);      // 1 on overflow, 0 when the pool has room again
} sxr_MemoryAlert_t;

typedef struct {
    void* Add;                  // data address
    u32 CallerAdd;
    u32 Stamp;
} sxr_MemTracker_t;

typedef struct {
    sxr_MemTracker_t MemHeld[SXR_MEM_TRACK_RING];
    sxr_MemTracker_t MemFree[SXR_MEM_TRACK_RING];
    u32 Stamp;
    u16 HeldIdx;                // used modulo SXR_MEM_TRACK_RING
    u16 FreeIdx;
} sxr_MemTrackerCtx_t;

extern sxr_HeapCtx_t sxr_Heap[SXR_NB_HEAP];
extern sxr_ClusterCtx_t sxr_Cluster[SXR_NB_MAX_POOL];
extern u8 sxr_NbCluster;
extern sxr_UsrClusterCtx_t sxr_UsrCluster[SXR_NB_MAX_USR_CLUSTER];
extern u8 sxr_NbUsrCluster;
extern sxr_MemoryAlert_t sxr_MemoryAlert;
extern sxr_MemTrackerCtx_t sxr_MemTracker;

// Makes a region heap Idx. An unaligned start is rounded up (the size loses 4 bytes); the size
// is rounded down to whole words.
void _sxr_NewHeap(void* HeapStart, u32 Size, u8 Idx);
// The next cluster pool: a region of Size (rounded up to words) x NbCluster bytes from heap 0.
// Blocks carry their overhead, so the pool holds fewer than NbCluster full-size blocks.
void sxr_NewCluster(u16 Size, u8 NbCluster);

// Allocates Size bytes from heap Idx, or with SXR_POOL_IDX from the smallest pool that fits
// (a full pool overflows into the next, the last one into heap 0). NULL when a heap request does
// not fit; a pool request that fits nowhere is fatal.
SX_NODISCARD void* _sxr_HMalloc(u32 Size, u8 Idx);
// Ptr is the address of the caller's pointer. Releases one reference; when the block is really
// freed the caller's pointer becomes NULL. Freeing NULL, a block not allocated, or a damaged
// block is fatal.
void _sxr_HFree(void** Ptr);
void sxr_Link(void* Ptr);
u8 sxr_GetLink(void* Ptr);
u16 sxr_GetMemSize(void* Ptr);                 // the size requested at allocation
void _sxr_UpMemCallerAdd(void* Ptr, u32 CallerAdd);

void sxr_NewUsrCluster(u16 Size, u16 NbCluster, u8 Idx);
SX_NODISCARD void* sxr_UsrMalloc(u32 Size);
// Frees a user-cluster block (a heap block goes to _sxr_HFree); Ptr as for _sxr_HFree.
void _sxr_UsrFree(void** Ptr);

// Free part of heap Idx in whole percent / in bytes. Idx SXR_POOL_IDX: the pool a request of
// Size bytes would select.
u32 sxr_GetRelativeRemainingSize(u32 Size, u8 Idx);
u32 sxr_GetAbsoluteRemainingSize(u32 Size, u8 Idx);
void sxr_MemoryAlertDispatchRegistration(void (*CallBack)(u32));

void sxr_ChkHp(u8 Idx);
void sxr_CheckCluster(void);
void sxr_MemTrackAlloc(sxr_HMemHead_t* Header);
void sxr_MemTrackFree(sxr_HMemHead_t* Header);

#ifdef __cplusplus
}

static_assert(sizeof(sxr_MemHead_t) == 12 && sizeof(sxr_HMemHead_t) == 16, "block header");
#endif

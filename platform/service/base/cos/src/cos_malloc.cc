// Allocation from the OS-layer heap (user clusters first), the framework heap, and the stack's
// message pools.
#include <algorithm>
#include <cstring>

#include "cos_internal.h"
#include "hal_critical_section.h"
#include "sxr_mem.h"

UINT32 g_CswMallocNum;
UINT32 g_CosMallocNum;

namespace {

constexpr u32 kTextArg1 = 1u << 15;   // trace identifier: argument 1 is a text

bool Inside(const void* p, const UINT8* base, UINT32 size)
{
    const auto* byte = static_cast<const UINT8*>(p);
    return base != nullptr && byte >= base && byte < base + size;
}
bool InCosHeap(const void* p) { return Inside(p, g_CosBaseAdd, g_CosHeapSize); }
bool InCswHeap(const void* p) { return Inside(p, g_CswBaseAdd, g_CswHeapSize); }

void Count(UINT32& counter, int delta)
{
    CriticalSection cs;
    counter += static_cast<UINT32>(delta);
}

// The size the block was asked for, in full (the kernel's query gives 16 bits only).
u32 RequestedBytes(const void* p)
{
    const auto* header = static_cast<const sxr_HMemHead_t*>(p) - 1;
    return header->Size * 4 - header->H.DSize;
}

// Frees the block when the heap holds it (a heap 3 block through the user-cluster free, which
// passes heap blocks on).
bool FreeIfCos(void* p)
{
    if (!InCosHeap(p)) { return false; }
    _sxr_UsrFree(&p);
    Count(g_CosMallocNum, -1);
    return true;
}

bool FreeIfCsw(void* p)
{
    if (!InCswHeap(p)) { return false; }
    _sxr_HFree(&p);
    Count(g_CswMallocNum, -1);
    return true;
}

// A block just allocated (or not): the header names the caller and the heap counts it; a
// failure is traced.
void* Served(void* p, const char* what, UINT32 size, u32 caller, UINT32& counter)
{
    if (p == nullptr) {
        sxs_fprintf(oslayer::kTrace | kTextArg1, "%s of %u bytes failed", what, size);
        return nullptr;
    }
    _sxr_UpMemCallerAdd(p, caller);
    Count(counter, 1);
    return p;
}

void* CosAlloc(UINT32 size, COS_HEAP_ID heap, u32 caller)
{
    void* p = nullptr;
    if (heap <= COS_HEAP_CSW && size < g_CosHeapSize) {
        p = sxr_UsrMalloc(size);
        if (p == nullptr) { p = _sxr_HMalloc(size, COS_HEAP_COS); }
    }
    return Served(p, "COS_Malloc", size, caller, g_CosMallocNum);
}

}  // namespace

extern "C" PVOID COS_Malloc(UINT32 nSize, COS_HEAP_ID nHeapID)
{
    return CosAlloc(nSize, nHeapID, COS_CALLER());
}

extern "C" PVOID COS_Realloc(PVOID ptr, UINT32 nSize)
{
    const u32 caller = COS_CALLER();
    if (ptr == nullptr) { return CosAlloc(nSize, 0, caller); }
    if (nSize == 0) {
        (void)COS_Free(ptr);
        return nullptr;
    }
    void* fresh = CosAlloc(nSize, 0, caller);
    if (fresh == nullptr) { return nullptr; }
    std::memcpy(fresh, ptr, std::min(RequestedBytes(ptr), nSize));
    (void)COS_Free(ptr);
    return fresh;
}

extern "C" BOOL COS_Free(PVOID pMemBlock)
{
    return FreeIfCos(pMemBlock) || FreeIfCsw(pMemBlock) ? TRUE : FALSE;
}

extern "C" PVOID CSW_Malloc(UINT32 nSize)
{
    void* p = nSize < g_CswHeapSize ? _sxr_HMalloc(nSize, COS_HEAP_CSW) : nullptr;
    return Served(p, "CSW_Malloc", nSize, COS_CALLER(), g_CswMallocNum);
}

extern "C" BOOL CSW_Free(PVOID pMemBlock)
{
    return FreeIfCsw(pMemBlock) || FreeIfCos(pMemBlock) ? TRUE : FALSE;
}

extern "C" PVOID Stack_MsgMalloc(UINT32 nSize)
{
    void* p = _sxr_HMalloc(nSize, SXR_POOL_IDX);
    _sxr_UpMemCallerAdd(p, COS_CALLER());
    return p;
}

extern "C" BOOL Stack_MsgFree(PVOID pMemBlock)
{
    _sxr_HFree(&pMemBlock);
    return TRUE;
}

extern "C" void COS_UpdateMemCallAdd(PVOID pMemAddr, UINT32 nCallAdd)
{
    _sxr_UpMemCallerAdd(pMemAddr, nCallAdd);
}

extern "C" UINT32 COS_GetHeapUsageStatus(COS_HEAP_STATUS* pHeapStatus, UINT8 nIdx)
{
    if (pHeapStatus == nullptr || (nIdx != COS_HEAP_CSW && nIdx != COS_HEAP_COS)) { return COS_HEAP_STATUS_BAD_INDEX; }
    const UINT32 size = nIdx == COS_HEAP_CSW ? g_CswHeapSize : g_CosHeapSize;
    *pHeapStatus = COS_HEAP_STATUS{.nUsedSize = size - sxr_Heap[nIdx].CurSize, .nTotalSize = size};
    return 0;
}

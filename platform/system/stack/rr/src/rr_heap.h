// RR's heap blocks: allocation that traces a shortage, and freeing that forgets the pointer.
#pragma once

#include "rr_trace.h"
#include "sxr_mem.h"

template <typename T>
T* rr_Alloc(u32 octets)
{
    auto* p = static_cast<T*>(_sxr_HMalloc(octets, SXR_POOL_IDX));
    if (p == nullptr) { sxs_fprintf(RR_TRC_ERR, "RR: no memory for %lu octets", static_cast<unsigned long>(octets)); }
    return p;
}

// Drops one reference to the block and empties the pointer; NULL is left alone.
template <typename T>
void rr_Free(T*& p)
{
    if (p != nullptr) {
        void* block = p;
        _sxr_HFree(&block);
        p = nullptr;
    }
}

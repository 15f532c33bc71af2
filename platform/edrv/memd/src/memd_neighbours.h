// Services of components not built yet that the flash driver calls, declared as those
// components define them. Each declaration goes when its component's own header can be
// included instead.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// OS layer: a counting semaphore in the caller's memory (mbx 0 or 255: not initialised), and
// the framework heap.
typedef struct {
    UINT8 count;
    UINT8 mbx;
} COS_SEMA;
void COS_SemaInit(COS_SEMA* sema, UINT32 init);
void COS_SemaTake(COS_SEMA* sema);
void COS_SemaRelease(COS_SEMA* sema);
PVOID CSW_Malloc(UINT32 nSize);
BOOL CSW_Free(PVOID pMemBlock);

// Kernel semaphores.
u8 sxr_NewSemaphore(u8 InitValue);
void sxr_TakeSemaphore(u8 Id);
void sxr_ReleaseSemaphore(u8 Id);

#ifdef __cplusplus
}
#endif

// Services of the OS layer that the flash block device calls, declared as the OS layer defines
// them. The declarations go when the OS layer's own header can be included instead.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The recursive mutex in the caller's memory (mbx 0 or 255: not initialised).
typedef struct {
    UINT8 count;
    UINT8 task;    // owner, 255 none
    UINT8 mbx;
} COS_MUTEX;
void COS_MutexInit(COS_MUTEX* mutex);
void COS_MutexLock(COS_MUTEX* mutex);
void COS_MutexUnlock(COS_MUTEX* mutex);
void COS_MutexDestroy(COS_MUTEX* mutex);

typedef UINT32 COS_HEAP_ID;
PVOID COS_Malloc(UINT32 nSize, COS_HEAP_ID nHeapID);
BOOL COS_Free(PVOID pMemBlock);

// A tagged text trace with a tick stamp; nargs 32-bit arguments follow the format.
void COS_Trace(UINT32 tag, UINT8 nargs, const CHAR* fmt, ...);

#ifdef __cplusplus
}
#endif

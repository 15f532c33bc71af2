// Services of the OS layer that the virtual file system and its write-back task call, declared
// as the OS layer defines them. The declarations go when the OS layer's own header can be
// included instead.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32 nEventId;
    UINT32 nParam1;
    UINT32 nParam2;
    UINT32 nParam3;
} COS_EVENT;

typedef void (*PTASK_ENTRY)(void* pParameter);
HANDLE COS_CreateTask(PTASK_ENTRY pTaskEntry, PVOID pParameter, PVOID pStackAddr, UINT16 nStackSize,
                      UINT8 nPriority, UINT16 nCreationFlags, UINT16 nTimeSlice, const CHAR* pTaskName);
HANDLE COS_GetCurrentTaskHandle(void);
BOOL COS_WaitEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32 nTimeOut);

typedef UINT32 COS_HEAP_ID;
PVOID COS_Malloc(UINT32 nSize, COS_HEAP_ID nHeapID);

#ifdef __cplusplus
}
#endif

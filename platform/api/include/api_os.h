/* Tasks, events, memory, semaphores, mutexes and callback timers of the application. An
 * application task's priority p runs at the firmware's priority (p - 25) modulo 256; lower runs
 * first. */
#ifndef API_OS_H
#define API_OS_H

#include "api_types.h"

#define OS_TIME_OUT_WAIT_FOREVER 0xFFFFFFFFu   /* the only time-out of waits */
#define OS_TIME_OUT_NO_WAIT      0u
#define OS_EVENT_PRI_NORMAL      0u
#define OS_EVENT_PRI_URGENT      1u            /* at the head of the task's queue */
#define OS_CREATE_DEFAULT        0u
#define OS_CREATE_SUSPENDED      1u

typedef void (*PTASK_FUNC_T)(void* pParameter);
typedef void (*OS_CALLBACK_FUNC_T)(void* param);

typedef struct {
    const char* name;
    uint8_t priority;      /* as the application gave it */
    uint16_t stackSize;    /* 32-bit words */
    uint32_t stackTop;     /* lowest address of the task's stack */
} OS_Task_Info_t;

typedef struct {
    uint32_t usedSize;
    uint32_t totalSize;
} OS_Heap_Status_t;

#ifdef __cplusplus
static_assert(sizeof(OS_Task_Info_t) == 12 && sizeof(OS_Heap_Status_t) == 8);
#endif

#endif

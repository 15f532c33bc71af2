// The version records of the kernel, of the runtime library and of the protocol stack,
// registered with the HAL's map engine so that the host tools find them, and through the
// kernel's access record its tables and through the stack's its auto-call record.
#pragma once

#include "cs_types.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Read by the host tools: keep the order.
typedef struct {
    void* extTraceEnable;          // external trace switch (none on this board)
    BOOL* debugIdleHookEnable;
    sxr_Task_t* task;
    sxr_Sbx_t* sbx;
    sxr_Mutex_t* mutex;
    sxr_HeapCtx_t* heap;
    sxr_ClusterCtx_t* cluster;
    sxr_UsrClusterCtx_t* usrCluster;
} SX_MAP_ACCESS_T;

// The protocol stack's auto-call record, which a host tool writes before a restart.
typedef struct {
    UINT32 validity;
    UINT32 flag;
} STACK_AUTO_CALL_T;

// The stack's profiling buffer, as the host tools read it (none is allocated on this board).
typedef struct {
    UINT32* buffer_start;
    UINT32* buffer_pos;
    UINT32 buffer_size;
} STACK_PROFILE_BUFFER_T;

// Read by the host tools: keep the order.
typedef struct {
    STACK_AUTO_CALL_T* autoCallStructPtr;
    STACK_PROFILE_BUFFER_T ProfileOnBuffer;
} STACK_MAP_ACCESS_T;

void sx_RegisterYourself(void);
void std_RegisterYourself(void);
void stack_RegisterYourself(void);
STACK_AUTO_CALL_T* stack_GetAutoCallStruct(void);

#ifdef __cplusplus
}
static_assert(sizeof(SX_MAP_ACCESS_T) == 32, "read by the host tools");
static_assert(sizeof(STACK_MAP_ACCESS_T) == 16, "read by the host tools");
#endif

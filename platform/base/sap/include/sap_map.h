// The version records of the kernel and of the runtime library, registered with the HAL's map
// engine so that the host tools find them, and through the kernel's access record its tables.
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

void sx_RegisterYourself(void);
void std_RegisterYourself(void);

#ifdef __cplusplus
}
static_assert(sizeof(SX_MAP_ACCESS_T) == 32, "read by the host tools");
#endif

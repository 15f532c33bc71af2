// Code and data overlays in internal SRAM: one location shared by six overlays, loaded from flash
// by the DMA engine. The second load into an occupied location is refused.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_OVERLAY_INT_SRAM_ID_0 = 0, HAL_OVERLAY_INT_SRAM_ID_1, HAL_OVERLAY_INT_SRAM_ID_2,
    HAL_OVERLAY_INT_SRAM_ID_3, HAL_OVERLAY_INT_SRAM_ID_4, HAL_OVERLAY_INT_SRAM_ID_5,
    HAL_OVERLAY_INT_SRAM_ID_QTY,
    HAL_OVERLAY_FAST_CPU_RAM_ID_0 = 0x10000, HAL_OVERLAY_FAST_CPU_RAM_ID_1,
    HAL_OVERLAY_FAST_CPU_RAM_ID_2, HAL_OVERLAY_FAST_CPU_RAM_ID_3,
    HAL_OVERLAY_FAST_CPU_RAM_ID_4, HAL_OVERLAY_FAST_CPU_RAM_ID_5,
} HAL_OVERLAY_ID_T;

typedef struct {
    UINT32 flashStart;
    UINT32 flashEnd;
    UINT32 ramStart;
    UINT32 ramEnd;
    UINT32 freeContentStart;
    UINT32 overlayEnd;
} HAL_OVERLAY_DESC_T;

#define HAL_OVERLAY_LOCATION_QTY 2
#define HAL_OVERLAY_FREE 0xFFFFFFFFu

// Constant: where each overlay's image lies in flash and where it runs.
extern const HAL_OVERLAY_DESC_T g_halOverlayDescs[HAL_OVERLAY_LOCATION_QTY][HAL_OVERLAY_INT_SRAM_ID_QTY];
// The overlay loaded in each location, HAL_OVERLAY_FREE when none.
extern UINT32 g_halOverlayOwners[HAL_OVERLAY_LOCATION_QTY];

// HAL_ERR_RESOURCE_BUSY when the location is taken (load) or not this overlay's (unload);
// HAL_ERR_RESOURCE_TIMEOUT when the DMA engine did not copy within a second (nothing changes hands).
HAL_ERR_T hal_OverlayLoad(HAL_OVERLAY_ID_T id);
HAL_ERR_T hal_OverlayUnload(HAL_OVERLAY_ID_T id);
UINT32 hal_OverlayGetMemoryLocationId(HAL_OVERLAY_ID_T id);
UINT32 hal_OverlayGetDescriptorId(HAL_OVERLAY_ID_T id);

#ifdef __cplusplus
}
#endif

// The DMA engine's frame-check-sequence and GEA passes, as LLC calls them: only the operations
// and records LLC uses. The chip driver's own header replaces this one when the driver joins.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

extern "C" {

typedef void (*HAL_DMA_IRQ_HANDLER_T)(void);

typedef struct {
    const UINT8* srcAddr;
    UINT16 transferSize;
    HAL_DMA_IRQ_HANDLER_T userHandler;
} HAL_DMA_FCS_CFG_T;

typedef struct {
    const UINT8* srcAddr;
    UINT8* dstAddr;
    UINT16 transferSize;
    UINT8 geaAlgo;       // 0 GEA/1, 1 GEA/2, 2 GEA/3
    UINT8 direction;     // 0 uplink, 1 downlink
    UINT32 kcLow;        // Kc[4..7], big-endian
    UINT32 kcHigh;       // Kc[0..3], big-endian
    UINT32 messKey;      // the ciphering input
    HAL_DMA_IRQ_HANDLER_T userHandler;
} HAL_DMA_GEA_CFG_T;

// Both passes run to completion before they return; HAL_ERR_RESOURCE_BUSY while another pass
// holds the engine.
HAL_ERR_T hal_DmaFcsStart(const HAL_DMA_FCS_CFG_T* fcsCfg);
void hal_DmaReadFcs(UINT8 fcs[3]);
HAL_ERR_T hal_DmaGeaStart(const HAL_DMA_GEA_CFG_T* geaCfg);

}

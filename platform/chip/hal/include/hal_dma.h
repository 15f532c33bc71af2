// The general DMA engine: memory copies and pattern fills that end with an interrupt, and the
// two synchronous passes of the GPRS link layer, the frame check sequence and GEA ciphering.
// One user holds the engine at a time; a pass suspends a running copy and resumes it after.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef VOID (*HAL_DMA_IRQ_HANDLER_T)(VOID);

typedef enum {
    HAL_DMA_MODE_NORMAL = 0,              // source and destination advance
    HAL_DMA_MODE_CONST_ADDR = 1,          // the destination stays (a peripheral's FIFO)
    HAL_DMA_MODE_ALTERN_ADDR = 2,         // words go to the destination and the alternate by turns
    HAL_DMA_MODE_PATTERN = 3,             // the pattern word fills the destination
    HAL_DMA_MODE_PATTERN_CONST_ADDR = 4,  // the pattern word written again and again to one place
    HAL_DMA_MODE_QTY
} HAL_DMA_MODE_T;

typedef struct {
    const UINT8* srcAddr;
    UINT8* dstAddr;
    UINT8* alterDstAddr;
    UINT32 pattern;
    UINT32 transferSize;                  // bytes, at most 0x3FFFF
    HAL_DMA_MODE_T mode;
    HAL_DMA_IRQ_HANDLER_T userHandler;    // called from the interrupt at the end; may be NULL
} HAL_DMA_CFG_T;

typedef struct {
    const UINT8* srcAddr;
    UINT16 transferSize;
    HAL_DMA_IRQ_HANDLER_T userHandler;
} HAL_DMA_FCS_CFG_T;

typedef struct {
    const UINT8* srcAddr;
    UINT8* dstAddr;                       // may equal srcAddr: ciphering in place
    UINT16 transferSize;
    UINT8 geaAlgo;                        // 0 GEA/1, 1 GEA/2, 2 GEA/3
    UINT8 direction;                      // 0 uplink, 1 downlink
    UINT32 kcLow;                         // Kc bytes 4-7, big-endian
    UINT32 kcHigh;                        // Kc bytes 0-3, big-endian
    UINT32 messKey;                       // the frame's 32-bit ciphering input
    HAL_DMA_IRQ_HANDLER_T userHandler;
} HAL_DMA_GEA_CFG_T;

// Looks the DMA clock up in the clock tree. Run by the clock tree's start.
void clkInitDMA(void);
// A copy or fill: HAL_ERR_RESOURCE_BUSY while the engine is held, HAL_ERR_BAD_PARAMETER (and
// nothing started) for a NULL configuration, an unknown mode or a size above 0x3FFFF.
HAL_ERR_T hal_DmaStart(const HAL_DMA_CFG_T* cfg);
// TRUE once the last transfer ended (or none runs); it then releases the engine.
BOOL hal_DmaDone(VOID);
// Stops the running copy: with 1024 bytes or fewer left it is let finish and xferState gets size
// 0; otherwise it stops and xferState gets what remains, for hal_DmaStart to resume.
VOID hal_DmaStopStd(HAL_DMA_CFG_T* xferState);
// The LLC frame check sequence of transferSize bytes, computed before it returns;
// HAL_ERR_RESOURCE_BUSY while another pass runs, HAL_ERR_BAD_PARAMETER for a NULL configuration,
// HAL_ERR_RESOURCE_TIMEOUT when the engine did not end the pass within HAL_DMA_ENGINE_TICKS.
HAL_ERR_T hal_DmaFcsStart(const HAL_DMA_FCS_CFG_T* cfg);
// The last FCS, 3 octets in the order the frame carries them.
VOID hal_DmaReadFcs(UINT8 fcs[3]);
// XORs the GEA key stream into transferSize bytes, done before it returns; busy and bad
// parameters (NULL, algorithm above 2, direction above 1) as hal_DmaFcsStart.
HAL_ERR_T hal_DmaGeaStart(const HAL_DMA_GEA_CFG_T* cfg);
VOID hal_DmaIrqHandler(UINT8 interruptId);

// The longest transfer the engine takes, 256 KB at 4 bytes a cycle of its 104 MHz clock, lasts
// 0.63 ms: an engine still running or held after 1 ms is broken.
#define HAL_DMA_ENGINE_TICKS 16

#ifdef __cplusplus
}

#include "hal_wait.h"

// Starts a pass (hal_DmaFcsStart or hal_DmaGeaStart), waiting while another user holds the
// engine: HAL_ERR_RESOURCE_TIMEOUT when it is still held after HAL_DMA_ENGINE_TICKS, otherwise
// what the start gave.
template <typename Cfg>
[[nodiscard]] inline HAL_ERR_T hal_DmaStartWhenFree(HAL_ERR_T (*start)(const Cfg*), const Cfg* cfg)
{
    HAL_ERR_T err = HAL_ERR_RESOURCE_BUSY;
    const bool free = hal_WaitFor("DMA: engine free", HAL_DMA_ENGINE_TICKS,
                                  [&] { return (err = start(cfg)) != HAL_ERR_RESOURCE_BUSY; });
    return free ? err : HAL_ERR_RESOURCE_TIMEOUT;
}
#endif

// The VoC driver: loads a program into the voice co-processor, starts and stops it, wakes it
// for each frame, gives it main-memory buffers as DMA address words, maps its RAM and
// dispatches its interrupt. One program at a time; its owners exclude each other.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32 wakeupIfc0 : 1;
    UINT32 wakeupIfc1 : 1;
    UINT32 wakeupDmae : 1;
    UINT32 wakeupDmai : 1;
    UINT32 wakeupSof0 : 1;
    UINT32 wakeupSof1 : 1;
    UINT32 : 26;
} HAL_VOC_WAKEUP_EVENT_T;

typedef struct {
    UINT32 voc : 1;       // the program's event
    UINT32 unused1 : 1;
    UINT32 dmaVoc : 1;    // the VoC's DMA finished
    UINT32 unused2 : 1;
    UINT32 : 28;
} HAL_VOC_IRQ_STATUS_T;

typedef void (*HAL_VOC_IRQ_HANDLER_T)(HAL_VOC_IRQ_STATUS_T* status);

typedef struct {
    const INT32* vocCode;         // the program's image
    UINT32 vocCodeSize;           // bytes for the load DMA
    UINT16 pcVal;                 // start address in VoC program memory
    UINT16 pcValCriticalSecMin;   // bounds of the program's critical section, for inspection
    UINT16 pcValCriticalSecMax;
    BOOL needOpenDoneIrq;         // finish the load by interrupt instead of waiting
    HAL_VOC_WAKEUP_EVENT_T eventMask;
    HAL_VOC_IRQ_STATUS_T irqMask;
    HAL_VOC_IRQ_HANDLER_T vocIrqHandler;
    BOOL enableFlashAccess;       // the program may DMA from flash
} HAL_VOC_CFG_T;

typedef enum { HAL_VOC_WAKEUP_EVENT_0 = 0, HAL_VOC_WAKEUP_EVENT_1 = 1, HAL_VOC_START = 2 } HAL_VOC_WAKEUP_ID_T;
typedef enum { HAL_VOC_DMA_READ = 0, HAL_VOC_DMA_WRITE = 1 } HAL_VOC_DMA_DIR_T;
typedef enum { HAL_VOC_DMA_BURST = 0, HAL_VOC_DMA_SINGLE = 1 } HAL_VOC_DMA_TRANSFER_T;
typedef enum {
    HAL_VOC_DMA_B2S_NO = 0, HAL_VOC_DMA_B2S_TRACE = 1, HAL_VOC_DMA_B2S_UNSIGNED = 2, HAL_VOC_DMA_B2S_SIGNED = 3
} HAL_VOC_DMA_B2S_T;
typedef struct {
    INT32* extAddr;
    INT32* vocLocalAddr;
    INT32 size;
    HAL_VOC_DMA_DIR_T wr1Rd0;
    BOOL needIrq;
} HAL_VOC_DMA_CFG_T;

typedef enum {
    HAL_VOC_CLOSE_DONE = 0,
    HAL_VOC_CLOSE_STARTED = 1,
    HAL_VOC_OPEN_STARTED = 2,
    HAL_VOC_OPEN_IN_PROGRESS = 3,
    HAL_VOC_OPEN_FAILED = 4,
    HAL_VOC_OPEN_DONE = 5,
} HAL_VOC_STATE_T;

// At HAL start: the VoC into reset, its clock rate set to 78 MHz.
void hal_VocInit(void);
// Looks up the VoC's clock (fatal when the clock tree has none).
void clkInitVOC(void);
// HAL_ERR_NO: opened without a load; HAL_ERR_RESOURCE_RESET: the program was (or is being)
// loaded; HAL_ERR_RESOURCE_BUSY: not closed, or nothing loadable.
HAL_ERR_T hal_VocOpen(const HAL_VOC_CFG_T* cfg);
void hal_VocClose(void);
HAL_ERR_T hal_VocWakeup(HAL_VOC_WAKEUP_ID_T id);
// The DMA address word the VoC program uses for a main-memory buffer.
INT32* hal_VocGetDmaiPointer(INT32* vocExternAddr, HAL_VOC_DMA_DIR_T wr1Rd0, HAL_VOC_DMA_TRANSFER_T sngl1brst0,
                             HAL_VOC_DMA_B2S_T b2s);
// VoC word address -> the main processor's pointer to it (uncached).
void* hal_VocGetPointer(INT32 vocLocalAddr);
BOOL hal_VocStateActive(void);
BOOL hal_GetVocDma(void);
void hal_VocIrqHandler(UINT8 interruptId);

#ifdef __cplusplus
}
#endif

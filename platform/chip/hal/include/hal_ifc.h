// The system IFC: seven DMA channels that move data between memory and a peripheral's FIFO at
// the peripheral's pace. A driver takes a channel for one of its request ids, and only that
// request id may query, flush or release the channel afterwards.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Even ids move memory to the peripheral, odd ids the peripheral to memory.
typedef enum {
    HAL_IFC_SCI_TX = 0,
    HAL_IFC_SCI_RX = 1,
    HAL_IFC_SPI_TX = 2,
    HAL_IFC_SPI_RX = 3,
    HAL_IFC_SPI2_TX = 4,
    HAL_IFC_SPI2_RX = 5,
    HAL_IFC_SPI3_TX = 6,
    HAL_IFC_SPI3_RX = 7,
    HAL_IFC_DEBUG_UART_TX = 8,
    HAL_IFC_DEBUG_UART_RX = 9,
    HAL_IFC_UART1_TX = 10,
    HAL_IFC_UART1_RX = 11,
    HAL_IFC_UART2_TX = 12,
    HAL_IFC_UART2_RX = 13,
    HAL_IFC_SDMMC_TX = 14,
    HAL_IFC_SDMMC_RX = 15,
    HAL_IFC_CAMERA_TX_RESERVED = 16,
    HAL_IFC_CAMERA_RX = 17,
    HAL_IFC_SDMMC2_TX = 18,
    HAL_IFC_SDMMC2_RX = 19,
    HAL_IFC_NO_REQWEST = 20,
} HAL_IFC_REQUEST_ID_T;

// Auto modes disable the channel by themselves once the count reaches 0.
typedef enum {
    HAL_IFC_SIZE_8_MODE_MANUAL = 0,
    HAL_IFC_SIZE_8_MODE_AUTO = 16,
    HAL_IFC_SIZE_32_MODE_MANUAL = 32,
    HAL_IFC_SIZE_32_MODE_AUTO = 48,
} HAL_IFC_MODE_T;

#define HAL_IFC_STD_CHAN_QTY 7
// No channel: what a failed request returns, and what the queries accept as "nothing held".
#define HAL_UNKNOWN_CHANNEL 255
#define HAL_IFC_DEBUG_RING_SIZE 16

typedef struct {
    UINT8 request;
    UINT32 address;
    UINT32 size;
    UINT32 mode;
} HAL_IFC_CHANNEL_DEBUG_T;

// The request id holding each channel (HAL_IFC_NO_REQWEST when free).
extern UINT8 g_halModuleIfcChannelOwner[HAL_IFC_STD_CHAN_QTY];
// The last transfers started, oldest overwritten first; the position is the next entry to fill.
extern HAL_IFC_CHANNEL_DEBUG_T g_halModuleIfcChannelDebug[HAL_IFC_DEBUG_RING_SIZE];
extern UINT32 g_halModuleIfcDebugPos;

// Forgets the owners of channels the hardware reports free, and empties the debug ring.
void hal_IfcOpen(void);
// Takes a free channel for `requestId` in a manual mode and enables it with nothing to move yet
// (its owner then programs start and count). HAL_UNKNOWN_CHANNEL when none is free.
UINT8 hal_IfcGetChannel(HAL_IFC_REQUEST_ID_T requestId, HAL_IFC_MODE_T ifcMode);
// Starts a transfer of `xferSize` bytes at `memStartAddr` on a free channel; HAL_UNKNOWN_CHANNEL
// when the request already has a transfer running or no channel is free.
UINT8 hal_IfcTransferStart(HAL_IFC_REQUEST_ID_T requestId, UINT8* memStartAddr, UINT32 xferSize, HAL_IFC_MODE_T ifcMode);
// Bytes still to move on the channel (0 for HAL_UNKNOWN_CHANNEL or a channel of another owner).
UINT32 hal_IfcGetTc(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel);
BOOL hal_IfcChannelIsFifoEmpty(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel);
// Drains the channel's FIFO (into memory for a reception).
void hal_IfcChannelFlush(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel);
// Disables the channel and gives it back.
void hal_IfcChannelRelease(HAL_IFC_REQUEST_ID_T requestId, UINT8 channel);

#ifdef __cplusplus
}
#endif

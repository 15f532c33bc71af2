// The RF SPI's command queue: the transceiver's programming words of one TDMA frame, sorted by
// the quarter-bit date each must leave at. The physical layer fills the queue per window; at the
// frame boundary hal_RfspiFillFifo moves the commands into the circular buffer that the RF SPI's
// IFC channel streams, and each command leaves when its TCU send-SPI-command event fires.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_RFSPI_CMD_QTY 20           // commands per frame (also the command FIFO's depth)
#define HAL_RFSPI_DATA_QTY 410         // queued data bytes per frame
#define HAL_RFSPI_FIFO_SIZE 452        // the circular buffer streamed to the block

typedef struct HAL_RFSPI_CMD_STRUCT_T {
    struct HAL_RFSPI_CMD_STRUCT_T* next;
    UINT8* data;                       // into the queue's data buffer
    UINT16 date;                       // quarter bits within the frame
    UINT8 winIdx;
    UINT8 byteQty;
    BOOL maskable;
} HAL_RFSPI_CMD_T;

typedef struct {
    HAL_RFSPI_CMD_T cmdBuf[HAL_RFSPI_CMD_QTY];
    UINT8 dataBuf[HAL_RFSPI_DATA_QTY];
    HAL_RFSPI_CMD_T* firstCmd;         // sorted by date; equal dates newest first
    UINT8 cmdIdx;
    UINT16 dataIdx;
} HAL_RFSPI_CMD_QUEUE_T;

// The circular buffer lives at a fixed uncached internal-SRAM address the IFC channel reads.
typedef struct {
    UINT8* data;
    UINT16 curPos;
    UINT16 addedData;                  // bytes written since the channel's count was last raised
} HAL_RFSPI_SW_FIFO_T;

typedef struct {
    BOOL active;
    BOOL errCmd;
    BOOL tableOvf;
    BOOL tableUdf;
    BOOL cmdOvf;
    BOOL cmdUdf;
    BOOL dataOvf;
    BOOL dataUdf;
    BOOL rxOvf;
    BOOL rxUdf;
    UINT8 cmdLevel;
    UINT8 dataLevel;
    UINT8 rxLevel;
} HAL_RFSPI_STATUS_T;

extern HAL_RFSPI_CMD_QUEUE_T g_spiCmdQueue;
extern HAL_RFSPI_SW_FIFO_T g_spiDataFifo;

// Empties the queue: list, commands and data.
void hal_RfspiInitQueue(void);
// A new empty command at `date` of window `winIdx`, with its TCU event programmed. More than
// HAL_RFSPI_CMD_QTY commands in one frame is fatal.
HAL_RFSPI_CMD_T* hal_RfspiNewCmd(UINT16 date, UINT8 winIdx);
// Appends bytes to the newest command; past the data buffer or 255 bytes per command is fatal.
void hal_RfspiPushData(HAL_RFSPI_CMD_T* cmd, const UINT8* data, UINT8 byteQty);
// Unlinks every command of a window (their storage comes back at the next hal_RfspiInitQueue).
void hal_RfspiRemWinCmd(UINT8 winIdx);
// Moves queued commands into the block while buffer room and command slots last. With
// `nextFrame` FALSE a command that does not fit is fatal; with TRUE it waits for the next call.
void hal_RfspiFillFifo(BOOL nextFrame);
// Empties the block and points its IFC channel at the circular buffer.
void hal_RfspiSetupFifo(void);
// Empties the queue and the block's FIFOs once the block is idle.
void hal_RfspiFlushFifo(void);
// The block's status; `clear` also clears its error bits.
void hal_RfspiGetStatus(HAL_RFSPI_STATUS_T* status, BOOL clear);

#ifdef __cplusplus
}
#endif

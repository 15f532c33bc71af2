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

typedef struct {
    BOOL enable;
    BOOL csActiveHi;
    BOOL modeDigRFRead;
    BOOL modeClockedBack2back;
    BOOL inputEn;
    BOOL clkFallEdge;
    UINT8 clkDelay;                    // 0-2
    UINT8 doDelay;                     // 0-2
    UINT8 diDelay;                     // 0-3
    UINT8 csDelay;                     // 0-3
    UINT8 csEndHold;                   // 0-3
    UINT8 csEndPulse;                  // 0-3
    UINT8 turnAroundCycles;            // 0-3
    UINT8 frameSize;                   // bits per frame minus one: 3-31
    UINT8 inputFrameSize;              // 3-31 when input is enabled
} HAL_RFSPI_CFG_T;

typedef enum {
    HAL_RFSPI_26M_CLK = 0,
    HAL_RFSPI_19_5M_CLK = 1,
    HAL_RFSPI_13M_CLK = 2,
    HAL_RFSPI_6_5M_CLK = 3,
    HAL_RFSPI_3_25M_CLK = 4,
    HAL_RFSPI_60M_CLK = 5,             // beyond this block: 13 MHz is used
    HAL_RFSPI_61_44M_CLK = 6,
} HAL_RFSPI_CLK_T;

// Configures the block, marks it open and sets its divider for the current system clock.
void hal_RfspiOpen(const HAL_RFSPI_CFG_T* cfg, HAL_RFSPI_CLK_T clk);
void hal_RfspiClose(void);
// Writes the configuration word; a field out of its range is fatal.
void hal_RfspiConfigure(const HAL_RFSPI_CFG_T* cfg);
// The clock tree's call on a system clock change: sets the divider for the requested clock and
// returns that clock (0 while the block is closed).
UINT32 hal_RfspiUpdateDivider(UINT32 sysFreq);
void hal_RfspiIrqHandler(UINT8 interruptId);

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

// Immediate transfers, outside the frame's timed queue.
// The first command record, emptied, its data at the start of the circular buffer: fill it with
// hal_RfspiPushData and send it with hal_RfspiSendCmd.
HAL_RFSPI_CMD_T* hal_RfspiNewSingleCmd(void);
// Sends one command now through the circular channel and waits until it has left; the queue and
// the circular buffer are set up afresh afterwards. A command without bytes sends nothing.
void hal_RfspiSendCmd(HAL_RFSPI_CMD_T* cmd);
// Sends `size` bytes through the immediate data register and waits until they have left.
void hal_RfspiImmWrite(const UINT8* data, UINT32 size);
// TRUE when nothing is queued in the block or its channel: an immediate transfer may start.
BOOL hal_RfspiImmReadWriteAvail(void);
// Reads a transceiver register: sends the command bytes of the configured frame's write part
// and stores the answer of its read part (input frame size + 1 bits) in `dataOut`, least
// significant byte first. The configuration is restored afterwards.
void hal_RfspiDigRfRead(const UINT8* cmd, UINT8* dataOut);
// TCU interrupt 0, raised just before the transceiver is programmed: holds the LCD controller's
// memory-bus timing at its slowest for 655 quarter bits, unless frames are being skipped.
void hal_RfspiLockMcp(void);

#ifdef __cplusplus
}
#endif

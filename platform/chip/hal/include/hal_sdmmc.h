// The SD/MMC host controller: commands with their responses, the bus width and clock, and block
// transfers whose data moves through the system IFC. One caller at a time (the memory-card
// driver holds its own semaphore around every use).
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_SDMMC_CMD_GO_IDLE_STATE = 0,
    HAL_SDMMC_CMD_MMC_SEND_OP_COND = 1,
    HAL_SDMMC_CMD_ALL_SEND_CID = 2,
    HAL_SDMMC_CMD_SEND_RELATIVE_ADDR = 3,
    HAL_SDMMC_CMD_SET_DSR = 4,
    HAL_SDMMC_CMD_SWITCH = 6,
    HAL_SDMMC_CMD_SELECT_CARD = 7,
    HAL_SDMMC_CMD_SEND_IF_COND = 8,
    HAL_SDMMC_CMD_SEND_CSD = 9,
    HAL_SDMMC_CMD_STOP_TRANSMISSION = 12,
    HAL_SDMMC_CMD_SEND_STATUS = 13,
    HAL_SDMMC_CMD_SET_BLOCKLEN = 16,
    HAL_SDMMC_CMD_READ_SINGLE_BLOCK = 17,
    HAL_SDMMC_CMD_READ_MULT_BLOCK = 18,
    HAL_SDMMC_CMD_WRITE_SINGLE_BLOCK = 24,
    HAL_SDMMC_CMD_WRITE_MULT_BLOCK = 25,
    HAL_SDMMC_CMD_ERASE_BLK_START = 32,
    HAL_SDMMC_CMD_ERASE_BLK_END = 33,
    HAL_SDMMC_CMD_MULTI_BLK_ERASE = 38,
    HAL_SDMMC_CMD_APP_CMD = 55,
    // Application commands (after CMD55): bit 31 set.
    HAL_SDMMC_CMD_SET_BUS_WIDTH = (INT32)0x80000006,
    HAL_SDMMC_CMD_SEND_NUM_WR_BLOCKS = (INT32)0x80000016,
    HAL_SDMMC_CMD_SET_WR_BLK_COUNT = (INT32)0x80000017,
    HAL_SDMMC_CMD_SEND_OP_COND = (INT32)0x80000029,
} HAL_SDMMC_CMD_T;

typedef enum { HAL_SDMMC_DIRECTION_READ = 0, HAL_SDMMC_DIRECTION_WRITE = 1 } HAL_SDMMC_DIRECTION_T;
typedef enum { HAL_SDMMC_DATA_BUS_WIDTH_1 = 0, HAL_SDMMC_DATA_BUS_WIDTH_4 = 2 } HAL_SDMMC_DATA_BUS_WIDTH_T;

typedef struct {
    UINT8* sysMemAddr;
    UINT8* sdCardAddr;
    UINT32 blockNum;
    UINT32 blockSize;
    HAL_SDMMC_DIRECTION_T direction;
} HAL_SDMMC_TRANSFER_T;

// The controller's status word.
typedef union {
    UINT32 reg;
    struct {
        UINT32 operationNotOver : 1;
        UINT32 busy : 1;
        UINT32 dataLineBusy : 1;
        UINT32 suspend : 1;
        UINT32 : 4;
        UINT32 responseCrcError : 1;
        UINT32 noResponseReceived : 1;
        UINT32 : 2;
        UINT32 crcStatus : 3;
        UINT32 : 1;
        UINT32 dataError : 8;
        UINT32 : 8;
    } fields;
} HAL_SDMMC_OP_STATUS_T;

// The IFC channels of the two directions (255: none held).
extern UINT8 g_halSdmmcReadCh;
extern UINT8 g_halSdmmcWriteCh;
extern UINT32 g_halSdmmcFreq;

void hal_SdmmcOpen(UINT8 clk_adj);
void hal_SdmmcClose(void);
void hal_SdmmcSleep(void);
void hal_SdmmcWakeUp(void);
void hal_SdmmcSetClk(UINT32 clock);
UINT32 hal_SdmmcUpdateDivider(UINT32 sysFreq);
void hal_SdmmcSetClkMode(BOOL auto_clk);
// The clock tree's start looks up the controllers' clocks. The SDIO controller and the second
// SD/MMC host are only clocked: no data path of this system uses them.
void clkInitSDMMC(void);
void clkInitSDMMC2(void);
void clkInitSDIO(void);

void hal_SdmmcSendCmd(HAL_SDMMC_CMD_T cmd, UINT32 arg, BOOL suspend);
BOOL hal_SdmmcCmdDone(void);
BOOL hal_SdmmcNeedResponse(HAL_SDMMC_CMD_T cmd);
void hal_SdmmcGetResp(HAL_SDMMC_CMD_T cmd, UINT32* arg, BOOL suspend);
HAL_SDMMC_OP_STATUS_T hal_SdmmcGetOpStatus(void);

void hal_SdmmcSetDataWidth(HAL_SDMMC_DATA_BUS_WIDTH_T width);
void hal_SdmmcEnterDataTransferMode(void);
HAL_ERR_T hal_SdmmcTransfer(HAL_SDMMC_TRANSFER_T* transfer);
BOOL hal_SdmmcTransferDone(void);
void hal_SdmmcStopTransfer(HAL_SDMMC_TRANSFER_T* transfer);
BOOL hal_SdmmcIsBusy(void);

#ifdef __cplusplus
}
#endif

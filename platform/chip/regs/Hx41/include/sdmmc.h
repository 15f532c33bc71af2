// The SD/MMC host: one command at a time on the command line (index, argument, flags, then the
// card's response) and a data path that moves whole blocks between the card and an IFC channel.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_SDMMC_T {
    Reg32 dataPath;        // 0x000 w: SDMMC_DATA_IDLE aborts, SDMMC_DATA_START starts
    Reg32 reserved004[511];
    Reg32 cmdCtrl;         // 0x800 w: SDMMC_CMD_* flags | SDMMC_CMD_WRITE_KEY
    Reg32 status;          // 0x804 r: SDMMC_STATUS_*
    Reg32 cmdIndex;        // 0x808 bits 0-5
    Reg32 cmdArg;          // 0x80C
    Reg32 reserved810;
    Reg32 resp[4];         // 0x814: a short response in resp[0]; a long one bits 127-96 first
    Reg32 dataWidth;       // 0x824 1 or 4 lines
    Reg32 blockSizeLog2;   // 0x828
    Reg32 blockCount;      // 0x82C
    Reg32 irqStatus;       // 0x830 r: SDMMC_IRQ_TRANSFER_DONE
    Reg32 irqMask;         // 0x834 cleared at open
    Reg32 irqClear;        // 0x838 w: 1 bits clear the status
    Reg32 clkDivider;      // 0x83C
    Reg32 clkAdjust;       // 0x840 the sampling adjustment | 0x10
};
static_assert(offsetof(HWP_SDMMC_T, cmdCtrl) == 0x800);
static_assert(offsetof(HWP_SDMMC_T, resp) == 0x814);
static_assert(offsetof(HWP_SDMMC_T, clkAdjust) == 0x840);

#define hwp_sdmmc HX_BLOCK(HWP_SDMMC_T, REG_SDMMC_BASE)

constexpr uint32_t SDMMC_DATA_IDLE  = 1u;
constexpr uint32_t SDMMC_DATA_START = 9u;

constexpr uint32_t SDMMC_CMD_RUN          = 1u << 0;
constexpr uint32_t SDMMC_CMD_RESPONSE     = 1u << 4;
constexpr uint32_t SDMMC_CMD_NO_RESP_CRC  = 1u << 5;    // the OCR's response has no CRC
constexpr uint32_t SDMMC_CMD_LONG_RESP    = 1u << 6;
constexpr uint32_t SDMMC_CMD_DATA         = 1u << 8;
constexpr uint32_t SDMMC_CMD_DATA_WRITE   = 1u << 9;
constexpr uint32_t SDMMC_CMD_MULTI_BLOCK  = 1u << 10;
constexpr uint32_t SDMMC_CMD_WRITE_KEY    = 0x10000u;  // added to every command control write

constexpr uint32_t SDMMC_STATUS_NOT_OVER     = 1u << 0;
constexpr uint32_t SDMMC_STATUS_BUSY         = 1u << 1;
constexpr uint32_t SDMMC_STATUS_DATA_BUSY    = 1u << 2;
constexpr uint32_t SDMMC_STATUS_SUSPEND      = 1u << 3;
constexpr uint32_t SDMMC_STATUS_RESP_CRC_ERR = 1u << 8;
constexpr uint32_t SDMMC_STATUS_NO_RESPONSE  = 1u << 9;
constexpr uint32_t SDMMC_STATUS_CRC_SHIFT    = 12;       // bits 12-14: the card's CRC status of a written block
constexpr uint32_t SDMMC_STATUS_CRC_MASK     = 7u << 12;
constexpr uint32_t SDMMC_STATUS_DATA_ERR_SHIFT = 16;     // bits 16-23
constexpr uint32_t SDMMC_STATUS_DATA_ERR_MASK  = 0xFFu << 16;
constexpr uint32_t SDMMC_CRC_STATUS_OK = 2u;             // the card's "positive" CRC status

constexpr uint32_t SDMMC_IRQ_TRANSFER_DONE = 1u << 4;

// The IFC request ids of the host's data FIFO.
constexpr uint32_t IFC_REQ_SDMMC_TX = 14;
constexpr uint32_t IFC_REQ_SDMMC_RX = 15;

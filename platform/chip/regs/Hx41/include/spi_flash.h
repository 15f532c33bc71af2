// The SPI NOR flash controller: a command interface to the serial flash beside the memory-mapped
// read window (cached 0x88000000, uncached 0xA8000000 + flash offset). While a command runs the
// window must not be read, so the driver disables mapped reads around every command.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t REG_SPI_FLASH_BASE = 0xA7FFF000u;

struct HWP_SPI_FLASH_T {
    Reg32 cmdAddr;      // 0x00 w: starts a command. Without address: opcode in bits 8-15, bits 0-7
                        //      zero, SPI_FLASH_CMD_READ for a command that reads. With address:
                        //      opcode in bits 0-7, 24-bit address in bits 8-31 (sent MSB first)
    Reg32 blockSize;    // 0x04 bits 8-16: number of bytes the next command reads
    Reg32 txFifo;       // 0x08 w: one data byte per write (bits 0-7); holds a whole 256-byte page
    Reg32 status;       // 0x0C r: bit 0 busy while a command shifts out
    Reg32 rxData;       // 0x10 r: the bytes read, the last one in bits 24-31
    Reg32 config;       // 0x14 SPI_FLASH_CONFIG_OPEN, plus the read width in bits 17-18
    Reg32 fifoCtrl;     // 0x18 w: SPI_FLASH_FIFO_TX_ONLY or SPI_FLASH_FIFO_RX (clears the FIFOs)
    Reg32 ahbCtrl;      // 0x1C bit 4 set: memory-mapped reads disabled
};
static_assert(offsetof(HWP_SPI_FLASH_T, status) == 0x0C);
static_assert(offsetof(HWP_SPI_FLASH_T, ahbCtrl) == 0x1C);

#define hwp_spiFlash HX_BLOCK(HWP_SPI_FLASH_T, REG_SPI_FLASH_BASE)

constexpr uint32_t SPI_FLASH_CMD_READ          = 1u << 16;
constexpr uint32_t SPI_FLASH_BUSY              = 1u << 0;
constexpr uint32_t SPI_FLASH_RX_COUNT_SHIFT    = 8;
constexpr uint32_t SPI_FLASH_RX_COUNT_MASK     = 0x1FFu << SPI_FLASH_RX_COUNT_SHIFT;
constexpr uint32_t SPI_FLASH_CONFIG_OPEN       = 0x291u;
constexpr uint32_t SPI_FLASH_READ_WIDTH_MASK   = 3u << 17;
constexpr uint32_t SPI_FLASH_FIFO_TX_ONLY      = 2u;
constexpr uint32_t SPI_FLASH_FIFO_RX           = 3u;
constexpr uint32_t SPI_FLASH_AHB_READ_DISABLE  = 1u << 4;
constexpr uint32_t SPI_FLASH_TX_FIFO_BYTES     = 256u;

// The read-width field of the configuration for 1 to 4 bytes read (index = bytes - 1).
constexpr uint32_t SPI_FLASH_READ_WIDTH[4] = {0x00000u, 0x20000u, 0x60000u, 0x40000u};

// Status register bits of the serial flash (register 2 is bits 8-15 of the 16-bit status).
constexpr uint32_t SPI_FLASH_SR_WIP = 1u << 0;      // program, erase or status write in progress
constexpr uint32_t SPI_FLASH_SR_WEL = 1u << 1;      // write enable latch
constexpr uint32_t SPI_FLASH_SR_BP_SHIFT = 2;        // block protect BP0-BP4 in bits 2-6: BP3 counts
constexpr uint32_t SPI_FLASH_SR_BP_MASK = 0x1Fu << SPI_FLASH_SR_BP_SHIFT;   // from the bottom, BP4 in 4 KB
constexpr uint32_t SPI_FLASH_SR_CMP = 1u << 14;     // complement: the rest of the part is protected
constexpr uint32_t SPI_FLASH_SR_SUS = 1u << 15;     // program or erase suspended

// Status register 3 (read with 0x15): the outcome of the last program or erase, set when it ends
// and cleared when the next one starts. A program or erase refused by the block protection sets
// its bit at once.
constexpr uint32_t SPI_FLASH_SR3_PROGRAM_FAIL = 1u << 0;
constexpr uint32_t SPI_FLASH_SR3_ERASE_FAIL = 1u << 1;

// The SPI flash driver's command primitives, shared by its source files. Each one runs with
// interrupts masked by its caller (a command sequence must not be interleaved).
#pragma once

#include "cs_types.h"
#include "hal_spi_flash.h"

// Opcodes of the serial flash.
enum : UINT8 {
    SPI_FLASH_OP_READ_STATUS1 = 0x05,
    SPI_FLASH_OP_READ_STATUS2 = 0x35,
    SPI_FLASH_OP_READ_STATUS3 = 0x15,
    SPI_FLASH_OP_WRITE_STATUS = 0x01,
    SPI_FLASH_OP_WRITE_STATUS2 = 0x31,
    SPI_FLASH_OP_WRITE_STATUS3 = 0x11,
    SPI_FLASH_OP_VOLATILE_WRITE_ENABLE = 0x50,
    SPI_FLASH_OP_WRITE_ENABLE = 0x06,
    SPI_FLASH_OP_READ_ID = 0x9F,
    SPI_FLASH_OP_RESET_ENABLE = 0x66,
    SPI_FLASH_OP_RESET = 0x99,
    SPI_FLASH_OP_DEEP_POWER_DOWN = 0xB9,
    SPI_FLASH_OP_RELEASE_POWER_DOWN = 0xAB,
    SPI_FLASH_OP_HIGH_PERF_MODE = 0xA3,
    SPI_FLASH_OP_PAGE_PROGRAM = 0x02,
    SPI_FLASH_OP_ERASE_4K = 0x20,
    SPI_FLASH_OP_ERASE_32K = 0x52,
    SPI_FLASH_OP_ERASE_64K = 0xD8,
    SPI_FLASH_OP_CHIP_ERASE = 0xC7,
    SPI_FLASH_OP_SUSPEND = 0x75,
    SPI_FLASH_OP_RESUME = 0x7A,
    SPI_FLASH_OP_SECURITY_READ = 0x48,
    SPI_FLASH_OP_SECURITY_PROGRAM = 0x42,
    SPI_FLASH_OP_SECURITY_ERASE = 0x44,
};

constexpr UINT32 HAL_SPI_FLASH_PAGE_SIZE = 256;
constexpr UINT32 HAL_SPI_FLASH_SECTOR_SIZE = 4096;
constexpr UINT32 HAL_SPI_FLASH_BLOCK_SIZE = 65536;
constexpr UINT16 HAL_SPI_FLASH_WEL = 0x0002;
// How long the part may stay busy (WIP) after a command, in up-time ticks: the longest of a page
// program, a status write and a 4 KB or 64 KB erase is the 64 KB erase, at most 2 s on the parts
// this driver knows; a chip erase of 4 MB takes up to 50 s. A part busy for longer is broken.
constexpr UINT32 HAL_SPI_FLASH_WIP_TICKS = 2 * 16384;
constexpr UINT32 HAL_SPI_FLASH_CHIP_ERASE_TICKS = 60 * 16384;

// Busy-waits at least `us` microseconds.
void hal_SpiFlashDelayUs(UINT32 us);

void hal_SpiFlashWaitNotBusy(void);
void hal_SpiFlashEnableAhbRead(bool enabled);
void hal_SpiSendCmdNoRx(UINT8 cmd, const UINT8* data, UINT32 size);
void hal_SpiSendCmdNormalNoRx(UINT8 cmd, UINT32 address, const UINT8* data, UINT32 size);
UINT32 hal_SpiCmdWithRx(UINT8 cmd, const UINT8* txdata, UINT32 txsize, UINT32 rxsize);
UINT8 hal_SpiFlashReadStatus(void);
UINT8 hal_SpiFlashReadStatus2(void);
UINT8 hal_SpiFlashReadStatus3(void);
UINT16 hal_SpiFlashReadStatus16(void);       // register 2 << 8 | register 1

bool hal_SpiFlashCheckWipDone(void);
void hal_SpiFlashWaitWipDone(void);
UINT32 hal_SpiFlashWaitWipDoneLocked(UINT32 sc, UINT32 ticks = HAL_SPI_FLASH_WIP_TICKS);
UINT32 hal_SpiFlashWaitOtherMaster(void);     // returns with the critical section held
void hal_SpiFlashCheckVoc(void);

void hal_SpiCmdWriteEnable(void);
void hal_SpiFlashWriteEnable(UINT32 address);
void hal_SpiFlashWriteDisable(void);
void hal_SpiFlashVolatileWpEx(UINT32 address, UINT32 mode);
void hal_SpiCmdHighPerfMode(void);
// One erase unit, or one page-program chunk; false when the part reports the operation failed.
bool hal_SpiFlashEraseWithOpcode(UINT8 cmd, UINT32 flashAddress);
bool hal_SpiFlashProgramChunk(UINT32 flashAddress, const UINT8* chunk, UINT32 size);

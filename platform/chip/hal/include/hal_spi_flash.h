// The SPI NOR flash controller: identification, erase and program (suspended while interrupts
// wait), status and security registers, deep power-down and reset. Offsets are 24-bit flash
// offsets; the flash reads through the memory-mapped window at 0x88000000 / 0xA8000000.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HAL_CALLBACK_FUNCTION_T)(void* param);
typedef struct {
    HAL_CALLBACK_FUNCTION_T callback;
    void* param;
} HAL_CALLBACK_T;

typedef struct {
    bool checkirq;                 // erase and program may suspend to let interrupts run
    uint32_t id;                   // manufacturer | memory type << 8 | capacity << 16
    uint8_t manufacturerID;
    uint8_t memoryTypeID;
    uint8_t capacityID;            // the size is 1 << capacityID bytes
    uint8_t opcodeHighPerfMode;    // sent after wake-up and each erase or program; 0: none
    HAL_CALLBACK_T lock;
    HAL_CALLBACK_T unlock;
} HAL_SPI_FLASH_CONTEXT_T;

// Manufacturers whose parts need special handling.
typedef enum {
    MEMD_FLASH_GIGADEVICE = 0xC8,  // block protection managed by the driver
    MEMD_FLASH_WINBOND = 0xEF,     // high-performance mode after wake-up, erase and program
} MEMD_FLASH_MANUFACTURER_T;

extern HAL_SPI_FLASH_CONTEXT_T gSpiFlashCtx;

void hal_SpiFlashOpen(void);
void hal_SpiFlashClose(void);
void hal_SpiFlashReset(void);
void hal_SpiFlashSleep(void);
void hal_SpiFlashWakeup(void);

uint32_t hal_SpiFlashGetID(void);
uint32_t hal_SpiFlashGetPageSize(void);
uint32_t hal_SpiFlashGetSectorSize(void);
uint32_t hal_SpiFlashGetBlockSize(void);
uint32_t hal_SpiFlashGetSize(void);
// 0xA8000000 | offset; and back.
void* hal_SpiFlashMapUncacheAddress(uint32_t flashAddress);
uint32_t hal_SpiFlashOffset(const void* address);

// Erases a 4 KB-aligned range with the largest erase commands its alignment allows; FALSE,
// with nothing sent and no lock taken, for a range outside the flash or not 4 KB-aligned, and
// FALSE when the part reports an erase failed (the range is then partly erased) or is still busy
// with it after 2 s.
[[nodiscard]] bool hal_SpiFlashErase(uint32_t flashAddress, unsigned int size);
// Programs page by page (the data may itself lie in the flash); FALSE for a range outside the
// flash or NULL data, and FALSE when the part reports a program failed (the range is then
// partly programmed) or is still busy with it after 2 s. A program that reports success may still leave a worn cell wrong: users
// that keep data verify it by reading it back.
[[nodiscard]] bool hal_SpiFlashWrite(uint32_t flashAddress, const void* data, unsigned int size);
// A part busy with the chip erase for more than 60 s is fatal, as is a status write or a
// controller that stays busy.
void hal_SpiFlashChipErase(void);

// Status registers: register 2 << 8 | register 1.
uint16_t hal_SpiFlashReadStatusRegister(void);
uint8_t hal_SpiFlashReadStatusRegisterEx(uint8_t n);
void hal_SpiFlashWriteStatusRegister(uint16_t val, uint16_t mask);
void hal_SpiFlashWriteStatusRegisterEx(uint8_t n, uint8_t val);
void hal_SpiFlashWriteVolatileStatusRegisterEx(uint8_t n, uint8_t val);

// Security registers (their address selects the register and the byte).
void hal_SpiFlashSecurityRead(uint32_t address, void* data, unsigned int size);
void hal_SpiFlashSecurityWrite(uint32_t address, const void* data, unsigned int size);
void hal_SpiFlashSecurityErase(uint32_t address);

// Serialisation of the tasks that change the flash: called around erase, program, chip erase,
// status and security writes.
void hal_SpiFlashSetLockCallback(HAL_CALLBACK_FUNCTION_T lock, void* param);
void hal_SpiFlashSetUnlockCallback(HAL_CALLBACK_FUNCTION_T unlock, void* param);
void hal_SpiFlashLock(void);
void hal_SpiFlashUnlock(void);
void hal_SpiFlashSetCheckIrq(bool checkirq);

#ifdef __cplusplus
}
#endif

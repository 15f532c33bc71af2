// Erase and program. The window cannot be read while the part works, and an erase lasts up to
// 150 ms: when interrupts were enabled at the call, a pending interrupt suspends the operation,
// is served with the window readable again (its handler may run from flash), and the operation
// resumes.
#include <cstring>

#include "hal_critical_section.h"
#include "hal_spi_flash_internal.h"
#include "hal_timers.h"
#include "hal_wait.h"
#include "spi_flash.h"
#include "sys_irq.h"

namespace {

bool InFlash(UINT32 offset, UINT32 size)
{
    const UINT32 flashSize = hal_SpiFlashGetSize();
    return offset < flashSize && size <= flashSize - offset;
}

// Runs one write-enabled command and waits for its end, suspending it for pending interrupts;
// false when the part reports that it failed (worn cells, or an area left protected) or is still
// busy after HAL_SPI_FLASH_WIP_TICKS of running.
bool RunSuspendable(UINT8 cmd, UINT32 flashAddress, const UINT8* data, UINT32 size)
{
    UINT32 sc = hal_SpiFlashWaitOtherMaster();
    const bool suspendAllowed = gSpiFlashCtx.checkirq && sc != 0;
    hal_SpiFlashEnableAhbRead(false);
    hal_SpiFlashWriteEnable(flashAddress);
    hal_SpiSendCmdNormalNoRx(cmd, flashAddress, data, size);
    // The part's time counts while it runs: a suspension moves the start on by its length.
    UINT32 start = hal_TimGetUpTime();
    bool ended = false;
    for (;;) {
        hal_SpiFlashCheckVoc();
        if (hal_SpiFlashCheckWipDone()) {
            ended = true;
            break;
        }
        if (hal_TimGetUpTime() - start > HAL_SPI_FLASH_WIP_TICKS) {
            hal_WaitTraceTimeout("SPI flash status register 1: WIP clear", HAL_SPI_FLASH_WIP_TICKS);
            break;
        }
        if (!suspendAllowed || hwp_sysIrq->cause == 0) { continue; }
        const UINT32 suspendedAt = hal_TimGetUpTime();
        hal_SpiSendCmdNoRx(SPI_FLASH_OP_SUSPEND, nullptr, 0);
        hal_SpiFlashWaitWipDone();
        hal_SpiCmdHighPerfMode();
        hal_SpiFlashEnableAhbRead(true);
        hal_SysExitCriticalSection(sc);       // the pending interrupts are served here
        sc = hal_SpiFlashWaitOtherMaster();
        hal_SpiFlashEnableAhbRead(false);
        hal_SpiSendCmdNoRx(SPI_FLASH_OP_RESUME, nullptr, 0);
        start += hal_TimGetUpTime() - suspendedAt;
    }
    // A part still busy takes no further command: it is left as it is, and the call fails.
    const bool failed = !ended || (hal_SpiFlashReadStatus3() & (SPI_FLASH_SR3_PROGRAM_FAIL | SPI_FLASH_SR3_ERASE_FAIL)) != 0;
    if (ended) {
        hal_SpiFlashWriteDisable();
        hal_SpiCmdHighPerfMode();
    }
    hal_SpiFlashEnableAhbRead(true);
    hal_SysExitCriticalSection(sc);
    return !failed;
}

}  // namespace

bool hal_SpiFlashEraseWithOpcode(UINT8 cmd, UINT32 flashAddress)
{
    return RunSuspendable(cmd, flashAddress, nullptr, 0);
}

bool hal_SpiFlashProgramChunk(UINT32 flashAddress, const UINT8* chunk, UINT32 size)
{
    return RunSuspendable(SPI_FLASH_OP_PAGE_PROGRAM, flashAddress, chunk, size);
}

extern "C" bool hal_SpiFlashErase(uint32_t flashAddress, unsigned int size)
{
    if (!InFlash(flashAddress, size) || flashAddress % HAL_SPI_FLASH_SECTOR_SIZE != 0 ||
        size % HAL_SPI_FLASH_SECTOR_SIZE != 0) {
        return false;
    }
    constexpr UINT32 k32k = 32 * 1024;
    bool done = true;
    hal_SpiFlashLock();
    while (size > 0 && done) {
        UINT8 cmd = SPI_FLASH_OP_ERASE_4K;
        UINT32 unit = HAL_SPI_FLASH_SECTOR_SIZE;
        if (flashAddress % HAL_SPI_FLASH_BLOCK_SIZE == 0 && size >= HAL_SPI_FLASH_BLOCK_SIZE) {
            cmd = SPI_FLASH_OP_ERASE_64K;
            unit = HAL_SPI_FLASH_BLOCK_SIZE;
        } else if (flashAddress % k32k == 0 && size >= k32k) {
            cmd = SPI_FLASH_OP_ERASE_32K;
            unit = k32k;
        }
        done = hal_SpiFlashEraseWithOpcode(cmd, flashAddress);
        flashAddress += unit;
        size -= unit;
    }
    hal_SpiFlashUnlock();
    return done;
}

// The source may itself lie in the flash: each chunk is copied out before the window closes.
extern "C" bool hal_SpiFlashWrite(uint32_t flashAddress, const void* data, unsigned int size)
{
    if (data == nullptr || !InFlash(flashAddress, size)) { return false; }
    if (size == 0) { return true; }
    const UINT8* from = static_cast<const UINT8*>(data);
    bool done = true;
    hal_SpiFlashLock();
    while (size > 0 && done) {
        const UINT32 room = HAL_SPI_FLASH_PAGE_SIZE - flashAddress % HAL_SPI_FLASH_PAGE_SIZE;
        const UINT32 n = size < room ? size : room;
        UINT8 chunk[HAL_SPI_FLASH_PAGE_SIZE];
        std::memcpy(chunk, from, n);
        done = hal_SpiFlashProgramChunk(flashAddress, chunk, n);
        flashAddress += n;
        from += n;
        size -= n;
    }
    hal_SpiFlashUnlock();
    return done;
}

extern "C" void hal_SpiFlashChipErase(void)
{
    hal_SpiFlashLock();
    UINT32 sc = hal_SysEnterCriticalSection();
    hal_SpiFlashWriteEnable(0);
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_CHIP_ERASE, nullptr, 0);
    sc = hal_SpiFlashWaitWipDoneLocked(sc, HAL_SPI_FLASH_CHIP_ERASE_TICKS);
    hal_SpiFlashWriteDisable();
    hal_SysExitCriticalSection(sc);
    hal_SpiFlashUnlock();
}

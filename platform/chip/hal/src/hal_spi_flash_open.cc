// Opening, closing, power modes and identification of the serial flash; the geometry and the
// lock callbacks through which the flash driver serialises the tasks that change the flash.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_spi_flash_internal.h"
#include "spi_flash.h"
#include "sys_ctrl.h"

namespace {
constexpr UINT32 kSysCtrlSpiFlashSetting = 9;
constexpr UINT32 kResetUs = 100;
constexpr UINT32 kWakeupUs = 50;
constexpr UINT16 kOpenStatusBits = 0x0002;
// Status bits that a GigaDevice part keeps outside the protection the driver manages.
constexpr UINT16 kGigaDeviceKeptBits = 0xBF83;
constexpr UINT16 kGigaDeviceProtectAll = 0x001C;

void SendReset(void)
{
    // The reset enable arms the part for the reset that directly follows, so nothing may be sent
    // between the two. The delay lets the part recover before the next command.
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_RESET_ENABLE, nullptr, 0);
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_RESET, nullptr, 0);
    hal_SpiFlashDelayUs(kResetUs);
}

void WriteStatus16(UINT16 value)
{
    const UINT8 bytes[2] = {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8)};
    hal_SpiCmdWriteEnable();
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_WRITE_STATUS, bytes, sizeof bytes);
    hal_SpiFlashWaitWipDone();
}

void CallBack(const HAL_CALLBACK_T& cb)
{
    if (cb.callback != nullptr) { cb.callback(cb.param); }
}
}  // namespace

HAL_SPI_FLASH_CONTEXT_T gSpiFlashCtx;

extern "C" void hal_SpiFlashOpen(void)
{
    {
        CriticalSection cs;
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->spiFlashCfg = kSysCtrlSpiFlashSetting;
        hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    }
    hwp_spiFlash->config = SPI_FLASH_CONFIG_OPEN;
    SendReset();
    const UINT32 id = hal_SpiCmdWithRx(SPI_FLASH_OP_READ_ID, nullptr, 0, 3);
    hal_HstSendEvent(id);
    // Starts the context afresh, so a lock or unlock callback installed before the open does not
    // survive it and must be set afterwards.
    gSpiFlashCtx = HAL_SPI_FLASH_CONTEXT_T {};
    gSpiFlashCtx.id = id;
    // The first id byte sits in the low bits: 0x1640C8 gives manufacturer 0xC8, memory type 0x40
    // and capacity 0x16.
    gSpiFlashCtx.manufacturerID = static_cast<UINT8>(id);
    gSpiFlashCtx.memoryTypeID = static_cast<UINT8>(id >> 8);
    gSpiFlashCtx.capacityID = static_cast<UINT8>(id >> 16);
    gSpiFlashCtx.opcodeHighPerfMode = gSpiFlashCtx.manufacturerID == MEMD_FLASH_WINBOND ? SPI_FLASH_OP_HIGH_PERF_MODE : 0;

    CriticalSection cs;
    const UINT16 status = hal_SpiFlashReadStatus16();
    UINT16 wanted = status | kOpenStatusBits;
    if (gSpiFlashCtx.manufacturerID == MEMD_FLASH_GIGADEVICE) {
        // Everything outside the kept bits is replaced by the full protection: status 0x0000
        // becomes 0x0002 with the open bit, and then 0x001E.
        wanted = static_cast<UINT16>((wanted & kGigaDeviceKeptBits) | kGigaDeviceProtectAll);
    }
    if (wanted != status) { WriteStatus16(wanted); }
}

extern "C" void hal_SpiFlashClose(void)
{
    if (gSpiFlashCtx.manufacturerID != MEMD_FLASH_GIGADEVICE) { return; }
    CriticalSection cs;
    const UINT16 status = hal_SpiFlashReadStatus16();
    // Writes only when a bit outside the kept ones is set: 0x001E is written back as 0x0002, while
    // 0x0002 is left alone.
    if (status & ~kGigaDeviceKeptBits) { WriteStatus16(status & kGigaDeviceKeptBits); }
}

extern "C" void hal_SpiFlashReset(void)
{
    CriticalSection cs;
    SendReset();
}

extern "C" void hal_SpiFlashSleep(void)
{
    CriticalSection cs;
    // The read window closes before the part powers down, since a sleeping part cannot answer
    // reads. It stays closed until hal_SpiFlashWakeup opens it, so code and data in flash are out
    // of reach in between.
    hal_SpiFlashEnableAhbRead(false);
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_DEEP_POWER_DOWN, nullptr, 0);
}

extern "C" void hal_SpiFlashWakeup(void)
{
    CriticalSection cs;
    hal_SpiSendCmdNoRx(SPI_FLASH_OP_RELEASE_POWER_DOWN, nullptr, 0);
    hal_SpiCmdHighPerfMode();
    hal_SpiFlashDelayUs(kWakeupUs);
    hal_SpiFlashEnableAhbRead(true);
}

extern "C" uint32_t hal_SpiFlashGetID(void) { return gSpiFlashCtx.id; }
extern "C" uint32_t hal_SpiFlashGetPageSize(void) { return HAL_SPI_FLASH_PAGE_SIZE; }
extern "C" uint32_t hal_SpiFlashGetSectorSize(void) { return HAL_SPI_FLASH_SECTOR_SIZE; }
extern "C" uint32_t hal_SpiFlashGetBlockSize(void) { return HAL_SPI_FLASH_BLOCK_SIZE; }
// The capacity byte is a power of two: 0x16 gives 0x400000 bytes, or 4 MB. The result means
// something only after hal_SpiFlashOpen has read the id.
extern "C" uint32_t hal_SpiFlashGetSize(void) { return 1u << gSpiFlashCtx.capacityID; }

extern "C" void* hal_SpiFlashMapUncacheAddress(uint32_t flashAddress)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(HX_Uncached(HX_FLASH_BASE) | flashAddress));
}

extern "C" uint32_t hal_SpiFlashOffset(const void* address)
{
    // Keeps the low 24 bits, so the top byte of the address does not matter; an address ending in
    // 0x390000 gives offset 0x390000.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) & 0x00FFFFFFu;
}

extern "C" void hal_SpiFlashSetLockCallback(HAL_CALLBACK_FUNCTION_T lock, void* param) { gSpiFlashCtx.lock = {lock, param}; }
extern "C" void hal_SpiFlashSetUnlockCallback(HAL_CALLBACK_FUNCTION_T unlock, void* param) { gSpiFlashCtx.unlock = {unlock, param}; }
extern "C" void hal_SpiFlashLock(void) { CallBack(gSpiFlashCtx.lock); }
extern "C" void hal_SpiFlashUnlock(void) { CallBack(gSpiFlashCtx.unlock); }
// Erase and program suspend for a pending interrupt only while this is true and interrupts were
// enabled at their call.
extern "C" void hal_SpiFlashSetCheckIrq(bool checkirq) { gSpiFlashCtx.checkirq = checkirq; }

// Direct access to the flash: reads through the memory-mapped window, program and sector erase
// through the SPI flash controller.
#include <cstring>

#include "hal_assert.h"
#include "hal_drivers.h"
#include "hal_spi_flash.h"
#include "memd_m.h"

namespace {

// The top three bits of an address select a memory space, never a flash offset.
constexpr UINT32 kSpaceBits = 0xE0000000u;

void CheckOffset(UINT32 flashAddress, UINT32 byteSize, const char* what)
{
    const UINT32 fullSize = g_memdFlashLayout.fullSize;
    if ((flashAddress & kSpaceBits) != 0 || flashAddress >= fullSize || byteSize > fullSize - flashAddress) {
        hal_DbgAssert("memd_%s: offset 0x%x size 0x%x outside the flash", what, static_cast<unsigned>(flashAddress),
                      static_cast<unsigned>(byteSize));
    }
}

}  // namespace

UINT8* g_memdFlashBaseAddress = nullptr;
MEMD_SPIFLSH_RDID_T g_spiflash_ID;
UINT8 g_spiflash_enble_suspend = 0;

extern "C" const MEMD_FLASH_LAYOUT_T* memd_FlashOpen(const MEMD_FLASH_CONFIG_T* cfg)
{
    hal_SpiFlashOpen();
    hal_RegisterFlashReset(memd_FlashRst);   // the chip support resets the flash before a soft reset
    g_memdFlashBaseAddress = static_cast<UINT8*>(hal_EbcFlashOpen(HAL_SYS_FREQ_39M, cfg != nullptr ? &cfg->csConfig : nullptr, nullptr));
    const UINT32 id = hal_SpiFlashGetID();
    g_spiflash_ID = {static_cast<UINT8>(id), static_cast<UINT8>(id >> 8), static_cast<UINT8>(id >> 16)};
    return &g_memdFlashLayout;
}

extern "C" MEMD_ERR_T memd_FlashRead(UINT32 flashAddress, UINT32 byteSize, UINT32* pReadByteSize, UINT8* buffer)
{
    CheckOffset(flashAddress, byteSize, "FlashRead");
    std::memcpy(buffer, g_memdFlashBaseAddress + flashAddress, byteSize);
    *pReadByteSize = byteSize;
    return MEMD_ERR_NO;
}

extern "C" MEMD_ERR_T memd_FlashWrite(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize, const UINT8* buffer)
{
    CheckOffset(flashAddress, byteSize, "FlashWrite");
    if (!hal_SpiFlashWrite(flashAddress, buffer, byteSize)) { return MEMD_ERR_WRITE; }
    if (pWrittenByteSize != nullptr) { *pWrittenByteSize = byteSize; }
    return MEMD_ERR_NO;
}

extern "C" MEMD_ERR_T memd_FlashWrite_Respond_Irq(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize,
                                                  const UINT8* buffer)
{
    return memd_FlashWrite(flashAddress, byteSize, pWrittenByteSize, buffer);
}

// The walk from start must land exactly on end: a sector reaching past end would erase what the
// caller keeps, so such a range is refused before anything is erased.
extern "C" MEMD_ERR_T memd_FlashErase(UINT32 startFlashAddress, UINT32 endFlashAddress)
{
    UINT32 start = 0;
    UINT32 end = 0;
    CheckOffset(startFlashAddress, 0, "FlashErase");
    memd_FlashGetSectorLimits(startFlashAddress, &start, &end);
    const UINT32 stop = endFlashAddress == 0 ? end : endFlashAddress;
    bool aligned = start == startFlashAddress && (stop & kSpaceBits) == 0 && stop <= g_memdFlashLayout.fullSize &&
                   stop > startFlashAddress;
    for (UINT32 at = startFlashAddress; aligned && at < stop;) {
        memd_FlashGetSectorLimits(at, &start, &end);
        at = end;
        aligned = at <= stop;
    }
    if (!aligned) {
        hal_DbgAssert("memd_FlashErase: 0x%x to 0x%x is not a run of whole sectors", static_cast<unsigned>(startFlashAddress),
                      static_cast<unsigned>(endFlashAddress));
    }
    for (UINT32 at = startFlashAddress; at < stop; at = end) {
        const UINT32 size = memd_FlashGetSectorLimits(at, &start, &end);
        if (!hal_SpiFlashErase(start, size)) { return MEMD_ERR_ERASE; }
    }
    return MEMD_ERR_NO;
}

extern "C" MEMD_ERR_T memd_FlashErase_Respond_Irq(UINT32 startFlashAddress, UINT32 endFlashAddress, UINT32)
{
    return memd_FlashErase(startFlashAddress, endFlashAddress);
}

extern "C" UINT8* memd_FlashGetGlobalAddress(UINT32 flashAddress)
{
    CheckOffset(flashAddress, 0, "FlashGetGlobalAddress");
    return g_memdFlashBaseAddress + flashAddress;
}

extern "C" void memd_FlashSleep(void) { hal_SpiFlashSleep(); }
extern "C" void memd_FlashWakeup(void) { hal_SpiFlashWakeup(); }
extern "C" void memd_FlashRst(void) { hal_SpiFlashReset(); }

extern "C" void memd_SuspendEnable(void) { g_spiflash_enble_suspend = 1; }
extern "C" void memd_SuspendDisable(void) { g_spiflash_enble_suspend = 0; }
extern "C" BOOL memd_SuspendIsEnable(void) { return g_spiflash_enble_suspend == 1; }

// Fixed answers of this build: erases never wait to be suspended and the driver is never busy
// between calls.
extern "C" UINT32 memd_FlashErase2SuspendTime(void) { return 0; }
extern "C" BOOL memd_SysIsIdle(void) { return TRUE; }
extern "C" void memd_SetFramsIrqIgnore(BOOL) {}

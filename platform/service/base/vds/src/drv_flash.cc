/*
 * Gives offset-based access to the user-data area of the flash on top of the memd driver. Reads,
 * writes and erases fetch the area's limits from memd and assert when the request falls outside
 * them. While suspending is enabled, programs and erases are handed to the memd_Cache calls, and
 * DRV_CacheFlush carries out what they queued; otherwise they hit the flash directly under a
 * critical section. The mode is looked up on each call, so DRV_SuspendEnable and
 * DRV_SuspendDisable change the path of whatever comes next.
 */
#include "drv_flash.h"

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "memd_m.h"

namespace {

struct Area { UINT32 base, size, sector; };

Area area()
{
    UINT32 base = 0, size = 0, sector = 0, block = 0;
    memd_FlashGetUserFieldInfo(&base, &size, &sector, &block);
    return {base, size, sector};
}

// An erase must start at one of the area's sectors.
Area checkedErase(UINT32 offset, const char* message)
{
    const Area a = area();
    // The last start accepted leaves room for one whole sector: base 0x100000, size 0x40000 and
    // sector 0x8000 give 0x138000.
    if (offset < a.base || offset > a.base + a.size - a.sector) { hal_DbgAssert(message, unsigned(offset)); }
    return a;
}

}  // namespace

extern "C" BOOL DRV_FlashInit(void) { return TRUE; }
extern "C" INT32 DRV_FlashPowerUp(void) { return 0; }

extern "C" INT32 DRV_FlashRegionMap(DRV_FLASH_DEV_INFO* info)
{
    const Area a = area();
    info->sector_size = a.sector;
    info->total_size = a.size;
    info->pBaseAddr = a.base;
    return 0;
}

extern "C" INT32 DRV_ReadFlash(UINT32 offset, UINT8* buffer, UINT32 size, UINT32* pRead)
{
    const Area a = area();
    // The third test catches a sum that wraps at 32 bits: offset 0xFFFFFF00 with size 0x200 ends
    // at 0x100, which would pass the upper limit.
    if (offset < a.base || offset + size > a.base + a.size || offset + size < offset) {
        hal_DbgAssert("DRV_ReadFlash: read addr overflow,offset = 0x%x,iBaseAddr = 0x%x,size = 0x%x.", unsigned(offset), unsigned(a.base), unsigned(size));
    }
    UINT32 n = 0;
    MEMD_ERR_T r;
    {
        CriticalSection cs;
        // A write may still be queued in suspend mode, and the store reads a status back right
        // after writing it, so the read takes the cache path as well.
        r = memd_SuspendIsEnable() ? memd_CacheRead(offset, size, &n, buffer) : memd_FlashRead(offset, size, &n, buffer);
    }
    if (pRead != nullptr) { *pRead = n; }
    // A short transfer counts as a failure even when memd reports no error.
    return (r != MEMD_ERR_NO || n != size) ? ERR_DRV_FLASH_READ : 0;
}

extern "C" INT32 DRV_WriteFlash(UINT32 offset, const UINT8* data, UINT32 size, UINT32* pWritten)
{
    const Area a = area();
    if (offset < a.base || offset + size > a.base + a.size || offset + size < offset) {
        hal_DbgAssert("DRV_WriteFlash: write addr overflow,offset = 0x%x,iBaseAddr = 0x%x,size = 0x%x.", unsigned(offset), unsigned(a.base), unsigned(size));
    }
    UINT32 n = 0;
    MEMD_ERR_T r;
    // On this path 0 means that memd accepted the program, not that the flash holds it yet.
    if (memd_SuspendIsEnable()) {
        r = memd_CacheWrite(offset, size, &n, data);
    } else {
        CriticalSection cs;
        r = memd_FlashWrite(offset, size, &n, data);
    }
    if (pWritten != nullptr) { *pWritten = n; }
    return (r != MEMD_ERR_NO || n != size) ? ERR_DRV_FLASH_WRITE : 0;
}

extern "C" INT32 DRV_EraseFlashSector(UINT32 offset)
{
    const Area a = checkedErase(offset, "DRV_EraseFlashSector: erase addr(0x%x) overflow.");
    MEMD_ERR_T r;
    if (memd_SuspendIsEnable()) {
        r = memd_CacheErase(offset, offset + a.sector, 0);
    } else {
        CriticalSection cs;
        r = memd_FlashErase(offset, offset + a.sector);
    }
    return r == MEMD_ERR_NO ? 0 : ERR_DRV_FLASH_ERASE;
}

extern "C" INT32 DRV_EraseFlashSectorFirst(UINT32 offset, UINT32 suspendTime)
{
    const Area a = checkedErase(offset, "DRV_EraseFlashSectorFirst: erase addr(0x%x) overflow.");
    // A queued erase is reported as done, so the collector goes straight on to its finishing step,
    // whose header writes are queued behind the erase.
    if (memd_SuspendIsEnable()) {
        const MEMD_ERR_T r = memd_CacheErase(offset, offset + a.sector, suspendTime);
        if (r != MEMD_ERR_NO) { hal_DbgAssert("memd_CacheErase failed. addr = 0x%x,err code = %d.", unsigned(offset), int(r)); }
        return 0;
    }
    MEMD_ERR_T r;
    {
        CriticalSection cs;
        r = memd_FlashErase_Respond_Irq(offset, offset + a.sector, suspendTime);
    }
    if (r == MEMD_ERR_NO) { return 0; }
    // A worn sector is the caller's to handle (its collection fails and is tried again).
    return r == MEMD_ERR_BUSY ? INT32(DRV_ERASE_BUSY) : INT32(ERR_DRV_FLASH_ERASE);
}

extern "C" INT32 DRV_EraseFlashSectorResume(UINT32 offset, UINT32)
{
    (void)checkedErase(offset, "DRV_EraseFlashSectorResume: erase addr(0x%x) overflow.");
    if (memd_SuspendIsEnable()) { hal_DbgAssert("DRV_EraseFlashSectorResume.addr = 0x%x.", unsigned(offset)); }
    CriticalSection cs;
    return 0;
}

extern "C" INT32 DRV_EraseAllUserDataSector(void)
{
    const Area a = area();
    INT32 result = 0;
    // A failing sector does not stop the loop; the error is kept and returned at the end. A tail
    // shorter than a sector is left alone.
    for (UINT32 off = a.base; off + a.sector <= a.base + a.size; off += a.sector) {
        if (DRV_EraseFlashSector(off) != 0 && result == 0) { result = ERR_DRV_FLASH_ERASE; }
    }
    return result;
}

extern "C" void DRV_SuspendEnable(void) { memd_SuspendEnable(); }
extern "C" void DRV_SuspendDisable(void) { memd_SuspendDisable(); }
extern "C" BOOL DRV_SuspendIsEnable(void) { return memd_SuspendIsEnable(); }
extern "C" UINT32 DRV_CacheGetNodeCount(void) { return memd_CacheGetNodeCount(FLASH_REGION_USER_DATA); }
extern "C" void DRV_CacheFlush(void) { (void)memd_CacheFlush(FLASH_REGION_USER_DATA); }

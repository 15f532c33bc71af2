// The area's flash accesses: reads through the uncached view, sector erase and program through
// the flash driver. Each address is checked against the area first: a wrong one is a fault of
// this module, and writing outside the area would destroy the firmware or the calibration.
#include <cstring>

#include "factory_internal.h"
#include "hal_assert.h"
#include "hal_spi_flash.h"
#include "memd_m.h"
#include "vds.h"

namespace {

const auto& Sec() { return g_factory_info.sec_info; }

bool InArea(UINT32 addr, UINT32 size)
{
    const UINT32 start = Sec().start_addr;
    const UINT32 areaSize = Sec().sec_size * Sec().sec_count;
    return addr >= start && size <= areaSize && addr - start <= areaSize - size;
}

UINT32 BlockAddress(UINT32 block) { return Sec().start_addr + FACTORY_BLOCK_SIZE * block; }

void ReadFlash(UINT32 addr, UINT32 size, void* out)
{
    if (!InArea(addr, size)) {
        hal_DbgAssert("factory_ReadFlash: Check addr error. 0x%x,0x%x,0x%x,0x%x,0x%x.", static_cast<unsigned>(addr),
                      static_cast<unsigned>(size), static_cast<unsigned>(Sec().start_addr),
                      static_cast<unsigned>(Sec().sec_size), static_cast<unsigned>(Sec().sec_count));
    }
    std::memcpy(out, hal_SpiFlashMapUncacheAddress(addr), size);
}

}  // namespace

void factory::ReadBlock(UINT32 block, FACTORY_BLOCK_T* out) { ReadFlash(BlockAddress(block), sizeof *out, out); }

bool factory::Erased(const FACTORY_BLOCK_T& b)
{
    const auto* bytes = reinterpret_cast<const UINT8*>(&b);
    for (UINT32 i = 0; i < sizeof b; ++i) {
        if (bytes[i] != 0xFF) { return false; }
    }
    return true;
}

bool factory::BlockErased(UINT32 block)
{
    ReadBlock(block, &g_factory_info.tmp_data);
    return Erased(g_factory_info.tmp_data);
}

void factory::PrepareHalf(UINT32 first)
{
    for (UINT32 b = first; b < first + kBlocksPerHalf; ++b) {
        if (BlockErased(b)) { continue; }
        const UINT32 addr = BlockAddress(first);
        const UINT32 size = FACTORY_BLOCK_SIZE * kBlocksPerHalf;
        if (!InArea(addr, size)) {
            hal_DbgAssert("factory_EraseFlash: Check addr error. 0x%x,0x%x,0x%x,0x%x,0x%x.", static_cast<unsigned>(addr),
                          static_cast<unsigned>(size), static_cast<unsigned>(Sec().start_addr),
                          static_cast<unsigned>(Sec().sec_size), static_cast<unsigned>(Sec().sec_count));
        }
        if (memd_FlashErase(addr, addr + size) != MEMD_ERR_NO) {
            hal_DbgAssert("factory_EraseFlash:Erase sector fail! addr = 0x%x.", static_cast<unsigned>(addr));
        }
        return;
    }
}

void factory::ProgramBlock(UINT32 block, const FACTORY_BLOCK_T& record)
{
    const UINT32 addr = BlockAddress(block);
    if (!InArea(addr, sizeof record)) { hal_DbgAssert("factory_WriteFlash: Check addr error.addr = 0x%x.", static_cast<unsigned>(addr)); }
    UINT32 written = 0;
    // A program that reports success but left a bit wrong has failed all the same: the record
    // would be lost at the next start.
    if (memd_FlashWrite(addr, sizeof record, &written, reinterpret_cast<const UINT8*>(&record)) != MEMD_ERR_NO ||
        std::memcmp(hal_SpiFlashMapUncacheAddress(addr), &record, sizeof record) != 0) {
        hal_DbgAssert("flush:FACT_STATUS_ERROR.");
    }
}

UINT32 factory::RecordCrc(const FACTORY_BLOCK_T& record) { return vds_CRC32(&record, FACTORY_CRC_LENGTH); }

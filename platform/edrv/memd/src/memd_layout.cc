// The sector map of the 4 MB part and the driver's record for the host tools.
#include "hal_assert.h"
#include "hal_map_engine.h"
#include "memd_m.h"

namespace {

// Describes the flash as a table of sector runs and answers, for an address, which sector an erase
// there would cover. memd_FlashGetSectorLimits walks the table and is also the source of the
// sector size in memd_FlashGetUserFieldInfo. The constants feed both the layout the driver uses
// and the record handed to the map engine, so the two agree on the sizes and the user area.
constexpr UINT32 kFullSize = 0x400000;
constexpr UINT32 kUserBase = 0x3F6000;
constexpr UINT32 kUserSize = 0x4000;
constexpr UINT32 kUserBlockSize = 0x200;
constexpr UINT32 kSmallSector = 0x1000;
constexpr UINT32 kBigSector = 0x10000;

// 63 sectors of 64 KB, then 16 of 4 KB. Any address that is not 64 KB-aligned also lies in a
// 4 KB sector of its own, which the erase of a small area uses.
constexpr MEMD_BANK_LAYOUT_T kBank {0, {{63, kBigSector}, {16, kSmallSector}, {0, 0}}};
static_assert(63 * kBigSector + 16 * kSmallSector == kFullSize);

const MEMD_MAP_ACCESS_T g_memdMapAccess {kFullSize, 0x3FA000, 0x4000, 0x3FC000, 0x3FE000, 0x2000,
                                         &g_memdFlashLayout, kFullSize, kUserBase, kUserSize};
const HAL_MAP_VERSION_T g_memdMapVersion {0xFFFFFFFF, 2, 20181218, "MEMD for flsh_spi32m Branch: none"};

}  // namespace

const MEMD_FLASH_LAYOUT_T g_memdFlashLayout {1, &kBank, kFullSize, kUserBase, kUserSize, kUserBlockSize};

extern "C" UINT32 memd_FlashGetSectorLimits(UINT32 sectorId, UINT32* start, UINT32* end)
{
    // The end of the flash is accepted as a position of its own, an empty sector of size 0; only
    // addresses above it are fatal.
    if (sectorId == kFullSize) {
        *start = *end = kFullSize;
        return 0;
    }
    if (sectorId > kFullSize) {
        *start = *end = 0;
        hal_DbgAssert("memd_FlashGetSectorLimits: 0x%x beyond the flash", static_cast<unsigned>(sectorId));
    }
    UINT32 regionStart = kBank.bankStartAddr;
    for (const auto& region : kBank.sectorLayoutTable) {
        const UINT32 regionEnd = regionStart + region[0] * region[1];
        if (sectorId < regionEnd) {
            // The address decides the size, not only the table. 0x10000 is 64 KB-aligned and gives
            // 0x10000 to 0x20000, while 0x10800 in the same big sector gives 0x10000 to 0x11000.
            if (sectorId % kBigSector != 0) {
                *start = sectorId & ~(kSmallSector - 1);
                *end = *start + kSmallSector;
                return kSmallSector;
            }
            *start = sectorId - (sectorId - regionStart) % region[1];
            *end = *start + region[1];
            return region[1];
        }
        regionStart = regionEnd;
    }
    *start = *end = 0;
    hal_DbgAssert("memd_FlashGetSectorLimits: 0x%x in no sector", static_cast<unsigned>(sectorId));
}

extern "C" void memd_FlashGetUserFieldInfo(UINT32* userFieldBase, UINT32* userFieldSize, UINT32* sectorSize, UINT32* blockSize)
{
    // Only the returned size matters here; the limits are dropped. 0x3F6000 is not 64 KB-aligned,
    // so the size is 0x1000.
    UINT32 start = 0;
    UINT32 end = 0;
    *userFieldBase = g_memdFlashLayout.userDataBase;
    *userFieldSize = g_memdFlashLayout.userDataSize;
    *sectorSize = memd_FlashGetSectorLimits(g_memdFlashLayout.userDataBase, &start, &end);
    *blockSize = g_memdFlashLayout.userDataSectorLogicalBlockSize;
}

extern "C" void memd_RegisterYourself(void)
{
    (void)hal_MapEngineRegisterModule(HAL_MAP_ID_MEMD, &g_memdMapVersion, const_cast<MEMD_MAP_ACCESS_T*>(&g_memdMapAccess));
}
